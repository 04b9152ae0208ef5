/*
 * Finds switches by exact match after the program name. switch_number builds on switch_value, so a
 * value that is missing, invalid UTF-8 or unparsable all count as absent.
 */
#include "app/args.h"

#include "util/text.h"

namespace uxa {

std::optional<std::string> switch_value(const Args& args, std::string_view name) {
    // The first argument is the program's own name, never a switch.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != name) continue;
        // Only the first occurrence counts: a later copy of the switch with a good value is never
        // looked at.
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

}  // namespace uxa
