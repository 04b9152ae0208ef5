// The settings step on a simulated PC: the partition GUIDs it hands over, its
// failures, and a scan for the Wi-Fi keys and the password in everything the
// run leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/sim_pc.h"
#include "transfer/personal.h"
#include "window/order_builder.h"
#include "worker/steps.h"

namespace uxa {
namespace {

namespace fs = std::filesystem;

// The secrets the leak scan looks for; the first key is expected inside wifi\1.xml.
const char* kPassword = "segredo-da-Ana-9";
const char* kKeys[] = {"maracuja-42-doce", "sol-e-mar-77"};

struct SettingsRun {
    test::SimPc pc;
    RunContext ctx;

    // A journal in which the run created three partitions, the second being setup and the third
    // Shared.
    SettingsRun() {
        ctx.state_dir = pc.state_dir();
        ctx.events = ipc::open_events(ctx.state_dir).value();
        ctx.journal.disk = 0;
        ctx.journal.shared_letter = "S";
        ctx.journal.windows_guid = "{5B1E0A57-3C1F-4F0C-9D4E-2F6F0D1A7E03}";
        ctx.journal.created = {"{AAAAAAAA-0000-4000-8000-00000000000A}", "{BBBBBBBB-0000-4000-8000-00000000000B}",
                               "{CCCCCCCC-0000-4000-8000-00000000000C}"};
        ctx.journal.setup_guid = "{BBBBBBBB-0000-4000-8000-00000000000B}";
        ctx.journal.shared_guid = "{CCCCCCCC-0000-4000-8000-00000000000C}";
        fs::create_directories(pc.host("S:\\.uxa-setup"));
    }
    Json record() const {
        std::ifstream f(pc.host("S:\\.uxa-setup\\setup.json"));
        std::stringstream s;
        s << f.rdbuf();
        return parse_json(s.str()).value();
    }
};

TEST(SettingsStep, HandsOverTheFivePartitionsInLowerCase) {
    SettingsRun r;
    ASSERT_EQ(write_settings(r.ctx), StepState::done);
    // The ESP's GUID comes from the simulated disk rather than the journal. uxa is the created
    // GUID that is neither setup nor Shared. Each GUID is written in lower case without braces.
    EXPECT_EQ(r.record()["partitions"], (Json{{"esp", "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01"},
                                              {"windows", "5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03"},
                                              {"uxa", "aaaaaaaa-0000-4000-8000-00000000000a"},
                                              {"setup", "bbbbbbbb-0000-4000-8000-00000000000b"},
                                              {"shared", "cccccccc-0000-4000-8000-00000000000c"}}));
    // Without a Windows GUID the record holds an empty string, and the copied folders are written
    // into the record as well.
    r.ctx.journal.windows_guid.reset();
    r.ctx.copied = {{"music", "Music", "C:\\Users\\Ana\\Music", "copy", ".uxa-setup/files/music", 3, 900, 0, 0}};
    ASSERT_EQ(write_settings(r.ctx), StepState::done);
    EXPECT_EQ(r.record()["partitions"]["windows"], "");
    EXPECT_EQ(r.record()["folders"][0]["id"], "music");
}

TEST(SettingsStep, FailsWithoutAnEfiPartitionOrAWritableSharedDrive) {
    SettingsRun r;
    // Dropping disk 0's first partition leaves the simulated disk with no EFI system partition.
    r.pc.edit([](Json& j) { j["disks"][0]["partitions"].erase(0); });
    EXPECT_EQ(write_settings(r.ctx), std::unexpected(std::string("This disk has no EFI system partition.")));

    SettingsRun s;
    fs::remove_all(s.pc.host("S:\\.uxa-setup"));
    // A file sitting at .uxa-setup makes writing autoinstall.yaml fail; only the start of the
    // sentence is fixed.
    s.pc.put_file("S:\\.uxa-setup", "a file where the folder should be");
    auto result = write_settings(s.ctx);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Setup couldn't write autoinstall.yaml on the Shared drive")) << result.error();
}

// Reads the whole file as raw bytes and reports whether the secret occurs anywhere in it.
bool holds(const std::string& path, std::string_view secret) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str().find(secret) != std::string::npos;
}

// With Wi-Fi asked for and a known password, the keys lie only in wifi\{n}.xml
// and the password nowhere: not in the order, plan.json, the journal, the
// events, the page's personal record or any file on the PC's drives.
TEST(SettingsStep, LeakScan) {
    SettingsRun r;
    // The personal survey of the simulated PC, also used to build the page's record checked below.
    Personal personal = survey_personal();
    InstallArgs args;
    args.look = true;
    args.wifi = true;
    args.realname = "Ana Lima";
    args.username = "ana";
    args.hostname = "ana-laptop";
    args.password = kPassword;
    OrderFacts facts;
    facts.survey_ready = true;
    facts.image = ImagePlan{"C:\\Users\\Ana\\Downloads\\uxa.iso", 1, std::string(64, '0')};
    facts.state_dir = r.ctx.state_dir;
    facts.region = personal.region;
    facts.look = personal.look;
    auto order = build_order(args, facts);
    ASSERT_TRUE(order) << order.error();
    r.ctx.order = *order;
    // The plan and the journal go to disk so that the scan covers them.
    ASSERT_TRUE(save_plan(r.ctx.order));
    ASSERT_TRUE(r.ctx.save());
    // Step events are logged so the events file is scanned too.
    r.ctx.step("settings", "running");
    ASSERT_EQ(write_settings(r.ctx), StepState::done);
    r.ctx.step("settings", "done");

    std::string page = dump_compact(Json{{"type", "personal"}, {"personal", personal.write()}});
    // The worker's command line built from the order must carry neither the password nor any key.
    std::string command = order_command_line("--worker", r.ctx.order);
    for (const std::string& text : {page, command}) {
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        for (const char* key : kKeys) EXPECT_EQ(text.find(key), std::string::npos) << key;
    }
    int wifi_files = 0, scanned = 0;
    // Built through fs::path so that it compares equal to the parent paths the iterator yields.
    std::string wifi_dir = fs::path(r.pc.host("S:\\.uxa-setup\\wifi")).string();
    for (const auto& e : fs::recursive_directory_iterator(r.pc.dir())) {
        // The PC's own record and the stand-in tools (links to uxa-sim, which carries the presets) aren't the program's.
        if (e.is_symlink() || !e.is_regular_file() || e.path().filename() == "pc.json") continue;
        std::string path = e.path().string();
        ++scanned;
        EXPECT_FALSE(holds(path, kPassword)) << path;
        // Wi-Fi profile files may hold the keys, but not the password, which is checked above for
        // every file.
        bool wifi_file = e.path().parent_path().string() == wifi_dir && e.path().extension() == ".xml";
        if (wifi_file) {
            ++wifi_files;
            continue;
        }
        for (const char* key : kKeys) EXPECT_FALSE(holds(path, key)) << key << " in " << path;
    }
    // There are exactly two profile files, and more than eight files were scanned, so the scan
    // covers real output.
    EXPECT_EQ(wifi_files, 2);
    EXPECT_GT(scanned, 8);
    EXPECT_TRUE(holds(r.pc.host("S:\\.uxa-setup\\wifi\\1.xml"), kKeys[0]));
    // The install file carries the order's password hash, never the password itself.
    EXPECT_TRUE(holds(r.pc.host("S:\\.uxa-setup\\autoinstall.yaml"), r.ctx.order.password_hash));
}

}  // namespace
}  // namespace uxa
