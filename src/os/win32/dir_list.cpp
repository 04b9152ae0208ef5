/*
 * Lists one folder's entries through the FindFirstFileEx family, handing each one to the callback
 * with its name, attributes, size and reparse tag.
 */
#include "os/dir_list.h"

#include <windows.h>

#include "os/win32/wide.h"

namespace uxa::os {

bool list_directory(std::string_view path, const std::function<void(const DirEntry&)>& each) {
    std::wstring pattern = win::long_path(path);
    // Adds the separator only when it is missing, so a path given with or without a trailing
    // backslash ends in a single "\*".
    if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    // The basic listing carries attributes, size and reparse tag; no entry is opened.
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                FIND_FIRST_EX_LARGE_FETCH);
    // Returns false only when even the first lookup fails; once an entry was found, whatever ends
    // the loop returns true.
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        const wchar_t* n = data.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
        std::string name = win::narrow(n);
        DirEntry e;
        e.name = name;
        e.attributes = data.dwFileAttributes;
        e.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) e.reparse_tag = data.dwReserved0;
        each(e);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return true;
}

}  // namespace uxa::os
