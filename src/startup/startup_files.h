// Setup's files on the EFI partition: \EFI\uxa (the image's loaders, the image
// finder, uxa-setup.cfg and grubenv) and the door, \EFI\uxa-start.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/iso.h"
#include "records/journal.h"

namespace uxa {

// The loader files of a loader folder, as the ESP names them.
inline constexpr const char* kLoaderNames[] = {"shimx64.efi", "grubx64.efi", "mmx64.efi"};

// Whether uxa-setup.cfg keeps the lines that look for Uxa's loaders: the image
// doesn't write uxa_installed and ubuntu and uxa-repair weren't there before Setup.
bool needs_marker(const Journal& journal);
// The journal's Shared GUID as uxa-setup.cfg names it: trimmed, no braces, lower case.
std::string bare_guid(std::string_view guid);

struct StartupFilesJob {
    std::string root;                // the ESP's drive root, "X:\"
    std::optional<IsoImage> image;   // the image to take the loaders from: the setup partition, checked
    std::string transfer;              // bare_guid of the Shared partition
    std::string time;                  // now, ISO 8601 UTC
    // What the log should hear: the image's GRUB left to its own start-up, an identifier GRUB can't be given.
    std::function<void(std::string_view)> note = [](std::string_view) {};
};

// Records efi_before and esp_dir (saving each before the change), copies the
// image's loaders, and writes uxa-setup.cfg, grubenv (uxa_armed=1) and the
// image finder, then the dispatcher for the image's GRUB.
[[nodiscard]] std::expected<void, std::string> put_startup_files(Journal& journal, const SaveJournal& save,
                                                   const StartupFilesJob& job);

// Copies the loaders of \EFI\{source} into \EFI\uxa-start and writes the door's text there.
[[nodiscard]] std::expected<void, std::string> install_door(std::string_view root, std::string_view source, std::string_view text);

}  // namespace uxa
