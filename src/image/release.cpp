/*
 * Converts Release to and from JSON and provides the record compiled in from build settings.
 * builtin_release parses the text from builtin_release_text, so the built-in record passes the
 * same read_record checks as any other, and it falls back to an empty Release when parsing fails.
 */
#include "image/release.h"

#include "build_config.h"

namespace uxa {

// The keys must match those written by write() and builtin_release_text.
Release Release::read(const Fields& f) {
    return {f.get<std::string>("version"), f.get<std::string>("name"), f.get<std::string>("url"),
            f.get<std::uint64_t>("size"), f.get<std::string>("sha256")};
}

Json Release::write() const {
    return {{"version", version}, {"name", name}, {"url", url}, {"size", size}, {"sha256", sha256}};
}

std::string builtin_release_text() {
    Json text = {{"version", "2.0.0"},
                 {"name", "Uxa 2.0 (Ubuntu 26.04.1)"},
                 {"url", UXA_RELEASE_URL},
                 {"size", 10045227008ull},
                 {"sha256", UXA_RELEASE_SHA256}};
    return dump_compact(text);
}

std::expected<Release, std::string> read_release(std::string_view json_text) { return read_record<Release>(json_text); }

Release builtin_release() { return read_release(builtin_release_text()).value_or(Release{}); }

}  // namespace uxa
