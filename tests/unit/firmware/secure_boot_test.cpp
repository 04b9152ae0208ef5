// Real firmware under Secure Boot: OVMF with Microsoft's keys in QEMU starts
// the EFI partition that the start-up step left on a simulated PC, through
// Debian's signed shim and GRUB, which the test image carries as its start-up
// files. Nothing unsigned runs: Windows' loader is played by Debian's signed
// network GRUB with a configuration that prints a marker. The firmware reaches a
// folder's shim as a PC's boot entry would: shim's own fallback (signed) reads
// a BOOTX64.CSV in that folder, makes the entry and restarts into it.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/hash.h"
#include "startup/env_block.h"
#include "startup/esp_access.h"
#include "startup/grub_cfg.h"
#include "startup/startup_files.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/steps.h"
#include "integration/worker_support.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCode = "/usr/share/OVMF/OVMF_CODE_4M.ms.fd";
constexpr const char* kVars = "/usr/share/OVMF/OVMF_VARS_4M.ms.fd";
constexpr const char* kShim = "/usr/lib/shim/shimx64.efi.signed";
constexpr const char* kFallback = "/usr/lib/shim/fbx64.efi.signed";
constexpr const char* kMok = "/usr/lib/shim/mmx64.efi.signed";
constexpr const char* kGrub = "/usr/lib/grub/x86_64-efi-signed/grubx64.efi.signed";
// Debian's signed network GRUB reads /grub/grub.cfg on its own partition and
// looks for no installer image, so it can play Windows' loader.
constexpr const char* kGrubNet = "/usr/lib/grub/x86_64-efi-signed/grubnetx64.efi.signed";
constexpr const char* kEspGuid = "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01";
constexpr const char* kShared = "{0f8e5a3c-1d2b-4c6a-9e7f-123456789abc}";
constexpr const char* kSetup = "{aaaaaaaa-0000-0000-0000-000000000001}";

constexpr const char* kWindows = "UXA-TEST windows started";
constexpr const char* kMenu = "UXA-TEST image menu transfer=0f8e5a3c-1d2b-4c6a-9e7f-123456789abc";

// The image's menu finds Setup's folder on the partition its GRUB started
// from (\EFI\uxa, or the door's \EFI\uxa-start beside it) and sources
// uxa-setup.cfg, which starts Uxa or Windows, or arms the installer.
constexpr const char* kImageMenu =
    "set uxa_esp=\"\"\n"
    "regexp --set=1:uxa_esp '^(\\([^)]+\\))' \"${cmdpath}\"\n"
    "if [ -f \"${uxa_esp}/EFI/uxa/uxa-setup.cfg\" ]; then\n"
    "\tset uxa_cfg=\"${uxa_esp}/EFI/uxa\"\n"
    "\techo \"UXA-TEST image menu sources ${uxa_cfg}/uxa-setup.cfg\"\n"
    "\tsource \"${uxa_cfg}/uxa-setup.cfg\"\n"
    "fi\n"
    "echo \"UXA-TEST image menu transfer=${uxa_transfer}\"\n"
    "# uxa_installed\n"
    "halt\n";

std::string missing() {
    for (const char* tool : {"qemu-system-x86_64", "mcopy", "mkfs.vfat", "sfdisk", "xorriso", "timeout"}) {
        bool found = false;
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/sbin/", "/bin/"}) found = found || fs::exists(std::string(dir) + tool);
        if (!found) return tool;
    }
    for (const char* f : {kCode, kVars, kShim, kFallback, kMok, kGrub, kGrubNet})
        if (!fs::exists(f)) return f;
    return "";
}

void run(const std::string& script) {
    auto r = test::run_program({"-c", script}, "sh");
    if (r.exit_code != 0) throw std::runtime_error(script + " failed: " + r.out + r.err);
}

// The installer image with Debian's signed loaders as its start-up files.
struct ImageKind {
    bool disk_info = false;   // /.disk/info, as real installer images carry
    std::string created;      // a creation date other than the modification date
    bool dated = true;        // false: no modification date, so no identifier
};

const ImageKind kPlain{.disk_info = false, .created = "", .dated = true};

