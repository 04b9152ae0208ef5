// The start-up end to end on simulated PCs whose journal already records
// Uxa's partitions: the step writes the EFI partition and the store, a
// restart plays the installer once, the start-up choice changes and restores
// the store, and the undo leaves nothing of Setup's behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/verify.h"
#include "os/hash.h"
#include "startup/env_block.h"
#include "startup/grub_cfg.h"
#include "support/images.h"
#include "support/sim_pc.h"
#include "worker/run.h"
#include "worker/steps.h"
#include "integration/worker_support.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

std::string S(const Json& j) { return dump_sorted(j); }

constexpr const char* kShared = "{0f8e5a3c-1d2b-4c6a-9e7f-123456789abc}";
constexpr const char* kEspGuid = "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01";

struct Prepared {
    test::SimPc pc;
    std::string images = test::make_temp_dir();
    RunContext ctx;
    test::Tree tree = test::installer_tree();

    explicit Prepared(const std::string& preset = "roomy-laptop") : pc(preset) {
        pc.edit([](Json& p) {
            p["disks"][0]["partitions"].push_back({{"guid", "{aaaaaaaa-0000-0000-0000-000000000001}"},
                                                   {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                                                   {"offset", 800000000000ull}, {"size", 12000000000ull}});
            p["disks"][0]["partitions"].push_back({{"guid", kShared}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
                                                   {"offset", 900000000000ull}, {"size", 50000000000ull},
                                                   {"letter", "S"}, {"file_system", "NTFS"}, {"label", "Shared"}});
        });
        pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "answers");
        ctx.state_dir = pc.state_dir();
        ctx.order = test::practice_order(ctx.state_dir);
        ctx.order.dry_run = false;
        // The image is on the setup partition only: the person's copy named in the order is gone.
        std::string iso = test::read_bytes(test::make_iso(images, "uxa.iso", tree));
        test::write_bytes(pc.dir() + "/raw/aaaaaaaa-0000-0000-0000-000000000001.img", iso);
        ctx.order.image.size = iso.size();
        ctx.events = ipc::open_events(ctx.state_dir).value();
        Journal& j = ctx.journal;
        j.disk = 0;
        j.created = {"{aaaaaaaa-0000-0000-0000-000000000001}", kShared};
        j.shared_guid = kShared;
        j.shared_letter = "S";
        j.setup_guid = "{aaaaaaaa-0000-0000-0000-000000000001}";
        j.image_door = true;
        j.answers_sha256 = os::sha256_hex("answers");
        EXPECT_TRUE(ctx.save());
    }
    ~Prepared() { test::remove_tree(images); }

