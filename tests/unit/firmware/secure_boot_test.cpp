// Real firmware under Secure Boot: OVMF with Microsoft's keys in QEMU starts
// the EFI partition that the start-up step (and the start-up choice, and the
// undo) left on a simulated PC, through Debian's signed shim and GRUB, which
// the test image carries as its start-up files. Nothing unsigned runs:
// Windows' loader is played by Debian's signed network GRUB, whose
// configuration prints a marker (started by shim from a folder of its own when
// the firmware starts Windows' entry itself). The firmware reaches a
// folder's shim as a PC's boot entry would: shim's own fallback (signed) reads
// a BOOTX64.CSV in that folder, makes the entry and restarts into it.
//
// One table: each row is a start path, a state and an environment, and where
// the start must end. CI runs the rows marked as having failed before and a
// sample of the rest chosen by a seed it prints (UXA_FIRMWARE_SEED repeats
// one); UXA_FIRMWARE_ROWS=all runs the whole table (scripts/test-firmware.sh).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "os/hash.h"
#include "startup/env_block.h"
#include "startup/grub_cfg.h"
#include "startup/startup_mode.h"
#include "support/grub_image.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/steps.h"
#include "worker/undo.h"
#include "integration/worker_support.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCode = "/usr/share/OVMF/OVMF_CODE_4M.ms.fd";
constexpr const char* kVars = "/usr/share/OVMF/OVMF_VARS_4M.ms.fd";
constexpr const char* kShim = "/usr/lib/shim/shimx64.efi.signed";
constexpr const char* kFallback = "/usr/lib/shim/fbx64.efi.signed";
constexpr const char* kMok = "/usr/lib/shim/mmx64.efi.signed";
constexpr const char* kGrub = test::kSignedGrub;
// Debian's signed network GRUB reads /grub/grub.cfg on its own partition and
// looks for no installer image, so it can play Windows' loader.
constexpr const char* kGrubNet = "/usr/lib/grub/x86_64-efi-signed/grubnetx64.efi.signed";
constexpr const char* kEspGuid = "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01";
constexpr const char* kShared = "{0f8e5a3c-1d2b-4c6a-9e7f-123456789abc}";
constexpr const char* kSetup = "{aaaaaaaa-0000-0000-0000-000000000001}";

// Where a start ends, as the serial log shows it.
constexpr const char* kWindows = "UXA-TEST windows started";
constexpr const char* kMenu = "UXA-TEST image menu transfer=0f8e5a3c-1d2b-4c6a-9e7f-123456789abc";
constexpr const char* kUnarmed = "UXA-TEST image menu transfer=";
constexpr const char* kUxa = "UXA-TEST uxa started";
constexpr const char* kOther = "UXA-TEST other system started";
constexpr const char* kStick = "UXA-TEST stick menu";
constexpr const char* kFirmware = "BdsDxe: starting Boot0000 \"UiApp\"";

// The image's menu, as the contract in ARCHITECTURE.md asks: uxa-setup.cfg
// only in \EFI\uxa on the partition its GRUB started from, and no installer
// unless that file armed it (it then exports uxa_transfer).
constexpr const char* kImageMenu =
    "set uxa_esp=\"\"\n"
    "regexp --set=1:uxa_esp '^(\\([^)]+\\))' \"${cmdpath}\"\n"
    "if [ -n \"${uxa_esp}\" -a -f \"${uxa_esp}/EFI/uxa/uxa-setup.cfg\" ]; then\n"
    "\tset uxa_cfg=\"${uxa_esp}/EFI/uxa\"\n"
    "\techo \"UXA-TEST image menu sources ${uxa_cfg}/uxa-setup.cfg\"\n"
    "\tsource \"${uxa_cfg}/uxa-setup.cfg\"\n"
    "\tif [ -z \"${uxa_transfer}\" ]; then\n"
    "\t\techo \"UXA-TEST image menu unarmed\"\n"
    "\t\texit\n"
    "\tfi\n"
    "fi\n"
    "echo \"UXA-TEST image menu transfer=${uxa_transfer}\"\n"
    "# uxa_installed\n"
    "halt\n";

std::string missing() {
    for (const char* tool : {"qemu-system-x86_64", "mcopy", "mren", "mkfs.vfat", "sfdisk", "xorriso", "timeout"}) {
        bool found = false;
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/sbin/", "/bin/"}) found = found || fs::exists(std::string(dir) + tool);
        if (!found) return tool;
    }
    for (const char* f : {kCode, kVars, kShim, kFallback, kMok, kGrub, kGrubNet})
        if (!fs::exists(f)) return f;
    return "";
}