std::string make_image(const std::string& dir, const ImageKind& kind) {
    test::Tree tree = {{"casper/vmlinuz", "kernel"},
                       {"EFI/BOOT/BOOTX64.EFI", test::read_bytes(kShim)},
                       {"EFI/BOOT/GRUBX64.EFI", test::read_bytes(kGrub)},
                       {"EFI/BOOT/MMX64.EFI", test::read_bytes(kMok)},
                       {"boot/grub/grub.cfg", kImageMenu}};
    if (kind.disk_info) tree[".disk/info"] = "Uxa 2.0 \"Test\" - amd64\n";
    std::string path = test::make_iso(dir, "uxa.iso", tree, kind.created);
    if (!kind.dated) {
        std::string bytes = test::read_bytes(path);
        for (std::size_t sector : {16, 17}) bytes.replace(sector * 2048 + 830, 17, std::string(17, '\0'));
        test::write_bytes(path, bytes);
    }
    return path;
}

struct PcKind {
    bool bitlocker = false;
    bool door = false;      // a firmware that starts Windows' entry first: the step hands over to the door
    bool old_door = false;  // the door an earlier handover left, before BitLocker came on
};

// Runs the start-up step on a simulated PC whose journal holds an install up
// to that step, and copies the EFI partition it left into folder.
void install(const std::string& iso, const PcKind& kind, const std::string& folder) {
    test::SimPc pc(kind.bitlocker ? "bitlocker-on" : "roomy-laptop");
    pc.edit([&](Json& p) {
        auto& parts = p["disks"][0]["partitions"];
        parts.push_back({{"guid", kSetup}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                         {"offset", 800000000000ull}, {"size", 12000000000ull}});
        parts.push_back({{"guid", kShared}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                         {"offset", 900000000000ull}, {"size", 50000000000ull}, {"letter", "S"},
                         {"file_system", "NTFS"}, {"label", "Shared"}});
        if (kind.door) {
            p["firmware"]["boot"]["order"] = Json{7, 0};
            p["firmware"]["boot"]["options"]["0007"] = {{"description", "Vendor"}, {"partition", kEspGuid},
                                                         {"path", "\\EFI\\vendor\\start.efi"}};
        }
    });
    const std::string esp = pc.dir() + "/volumes/" + kEspGuid;
    if (kind.door) test::write_bytes((fs::create_directories(esp + "/EFI/vendor"), esp + "/EFI/vendor/start.efi"), "v");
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
    ASSERT_TRUE(checked) << checked.error();
    auto written = write_image(ctx);
    ASSERT_TRUE(written) << written.error();
    ASSERT_EQ(j.image_door, true);
    auto r = prepare_startup(ctx);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(j.way, kind.door && !kind.bitlocker ? "handover" : "next");
    ASSERT_EQ(j.bitlocker, kind.bitlocker);
    if (kind.old_door) {
        auto drive = reach_esp();
        ASSERT_TRUE(drive);
        ASSERT_TRUE(install_door(drive->root(), "uxa", door_cfg(false)));
        ASSERT_TRUE(leave_esp(*drive));
    }
    fs::remove_all(esp + "/EFI/vendor");
    fs::copy(esp, folder, fs::copy_options::recursive);
}

struct Machine {
    std::string dir = test::make_temp_dir();
    std::string disk = dir + "/disk.img", log = dir + "/serial.log";
    ~Machine() { test::remove_tree(dir); }

