// Registry access for the two roots the program uses.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa::os {

enum class RegRoot { local_machine, current_user };

struct RegValue {
    enum class Kind { dword, string, expand_string, other } kind = Kind::other;
    std::uint32_t dword = 0;
    std::string text;  // for strings: raw, as stored (not expanded, NULs kept)
};

// Nothing when the key or value cannot be read; the error text otherwise comes with reg_string.
std::expected<RegValue, std::string> reg_read(RegRoot root, std::string_view key, std::string_view name);
bool reg_key_opens(RegRoot root, std::string_view key);
[[nodiscard]] std::expected<void, std::string> reg_write_string(RegRoot root, std::string_view key, std::string_view name,
                                                  std::string_view value);
[[nodiscard]] std::expected<void, std::string> reg_delete_value(RegRoot root, std::string_view key, std::string_view name);
// Writes the hive that holds the key to the disk (RegFlushKey): until then, or
// until Windows does it by itself seconds later, a registry write is only cached.
// "BCD00000000" under local_machine is the boot store, which bcdedit changes.
[[nodiscard]] std::expected<void, std::string> reg_flush(RegRoot root, std::string_view key);
// %NAME% references expanded as Windows would.
std::string expand_environment(std::string_view text);

}  // namespace uxa::os
