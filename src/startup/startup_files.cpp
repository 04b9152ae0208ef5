#include "startup/startup_files.h"

#include <algorithm>

#include "image/iso.h"
#include "image/verify.h"
#include "os/dir_list.h"
#include "os/drives.h"
#include "os/files.h"
#include "startup/dispatcher.h"
#include "startup/env_block.h"
#include "startup/grub_cfg.h"
#include "survey/survey.h"
#include "util/text.h"

namespace uxa {

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

// Sums the sizes of the three loader names in folder. A file that is absent or unreadable counts
// as 0.
std::uint64_t sizes_of(const std::string& folder) {
    std::uint64_t total = 0;
    for (const char* name : kLoaderNames) total += os::file_size(os::join_path(folder, name)).value_or(0);
    return total;
}

// Overwriting the old loaders frees their space, so that space counts as room. For example, 10 MiB
// free with 3 MiB of old loaders gives 13 MiB. A failed free-space read counts as 0.
std::uint64_t room_for(std::string_view root, const std::string& folder) {
    return os::free_bytes(root).value_or(0) + sizes_of(folder);
}

// False when no listing was recorded. The compare ignores ASCII case, so "Ubuntu" matches
// "ubuntu".
bool named(const std::optional<std::vector<std::string>>& names, std::string_view name) {
    if (!names) return false;
    for (const auto& n : *names)
        if (iequals_ascii(n, name)) return true;
    return false;
}

// No loader comes near this; a bigger one is a damaged image, never read into memory.
constexpr std::uint64_t kLoaderLimit = 32 * kMiB;

// bytes[i] belongs to kStartupFiles[i]; the write loop in put_startup_files relies on that index
// match.
struct Loaders {
    std::vector<std::string> bytes;  // in kStartupFiles order
    std::optional<std::string> identifier;
};

// Each file is read with the kLoaderLimit cap. A read error and an absent file are told apart by
// the outer expected and the inner optional. Any single failure fails the whole read.
std::expected<Loaders, std::string> read_loaders(const IsoImage& iso) {
    Loaders out;
    out.identifier = iso.volume_id;
    for (const auto& f : kStartupFiles) {
        auto bytes = iso_read_file(iso, f.image_path, kLoaderLimit);
        if (!bytes) return std::unexpected(bytes.error());
        if (!*bytes) return std::unexpected(std::string(f.image_path) + " is missing from the image");
        out.bytes.push_back(std::move(**bytes));
    }
    return out;
}

}  // namespace

// An unset image_door counts as not true. An unrecorded efi_before names nothing, so in both cases
// the marker lines stay.
bool needs_marker(const Journal& journal) {
    return journal.image_door != true && !named(journal.efi_before, "ubuntu") && !named(journal.efi_before, "uxa-repair");
}

// Trims first, then removes one brace at each end. "  {ABC-1}  " becomes "abc-1", but "{ abc }"
// keeps its inner spaces: " abc ".
std::string bare_guid(std::string_view guid) {
    std::string_view g = trim(guid);
    if (g.starts_with('{')) g.remove_prefix(1);
    if (g.ends_with('}')) g.remove_suffix(1);
    return to_lower_ascii(g);
}

