// Image verification: the digest against the release, and a look inside the
// image for what Uxa's installer and start-up need.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/download.h"
#include "image/iso.h"
#include "os/exclusive_file.h"

namespace uxa {

// The start-up files an image must hold, and their names on the EFI system partition.
struct StartupFile {
    const char* image_path;
    const char* esp_name;
};
inline constexpr StartupFile kStartupFiles[] = {
    {"EFI/BOOT/BOOTX64.EFI", "shimx64.efi"},
    {"EFI/BOOT/GRUBX64.EFI", "grubx64.efi"},
    {"EFI/BOOT/MMX64.EFI", "mmx64.efi"},
};

// Nothing when the file is an installer image that can install next to
// Windows; otherwise a sentence for the person.
std::optional<std::string> check_installer(const std::string& path);

// The window's check. Reports "download" messages (verifying, ready, failed)
// through host.post; on success hands the image to host.accept_image. A
// damaged download is deleted; a rejected local image goes to host.reject_image.
void verify_image(const ImageHost& host, const std::string& path, const std::optional<std::string>& expected_sha256,
                  bool local);

// The SHA-256 of a whole file, read in 4 MiB blocks with reading and hashing
// overlapped; progress(bytes so far) after each block. The error is the
// system's text.
std::expected<std::string, std::string> hash_file(const std::string& path,
                                                  const std::function<void(std::uint64_t)>& progress);

// What an installer image tells the worker: its start-up files and "casper"
// are there (else a sentence), and whether its GRUB menu knows the door.
struct VerifiedImage {
    bool image_door = false;  // its grub.cfg mentions "uxa_installed"
};
std::expected<VerifiedImage, std::string> inspect_install_image(const IsoImage& iso);

// The image file as the worker reads it: by the worker alone, so nobody can
// write or delete it meanwhile. The error is a sentence.
std::expected<os::ExclusiveFile, std::string> open_install_image(const std::string& path);

// The worker's "verify" step: the image is there, has the size it should, and
// holds what the install needs. No digest: the image step hashes the very
// bytes it writes, and everything later comes from the setup partition.
std::expected<void, std::string> verify_install_image(const std::string& path, std::uint64_t expected_size);

// The image files in a folder (regular files named "*.iso", any case), as full paths.
std::vector<std::string> find_images(const std::string& folder);

// The start search: the images in a folder, sorted by path, tried from the
// last to the first with check_installer; the first accepted one.
std::optional<std::string> find_start_image(const std::string& folder);

}  // namespace uxa
