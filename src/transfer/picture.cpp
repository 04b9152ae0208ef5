/*
 * Finds the account picture's bytes in two places. The first is the numbered ready-made sizes in
 * the public folder named by the SID. Failing that, it takes the newest container file in the
 * roaming profile and cuts out the largest embedded JPEG or PNG. Both readers load the whole
 * chosen file, capped by kPictureLimit, and only then judge it, so a failed read is not replaced
 * by the next file in that folder. account_picture ties the search to the environment and keeps
 * only JPEG or PNG results.
 */
#include "transfer/picture.h"

#include <cstdint>
#include <vector>

#include "os/dir_list.h"
#include "os/env.h"
#include "os/file_time.h"
#include "os/files.h"
#include "runner/runner.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";
constexpr std::string_view kJpegEnd = "\xFF\xD9";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
constexpr std::string_view kPngEnd = "IEND\xAE\x42\x60\x82";
constexpr std::string_view kContainerEnding = ".accountpicture-ms";

// The number N of a name like "{SID}-Image448.jpg".
std::optional<std::uint32_t> image_size(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto mark = name.substr(0, dot).find("-Image");
    if (mark == std::string_view::npos) return std::nullopt;
    // For "{SID}-Image448.jpg" the last dot ends the number, and the text between "-Image" and
    // that dot, "448", is handed to parse_u32.
    return parse_u32(name.substr(mark + 6, dot - mark - 6));
}

std::optional<std::string> largest_ready_size(std::string_view folder) {
    std::optional<std::string> best;
    std::uint32_t best_size = 0;
    os::list_directory(folder, [&](const os::DirEntry& e) {
        auto n = image_size(e.name);
        // Ties go to the entry listed later; names without a parsable size are ignored.
        if (n && (!best || *n >= best_size)) {
            best = std::string(e.name);
            best_size = *n;
        }
    });
    if (!best) return std::nullopt;
    auto bytes = os::read_file(os::join_path(folder, *best), kPictureLimit);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

std::optional<std::string> newest_container(std::string_view folder) {
    std::optional<std::string> best;
    std::uint64_t best_time = 0;
    os::list_directory(folder, [&](const os::DirEntry& e) {
        if (e.name.size() < kContainerEnding.size() || !e.name.ends_with(kContainerEnding)) return;
        std::string name(e.name);
        // A file whose write time can't be read counts as time zero, so any dated container beats
        // it.
        std::uint64_t t = os::last_write_time(os::join_path(folder, name)).value_or(0);
        if (!best || t >= best_time) {
            best = std::move(name);
            best_time = t;
        }
    });
    if (!best) return std::nullopt;
    auto bytes = os::read_file(os::join_path(folder, *best), kPictureLimit);
    return bytes ? std::optional(std::move(*bytes)) : std::nullopt;
}

bool at(std::string_view data, std::size_t i, std::string_view bytes) { return data.substr(i).starts_with(bytes); }

// One pass over the container for both kinds, in the order of the rules:
// a JPEG runs from its start to the last end marker before the next start; a
// PNG from its signature to the first end chunk after it.
void candidates(std::string_view data, std::vector<std::string_view>& jpegs, std::vector<std::string_view>& pngs) {
    // jpeg is the open JPEG's start and jpeg_end the last end marker seen since. A new start
    // closes the open one, which is kept only if an end was seen.
    std::size_t jpeg = std::string_view::npos, jpeg_end = std::string_view::npos;
    std::vector<std::size_t> open_pngs;
    auto close_jpeg = [&] {
        if (jpeg != std::string_view::npos && jpeg_end != std::string_view::npos)
            jpegs.push_back(data.substr(jpeg, jpeg_end + kJpegEnd.size() - jpeg));
    };
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (at(data, i, kJpegStart)) {
            close_jpeg();
            jpeg = i;
            jpeg_end = std::string_view::npos;
        } else if (jpeg != std::string_view::npos && at(data, i, kJpegEnd)) {
            jpeg_end = i;
        }
        // Every signature stays open until an end chunk lies at or past the signature's end. One
        // end chunk closes all such open PNGs, and each slice runs through the whole end chunk.
        if (at(data, i, kPngSignature)) open_pngs.push_back(i);
        if (!open_pngs.empty() && at(data, i, kPngEnd)) {
            std::erase_if(open_pngs, [&](std::size_t png) {
                if (i < png + kPngSignature.size()) return false;
                pngs.push_back(data.substr(png, i + kPngEnd.size() - png));
                return true;
            });
        }
    }
    close_jpeg();
}

}  // namespace

std::optional<std::string> account_sid() {
    // /fo csv /nh gives one quoted, comma-separated line without a header; the field starting
    // "S-1-", with its quotes and spaces stripped, is the SID.
    auto out = run_tool("whoami.exe", {"/user", "/fo", "csv", "/nh"});
    if (!out) return std::nullopt;
    for (const auto& piece : split(*out, ',')) {
        std::string_view p = trim(piece);
        while (!p.empty() && p.front() == '"') p.remove_prefix(1);
        while (!p.empty() && p.back() == '"') p.remove_suffix(1);
        if (p.starts_with("S-1-")) return std::string(p);
    }
    return std::nullopt;
}

std::optional<std::string> picture_in_container(std::string_view data) {
    std::vector<std::string_view> jpegs, pngs;
    candidates(data, jpegs, pngs);
    std::optional<std::string_view> best;
    // JPEGs are checked first, then PNGs, with >= so a later candidate of equal size wins; a PNG
    // therefore beats a JPEG of the same length.
    for (const auto* list : {&jpegs, &pngs})
        for (auto c : *list)
            if (!best || c.size() >= best->size()) best = c;
    return best ? std::optional(std::string(*best)) : std::nullopt;
}

std::optional<std::string> find_account_picture(std::string_view public_folder, std::string_view roaming_folder,
                                                const std::optional<std::string>& sid) {
    // A SID names a folder inside the public one and nothing else.
    if (sid && !sid->empty() && sid->find_first_of("\\/:") == std::string::npos && *sid != "." && *sid != "..")
        if (auto ready = largest_ready_size(os::join_path(public_folder, *sid))) return ready;
    auto container = newest_container(roaming_folder);
    if (!container) return std::nullopt;
    return picture_in_container(*container);
}

std::optional<std::string> picture_kind(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8")) return "jpg";
    if (bytes.starts_with("\x89PNG")) return "png";
    return std::nullopt;
}

std::optional<AccountPicture> account_picture() {
    auto appdata = os::env("APPDATA");
    if (!appdata) return std::nullopt;
    // Without SystemDrive the drive is taken as "C:".
    std::string public_folder = os::env("SystemDrive").value_or("C:") + "\\Users\\Public\\AccountPictures";
    std::string roaming = os::join_path(*appdata, "Microsoft\\Windows\\AccountPictures");
    auto bytes = find_account_picture(public_folder, roaming, account_sid());
    if (!bytes) return std::nullopt;
    auto kind = picture_kind(*bytes);
    // A picture that is found but is neither JPEG nor PNG is dropped.
    if (!kind) return std::nullopt;
    return AccountPicture{std::move(*bytes), *kind};
}

}  // namespace uxa
