// Real firmware: OVMF in QEMU (TCG) starts the EFI partition that
// put_startup_files and install_door wrote on a simulated PC. The loaders are
// GRUB images made by grub-mkimage; Windows' loader is a stand-in that prints
// a marker; the installer image is a small xorriso ISO whose menu prints its own.
#include <gtest/gtest.h>

#include <filesystem>

#include "os/input_file.h"
#include "startup/env_block.h"
#include "startup/esp_access.h"
#include "startup/grub_cfg.h"
#include "startup/startup_files.h"
#include "image/verify.h"
#include "support/images.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCode = "/usr/share/OVMF/OVMF_CODE_4M.fd";
constexpr const char* kVars = "/usr/share/OVMF/OVMF_VARS_4M.fd";
constexpr const char* kModules = "/usr/lib/grub/x86_64-efi";
constexpr const char* kShared = "0f8e5a3c-1d2b-4c6a-9e7f-123456789abc";

// The image's menu: finds Setup's folder as the real one does, sources
// uxa-setup.cfg, and says it ran.
constexpr const char* kImageMenu =
    "search --no-floppy --file --set=uxa_esp /EFI/uxa/uxa-setup.cfg\n"
    "if [ -n \"${uxa_esp}\" ]; then\n"
    "\tset uxa_cfg=\"(${uxa_esp})/EFI/uxa\"\n"
    "\tsource \"${uxa_cfg}/uxa-setup.cfg\"\n"
    "fi\n"
    "echo \"UXA-TEST image menu transfer=${uxa_transfer}\"\n"
    "halt\n";

std::string missing() {
    for (const char* tool : {"qemu-system-x86_64", "grub-mkimage", "mcopy", "mkfs.vfat", "sfdisk", "xorriso", "timeout"}) {
        bool found = false;
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/sbin/", "/bin/"}) found = found || fs::exists(std::string(dir) + tool);
        if (!found) return tool;
    }
    for (const char* f : {kCode, kVars, kModules})
        if (!fs::exists(f)) return f;
    return "";
}

void run(const std::vector<std::string>& args, const std::string& program) {
    auto r = test::run_program(args, program);
    if (r.exit_code != 0) throw std::runtime_error(program + " failed: " + r.out + r.err);
}

// A GRUB image; with early, that configuration runs before anything else.
std::string grub_image(const std::string& dir, const std::string& name, const std::string& early = "") {
    std::string out = dir + "/" + name;
    std::vector<std::string> args = {"-O", "x86_64-efi", "-d", kModules, "-p", "", "-o", out};
    if (!early.empty()) {
        test::write_bytes(dir + "/" + name + ".cfg", early);
        args.insert(args.end(), {"-c", dir + "/" + name + ".cfg"});
    }
    for (const char* m : {"part_gpt", "part_msdos", "fat", "iso9660", "normal", "configfile", "search", "search_fs_uuid",
                          "search_fs_file", "loadenv", "regexp", "test", "echo", "chain", "halt", "sleep", "true"})
        args.push_back(m);
    run(args, "grub-mkimage");
    return test::read_bytes(out);
}

struct Machine {
    std::string dir = test::make_temp_dir();
    std::string disk = dir + "/disk.img", iso, log = dir + "/serial.log";
    ~Machine() { test::remove_tree(dir); }