    Json bcd() const { return pc.load()["bcd"]; }
    std::string esp(std::string_view rel) const {
        return pc.dir() + "/volumes/" + kEspGuid + "/" + std::string(rel);
    }
    std::string restart(const std::string& installer = "finishes") const {
        auto r = test::run_program({"restart", pc.dir(), "--installer", installer}, test::sim_binary());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    test::RunResult setup(const std::vector<std::string>& args) const { return test::run_program(args); }
    // This firmware starts Windows' entry although a vendor loader comes first.
    void vendor_first() const {
        pc.edit([](Json& pc) {
            pc["firmware"]["boot"]["order"] = Json{7, 0};
            pc["firmware"]["boot"]["options"]["0007"] = {{"description", "Vendor"}, {"partition", kEspGuid},
                                                         {"path", "\\EFI\\vendor\\start.efi"}};
        });
    }
    std::vector<Json> events() const { return test::read_events(pc, ctx.state_dir); }
};

TEST(StartupStep, ArmsTheNextStartPlaysTheInstallerOnceAndTheChoiceRestoresTheStoreExactly) {
    Prepared p;
    const Json original = p.bcd();
    auto r = prepare_startup(p.ctx);
    ASSERT_TRUE(r) << r.error();
    const Journal& j = p.ctx.journal;
    EXPECT_EQ(j.way, "next");
    EXPECT_EQ(j.bitlocker, false);
    ASSERT_TRUE(j.bcd_entry);
    EXPECT_TRUE(j.esp_dir);
    Json bcd = p.bcd();
    EXPECT_EQ(bcd["entries"][*j.bcd_entry]["description"], "Uxa Setup");
    EXPECT_EQ(bcd["entries"][*j.bcd_entry]["path"], "\\EFI\\uxa\\shimx64.efi");
    EXPECT_EQ(bcd["displayorder"], (Json{"{bootmgr}", *j.bcd_entry}));
    EXPECT_EQ(bcd["bootsequence"], Json{*j.bcd_entry});
    EXPECT_EQ(test::read_bytes(p.esp("EFI/uxa/shimx64.efi")), p.tree["EFI/BOOT/BOOTX64.EFI"]);
    EXPECT_NE(test::read_bytes(p.esp("EFI/uxa/uxa-setup.cfg")).find("set uxa_transfer=0f8e5a3c-1d2b-4c6a-9e7f-123456789abc"),
              std::string::npos);
    EXPECT_FALSE(p.pc.load()["disks"][0]["partitions"][0].contains("letter"));  // the ESP's letter went again
    ASSERT_TRUE(mark_finished(p.ctx));

    EXPECT_EQ(p.restart(), "Uxa's installer ran and installed Uxa.\n");
    auto env = read_env_block(test::read_bytes(p.esp("EFI/uxa/grubenv")));
    EXPECT_EQ(env["uxa_armed"], "0");
    EXPECT_EQ(env["uxa_installed"], "1");
    EXPECT_TRUE(fs::exists(p.esp("EFI/ubuntu/shimx64.efi")));
    EXPECT_FALSE(fs::exists(p.pc.host("S:\\.uxa-setup\\autoinstall.yaml")));
    EXPECT_EQ(p.restart(), "Windows started.\n");  // the next start comes back to Windows
    EXPECT_TRUE(installer_has_run(*load_journal(p.ctx.state_dir)));

    const Json armed = p.bcd();
    auto uxa = p.setup({"--startup", "uxa", "--state", p.ctx.state_dir});
    EXPECT_EQ(uxa.exit_code, 0) << uxa.out << uxa.err;
    EXPECT_EQ(S(p.events().back()), S(Json{{"type", "startup"}, {"first", "uxa"}}));
    bcd = p.bcd();
    EXPECT_EQ(bcd["entries"]["{bootmgr}"]["path"], "\\EFI\\uxa-start\\shimx64.efi");
    EXPECT_TRUE(fs::exists(p.esp("EFI/uxa-start/grub.cfg")));
    EXPECT_NE(test::read_bytes(p.esp("EFI/uxa-start/grub.cfg")).find("configfile \"${uxa_door}/EFI/ubuntu/grub.cfg\""),
              std::string::npos);
    EXPECT_EQ(p.restart(), "Uxa started.\n");  // the firmware's first entry is Windows', now the door
    auto journal = load_journal(p.ctx.state_dir);
    EXPECT_EQ(journal->startup_first, "uxa");
    EXPECT_TRUE(journal->door);

    auto windows = p.setup({"--startup", "windows", "--state", p.ctx.state_dir});
    EXPECT_EQ(windows.exit_code, 0) << windows.out << windows.err;
    EXPECT_EQ(S(p.bcd()), S(armed));
    EXPECT_FALSE(fs::exists(p.esp("EFI/uxa-start")));
    EXPECT_EQ(p.restart(), "Windows started.\n");
    EXPECT_EQ(p.bcd()["entries"]["{bootmgr}"], original["entries"]["{bootmgr}"]);
}

TEST(StartupStep, UndoBeforeTheRestartLeavesNoEntryNoDoorNoFolder) {
    Prepared p;
    const Json original = p.bcd();
    p.vendor_first();
    // Without the vendor's file there, the install uses BootNext alone.
    ASSERT_TRUE(prepare_startup(p.ctx));
    EXPECT_EQ(p.ctx.journal.way, "next");
    fs::create_directories(p.esp("EFI/vendor"));
    test::write_bytes(p.esp("EFI/vendor/start.efi"), "vendor");
    ASSERT_TRUE(prepare_startup(p.ctx));
    EXPECT_EQ(p.ctx.journal.way, "handover");
    EXPECT_TRUE(p.ctx.journal.door);  // the image knows the door
    Json bcd = p.bcd();
    EXPECT_EQ(bcd["entries"]["{bootmgr}"]["path"], "\\EFI\\uxa-start\\shimx64.efi");
    EXPECT_EQ(bcd["entries"].size(), 3u);  // Windows', the Windows copy, one Uxa Setup: the earlier one went
    // This firmware takes Windows' entry whatever BootNext says: the door leads to the installer.
    p.pc.edit([](Json& pc) { pc["firmware"]["starts"] = "windows"; });
    EXPECT_EQ(p.restart("fails"), "Uxa's installer started and stopped without installing.\n");
    // Try again: grubenv tells that the installer did start; the files are armed anew.
    p.ctx.again = true;
    ASSERT_TRUE(prepare_startup(p.ctx));
    EXPECT_EQ(p.ctx.journal.last_start, "started");
    EXPECT_EQ(read_env_block(test::read_bytes(p.esp("EFI/uxa/grubenv")))["uxa_armed"], "1");
    EXPECT_EQ(p.bcd()["entries"].size(), 3u);

    auto undo = p.setup({"--undo", p.ctx.state_dir});
    EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
    EXPECT_EQ(p.events().back()["type"], "undone") << p.events().back();
    EXPECT_EQ(S(p.bcd()), S(original));
    EXPECT_FALSE(fs::exists(p.esp("EFI/uxa")));
    EXPECT_FALSE(fs::exists(p.esp("EFI/uxa-start")));
    EXPECT_TRUE(fs::exists(p.esp("EFI/Microsoft/Boot/bootmgfw.efi")));
}

TEST(StartupStep, BitLockerKeepsWindowsEntryAndATestDiskRunsNoBcdedit) {
    Prepared p("bitlocker-on");
    const Json original = p.bcd();
    ASSERT_TRUE(prepare_startup(p.ctx));
    EXPECT_EQ(p.ctx.journal.bitlocker, true);
    auto cfg = test::read_bytes(p.esp("EFI/uxa/uxa-setup.cfg"));
    EXPECT_EQ(cfg.find("bootmgfw.efi\"; then"), std::string::npos);  // never chain-loads Windows
    // A wanted handover with BitLocker and none before: the menu, Windows' entry untouched.
    p.ctx.again = true;
    ASSERT_TRUE(prepare_startup(p.ctx));  // installer not started: the retry asks for the handover
    EXPECT_EQ(p.ctx.journal.last_start, "none");
    EXPECT_EQ(p.ctx.journal.way, "menu");
    EXPECT_EQ(p.bcd()["entries"]["{bootmgr}"], original["entries"]["{bootmgr}"]);

    Prepared t;
    t.ctx.journal.test = true;
    t.pc.edit([](Json& pc) { pc["faults"]["fail"]["bcdedit.exe"] = "a test disk runs no bcdedit"; });
    const Json before = t.bcd();
    auto r = prepare_startup(t.ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(t.ctx.journal.way, "next");
    EXPECT_EQ(t.ctx.journal.bitlocker, false);
    EXPECT_EQ(S(t.bcd()), S(before));
}

// The retry's start-up part in a process of its own, killed at each change it
// makes to the PC: --undo then puts the store and the EFI partition back.
TEST(StartupStep, KilledAtEachChangeTheUndoRestoresTheStoreAndTheEsp) {
    int deaths = 0;
    for (int k = 1;; ++k) {
        Prepared p;
        const Json original = p.bcd();
        p.ctx.journal.image_sha256 = p.ctx.order.image.sha256;
        ASSERT_TRUE(prepare_startup(p.ctx));
        ASSERT_TRUE(mark_finished(p.ctx));
        p.restart("fails");  // back in Windows; the answers stay, so Try again may run
        std::uint64_t changes = p.pc.load()["changes"];
        p.pc.edit([&](Json& pc) { pc["faults"]["crash_after"] = changes + 1 + k; });
        auto retry = p.setup({"--retry", write_order(p.ctx.order)});
        p.pc.edit([](Json& pc) { pc["faults"]["crash_after"] = nullptr; });
        bool died = retry.exit_code > 1;
        bool step_done = false;
        for (const auto& e : p.events())
            step_done = step_done || (e["type"] == "step" && e["id"] == "startup" && e["state"] == "done");
        if (step_done) break;  // later kills are the later steps' and their undo's
        deaths += died;
        // A retry that ran through may have undone itself already (a later step failed).
        if (load_journal(p.ctx.state_dir)) {
            auto undo = p.setup({"--undo", p.ctx.state_dir});
            EXPECT_EQ(undo.exit_code, 0) << "died at change " << k;
            EXPECT_EQ(p.events().back()["type"], "undone") << "died at change " << k << ": " << p.events().back();
        }
        EXPECT_EQ(S(p.bcd()), S(original)) << "died at change " << k;
        EXPECT_FALSE(fs::exists(p.esp("EFI/uxa"))) << "died at change " << k;
        EXPECT_FALSE(fs::exists(p.esp("EFI/uxa-start"))) << "died at change " << k;
        if (!died || ::testing::Test::HasFailure()) break;
        ASSERT_LT(k, 40);
    }
    EXPECT_GE(deaths, 6);  // letters, the old entry's deletion, the copy and its three settings
}

// The start-up choice killed at each change it makes: a letter the EFI
// partition still has is in the journal (for the next run to take away), and
// choosing Windows then puts Windows' entry back and removes the door.
TEST(StartupChoice, KilledAtEachChangeTheLetterIsJournaledAndWindowsCanBeChosenAgain) {
    int deaths = 0, lettered = 0;
    for (int k = 1;; ++k) {
        Prepared p;
        const Json original = p.bcd();
        ASSERT_TRUE(prepare_startup(p.ctx));
        ASSERT_TRUE(mark_finished(p.ctx));
        p.restart();
        std::uint64_t changes = p.pc.load()["changes"];
        p.pc.edit([&](Json& pc) { pc["faults"]["crash_after"] = changes + 1 + k; });
        auto chosen = p.setup({"--startup", "uxa", "--state", p.ctx.state_dir});
        p.pc.edit([](Json& pc) { pc["faults"]["crash_after"] = nullptr; });
        if (chosen.exit_code <= 1) {
            EXPECT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
            break;
        }
        ++deaths;
        const Json esp = p.pc.load()["disks"][0]["partitions"][0];
        if (esp.contains("letter")) {
            ++lettered;
            EXPECT_EQ(load_journal(p.ctx.state_dir)->esp_letter, esp["letter"].get<std::string>()) << "died at change " << k;
            // The letter goes again before the next choice, as the next run would take it.
            p.pc.edit([](Json& pc) { pc["disks"][0]["partitions"][0].erase("letter"); });
        }
        auto windows = p.setup({"--startup", "windows", "--state", p.ctx.state_dir});
        EXPECT_EQ(windows.exit_code, 0) << "died at change " << k << windows.out << windows.err;
        EXPECT_EQ(p.bcd()["entries"]["{bootmgr}"], original["entries"]["{bootmgr}"]) << "died at change " << k;
        EXPECT_FALSE(fs::exists(p.esp("EFI/uxa-start"))) << "died at change " << k;
        if (::testing::Test::HasFailure()) break;
        ASSERT_LT(k, 40);
    }
    EXPECT_GE(deaths, 5);  // the letter, the door's files, the Windows copy and Windows' entry
    EXPECT_GE(lettered, 1);
}

TEST(Diagnostics, HandoverTestOnACopyAndTheFirmwareReport) {
    test::SimPc pc;
    pc.put_file("C:\\Users\\Ana\\BCD-copy", pc.load()["bcd"].dump());
    const Json before = pc.load()["bcd"];
    // TEMP is the person's to set: the work folder never goes there.
    pc.put_file("C:\\Users\\Ana\\Keep\\uxa-setup-handover-test\\mine.txt", "mine");
    // (TMPDIR, read first, keeps this process's own temporary folder where it is.)
    ::setenv("TMPDIR", fs::temp_directory_path().c_str(), 0);
    ::setenv("TEMP", "C:\\Users\\Ana\\Keep", 1);
    auto r = test::run_program({"--test-handover", "C:\\Users\\Ana\\BCD-copy"});
    ::unsetenv("TEMP");
    EXPECT_EQ(test::read_bytes(pc.host("C:\\Users\\Ana\\Keep\\uxa-setup-handover-test\\mine.txt")), "mine");
    EXPECT_FALSE(fs::exists(pc.host("C:\\ProgramData\\Uxa\\Setup\\handover-test")));
    EXPECT_EQ(r.exit_code, 0);
    std::size_t oks = 0;
    for (std::size_t at = r.out.find("\nok  "); at != std::string::npos; at = r.out.find("\nok  ", at + 1)) ++oks;
    EXPECT_EQ(oks, 9u) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n$ bcdedit /copy {bootmgr} /d Windows\n"), std::string::npos) << r.out;
    EXPECT_EQ(S(pc.load()["bcd"]), S(before));  // the store in use is never touched
    EXPECT_FALSE(fs::exists(pc.host("C:\\Users\\Ana\\AppData\\Local\\Temp\\uxa-setup-handover-test")));
    EXPECT_EQ(test::run_program({"--test-handover", "C:\\EFI\\Microsoft\\Boot\\BCD"}).out,
              "That's a start-up store in use. Give a copy of one.\n");

    pc.edit([](Json& p) {
        p["firmware"]["boot"]["order"] = Json{7, 0};
        p["firmware"]["boot"]["options"]["0007"] = {{"description", "Vendor"}, {"partition", kEspGuid},
                                                    {"path", "\\EFI\\vendor\\start.efi"}};
    });
    auto report = test::run_program({"--test-firmware", "C:\\Users\\Ana\\firmware.txt"});
    const std::string want = std::string("EFI partition ") + kEspGuid +
                             "\nBootCurrent Boot0000\nBootOrder Boot0007,Boot0000\n"
                             "Boot0000 Windows Boot Manager partition=" + kEspGuid + " path=\\EFI\\Microsoft\\Boot\\bootmgfw.efi\n"
                             "Boot0007 Vendor partition=" + kEspGuid + " path=\\EFI\\vendor\\start.efi\n"
                             "prefers Windows' entry over \\EFI\\vendor\\start.efi: the first run would hand over (if that file is there)\n";
    EXPECT_EQ(report.out, want);
    EXPECT_EQ(test::read_bytes(pc.host("C:\\Users\\Ana\\firmware.txt")), want);
    pc.edit([](Json& p) { p["faults"]["fail"]["firmware_privilege"] = "not held"; });
    EXPECT_EQ(test::run_program({"--test-firmware", "C:\\Users\\Ana\\firmware.txt"}).out,
              "The firmware's variables couldn't be read (run as administrator, on a UEFI PC).\n");
}

// Fast Startup: on (1) it is turned off for the restart, recorded, and the
// undo turns it on again; off (0) or never set, nothing changes.
TEST(StartupStep, FastStartupOnlyWhenOnAndTheUndoPutsItBack) {
    constexpr const char* kPower = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
    struct Case {
        const char* what;
        std::optional<int> before;
        bool turned_off;
    } cases[] = {{"on", 1, true}, {"off", 0, false}, {"never set", std::nullopt, false}};
    for (const auto& c : cases) {
        Prepared p;
        p.pc.edit([&](Json& pc) {
            auto& key = pc["registry"][kPower];
            if (c.before) key["HiberbootEnabled"] = *c.before;
            else key.erase("HiberbootEnabled");
        });
        ASSERT_TRUE(prepare_startup(p.ctx)) << c.what;
        EXPECT_EQ(p.ctx.journal.fast_startup_off, c.turned_off) << c.what;
        auto after = [&] { return p.pc.load()["registry"][kPower].value("HiberbootEnabled", Json()); };
        EXPECT_EQ(after(), c.turned_off ? Json(0) : (c.before ? Json(*c.before) : Json())) << c.what;
        auto undo = p.setup({"--undo", p.ctx.state_dir});
        EXPECT_EQ(undo.exit_code, 0) << c.what << undo.out << undo.err;
        EXPECT_EQ(after(), c.before ? Json(*c.before) : Json()) << c.what;
    }
}

// A handover that fails (here: no room for the door) leaves Windows' entry as
// it was, says so in a detail, and falls back to the start-up menu.
TEST(StartupStep, AFailedHandoverSaysWindowsStillStartsAndLeavesNoDoor) {
    Prepared p;
    const Json original = p.bcd();
    p.vendor_first();
    std::uint64_t loaders = 0;
    for (const auto& [path, bytes] : test::installer_tree())
        if (path.starts_with("EFI/BOOT/")) loaders += bytes.size();
    // Setup's folder fits; the door doesn't.
    p.pc.edit([&](Json& pc) { pc["disks"][0]["partitions"][0]["free"] = (1 << 20) + loaders + 100; });
    fs::create_directories(p.esp("EFI/vendor"));
    test::write_bytes(p.esp("EFI/vendor/start.efi"), "vendor");
    auto r = prepare_startup(p.ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(p.ctx.journal.way, "menu");
    EXPECT_FALSE(p.ctx.journal.door);
    EXPECT_FALSE(p.ctx.journal.bootmgr_path);
    EXPECT_FALSE(fs::exists(p.esp("EFI/uxa-start")));
    EXPECT_EQ(p.bcd()["entries"]["{bootmgr}"], original["entries"]["{bootmgr}"]);
    auto said = test::details(p.events(), "startup");
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(said[0].starts_with("Windows' start-up entry still starts Windows (the EFI partition has ")) << said[0];
    EXPECT_TRUE(said[0].ends_with(", and Uxa's door needs 1 MB)")) << said[0];
}

// The choice rewrites Setup's files; one that can't be written ends it with
// its sentence, and the partition's letter is journaled while it is given.
TEST(StartupChoice, TheRefreshRewritesTheFinderAndStopsWhenAFileCantBeWritten) {
    Prepared p;
    ASSERT_TRUE(prepare_startup(p.ctx));
    ASSERT_TRUE(mark_finished(p.ctx));
    EXPECT_EQ(p.restart(), "Uxa's installer ran and installed Uxa.\n");
    p.pc.edit([](Json& pc) { pc["bitlocker"]["C"] = {{"protection", 1}}; });
    p.pc.edit([](Json& pc) { pc["faults"]["fail"]["write uxa-setup.cfg"] = "The disk is full."; });
    auto failed = p.setup({"--startup", "windows", "--state", p.ctx.state_dir});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(p.events().back()["message"],
              "Setup couldn't update its start-up files on the EFI partition (The disk is full.). Choose again.");
    EXPECT_EQ(load_journal(p.ctx.state_dir)->esp_letter, std::nullopt);
    EXPECT_FALSE(p.pc.load()["disks"][0]["partitions"][0].contains("letter"));

    p.pc.edit([](Json& pc) { pc["faults"].erase("fail"); });
    auto chosen = p.setup({"--startup", "windows", "--state", p.ctx.state_dir});
    EXPECT_EQ(chosen.exit_code, 0) << chosen.out << chosen.err;
    // BitLocker came on since the install: the finder leaves Windows to the firmware too.
    EXPECT_EQ(test::read_bytes(p.esp("EFI/uxa/grub.cfg")), image_finder_cfg("2026-04-23-10-15-42-00", true));
}

TEST(StartupChoice, RefusalsInOrder) {
    struct Case {
        const char* what;
        std::string first;
        std::function<void(Prepared&)> set;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"unknown", "linux", [](Prepared&) {}, 2,
         "Setup didn't understand which system should start first. Choose Uxa or Windows again."},
        {"test", "uxa", [](Prepared& p) { p.ctx.journal.test = true; ASSERT_TRUE(p.ctx.save()); }, 1,
         "Setup's record here is a test run's, so it leaves this PC's start-up alone. Open Setup without the test options."},
        {"not restarted", "uxa", [](Prepared& p) { ASSERT_TRUE(mark_finished(p.ctx)); }, 1,
         "Uxa isn't installed yet: her installer starts when this PC restarts. Restart, then choose again."},
        {"preparing", "windows", [](Prepared&) {}, 1,
         "Setup is still preparing this PC for Uxa. Finish or undo that first, then choose again."},
        {"bitlocker", "uxa", [](Prepared& p) {
             p.ctx.journal = Journal{};
             ASSERT_TRUE(p.ctx.save());
             p.pc.edit([](Json& pc) { pc["bitlocker"]["C"] = {{"protection", 1}}; });
         }, 1,
         "BitLocker protects Windows' drive, so Setup leaves how this PC starts alone. Pick Uxa or Windows in the PC's "
         "start-up menu as it starts."},
        {"no loaders", "uxa", [](Prepared& p) { p.ctx.journal = Journal{}; ASSERT_TRUE(p.ctx.save()); }, 1,
         "Uxa's start-up files aren't on this PC's EFI partition, so she can't start first. Start Uxa once from the PC's "
         "start-up menu, then choose again."},
    };
    for (const auto& c : cases) {
        Prepared p;
        c.set(p);
        const Json before = p.bcd();
        auto r = p.setup({"--startup", c.first, "--state", p.ctx.state_dir});
        EXPECT_EQ(r.exit_code, c.code) << c.what;
        auto last = p.events().back();
        EXPECT_EQ(S(last), S(Json{{"type", "failed"}, {"message", c.message}, {"undone", false}, {"startup", true}})) << c.what;
        EXPECT_EQ(S(p.bcd()), S(before)) << c.what;
    }
    Prepared p;
    auto start = std::chrono::steady_clock::now();
    auto r = p.setup({"--startup", "windows", "--state", p.ctx.state_dir, "--dry-run"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(S(p.events().back()), S(Json{{"type", "startup"}, {"first", "windows"}}));
}

}  // namespace
}  // namespace uxa
