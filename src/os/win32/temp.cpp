#include "os/temp.h"

#include "os/win32/wide.h"

namespace uxa::os {

std::string temp_folder() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
    std::string path = win::narrow(std::wstring_view(buf, n));
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

}  // namespace uxa::os