    // Writes the ESP folder into a FAT partition of a GPT disk, 1 MiB in.
    void make_disk(const std::string& esp_folder) {
        std::string part = dir + "/esp.img";
        run({"-c", "truncate -s 64M " + disk + " && truncate -s 62M " + part}, "sh");
        run({"-c", "printf 'label: gpt\\nstart=2048, size=126976, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\\n' | sfdisk -q " + disk},
            "sh");
        run({"-n", "ESP", part}, "mkfs.vfat");
        for (const auto& e : fs::directory_iterator(esp_folder)) run({"-s", "-i", part, e.path().string(), "::/"}, "mcopy");
        run({"-c", "dd if=" + part + " of=" + disk + " bs=1M seek=1 conv=notrunc status=none"}, "sh");
    }
    void put(const std::string& esp_path, const std::string& bytes) {
        (void)test::run_program({"-D", "s", "-i", disk + "@@1M", "::" + esp_path.substr(0, esp_path.rfind('/'))}, "mmd");
        std::string tmp = dir + "/put";
        test::write_bytes(tmp, bytes);
        run({"-o", "-i", disk + "@@1M", tmp, "::" + esp_path}, "mcopy");
    }
    std::string get(const std::string& esp_path) {
        auto r = test::run_program({"-i", disk + "@@1M", "::" + esp_path}, "mtype");
        return r.out;
    }
    // One start with fresh firmware variables; the serial log. OVMF connects
    // only the disks in QEMU's boot order, so the image's disk is in it too.
    std::string boot() {
        fs::copy_file(kVars, dir + "/vars.fd", fs::copy_options::overwrite_existing);
        fs::remove(log);
        test::run_program({"120", "qemu-system-x86_64", "-machine", "q35", "-accel", "tcg", "-m", "256", "-display", "none",
                           "-no-reboot", "-serial", "file:" + log, "-drive",
                           std::string("if=pflash,format=raw,unit=0,readonly=on,file=") + kCode, "-drive",
                           "if=pflash,format=raw,unit=1,file=" + dir + "/vars.fd", "-drive",
                           "file=" + disk + ",format=raw,if=none,id=esp", "-device", "virtio-blk-pci,drive=esp,bootindex=0",
                           "-drive", "file=" + iso + ",format=raw,if=none,id=iso,readonly=on", "-device",
                           "virtio-blk-pci,drive=iso,bootindex=1"},
                          "timeout");
        return test::read_bytes(log);
    }
};

TEST(Firmware, OvmfStartsTheInstallerOnceThenWindowsAlsoThroughTheDoor) {
    if (auto what = missing(); !what.empty()) GTEST_SKIP() << "Can't boot real firmware here: " << what << " is missing";
    Machine m;
    const std::string loader = grub_image(m.dir, "loader.efi");
    const std::string windows = grub_image(m.dir, "windows.efi", "echo UXA-TEST windows started\nhalt\n");

    // The installer image, as the release ships it.
    m.iso = test::make_iso(m.dir, "uxa.iso",
                           {{"EFI/BOOT/BOOTX64.EFI", loader}, {"EFI/BOOT/GRUBX64.EFI", "grub"}, {"EFI/BOOT/MMX64.EFI", "mm"},
                            {"casper/vmlinuz", "kernel"}, {"boot/grub/grub.cfg", kImageMenu}});

    // Setup writes the EFI partition of a simulated PC without BitLocker.
    test::SimPc pc;
    Journal j;
    j.bitlocker = false;
    auto esp = reach_esp();
    ASSERT_TRUE(esp);
    auto image_file = os::InputFile::open(m.iso).value();
    auto put = put_startup_files(j, [] { return SaveResult{}; },
                                 {esp->root(), open_iso(image_file).value(), kShared, "2026-12-11T22:50:00Z"});
    ASSERT_TRUE(put) << put.error();
    ASSERT_TRUE(install_door(esp->root(), "uxa", door_cfg(false)));
    std::string folder = fs::canonical(pc.host(esp->root())).string();
    ASSERT_TRUE(leave_esp(*esp));
    m.make_disk(folder);
    m.put("/EFI/Microsoft/Boot/bootmgfw.efi", windows);

    // (a) armed: Setup's loader finds the image by its identifier and runs its menu, once.
    m.put("/EFI/BOOT/BOOTX64.EFI", grub_image(m.dir, "launch-uxa.efi", "chainloader /EFI/uxa/shimx64.efi\nboot\n"));
    std::string first = m.boot();
    EXPECT_NE(first.find(std::string("UXA-TEST image menu transfer=") + kShared), std::string::npos) << first;
    EXPECT_EQ(first.find("UXA-TEST windows started"), std::string::npos) << first;
    EXPECT_EQ(read_env_block(m.get("/EFI/uxa/grubenv"))["uxa_armed"], "0");

    // (b) the next start: Setup's configuration hands on to Windows.
    std::string second = m.boot();
    EXPECT_NE(second.find("UXA-TEST windows started"), std::string::npos) << second;

    // (c) the door, started as Windows' entry would be, does the same.
    m.put("/EFI/BOOT/BOOTX64.EFI", grub_image(m.dir, "launch-door.efi", "chainloader /EFI/uxa-start/shimx64.efi\nboot\n"));
    std::string third = m.boot();
    EXPECT_NE(third.find("UXA-TEST windows started"), std::string::npos) << third;
}

}  // namespace
}  // namespace uxa
