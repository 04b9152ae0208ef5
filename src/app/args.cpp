#include "app/args.h"

#include "os/env.h"
#include "os/files.h"
#include "util/text.h"

namespace uxa {

std::optional<std::string> switch_value(const Args& args, std::string_view name) {
    // The first argument is the program's own name, never a switch.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 >= args.size() || !is_valid_utf8(args[i + 1])) return std::nullopt;
        return args[i + 1];
    }
    return std::nullopt;
}

bool has_switch(const Args& args, std::string_view name) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i] == name) return true;
    return false;
}

std::optional<std::uint32_t> switch_number(const Args& args, std::string_view name) {
    auto v = switch_value(args, name);
    return v ? parse_u32(*v) : std::nullopt;
}

bool is_absolute_path(std::string_view path) {
    auto sep = [](char c) { return c == '\\' || c == '/'; };
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == ':' && sep(path[2])) return true;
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
