/*
 * Builds and reads the text of GRUB's environment block. write_env_block puts the header first,
 * then one name=value line per pair with line feeds and backslashes in the value escaped by a
 * backslash, then '#' padding. read_env_block splits the bytes at line feeds but steps over any
 * escaped character, so an escaped line feed stays inside its value; each line is then unescaped
 * into the map.
 */
#include "startup/env_block.h"

namespace uxa {

namespace {

constexpr std::string_view kHeader = "# GRUB Environment Block\n";
constexpr std::size_t kBlockSize = 1024;

}  // namespace

std::string write_env_block(const std::vector<std::pair<std::string, std::string>>& vars) {
    std::string out(kHeader);
    for (const auto& [name, value] : vars) {
        out += name;
        out += '=';
        for (char c : value) {
            if (c == '\n' || c == '\\') out += '\\';
            out += c;
        }
        out += '\n';
    }
    // Text already at or over 1024 bytes is returned whole, never cut.
    if (out.size() < kBlockSize) out.append(kBlockSize - out.size(), '#');
    return out;
}

std::map<std::string, std::string> read_env_block(std::string_view bytes) {
    std::map<std::string, std::string> vars;
    auto take = [&](std::string_view line) {
        // The header and the '#' padding are skipped here, as is any line without '='.
        if (line.empty() || line.front() == '#') return;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) return;
        std::string value;
        std::string_view raw = line.substr(eq + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\') {
                if (++i == raw.size()) break;  // a lone backslash at the end is dropped
            }
            value += raw[i];
        }
        // Only the first '=' splits, so "a=b=c" gives name "a" and value "b=c".
        vars[std::string(line.substr(0, eq))] = std::move(value);
    };
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\\') {
            // A backslash as the last byte pushes i past the end and the loop stops.
            ++i;  // the escaped character stays in the line, line feed included
            continue;
        }
        if (bytes[i] == '\n') {
            take(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last piece has no line feed after it; in a block write_env_block made, that is the '#'
    // padding, which take skips.
    if (start < bytes.size()) take(bytes.substr(start));
    return vars;
}

}  // namespace uxa