std::expected<void, std::string> put_startup_files(Journal& journal, const SaveJournal& save,
                                                   const StartupFilesJob& job) {
    const std::string efi = os::join_path(job.root, "EFI");
    const std::string dir = os::join_path(efi, "uxa");
    // Only the first run records the listing and saves it before anything is written, so a rerun
    // still sees the partition as it was before Setup.
    if (!journal.efi_before) {
        std::vector<std::string> names;
        os::list_directory(efi, [&](const os::DirEntry& e) { names.emplace_back(e.name); });
        journal.efi_before = std::move(names);
        if (auto s = save(); !s) return std::unexpected(s.error());
    }
    std::optional<std::string> identifier;
    std::string grub;
    if (job.image) {
        auto loaders = read_loaders(*job.image);
        if (!loaders) return std::unexpected(loaders.error());
        identifier = loaders->identifier;
        // 1 MiB of headroom plus every loader's size. Loaders of 1, 2.5 and 0.8 MiB need 5.3 MiB.
        std::uint64_t needed = kMiB;
        for (const auto& b : loaders->bytes) needed += b.size();
        std::uint64_t room = room_for(job.root, dir);
        if (room < needed)
            return std::unexpected("The EFI partition has " + format_size(room) + " free; Uxa's startup files need " +
                                   format_size(needed) + ".");
        journal.esp_dir = true;
        if (auto s = save(); !s) return std::unexpected(s.error());
        if (auto r = os::create_directories(dir); !r) return std::unexpected(r.error());
        for (std::size_t i = 0; i < loaders->bytes.size(); ++i) {
            std::string target = os::join_path(dir, kStartupFiles[i].esp_name);
            if (auto r = os::write_file_atomic(target, loaders->bytes[i]); !r)
                return std::unexpected("Couldn't write " + target + ": " + r.error());
            // The GRUB bytes are moved out only after their write, for put_dispatcher.
            if (std::string_view(kStartupFiles[i].esp_name) == "grubx64.efi") grub = std::move(loaders->bytes[i]);
        }
    } else {
        for (const char* name : kLoaderNames)
            if (!os::file_exists(os::join_path(dir, name)))
                return std::unexpected(
                    std::string("Uxa's startup files are missing, and Setup has no Uxa image to take them from."));
        // The loaders stay, and so does the image the earlier finder looked for.
        if (auto finder = os::read_file(os::join_path(dir, "grub.cfg"))) identifier = finder_identifier(*finder);
        // An unreadable or oversized grubx64.efi gives put_dispatcher an empty string.
        grub = os::read_file(os::join_path(dir, "grubx64.efi"), kLoaderLimit).value_or("");
    }
    // A rejected identifier is dropped, so the finder gets no identifier to search for.
    if (identifier && !grub_word(*identifier)) {
        job.note("The image's identifier can't be written for GRUB, so Setup's start goes on to Windows");
        identifier.reset();
    }
    // An unknown BitLocker state counts as off.
    const bool bitlocker = journal.bitlocker.value_or(false);
    // The finder always: without it GRUB has no configuration, and the PC starts nothing.
    const std::pair<std::string, std::string> files[] = {
        {"uxa-setup.cfg", setup_cfg(job.time, bitlocker, needs_marker(journal), job.transfer)},
        {"grubenv", write_env_block({{"uxa_armed", "1"}})},
        {"grub.cfg", image_finder_cfg(identifier, bitlocker)},
    };
    // Written in array order, with the finder last. A failure stops the loop, and the later files
    // stay as they were.
    for (const auto& [name, text] : files)
        if (auto r = os::write_file_atomic(os::join_path(dir, name), text); !r) return std::unexpected(r.error());
    return put_dispatcher(journal, save, job.root, grub, job.note);
}

// needed is 1 MiB plus the text's size plus each loader found. mmx64.efi may be absent; shim and
// grub may not.
std::expected<void, std::string> install_door(std::string_view root, std::string_view source, std::string_view text) {
    const std::string from = os::join_path(os::join_path(root, "EFI"), source);
    const std::string door = os::join_path(os::join_path(root, "EFI"), "uxa-start");
    std::vector<std::string> found;
    std::uint64_t needed = kMiB + text.size();
    for (const char* name : kLoaderNames)
        if (auto size = os::file_size(os::join_path(from, name))) {
            found.push_back(name);
            needed += *size;
        }
    auto has = [&](std::string_view n) { return std::find(found.begin(), found.end(), n) != found.end(); };
    if (!has("shimx64.efi") || !has("grubx64.efi"))
        return std::unexpected("\\EFI\\" + std::string(source) + " has no loader to copy");
    std::uint64_t room = room_for(root, door);
    if (room < needed)
        return std::unexpected("the EFI partition has " + format_size(room) + " free, and Uxa's door needs " +
                               format_size(needed));
    if (auto r = os::create_directories(door); !r) return std::unexpected(r.error());
    for (const auto& name : found) {
        std::string target = os::join_path(door, name);
        // A read failure is reported under the target's name.
        auto bytes = os::read_file(os::join_path(from, name));
        if (!bytes) return std::unexpected("couldn't write " + target + ": " + bytes.error());
        if (auto r = os::write_file_atomic(target, *bytes); !r)
            return std::unexpected("couldn't write " + target + ": " + r.error());
    }
    // The door's grub.cfg is written only after every loader has been copied.
    if (auto r = os::write_file_atomic(os::join_path(door, "grub.cfg"), text); !r) return std::unexpected(r.error());
    return {};
}

}  // namespace uxa
