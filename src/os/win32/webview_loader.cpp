#include "os/win32/webview_loader.h"

#include <mutex>

#include "os/env.h"
#include "os/files.h"
#include "os/win32/wide.h"

namespace uxa::os::win {

namespace {

bool holds(const std::string& path, std::string_view bytes) {
    auto text = read_file(path);
    return text && *text == bytes;
}

bool write_whole(const std::string& path, std::string_view bytes) {
    HANDLE h = CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
    ok = CloseHandle(h) && ok;
    return ok;
}

}  // namespace

std::optional<std::string> webview_loader_folder() {
    if (auto dir = env("UXA_WEBVIEW2_LOADER_DIR")) return *dir;
    if (auto local = env("LOCALAPPDATA")) return join_path(join_path(join_path(*local, "Uxa"), "Setup"), "runtime");
    return std::nullopt;
}

std::optional<std::string> place_webview_loader(std::string_view folder, std::string_view bytes) {
    std::string file = join_path(folder, "WebView2Loader.dll");
    if (holds(file, bytes)) return file;
    (void)create_directories(folder);
    std::string tmp = join_path(folder, "WebView2Loader." + std::to_string(GetCurrentProcessId()) + ".tmp");
    if (write_whole(tmp, bytes) && rename_over(tmp, file)) return file;
    // Another Setup may hold the old copy loaded; it may also have just put the same one in place.
    (void)delete_file(tmp);
    if (holds(file, bytes)) return file;
    return std::nullopt;
}

HMODULE provide_webview_loader(std::string_view bytes) {
    static std::once_flag once;
    static HMODULE module = nullptr;
    std::call_once(once, [bytes] {
        auto folder = webview_loader_folder();
        if (bytes.empty() || !folder) return;
        auto path = place_webview_loader(*folder, bytes);
        if (!path) return;
        module = LoadLibraryExW(long_path(*path).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    });
    return module;
}

}  // namespace uxa::os::win