int sh(const std::string& script) { return std::system(("{ " + script + "; } >/dev/null 2>&1").c_str()); }

void run(const std::string& script) {
    if (sh(script) != 0) throw std::runtime_error(script + " failed");
}

enum class Start { setup, door, windows };  // Setup's entry; Windows' entry on the door; Windows' entry on Windows
enum class State { armed, quit, installed, windows_choice, undone };
enum class Env {
    clean, leftover, working, stick, disk_info, upper_case, no_partition, no_identifier, odd_identifier,
    unquotable_identifier, bitlocker, bitlocker_no_partition
};
enum class End { menu, windows, uxa, firmware };

struct Row {
    Start start;
    State state;
    Env env;
    End end;
    bool failed_before = false;
};

std::string name_of(const Row& r) {
    static const char* starts[] = {"Setup's entry", "the door", "Windows' entry"};
    static const char* states[] = {"armed", "installer quit", "Uxa installed", "after choosing Windows", "after the undo"};
    static const char* envs[] = {"clean", "leftover vendor folder", "a working system's vendor folder", "installer stick",
                                 "setup partition with /.disk/info", "upper-case path", "no setup partition",
                                 "no identifier", "odd identifier", "identifier GRUB can't be given",
                                 "BitLocker on", "BitLocker on, no setup partition"};
    return std::string(starts[int(r.start)]) + ", " + states[int(r.state)] + ", " + envs[int(r.env)];
}

// The table. The door rows use a PC whose firmware starts Windows' entry first,
// so the step hands Windows' entry over to the door.
std::vector<Row> table() {
    std::vector<Row> rows;
    const Env everywhere[] = {Env::clean, Env::leftover, Env::working, Env::stick, Env::disk_info, Env::upper_case};
    auto failed = [](Env e) { return e == Env::leftover || e == Env::stick || e == Env::disk_info; };
    for (Start s : {Start::setup, Start::door}) {
        for (Env e : everywhere) rows.push_back({s, State::armed, e, End::menu, failed(e)});
        rows.push_back({s, State::armed, Env::odd_identifier, End::menu});
        rows.push_back({s, State::armed, Env::no_partition, End::windows});
        rows.push_back({s, State::armed, Env::no_identifier, End::windows});
        rows.push_back({s, State::armed, Env::unquotable_identifier, End::windows});
        for (Env e : {Env::clean, Env::stick}) rows.push_back({s, State::installed, e, End::uxa, e == Env::stick});
    }
    rows.push_back({Start::setup, State::armed, Env::bitlocker, End::menu});
    rows.push_back({Start::setup, State::armed, Env::bitlocker_no_partition, End::firmware});
    rows.push_back({Start::setup, State::quit, Env::clean, End::windows});
    rows.push_back({Start::setup, State::quit, Env::bitlocker, End::firmware});
    for (Env e : everywhere) rows.push_back({Start::door, State::quit, e, End::windows, failed(e)});
    rows.push_back({Start::door, State::quit, Env::bitlocker, End::firmware});
    for (Env e : {Env::clean, Env::leftover, Env::stick}) rows.push_back({Start::windows, State::windows_choice, e, End::windows});
    for (Env e : {Env::clean, Env::leftover, Env::working}) rows.push_back({Start::windows, State::undone, e, End::windows});
    return rows;
}

const char* kLeftover = "search.fs_uuid 01234567-89ab-cdef-0123-456789abcdef root\n"
                        "set prefix=($root)/boot/grub\nconfigfile $prefix/grub.cfg\n";

// The installer image with Debian's signed loaders as its start-up files.
std::string make_image(const std::string& dir, Env env) {
    test::Tree tree = {{"casper/vmlinuz", "kernel"},
                       {"EFI/BOOT/BOOTX64.EFI", test::read_bytes(kShim)},
                       {"EFI/BOOT/GRUBX64.EFI", test::read_bytes(kGrub)},
                       {"EFI/BOOT/MMX64.EFI", test::read_bytes(kMok)},
                       {"boot/grub/grub.cfg", kImageMenu}};
    if (env == Env::disk_info) tree[".disk/info"] = "Uxa 2.0 \"Test\" - amd64\n";
    // A creation date apart from the modification date: GRUB's identifier is the latter.
    std::string path = test::make_iso(dir, "uxa.iso", tree, "2020010203040500");
    if (env == Env::no_identifier || env == Env::odd_identifier || env == Env::unquotable_identifier) {
        std::string bytes = test::read_bytes(path);
        std::string date = env == Env::odd_identifier          ? std::string("20 6$x;{1\\5 42 0") + '\0'
                           : env == Env::unquotable_identifier ? std::string("2026'4231015420") + '0' + '\0'
                                                               : std::string(17, '\0');
        for (std::size_t sector : {16, 17}) bytes.replace(sector * 2048 + 830, 17, date);
        test::write_bytes(path, bytes);
    }
    return path;
}

