// pc.json firmware.starts: "next" (the default: BootNext, then the display
// order) or "windows" (Windows' own entry whatever the order says, as some
// PCs do).
#include "startup_restart.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os/sim/pc.h"
#include "os/sim/write_cache.h"
#include "startup/env_block.h"
#include "startup/grub_cfg.h"
#include "util/text.h"

namespace uxa::sim {

namespace fs = std::filesystem;

namespace {

std::string text_of(const Json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

std::string first_id(const Json& v) {
    if (!v.is_array()) return "";
    for (const auto& x : v)
        if (x.is_string()) return x.get<std::string>();
    return "";
}

// Finds a file below base matching a Windows path, ignoring case as FAT does.
std::optional<fs::path> find(const fs::path& base, std::string_view windows_path) {
    fs::path at = base;
    for (const auto& part : split(windows_path, '\\')) {
        if (part.empty()) continue;
        std::error_code ec;
        std::optional<fs::path> next;
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec))
            if (iequals_ascii(it->path().filename().string(), part)) next = it->path();
        if (!next) return std::nullopt;
        at = *next;
    }
    return at;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, std::string_view bytes) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

struct Esp {
    fs::path root;
    std::string guid;
};

std::optional<Esp> system_esp(const Json& pc, const std::string& dir) {
    if (!pc["disks"].is_array()) return std::nullopt;
    for (const auto& d : pc["disks"]) {
        if (!d.is_object() || !d.value("system", false) || !d["partitions"].is_array()) continue;
        for (const auto& p : d["partitions"])
            if (iequals_ascii(text_of(p, "type"), "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}")) {
                std::string g = to_lower_ascii(text_of(p, "guid"));
                if (g.size() > 2 && g.front() == '{') g = g.substr(1, g.size() - 2);
                return Esp{fs::path(dir) / "volumes" / g, g};
            }
    }
    return std::nullopt;
}

// Uxa's installer played: its answers on Shared are used up and her loaders land on the ESP.
std::string run_installer(Json& pc, const std::string& dir, const Esp& esp, const fs::path& grubenv,
                          const std::string& installer) {
    auto vars = read_env_block(slurp(grubenv));
    vars["uxa_armed"] = "0";
    if (installer != "finishes") {
        put(grubenv, write_env_block({vars.begin(), vars.end()}));
        return "Uxa's installer started and stopped without installing.";
    }
    vars["uxa_installed"] = "1";
    put(grubenv, write_env_block({vars.begin(), vars.end()}));
    put(esp.root / "EFI/ubuntu/shimx64.efi", "Uxa's shim\n");
    put(esp.root / "EFI/ubuntu/grubx64.efi", "Uxa's GRUB\n");
    put(esp.root / "EFI/ubuntu/mmx64.efi", "Uxa's MOK manager\n");
    put(esp.root / "EFI/ubuntu/grub.cfg", "configfile (hd0,gpt5)/boot/grub/grub.cfg\n");
    put(esp.root / "EFI/uxa-repair/grub.cfg", "menuentry 'Uxa Repair' { true }\n");
    // The Shared drive the answers came from: the partition whose GUID grubenv's chain exported.
    for (const auto& d : pc["disks"])
        for (const auto& p : d["partitions"]) {
            std::string letter = text_of(p, "letter");
            if (letter.empty()) continue;
            std::error_code ec;
            fs::path answers = fs::path(dir) / "drives" / letter / ".uxa-setup" / "autoinstall.yaml";
            if (fs::exists(answers, ec)) fs::remove(answers, ec);
        }
    return "Uxa's installer ran and installed Uxa.";
}

}  // namespace

std::string play_start(Json& pc, const std::string& dir, const std::string& installer) {
    auto esp = system_esp(pc, dir);
    const Json& bcd = pc["bcd"];
    if (!esp || !bcd.is_object() || !bcd["entries"].is_object()) return "Windows started.";
    std::string starts = text_of(pc["firmware"], "starts");
    std::string id = starts == "windows" ? "{bootmgr}" : first_id(bcd.value("bootsequence", Json()));
    if (id.empty()) id = first_id(bcd["displayorder"]);
    std::string path;
    for (auto it = bcd["entries"].begin(); it != bcd["entries"].end(); ++it)
        if (iequals_ascii(it.key(), id)) path = text_of(*it, "path");
    std::string lower = to_lower_ascii(path);
    bool setup = lower == "\\efi\\uxa\\shimx64.efi", door = lower == "\\efi\\uxa-start\\shimx64.efi";
    if (!setup && !door) return "Windows started.";
    // What a power cut left short or torn is no loader: shim refuses it, or
    // GRUB stops at its prompt without a menu.
    auto intact = [&](std::string_view file) {
        auto f = find(esp->root, file);
        return f && !damaged(dir, f->string());
    };
    std::string folder = setup ? "EFI\\uxa\\" : "EFI\\uxa-start\\";
    // Some firmware goes on to the next entry then; this one, as many do, stops.
    if (!intact(path) || !intact(folder + "grubx64.efi")) return kNothingStarted;
    if (!intact(folder + "grub.cfg")) return kGrubPrompt;

    // Setup's grub.cfg finds the image by its identifier, and the image's menu
    // sources uxa-setup.cfg; the door does so while both are there. A finder
    // without an identifier starts Windows.
    auto cfg = find(esp->root, "EFI\\uxa\\uxa-setup.cfg");
    auto finder = find(esp->root, "EFI\\uxa\\grub.cfg");
    auto grubenv = find(esp->root, "EFI\\uxa\\grubenv");
    if (cfg && finder && finder_identifier(slurp(*finder))) {
        std::map<std::string, std::string> vars;
        if (grubenv) vars = read_env_block(slurp(*grubenv));
        if (vars["uxa_armed"] == "1") {
            if (!intact("EFI\\uxa\\uxa-setup.cfg")) return kGrubPrompt;
            return run_installer(pc, dir, *esp, *grubenv, installer);
        }
        if (vars["uxa_installed"] == "1" && find(esp->root, "EFI\\ubuntu\\shimx64.efi")) return "Uxa started.";
        return "Windows started.";
    }
    if (door && find(esp->root, "EFI\\ubuntu\\shimx64.efi")) return "Uxa started.";
    return "Windows started.";
}

}  // namespace uxa::sim
