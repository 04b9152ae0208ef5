/*
 * Splits and builds Windows command lines. Blanks outside quotes separate arguments, a quote
 * toggles quoting, and backslashes count as escapes only before a quote. quote_argument is made so
 * that split_command_line gives its argument back, and join_command_line puts single spaces
 * between the quoted arguments.
 */
#include "os/cmdline.h"

namespace uxa::os {

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        // A run of blanks ends the current argument once; leading or repeated blanks add nothing.
        if (!quoted && (c == ' ' || c == '\t')) {
            if (in_arg) args.push_back(std::move(current)), current.clear(), in_arg = false;
            ++i;
            continue;
        }
        // in_arg is set before quotes are handled, so a bare "" still yields one empty argument.
        in_arg = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') ++n, ++i;
            if (i < line.size() && line[i] == '"') {
                // Example: three backslashes then a quote give one backslash and a literal quote;
                // two give one backslash, and the quote stays for the next round to toggle
                // quoting.
                current.append(n / 2, '\\');
                if (n % 2 == 1) current += '"', ++i;  // escaped quote
            } else {
                current.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // Inside quotes a doubled quote is one literal quote, and quoting stays on.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        current += c;
        ++i;
    }
    if (in_arg) args.push_back(std::move(current));
    return args;
}

std::string quote_argument(std::string_view arg, bool always_quote) {
    // An argument with a quote but no blank is not wrapped; escaping alone keeps it intact.
    bool needs_quotes = always_quote || arg.empty() || arg.find_first_of(" \t") != std::string_view::npos;
    std::string out;
    if (needs_quotes) out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Example: a\"b becomes a\\\"b, with the backslashes doubled plus one more for the
            // quote.
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote must be doubled to stay literal.
    out.append(needs_quotes ? backslashes * 2 : backslashes, '\\');
    if (needs_quotes) out += '"';
    return out;
}

std::string join_command_line(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) {
        if (!line.empty()) line += ' ';
        // Each argument is quoted only when it needs to be.
        line += quote_argument(a);
    }
    return line;
}

}  // namespace uxa::os
