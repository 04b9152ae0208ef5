// Opening a held folder's child relative to its handle (NtCreateFile with
// RootDirectory and FILE_OPEN_REPARSE_POINT), for the held folder and the copy.
#pragma once

#include <windows.h>

#include <string_view>

namespace uxa::os::win {

// NtCreateFile's dispositions and the options used here.
inline constexpr ULONG kOpenExisting = 1, kCreateNew = 2, kOpenOrCreate = 3;
inline constexpr ULONG kDirectoryFile = 0x1, kNonDirectoryFile = 0x40;

// The child, links opened as themselves; on failure INVALID_HANDLE_VALUE and the Windows error code.
HANDLE open_held_child(HANDLE folder, std::string_view name, ACCESS_MASK access, DWORD share, ULONG disposition,
                       ULONG options, DWORD& error);
// A plain file with one name: no link, no folder, no second name of another file.
bool own_file(HANDLE h);

}  // namespace uxa::os::win
