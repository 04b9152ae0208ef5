// Scratch for the Windows tests: a folder of one test's own under the
// temporary folder (emptied first), and a file read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace uxa::test {

inline std::filesystem::path fresh_scratch(const std::filesystem::path& name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A file's bytes, whole.
inline std::string slurp(const std::filesystem::path& p) {
    std::stringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}

}  // namespace uxa::test