// A second disk: another Debian-family installer, which carries /.disk/info.
std::string make_stick(const std::string& dir) {
    std::string path = test::make_iso(dir, "stick.iso", {{".disk/info", "Debian 13 \"Trixie\" - amd64\n"},
                                                         {"boot/grub/grub.cfg", std::string("echo \"") + kStick + "\"\nhalt\n"}});
    // Made on another day than the image, as any real stick: its own identifier.
    std::string bytes = test::read_bytes(path);
    for (std::size_t sector : {16, 17}) bytes.replace(sector * 2048 + 830, 16, "2025010101010100");
    test::write_bytes(path, bytes);
    return path;
}

using Files = std::map<std::string, std::string>;

Files tree_of(const std::string& folder) {
    Files out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        out[fs::relative(e.path(), folder).string()] = e.is_regular_file() ? test::read_bytes(e.path().string()) : "<dir>";
    return out;
}

// The EFI partition a row's state leaves: the start-up step on a simulated PC
// (BitLocker on or not; the firmware starting Windows' entry first, so the
// step hands over), then the installer, the choice or the undo. Copied into folder.
struct Built {
    Files before, after;  // the EFI partition before the step and at the end
};

Built build(const Row& row, const std::string& iso, const std::string& folder) {
    const bool bitlocker = row.env == Env::bitlocker || row.env == Env::bitlocker_no_partition;
    test::SimPc pc(bitlocker ? "bitlocker-on" : "roomy-laptop");
    pc.edit([&](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        parts.push_back({{"guid", kSetup}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                         {"offset", 800000000000ull}, {"size", 12000000000ull}});
        parts.push_back({{"guid", kShared}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                         {"offset", 900000000000ull}, {"size", 50000000000ull}, {"letter", "S"},
                         {"file_system", "NTFS"}, {"label", "Shared"}});
        p["firmware"]["boot"]["order"] = Json{7, 0};
        p["firmware"]["boot"]["options"]["0007"] = {{"description", "Vendor"}, {"partition", kEspGuid},
                                                     {"path", "\\EFI\\vendor\\start.efi"}};
    });
    const std::string esp = pc.dir() + "/volumes/" + kEspGuid;
    test::write_bytes(esp + "/EFI/vendor/start.efi", "v");
    if (row.env == Env::leftover) test::write_bytes(esp + "/EFI/debian/grub.cfg", kLeftover);
    if (row.env == Env::working)
        test::write_bytes(esp + "/EFI/debian/grub.cfg", std::string("echo \"") + kOther + "\"\nhalt\n");
    Built out;
    out.before = tree_of(esp);

    RunContext ctx;
    ctx.state_dir = pc.state_dir();
    ctx.order = test::practice_order(ctx.state_dir);
    ctx.order.dry_run = false;
    ctx.order.image.path = iso;
    ctx.events = ipc::open_events(ctx.state_dir).value();
    Journal& j = ctx.journal;
    j.disk = 0;
    j.created = {kSetup, kShared};
    j.shared_guid = kShared;
    j.setup_guid = kSetup;
    // The verify and image steps: the setup partition holds the image, and its menu knows uxa_installed.
    ctx.order.image.size = fs::file_size(iso);
    ctx.order.image.sha256 = os::sha256_hex(test::read_bytes(iso));
    auto checked = verify_step(ctx);
    if (!checked) throw std::runtime_error(checked.error());
    if (auto w = write_image(ctx); !w) throw std::runtime_error(w.error());
    if (auto r = prepare_startup(ctx); !r) throw std::runtime_error(r.error());
    // BitLocker forbids the handover the firmware asks for: the start-up menu.
    if (j.way != (bitlocker ? "menu" : "handover")) throw std::runtime_error("way " + j.way.value_or("none"));
    if (bitlocker) {
        // The door an earlier handover left, before BitLocker came on.
        test::write_bytes(esp + "/EFI/uxa-start/grub.cfg", door_cfg(false));
        for (const char* f : {"shimx64.efi", "grubx64.efi", "mmx64.efi"})
            fs::copy_file(esp + "/EFI/uxa/" + f, esp + "/EFI/uxa-start/" + f);
    }
    if (row.state != State::armed) test::write_bytes(esp + "/EFI/uxa/grubenv", write_env_block({{"uxa_armed", "0"}}));
    if (row.state == State::installed || row.state == State::windows_choice) {
        // Uxa's installer: her loaders in \EFI\ubuntu, her menu stub there and in the
        // signed GRUB's prefix folder (on a real PC both are \EFI\ubuntu).
        test::write_bytes(esp + "/EFI/uxa/grubenv", write_env_block({{"uxa_armed", "0"}, {"uxa_installed", "1"}}));
        test::write_bytes(esp + "/EFI/ubuntu/shimx64.efi", test::read_bytes(kShim));
        test::write_bytes(esp + "/EFI/ubuntu/grubx64.efi", test::read_bytes(kGrub));
        const std::string stub = std::string("echo \"") + kUxa + "\"\nhalt\n";
        test::write_bytes(esp + "/EFI/ubuntu/grub.cfg", stub);
        test::write_bytes(esp + "/EFI/debian/grub.cfg", stub);
    }
    if (row.state == State::windows_choice) {
        j.finished = true;
        j.boot_id = 0xFFFFFFF0u;  // a restart since
        j.shared_letter.reset();
        if (auto s = ctx.save(); !s) throw std::runtime_error(s.error());
        if (int code = run_startup_mode("windows", ctx.state_dir, false); code != 0)
            throw std::runtime_error("the start-up choice ended with " + std::to_string(code));
    }
    if (row.state == State::undone) {
        if (auto s = ctx.save(); !s) throw std::runtime_error(s.error());
        auto events = ipc::open_events(ctx.state_dir).value();
        if (auto u = undo(ctx.state_dir, events); !u) throw std::runtime_error(u.error());
    }
    fs::remove_all(esp + "/EFI/vendor");
    out.after = tree_of(esp);
    out.before.erase("EFI/vendor");
    out.before.erase("EFI/vendor/start.efi");
    fs::copy(esp, folder, fs::copy_options::recursive);
    return out;
}

