#include "os/files.h"

#include "os/crypto.h"

namespace uxa::os {

std::string join_path(std::string_view base, std::string_view name) {
    std::string out(base);
    // A host path (the simulated PC's own files, e.g. the running program's folder) keeps host separators.
    char sep = out.starts_with('/') ? '/' : '\\';
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += sep;
    out += name;
    return out;
}

std::string too_big(std::uint64_t limit) {
    return "the file is bigger than the " + std::to_string(limit) + " bytes Setup reads of it";
}

std::string parent_path(std::string_view path) {
    auto cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos) return {};
    // Keep the separator of a drive root ("C:\").
    if (cut == 2 && path.size() > 1 && path[1] == ':') return std::string(path.substr(0, 3));
    return std::string(path.substr(0, cut));
}

std::string aside_name(std::string_view path) {
    unsigned char r[4];
    random_bytes(r, sizeof r);
    std::string out(path);
    out += ".moved-";
    for (unsigned char b : r) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

}  // namespace uxa::os
