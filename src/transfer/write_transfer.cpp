/*
 * Writes everything the settings step leaves in .uxa-setup on the Shared drive: copies of the
 * wallpaper and account picture, the Wi-Fi profiles with keys, the installer answers and finally
 * setup.json. write_transfer runs the optional copies first and keeps only the relative paths they
 * return. It then writes the answers, whose failure ends the step before the record. setup.json is
 * written last, so when it appears every file it names is already there. Paths in the record are
 * relative to the Shared root and use "/".
 */
#include "transfer/write_transfer.h"

#include "os/clock.h"
#include "os/dir_list.h"
#include "os/files.h"
#include "transfer/personal.h"
#include "transfer/picture.h"
#include "transfer/wifi.h"
#include "util/text.h"
#include "util/utc_time.h"

namespace uxa {

namespace {

constexpr const char* kDir = ".uxa-setup";

std::string couldnt_write(std::string_view what, std::string_view detail) {
    return "Setup couldn't write " + std::string(what) + " on the Shared drive (" + std::string(detail) + ").";
}

// The wallpaper's copy, when the order names the file Windows names now: the
// order comes from the person's side, and this process may read any file.
std::optional<std::string> copy_wallpaper(const Plan& order, const std::string& dir) {
    if (!order.look.wallpaper) return std::nullopt;
    auto current = current_wallpaper();
    // Only the file Windows names now is read, compared without ASCII case; any other path in the
    // order gives nothing.
    if (!current || !iequals_ascii(*current, *order.look.wallpaper)) return std::nullopt;
    auto bytes = os::read_file(*current, kWallpaperLimit);
    if (!bytes) return std::nullopt;
    auto kind = image_kind(*bytes);
    std::string look = os::join_path(dir, "look");
    // An unrecognised image kind leaves no file and no path.
    if (!kind || !os::create_directories(look)) return std::nullopt;
    if (!os::write_file_atomic(os::join_path(look, "wallpaper." + *kind), *bytes)) return std::nullopt;
    return std::string(kDir) + "/look/wallpaper." + *kind;
}

std::optional<std::string> copy_account_picture(const std::string& dir) {
    auto picture = account_picture();
    if (!picture) return std::nullopt;
    std::string look = os::join_path(dir, "look");
    if (!os::create_directories(look)) return std::nullopt;
    if (!os::write_file_atomic(os::join_path(look, "account." + picture->kind), picture->bytes)) return std::nullopt;
    return std::string(kDir) + "/look/account." + picture->kind;
}

// Profiles an earlier run left ("1.xml", "2.xml", ...) go, so no network the
// person didn't bring this time stays on the drive with its key.
void remove_old_profiles(const std::string& wifi_dir) {
    std::vector<std::string> old;
    os::list_directory(wifi_dir, [&](const os::DirEntry& e) {
        std::string_view n = e.name;
        if (!iends_with_ascii(n, ".xml") && !iends_with_ascii(n, ".xml.tmp")) return;
        // The stem is the text before the first dot: "3.xml.tmp" gives "3" and is deleted, while
        // "notes.xml" stays. Names are gathered first and deleted after the listing.
        n = n.substr(0, n.find('.'));
        if (parse_u32(n) && n.front() != '+') old.emplace_back(e.name);
    });
    for (const auto& name : old) (void)os::delete_file(os::join_path(wifi_dir, name));
}

std::optional<std::string> write_wifi(const Plan& order, const std::string& dir) {
    std::string wifi_dir = os::join_path(dir, "wifi");
    // Old profiles are removed before the order is checked, so turning Wi-Fi off also clears an
    // earlier run's keys.
    if (os::directory_exists(wifi_dir)) remove_old_profiles(wifi_dir);
    if (!order.wifi) return std::nullopt;
    std::vector<std::string> profiles = wifi_profiles(true);
    std::optional<std::string> result;
    if (!profiles.empty() && os::create_directories(wifi_dir)) {
        // Files are numbered from 1 in profile order; a failed write is ignored and the folder
        // path is still returned.
        for (std::size_t i = 0; i < profiles.size(); ++i)
            (void)os::write_file_atomic(os::join_path(wifi_dir, std::to_string(i + 1) + ".xml"), profiles[i]);
        result = std::string(kDir) + "/wifi";
    }
    // The keys are wiped whether or not anything was written.
    for (auto& p : profiles) wipe(p);
    return result;
}

}  // namespace

std::vector<Brought> brought_folders(const Plan& order, std::string_view shared_root, const std::vector<Moved>& moved,
                                     const std::vector<Brought>& copied) {
    std::vector<Brought> out;
    for (const auto& m : moved) {
        const FolderPlan* folder = nullptr;
        // The last order folder with the same id is the one used.
        for (const auto& f : order.folders)
            if (f.id == m.id) folder = &f;
        // A move whose folder the order doesn't know, or whose target isn't under shared_root
        // (compared without ASCII case), is left out.
        if (!folder || shared_root.empty() || m.to.size() < shared_root.size() ||
            !iequals_ascii(std::string_view(m.to).substr(0, shared_root.size()), shared_root))
            continue;
        std::string path = m.to.substr(shared_root.size());
        replace_all(path, "\\", "/");
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        if (path.empty()) continue;
        out.push_back({m.id, folder->name, m.from, "share", path, m.files, m.bytes, 0, 0});
    }
    out.insert(out.end(), copied.begin(), copied.end());
    return out;
}

std::expected<void, std::string> write_transfer(const TransferInputs& in) {
    const Plan& order = in.order;
    std::string dir = os::join_path(in.shared_root, kDir);

    Transfer t;
    t.wallpaper = copy_wallpaper(order, dir);
    t.account = order.account;
    t.account.picture = copy_account_picture(dir);
    t.wifi = write_wifi(order, dir);

    std::string answers = render_autoinstall(order.region, order.account, order.password_hash);
    if (auto w = os::write_file_atomic(os::join_path(dir, "autoinstall.yaml"), answers); !w)
        return std::unexpected(couldnt_write("autoinstall.yaml", w.error()));

    t.folders = brought_folders(order, in.shared_root, in.moved, in.copied);
    t.created = utc_text(os::unix_time());
    t.setup_version = order.setup_version;
    t.source = order.source;
    t.partitions = in.partitions;
    t.region = order.region;
    t.dark = order.look.dark;
    t.accent = order.look.accent;
    t.browsers = in.browsers;
    t.startup = order.startup;
    t.startup_choice = order.startup_choice;

    if (auto w = os::write_file_atomic(os::join_path(dir, "setup.json"), render_transfer(t)); !w)
        return std::unexpected(couldnt_write("setup.json", w.error()));
    return {};
}

}  // namespace uxa
