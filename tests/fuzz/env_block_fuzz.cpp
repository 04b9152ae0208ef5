// libFuzzer target for GRUB's environment block: any bytes read without a
// fault, and what was read is written and read back the same (for the names
// the block can carry: not empty, no "=", no line feed or backslash, no "#" first).
#include <cstdint>
#include <string>
#include <string_view>

#include "startup/env_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto vars = uxa::read_env_block(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& [name, value] : vars)
        if (!name.empty() && name.front() != '#' && name.find_first_of("=\n\\") == std::string::npos)
            kept.emplace_back(name, value);
    std::string block = uxa::write_env_block(kept);
    if (block.size() < 1024 || !block.starts_with("# GRUB Environment Block\n")) __builtin_trap();
    auto again = uxa::read_env_block(block);
    if (again.size() != kept.size()) __builtin_trap();
    for (const auto& [name, value] : kept)
        if (again[name] != value) __builtin_trap();
    return 0;
}
