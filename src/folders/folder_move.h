// Moving the person's known folders onto the Shared drive and back (the
// movers themselves are declared in folders/folder_mover.h), and the test
// known folder of the program's own.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace uxa {

inline constexpr const char* kTestFolderGuid = "{6AD4A5E7-1B2C-4D3E-9F40-A1B2C3D4E5F6}";
// KF_REDIRECT_COPY_SOURCE_DACL | KF_REDIRECT_COPY_CONTENTS | KF_REDIRECT_DEL_SOURCE_CONTENTS
inline constexpr std::uint32_t kRedirectFlags = 0x602;

// The known folder of a folder id ("documents"), exactly; nothing for any other id.
std::optional<std::string> known_folder_id(std::string_view id);
// Component by component, exactly (letter case included).
bool same_path(std::string_view a, std::string_view b);

// Where the test folder lives once registered (under the person's LocalAppData).
std::optional<std::string> test_folder_path();
// Before a folder goes back to an old place that still holds entries: each
// entry on Shared whose name is taken there (as Windows compares names) is
// renamed, on Shared, to "{stem} (2){ext}" (the next number free in both), so
// nothing is overwritten. The first rename that fails ends it with its error.
[[nodiscard]] std::expected<void, std::string> make_way_back(std::string_view shared, std::string_view old);
// "{stem} ({n}){ext}"; a folder, and a name whose only dot leads it, has no
// extension. A name that would pass Windows' 255 characters has its stem cut.
std::string numbered_name(std::string_view name, bool folder, int n);
// A move that died half-way: what lies in shared goes back into old (folders
// merge; a file whose name is taken there takes the next free number), and
// shared goes once empty. False when something stayed on Shared.
[[nodiscard]] bool carry_back(std::string_view shared, std::string_view old);

// The test folder, registered afresh: its path, or the error.
std::expected<std::string, std::string> register_test_folder();

}  // namespace uxa