    // A GPT disk: the EFI partition (FAT, 62 MiB at 1 MiB) holding folder, and
    // the setup partition after it holding the image's bytes, as the image step writes them.
    void make_disk(const std::string& folder, const std::string& iso) {
        const std::string part = dir + "/esp.img";
        std::uint64_t iso_mib = iso.empty() ? 0 : fs::file_size(iso) / (1 << 20) + 2;
        run("truncate -s " + std::to_string(64 + iso_mib) + "M " + disk + " && truncate -s 62M " + part);
        std::string table = "label: gpt\\nstart=2048, size=126976, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n";
        if (!iso.empty()) table += "start=129024, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\\n";
        run("printf '" + table + "' | sfdisk -q " + disk + " && mkfs.vfat -n ESP " + part + " >/dev/null");
        run("mcopy -s -i " + part + " " + folder + "/* ::/");
        run("dd if=" + part + " of=" + disk + " bs=1M seek=1 conv=notrunc status=none");
        if (!iso.empty()) run("dd if=" + iso + " of=" + disk + " bs=1M seek=63 conv=notrunc status=none");
        // Windows' loader: a signed GRUB that prints a marker, as no unsigned file starts here.
        put("/EFI/Microsoft/Boot/bootmgfw.efi", test::read_bytes(kGrubNet));
        put("/grub/grub.cfg", std::string("echo \"") + kWindows + "\"\nhalt\n");
        // The firmware's way in: shim's fallback makes the entry that a BOOTX64.CSV names.
        put("/EFI/BOOT/BOOTX64.EFI", test::read_bytes(kShim));
        put("/EFI/BOOT/fbx64.efi", test::read_bytes(kFallback));
    }
    void put(const std::string& esp_path, const std::string& bytes) {
        (void)test::run_program({"-D", "s", "-i", disk + "@@1M", "::" + esp_path.substr(0, esp_path.rfind('/'))}, "mmd");
        std::string tmp = dir + "/put";
        test::write_bytes(tmp, bytes);
        run("mcopy -o -i " + disk + "@@1M " + tmp + " ::" + esp_path);
    }
    void remove(const std::string& esp_path) {
        (void)test::run_program({"-i", disk + "@@1M", "::" + esp_path}, "mdel");
    }
    std::string get(const std::string& esp_path) { return test::run_program({"-i", disk + "@@1M", "::" + esp_path}, "mtype").out; }

    // Starts \EFI\{folder}\shimx64.efi as the firmware's entry "Uxa Setup",
    // with fresh firmware variables, until the machine powers off, the log
    // shows `until` (then a moment more), or `seconds` pass; the serial log.
    std::string boot(const std::string& folder, const std::string& until, int seconds = 240) {
        for (const char* f : {"uxa", "uxa-start"}) remove(std::string("/EFI/") + f + "/BOOTX64.CSV");
        std::string csv = "\xFF\xFE";
        for (char c : std::string("shimx64.efi,Uxa Setup,,Start Uxa installer\n")) csv += std::string{c, '\0'};
        put("/EFI/" + folder + "/BOOTX64.CSV", csv);
        fs::copy_file(kVars, dir + "/vars.fd", fs::copy_options::overwrite_existing);
        fs::remove(log);
        std::string qemu = "qemu-system-x86_64 -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on "
                           "-accel tcg -m 512 -display none -serial file:" + log +
                           " -drive if=pflash,format=raw,unit=0,readonly=on,file=" + kCode +
                           " -drive if=pflash,format=raw,unit=1,file=" + dir + "/vars.fd" +
                           " -drive file=" + disk + ",format=raw,if=none,id=disk -device virtio-blk-pci,drive=disk,bootindex=0";
        std::string script = qemu + " & q=$!; end=$(( $(date +%s) + " + std::to_string(seconds) + " ));"
                             " while kill -0 $q 2>/dev/null; do"
                             "  if grep -a -q -e '" + until + "' " + log + " 2>/dev/null; then sleep 3; kill $q; break; fi;"
                             "  if [ $(date +%s) -ge $end ]; then kill $q; break; fi; sleep 0.5; done; wait $q; true";
        (void)test::run_program({"-c", script}, "sh");
        return test::read_bytes(log);
    }
};

bool has(const std::string& log, std::string_view text) { return log.find(text) != std::string::npos; }

// (a) An image with /.disk/info: Debian's GRUB finds it by itself; its menu
// finds uxa-setup.cfg and takes the armed start once. (e) The same through
// the door. The next start through Setup's entry goes on to Windows.
TEST(SecureBoot, ARealImageStartsItsMenuOnceFromSetupsEntryAndFromTheDoor) {
    if (auto what = missing(); !what.empty()) GTEST_SKIP() << "Can't boot real firmware here: " << what << " is missing";
    Machine m;
    std::string iso = make_image(m.dir, {.disk_info = true, .created = "", .dated = true});
    install(iso, {.bitlocker = false, .door = true, .old_door = false}, m.dir + "/esp");
    m.make_disk(m.dir + "/esp", iso);
    ASSERT_TRUE(has(m.get("/EFI/uxa-start/grub.cfg"), "Uxa's door"));

    std::string first = m.boot("uxa", kMenu);
    EXPECT_TRUE(has(first, "UXA-TEST image menu sources")) << first;
    EXPECT_TRUE(has(first, kMenu)) << first;
    EXPECT_FALSE(has(first, kWindows)) << first;
    EXPECT_EQ(read_env_block(m.get("/EFI/uxa/grubenv"))["uxa_armed"], "0");
    std::string second = m.boot("uxa", kWindows);
    EXPECT_TRUE(has(second, kWindows)) << second;

    m.put("/EFI/uxa/grubenv", write_env_block({{"uxa_armed", "1"}}));
    std::string door = m.boot("uxa-start", kMenu);
    EXPECT_TRUE(has(door, kMenu)) << door;
    EXPECT_FALSE(has(door, kWindows)) << door;
    EXPECT_EQ(read_env_block(m.get("/EFI/uxa/grubenv"))["uxa_armed"], "0");
}