struct Machine {
    std::string dir = test::make_temp_dir();
    std::string disk = dir + "/disk.img", log = dir + "/serial.log", stick;
    ~Machine() { test::remove_tree(dir); }

    // A GPT disk: the EFI partition (FAT, 62 MiB at 1 MiB) holding folder, and
    // the setup partition after it holding the image's bytes, as the image step writes them.
    void make_disk(const std::string& folder, const std::string& iso) {
        const std::string part = dir + "/esp.img";
        std::uint64_t iso_mib = iso.empty() ? 0 : fs::file_size(iso) / (1 << 20) + 2;
        run("truncate -s " + std::to_string(64 + iso_mib) + "M " + disk + " && truncate -s 62M " + part);
        std::string table = "label: gpt\\nstart=2048, size=126976, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n";
        if (!iso.empty()) table += "start=129024, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n";
        run("printf \"" + table + "\" | sfdisk -q " + disk + " && mkfs.vfat -n ESP " + part);
        run("mcopy -s -i " + part + " " + folder + "/* ::/");
        run("dd if=" + part + " of=" + disk + " bs=1M seek=1 conv=notrunc status=none");
        if (!iso.empty()) run("dd if=" + iso + " of=" + disk + " bs=1M seek=63 conv=notrunc status=none");
        // Windows' loader: a signed GRUB that prints a marker, as no unsigned file starts here.
        put("/EFI/Microsoft/Boot/bootmgfw.efi", test::read_bytes(kGrubNet));
        put("/grub/grub.cfg", std::string("echo \"") + kWindows + "\"\nhalt\n");
        // Windows' own firmware entry: only Microsoft's signature starts from the firmware, so
        // here shim starts the same marker GRUB, from a folder of its own.
        put("/EFI/windows-entry/shimx64.efi", test::read_bytes(kShim));
        put("/EFI/windows-entry/grubx64.efi", test::read_bytes(kGrubNet));
        // The firmware's way in: shim's fallback makes the entry that a BOOTX64.CSV names.
        put("/EFI/BOOT/BOOTX64.EFI", test::read_bytes(kShim));
        put("/EFI/BOOT/fbx64.efi", test::read_bytes(kFallback));
    }
    void put(const std::string& esp_path, const std::string& bytes) {
        sh("mmd -D s -i " + disk + "@@1M ::" + esp_path.substr(0, esp_path.rfind('/')));
        std::string tmp = dir + "/put";
        test::write_bytes(tmp, bytes);
        run("mcopy -o -i " + disk + "@@1M " + tmp + " ::" + esp_path);
    }
    std::string get(const std::string& esp_path) {
        std::string tmp = dir + "/get";
        fs::remove(tmp);
        sh("mcopy -n -i " + disk + "@@1M ::" + esp_path + " " + tmp);
        return fs::exists(tmp) ? test::read_bytes(tmp) : "";
    }
    // Firmware that names Setup's folders in upper case.
    void upper_case() {
        for (const char* f : {"uxa", "uxa-start"}) {
            std::string upper = f;
            for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            sh("mren -i " + disk + "@@1M ::/EFI/" + f + " ::/EFI/" + upper + "x && mren -i " + disk + "@@1M ::/EFI/" +
               upper + "x ::/EFI/" + upper);
        }
    }

