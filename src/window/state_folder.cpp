/*
 * Finds the folder where the window keeps its records, under LOCALAPPDATA. Anything that isn't a
 * drive path or a network path is refused with a sentence the person can act on.
 */
#include "window/state_folder.h"

#include "os/env.h"
#include "os/files.h"

namespace uxa {

bool is_absolute_path(std::string_view path) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && sep(path[2])) return true;
    // Example: "\\server" passes, while "\\\x" and a bare "C:" fail.
    return path.size() > 2 && sep(path[0]) && sep(path[1]) && !sep(path[2]);
}

std::expected<std::string, std::string> state_dir() {
    auto local = os::env("LOCALAPPDATA");
    if (!local || !is_absolute_path(*local))
        return std::unexpected(std::string(
            "Windows didn't say where your own app data folder is (LOCALAPPDATA), so Setup has nowhere to keep its "
            "records. Sign out and back in, then start Setup again."));
    return os::join_path(os::join_path(*local, "Uxa"), "Setup");
}

}  // namespace uxa
