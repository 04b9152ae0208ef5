// Putting the WebView2 loader that UxaSetup.exe carries onto disk, once, and
// loading it from there.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace uxa::os::win {

// UXA_WEBVIEW2_LOADER_DIR, else %LOCALAPPDATA%\Uxa\Setup\runtime; nothing when neither is set.
std::optional<std::string> webview_loader_folder();

// Makes WebView2Loader.dll in the folder equal to bytes: an equal copy is
// reused; otherwise a fresh copy is written beside it and renamed over it.
// The file's path, or nothing when no equal copy can be had (an older copy
// that a running Setup holds open, a folder that can't be written).
std::optional<std::string> place_webview_loader(std::string_view folder, std::string_view bytes);

// The loaded library, placed and loaded once per process; null when there is
// no loader (none in this build, or it couldn't be placed or loaded).
HMODULE provide_webview_loader(std::string_view bytes);

}  // namespace uxa::os::win