    // Starts \EFI\{folder}\{file} as a firmware entry, with fresh firmware
    // variables, until the machine powers off, the log shows one of the ends
    // (then a moment more), or `seconds` pass; the serial log.
    std::string boot(const std::string& folder, const std::string& file, int seconds = 300) {
        std::string csv = "\xFF\xFE";
        for (char c : file + ",Start,,Start\n") csv += std::string{c, '\0'};
        put("/EFI/" + folder + "/BOOTX64.CSV", csv);
        fs::copy_file(kVars, dir + "/vars.fd", fs::copy_options::overwrite_existing);
        fs::remove(log);
        std::string qemu = "qemu-system-x86_64 -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on "
                           "-accel tcg -m 512 -display none -serial file:" + log +
                           " -drive if=pflash,format=raw,unit=0,readonly=on,file=" + kCode +
                           " -drive if=pflash,format=raw,unit=1,file=" + dir + "/vars.fd" +
                           " -drive file=" + disk + ",format=raw,if=none,id=disk -device virtio-blk-pci,drive=disk,bootindex=0";
        if (!stick.empty()) qemu += " -drive file=" + stick + ",format=raw,if=none,id=stick,readonly=on -device virtio-blk-pci,drive=stick";
        std::string ends = std::string("-e \"") + kMenu + "\" -e \"" + kWindows + "\" -e \"" + kUxa + "\" -e \"" + kOther +
                           "\" -e \"" + kStick + "\" -e \"" + kFirmware + "\" -e \"grub>\" -e \"image menu unarmed\"";
        std::string script = "nice " + qemu + " & q=$!; end=$(( $(date +%s) + " + std::to_string(seconds) + " ));"
                             " while kill -0 $q 2>/dev/null; do"
                             "  if grep -a -q " + ends + " " + log + " 2>/dev/null; then sleep 3; kill $q; break; fi;"
                             "  if [ $(date +%s) -ge $end ]; then kill $q; break; fi; sleep 0.5; done; wait $q; true";
        test::write_bytes(dir + "/boot.sh", script);
        (void)std::system(("sh " + dir + "/boot.sh >/dev/null 2>&1").c_str());
        remove_csv(folder);
        return test::read_bytes(log);
    }
    void remove_csv(const std::string& folder) { sh("mdel -i " + disk + "@@1M ::/EFI/" + folder + "/BOOTX64.CSV"); }
};

bool has(const std::string& log, std::string_view text) { return log.find(text) != std::string::npos; }

// What a log says about a row's end; empty when it ends where it should.
std::string judge(const Row& row, const std::string& log) {
    if (has(log, "grub>")) return "ended at grub>";
    for (const char* wrong : {kStick, kOther})
        if (has(log, wrong)) return std::string("started ") + wrong;
    switch (row.end) {
        case End::menu:
            if (!has(log, kMenu)) return "the image's menu didn't start with Setup's answers";
            if (has(log, kWindows)) return "Windows started too";
            return "";
        case End::windows:
            if (!has(log, kWindows)) return "Windows didn't start";
            if (has(log, kUnarmed)) return "the installer started";
            return "";
        case End::uxa:
            if (!has(log, kUxa)) return "Uxa didn't start";
            if (has(log, kUnarmed)) return "the installer started";
            return "";
        case End::firmware: {
            if (has(log, kWindows) || has(log, kUnarmed)) return "GRUB started a system";
            auto entry = log.rfind("\"Start\" from HD");
            if (entry == std::string::npos || !has(log.substr(entry), kFirmware)) return "the firmware didn't go on";
            return "";
        }
    }
    return "";
}

