#include "os/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "os/win32/wide.h"

namespace uxa::os {

std::optional<std::string> known_folder_path(KnownFolder folder) {
    const GUID* id = nullptr;
    switch (folder) {
        case KnownFolder::documents: id = &FOLDERID_Documents; break;
        case KnownFolder::desktop: id = &FOLDERID_Desktop; break;
        case KnownFolder::pictures: id = &FOLDERID_Pictures; break;
        case KnownFolder::music: id = &FOLDERID_Music; break;
        case KnownFolder::videos: id = &FOLDERID_Videos; break;
        case KnownFolder::downloads: id = &FOLDERID_Downloads; break;
    }
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &path);
    std::optional<std::string> out;
    if (SUCCEEDED(hr) && path) out = win::narrow(path);
    CoTaskMemFree(path);
    return out;
}

}  // namespace uxa::os
