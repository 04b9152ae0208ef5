/*
 * Decides whether a disk image is a usable Uxa installer ISO. verify_image hashes the file,
 * compares the digest with the expected one, runs check_installer, and reports each outcome
 * through host messages plus accept_image or reject_image, with set_verifying wrapped around the
 * work. verify_install_image reopens the image exclusively, checks its exact size, and has
 * inspect_install_image confirm the startup files and casper. find_start_image picks an installer
 * from a folder's .iso files.
 */
#include "image/verify.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "image/block_source.h"
#include "image/iso.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "os/hash.h"
#include "os/input_file.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::string_view kNotInstaller = "That file isn't an Uxa installer image.";

bool digest_matches(const std::string& computed, const std::string& expected) {
    // The size is compared first; case is then ignored, so "AB12" matches "ab12".
    return computed.size() == expected.size() && iequals_ascii(computed, expected);
}

// grub.cfg's text: empty when missing, unreadable or bigger than any menu (1 MiB).
std::string grub_cfg(const IsoImage& iso) {
    auto text = iso_read_file(iso, "boot/grub/grub.cfg", 1u << 20);
    // A read error, a missing file, a folder and a file over the limit all give empty text.
    return text && *text ? **text : std::string();
}

Json check_status(std::string_view phase, std::uint64_t size, std::uint64_t verified, const std::optional<std::string>& message,
                  const std::string& path, bool local) {
    // done and total are both the file size; verified carries the bytes hashed so far.
    Json s = {{"phase", phase}, {"done", size}, {"total", size}, {"verified", verified}};
    s["message"] = message ? Json(*message) : Json(nullptr);
    s["path"] = path;
    s["local"] = local;
    return download_message(s);
}

}  // namespace

std::optional<std::string> check_installer(const std::string& path) {
    auto file = os::InputFile::open(path);
    if (!file) return "Setup couldn't open that file.";
    auto iso = open_iso(*file);
    if (!iso) return std::string(kNotInstaller);
    // Any lookup failure, read errors included, counts as not an installer.
    if (!iso_lookup(*iso, "casper") || !iso_lookup(*iso, "EFI/BOOT/BOOTX64.EFI")) return std::string(kNotInstaller);
    // Mentioning uxa-setup.cfg in grub.cfg is what marks an image as able to install next to
    // Windows; nullopt means the image is accepted.
    if (grub_cfg(*iso).find("uxa-setup.cfg") != std::string::npos) return std::nullopt;
    return "That image can't install next to Windows by itself. Choose Uxa's image.";
}

void verify_image(const ImageHost& host, const std::string& path, const std::optional<std::string>& expected_sha256,
                  bool local) {
    host.set_verifying(true);
    // When the size can't be read, 0 is used, and only in status messages.
    std::uint64_t size = os::file_size(path).value_or(0);
    // Only local images are passed to reject_image on failure.
    auto fail = [&](const std::string& message) {
        host.post(check_status("failed", size, 0, message, path, local));
        host.set_verifying(false);
        if (local) host.reject_image(path);
    };

    auto last = std::chrono::steady_clock::now();
    auto digest = hash_file(path, [&](std::uint64_t done) {
        auto now = std::chrono::steady_clock::now();
        // Progress posts are limited to one per 150 ms, so callbacks within 150 ms of the last
        // post are dropped.
        if (now - last <= std::chrono::milliseconds(150)) return;
        last = now;
        host.post(check_status("verifying", size, done, std::nullopt, path, local));
    });
    if (!digest)
        return fail("Setup couldn't read that image (" + digest.error() + "). Choose it again, or another copy.");
    // With no expected digest the comparison is skipped and only the installer check applies.
    if (expected_sha256 && !digest_matches(*digest, *expected_sha256)) {
        if (local)
            return fail("That image is damaged (it doesn't match its checksum), so Setup won't use it. Get it again, or "
                        "let Setup download it.");
        (void)os::delete_file(path);
        return fail("The download was damaged on the way, so Setup deleted it. Try again.");
    }
    if (auto refused = check_installer(path)) return fail(*refused);

    host.accept_image({path, *digest, size, local});
    host.post(check_status("ready", size, size, std::nullopt, path, local));
    host.set_verifying(false);
}

std::expected<VerifiedImage, std::string> inspect_install_image(const IsoImage& iso) {
    // Each startup file must exist and be a file; read errors are passed on rather than reported
    // as a missing file.
    for (const auto& f : kStartupFiles) {
        auto entry = iso_lookup(iso, f.image_path);
        if (!entry && entry.error() != kIsoNotFound) return std::unexpected(entry.error());
        if (!entry || entry->directory)
            return std::unexpected("The image has no " + std::string(f.image_path) + "; it can't start this PC.");
    }
    auto casper = iso_lookup(iso, "casper");
    if (!casper && casper.error() != kIsoNotFound) return std::unexpected(casper.error());
    if (!casper) return std::unexpected(std::string("This image isn't an Uxa installer."));
    // The result records whether grub.cfg contains uxa_installed.
    return VerifiedImage{grub_cfg(iso).find("uxa_installed") != std::string::npos};
}

std::expected<os::ExclusiveFile, std::string> open_install_image(const std::string& path) {
    auto file = os::ExclusiveFile::open(path);
    if (file) return std::move(*file);
    // A file held by another program gets its own message; any other open failure is reported as
    // missing.
    if (file.error().in_use)
        return std::unexpected("Another program is using the Uxa image (" + file.error().detail +
                               "). Close it, then try again.");
    return std::unexpected("The Uxa image is missing (" + file.error().detail + ").");
}

std::expected<void, std::string> verify_install_image(const std::string& path, std::uint64_t expected_size) {
    auto opened = open_install_image(path);
    if (!opened) return std::unexpected(opened.error());
    // The shared_ptr captured by the read callback keeps the file open for as long as the IsoImage
    // holds its source.
    auto file = std::make_shared<os::ExclusiveFile>(std::move(*opened));
    auto size = file->size();
    if (!size) return std::unexpected("The Uxa image is missing (" + size.error() + ").");
    // An exact size match is required before any parsing.
    if (*size != expected_size)
        return std::unexpected(std::string("The Uxa image isn't the size it should be. Download it again."));
    auto iso = open_iso(block_source(
        [file](std::uint64_t offset, void* buffer, std::size_t n) { return file->read_at(offset, buffer, n); }, *size));
    if (!iso) return std::unexpected(iso.error());
    auto inspected = inspect_install_image(*iso);
    if (!inspected) return std::unexpected(inspected.error());
    return {};
}

std::vector<std::string> find_images(const std::string& folder) {
    std::vector<std::string> out;
    os::list_directory(folder, [&](const os::DirEntry& e) {
        if (e.attributes == os::kAttrInvalid || (e.attributes & os::kAttrDirectory)) return;
        auto dot = e.name.rfind('.');
        // The extension must be exactly three characters after a dot that isn't first: "a.iso"
        // passes, while ".iso" and "a.isox" are skipped.
        if (dot == std::string_view::npos || dot == 0 || e.name.size() - dot != 4) return;
        if (iequals_ascii(e.name.substr(dot + 1), "iso")) out.push_back(os::join_path(folder, e.name));
    });
    return out;
}

std::optional<std::string> find_start_image(const std::string& folder) {
    auto candidates = find_images(folder);
    // After sorting, candidates are tried from the end, so the name that sorts last and passes
    // check_installer wins, for example "uxa-2.iso" over "uxa-1.iso".
    std::sort(candidates.begin(), candidates.end());
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (!check_installer(*it)) return *it;
    return std::nullopt;
}

}  // namespace uxa
