// A folder of one test's own under the temporary folder, emptied first.
#pragma once

#include <filesystem>

namespace uxa::test {

inline std::filesystem::path fresh_scratch(const std::filesystem::path& name) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace uxa::test