struct Outcome {
    std::string name, failure;
    double seconds = 0;
};

// Boots one prepared row; checks what its boot left on the partition too.
Outcome boot_row(const Row& row, Machine& m, const Built& built) {
    Outcome o{name_of(row), "", 0};
    auto t0 = std::chrono::steady_clock::now();
    const bool upper = row.env == Env::upper_case;
    std::string folder = row.start == Start::setup ? "uxa" : row.start == Start::door ? "uxa-start" : "windows-entry";
    if (upper && row.start != Start::windows) {
        for (auto& c : folder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string log = m.boot(folder, "shimx64.efi");
    o.failure = judge(row, log);
    if (o.failure.empty() && row.end == End::menu &&
        read_env_block(m.get(upper ? "/EFI/UXA/grubenv" : "/EFI/uxa/grubenv"))["uxa_armed"] != "0")
        o.failure = "uxa_armed is still set: the installer would start again";
    // The undo puts the EFI partition back as it was, byte for byte.
    if (o.failure.empty() && row.state == State::undone && built.after != built.before)
        o.failure = "the undo left the EFI partition changed";
    if (!o.failure.empty()) o.failure += "\n--- serial log ---\n" + log;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return o;
}

// The rows to run: all, or those that failed before and a seeded sample.
std::vector<Row> chosen() {
    auto rows = table();
    const char* all = std::getenv("UXA_FIRMWARE_ROWS");
    if (all && std::string(all) == "all") return rows;
    const char* given = std::getenv("UXA_FIRMWARE_SEED");
    unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    std::printf("Firmware rows: the sample's seed is %u (UXA_FIRMWARE_SEED=%u repeats it)\n", seed, seed);
    std::vector<Row> out, rest;
    for (const auto& r : rows) (r.failed_before ? out : rest).push_back(r);
    std::mt19937 rng(seed);
    std::shuffle(rest.begin(), rest.end(), rng);
    for (std::size_t i = 0; i < 2 && i < rest.size(); ++i) out.push_back(rest[i]);
    return out;
}

// Prepares one row's machine: its PC, the start-up step and what follows, its disks.
std::string prepare(const Row& row, Machine& m, Built& built) {
    try {
        std::string iso = make_image(m.dir, row.env);
        built = build(row, iso, m.dir + "/esp");
        bool partition = row.env != Env::no_partition && row.env != Env::bitlocker_no_partition;
        m.make_disk(m.dir + "/esp", partition ? iso : "");
        if (row.env == Env::stick) m.stick = make_stick(m.dir);
        if (row.env == Env::upper_case) m.upper_case();
        return "";
    } catch (const std::exception& e) {
        return std::string("couldn't prepare: ") + e.what();
    }
}

TEST(SecureBoot, EveryStartPathEndsWhereThePersonsChoiceSays) {
    if (auto what = missing(); !what.empty()) GTEST_SKIP() << "Can't boot real firmware here: " << what << " is missing";
    const auto rows = chosen();
    std::vector<Outcome> outcomes;
    // Two machines at a time. The simulated PCs are prepared one after the
    // other first: each is this process's environment while it lives.
    for (std::size_t i = 0; i < rows.size(); i += 2) {
        const std::size_t n = std::min<std::size_t>(2, rows.size() - i);
        std::vector<Machine> machines(n);
        std::vector<Built> built(n);
        std::vector<Outcome> out(n);
        for (std::size_t k = 0; k < n; ++k) out[k] = {name_of(rows[i + k]), prepare(rows[i + k], machines[k], built[k]), 0};
        std::vector<std::thread> boots;
        for (std::size_t k = 0; k < n; ++k)
            if (out[k].failure.empty())
                boots.emplace_back([&, k] { out[k] = boot_row(rows[i + k], machines[k], built[k]); });
        for (auto& t : boots) t.join();
        for (auto& o : out) {
            std::printf("[%6.1f s] %s: %s\n", o.seconds, o.name.c_str(), o.failure.empty() ? "ok" : "FAILED");
            std::fflush(stdout);
            outcomes.push_back(std::move(o));
        }
    }
    for (const auto& o : outcomes) EXPECT_TRUE(o.failure.empty()) << o.name << ": " << o.failure;
}

}  // namespace
}  // namespace uxa
