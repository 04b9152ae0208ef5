/*
 * Reads a file with shared access into memory up to kMaxTextFile bytes, parses such a file as
 * JSON, and checks that a folder holds a plain file of a given name. read_json_file builds on
 * read_text_file and turns any read or parse failure into nothing.
 */
#include "browsers/text_file.h"

#include "os/dir_list.h"
#include "os/files.h"
#include "os/input_file.h"
#include "util/text.h"

namespace uxa {

std::expected<std::string, std::string> read_text_file(std::string_view path) {
    auto file = os::InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::string out;
    char buf[65536];
    // Reading stops at kMaxTextFile; a longer file comes back cut at that size, without an error.
    while (out.size() < kMaxTextFile) {
        // The last read is shortened so the total never passes the cap.
        std::size_t want = std::min<std::uint64_t>(sizeof buf, kMaxTextFile - out.size());
        // The offset is the count already read, so each read continues where the last ended.
        auto n = file->read_at(out.size(), buf, want);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

std::optional<Json> read_json_file(std::string_view path) {
    auto text = read_text_file(path);
    if (!text) return std::nullopt;
    auto json = parse_json(*text);
    if (!json) return std::nullopt;
    return std::move(*json);
}

bool plain_file_in(std::string_view folder, std::string_view name) {
    bool found = false;
    os::list_directory(folder, [&](const os::DirEntry& e) {
        // Names match case-insensitively; directories, reparse points and entries with invalid
        // attributes don't count.
        if (iequals_ascii(e.name, name) && e.attributes != os::kAttrInvalid &&
            !(e.attributes & (os::kAttrDirectory | os::kAttrReparsePoint)))
            found = true;
    });
    return found;
}

}  // namespace uxa