// (b) No /.disk/info: GRUB reads \EFI\uxa\grub.cfg, and the finder must find
// the image by GRUB's own identifier (the modification date, not the
// creation date). (c) Then the door, as Windows' entry: on to Windows' loader.
TEST(SecureBoot, TheFinderFindsTheImageByGrubsIdentifierAndTheDoorReachesWindows) {
    if (auto what = missing(); !what.empty()) GTEST_SKIP() << "Can't boot real firmware here: " << what << " is missing";
    Machine m;
    std::string iso = make_image(m.dir, {.disk_info = false, .created = "2020010203040500", .dated = true});
    install(iso, {.bitlocker = false, .door = true, .old_door = false}, m.dir + "/esp");
    m.make_disk(m.dir + "/esp", iso);
    ASSERT_TRUE(has(m.get("/EFI/uxa/grub.cfg"), "--set=root 2026-04-23-10-15-42-00;"));

    std::string first = m.boot("uxa", kMenu);
    EXPECT_TRUE(has(first, kMenu)) << first;
    EXPECT_EQ(read_env_block(m.get("/EFI/uxa/grubenv"))["uxa_armed"], "0");
    std::string door = m.boot("uxa-start", kWindows);
    EXPECT_TRUE(has(door, kWindows)) << door;
    EXPECT_FALSE(has(door, kMenu)) << door;
}

// (d) Nothing to find: no setup partition, or an image without identifier.
// Setup's entry and the door both start Windows; with BitLocker on, Setup's
// entry leaves the start to the firmware instead, and Windows' own entry
// (the door, where it was put before) still starts Windows.
TEST(SecureBoot, WithNothingToFindWindowsStillStartsOrTheFirmwareGoesOn) {
    if (auto what = missing(); !what.empty()) GTEST_SKIP() << "Can't boot real firmware here: " << what << " is missing";
    struct Case {
        std::string what;
        ImageKind image;
        PcKind pc;
        bool partition;
    } cases[] = {
        {"no setup partition", kPlain, {.bitlocker = false, .door = true, .old_door = false}, false},
        {"no identifier", {.disk_info = false, .created = "", .dated = false}, {.bitlocker = false, .door = true, .old_door = false}, true},
        {"BitLocker on", kPlain, {.bitlocker = true, .door = false, .old_door = true}, false},
    };
    for (const auto& c : cases) {
        Machine m;
        std::string iso = make_image(m.dir, c.image);
        install(iso, c.pc, m.dir + "/esp");
        m.make_disk(m.dir + "/esp", c.partition ? iso : "");
        if (c.pc.bitlocker) {
            // Setup's entry: the finder exits, and the firmware goes on to its next entry (here its own menu).
            std::string uxa = m.boot("uxa", "BdsDxe: starting Boot0000 \"UiApp\"");
            EXPECT_FALSE(has(uxa, kWindows)) << c.what << uxa;
            auto setup = uxa.rfind("\"Uxa Setup\" from HD");
            ASSERT_NE(setup, std::string::npos) << c.what << uxa;
            EXPECT_TRUE(has(uxa.substr(setup), "starting Boot0000 \"UiApp\"")) << c.what << uxa;
            // Windows' own entry, the door: on to Windows, as the door has no BitLocker rule.
            std::string door = m.boot("uxa-start", kWindows);
            EXPECT_TRUE(has(door, kWindows)) << c.what << door;
            continue;
        }
        for (const char* folder : {"uxa", "uxa-start"}) {
            std::string log = m.boot(folder, kWindows);
            EXPECT_TRUE(has(log, kWindows)) << c.what << " from " << folder << log;
            EXPECT_FALSE(has(log, "grub>")) << c.what << " from " << folder << log;
        }
    }
}

}  // namespace
}  // namespace uxa
