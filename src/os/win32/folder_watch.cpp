// A change notification on the folder. NTFS reports a file made or renamed at
// once (the answer file arrives by a rename); a file that only grows may be
// reported late, when its directory entry is brought up to date, so the
// waiters' limit is what bounds the delay then.
#include "os/folder_watch.h"

#include <windows.h>

#include "os/win32/wide.h"

namespace uxa::os {

FolderWatch::FolderWatch(std::string_view folder) {
    HANDLE h = FindFirstChangeNotificationW(
        win::wide(folder).c_str(), FALSE,
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (h != INVALID_HANDLE_VALUE) handle_ = reinterpret_cast<std::intptr_t>(h);
}

FolderWatch::~FolderWatch() {
    if (handle_ != -1) FindCloseChangeNotification(reinterpret_cast<HANDLE>(handle_));
}

bool FolderWatch::wait(std::chrono::milliseconds limit) const {
    if (handle_ == -1) {
        Sleep(static_cast<DWORD>(limit.count()));
        return false;
    }
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (WaitForSingleObject(h, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return false;
    FindNextChangeNotification(h);
    return true;
}

std::optional<std::uint32_t> FolderWatch::wait_exit(ProcessHandle process, std::chrono::milliseconds limit) const {
    if (handle_ == -1) return process_exit_code(process, limit);
    HANDLE handles[2] = {reinterpret_cast<HANDLE>(process), reinterpret_cast<HANDLE>(handle_)};
    DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(limit.count()));
    if (r == WAIT_OBJECT_0 + 1) FindNextChangeNotification(handles[1]);
    return process_exit_code(process);
}

}  // namespace uxa::os
