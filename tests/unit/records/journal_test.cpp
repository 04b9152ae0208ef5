/*
 * Tests the journal, the record of what setup changed, saved as indented JSON in the state folder
 * and loaded strictly. Further tests check how a boot counter and a boot time decide whether the
 * PC restarted since setup finished. installer_state and installer_has_run compare what sits in
 * the Shared drive's .uxa-setup folder with the answers hash the journal keeps. A simulated PC
 * supplies the registry, boot time and drives these functions read.
 */
#include "os/hash.h"
#include "records/journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/sim_pc.h"

namespace uxa {
namespace {

// Every field is set to a non-default value, so a round trip that dropped or swapped any field
// would fail the equality checks.
Journal full() {
    Journal j;
    j.disk = 0;
    j.windows_guid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
    j.windows_original_size = 998838206464;
    j.created = {"{a}", "{b}"};
    j.shared_letter = "S";
    j.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 3, 5000}};
    j.fast_startup_off = true;
    j.protection_on = true;
    j.protection_drive = "T:\\";
    j.test_folder = true;
    j.shared_guid = "{b}";
    j.setup_guid = "{a}";
    j.image_sha256 = std::string(64, 'f');
    j.efi_before = std::vector<std::string>{"Microsoft", "Boot"};
    j.move_here = true;
    j.esp_dir = true;
    j.bcd_entry = "{c}";
    j.bitlocker_suspended = true;
    j.finished = true;
    j.boot_time = 1797062400;
    j.test = true;
    j.pagefile = std::vector<std::string>{"?:\\pagefile.sys"};
    j.hibernation_off = true;
    j.restart_pending = 1797062400;
    j.boot_id = 41;
    j.restart_pending_id = 40;
    j.way = "handover";
    j.last_start = "none";
    j.bootmgr_path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
    j.partitions_before = std::vector<std::string>{"{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01}"};
    j.windows_entry = "{d}";
    j.door = true;
    j.startup_first = "uxa";
    j.bitlocker = false;
    j.image_door = true;
    j.startup_only = true;
    j.dispatcher = "debian";
    j.dispatcher_made = std::vector<std::string>{"debian", "debian\\x86_64-efi"};
    return j;
}

class JournalFiles : public ::testing::Test {
protected:
    // Writes raw text as journal.json, letting tests try malformed files.
    void put(const std::string& text) { pc.put_file(dir + "\\journal.json", text); }
    test::SimPc pc;
    std::string dir = pc.state_dir();
};

TEST_F(JournalFiles, RoundTripsEveryFieldInItsLayout) {
    ASSERT_TRUE(save_journal(dir, full()));
    EXPECT_EQ(load_journal(dir), full());
    std::string text = journal_text(full());
    // Keys come in a fixed field order with two-space indentation, starting with disk; the next
    // check pins another pair of that order.
    EXPECT_TRUE(text.starts_with("{\n  \"disk\": 0,\n  \"windows_guid\": ")) << text;
    EXPECT_LT(text.find("\"image_door\""), text.find("\"startup_only\""));
    // No journal.tmp is left in the state folder after saving.
    EXPECT_FALSE(std::ifstream(pc.host(dir + "\\journal.tmp")).good());

    // An empty record writes every key with its default.
    std::string empty = journal_text(Journal{});
    // Empty lists are written as [] and unset optionals as null, never left out.
    EXPECT_NE(empty.find("\"created\": []"), std::string::npos);
    EXPECT_NE(empty.find("\"bitlocker\": null"), std::string::npos);
}

TEST_F(JournalFiles, AnythingButAJournalIsNoJournal) {
    EXPECT_FALSE(load_journal(dir));  // missing
    std::string text = journal_text(full());
    // Each text is refused: cut in half, not an object, wrong value types, a moved entry lacking
    // fields, a key given twice, data after the object, and a file past the read size limit.
    for (const std::string& bad : {text.substr(0, text.size() / 2), std::string("[]"), std::string("{\"disk\": \"0\"}"),
                                   std::string("{\"finished\": 1}"), std::string("{\"moved\": [{\"id\": \"x\"}]}"),
                                   std::string("{\"finished\": true, \"finished\": false}"), text + "{}",
                                   text + std::string(5 << 20, ' ')}) {  // bigger than any record: never read whole
        put(bad);
        EXPECT_FALSE(load_journal(dir)) << bad;
    }
    // Unknown keys are ignored and absent keys take their defaults, so this loads with only
    // finished set.
    put("{\"finished\": true, \"future_key\": [1, 2]}");
    auto j = load_journal(dir);
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->finished);
    EXPECT_TRUE(j->created.empty());
    EXPECT_FALSE(j->boot_id);
}

TEST(BootTime, RestartsAreToldByCounterThenByTime) {
    test::SimPc pc;
    // The simulated PC started at its boot.time; readings agree within one boot.
    // The simulated PC started at its boot.time; the reading rounds to the minute.
    pc.edit([](Json& p) { p["boot"]["time"] = "2026-12-12T07:58:10Z"; });
    // Readings 30 s apart in boot.time give results 60 apart, so the reading is rounded to a whole
    // minute.
    EXPECT_EQ(current_boot_time(), 1797062280u);
    pc.edit([](Json& p) { p["boot"]["time"] = "2026-12-12T07:58:40Z"; });
    EXPECT_EQ(current_boot_time(), 1797062340u);
    std::uint64_t now = current_boot_time();
    // current_boot_id reads 41 here; the counter must differ from the journal's for a restart to
    // be seen.
    EXPECT_EQ(current_boot_id(), 41u);

    struct Case {
        const char* what;
        bool finished;
        std::optional<std::uint32_t> id;
        std::optional<std::int64_t> time_shift;
        bool restarted;
    } cases[] = {
        {"not finished", false, 40, -3600, false},
        {"same counter, other time", true, 41, -3600, false},
        {"other counter", true, 40, 0, true},
        {"no counter, time within 120 s", true, std::nullopt, 120, false},
        {"no counter, time beyond 120 s", true, std::nullopt, -180, true},
        {"no counter, no time", true, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        Journal j;
        j.finished = c.finished;
        j.boot_id = c.id;
        // Shifts are added in signed arithmetic so negative ones give times before now.
        if (c.time_shift) j.boot_time = static_cast<std::uint64_t>(static_cast<std::int64_t>(now) + *c.time_shift);
        EXPECT_EQ(restarted_since_finished(j), c.restarted) << c.what;
    }
    // Without a readable counter the time decides.
    pc.edit([](Json& p) {
        // With this key gone there is no counter to read, so the matching id 41 no longer decides
        // and the time does.
        p["registry"].erase("HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management\\PrefetchParameters");
    });
    Journal j;
    j.finished = true;
    j.boot_id = 41;
    j.boot_time = now - 600;
    // 600 s earlier is beyond the 120 s allowance, so this counts as a restart.
    EXPECT_TRUE(restarted_since_finished(j));
}

TEST(BootTime, ARestartOfTheSimulatedPcIsSeen) {
    test::SimPc pc;
    Journal j;
    j.finished = true;
    j.boot_id = current_boot_id();
    j.boot_time = current_boot_time();
    EXPECT_FALSE(restarted_since_finished(j));
    // The simulator's restart raises the counter to 42 and starts a new boot time.
    ASSERT_EQ(test::run_program({"restart", pc.dir()}, test::sim_binary()).exit_code, 0);
    EXPECT_EQ(current_boot_id(), 42u);
    EXPECT_TRUE(restarted_since_finished(j));
    j.boot_id.reset();  // the time alone tells too: this boot began now, not at 07:58
    EXPECT_TRUE(restarted_since_finished(j));
}

TEST(InstallerState, FollowsWhatTheInstallerLeftOnShared) {
    test::SimPc pc;
    // installer_state compares the answers file's hash against this.
    const std::optional<std::string> ours = os::sha256_hex("autoinstall: {}");
    // 255 when the Shared drive doesn't exist at all.
    EXPECT_EQ(installer_state("S:\\", ours), 255);
    std::filesystem::create_directories(pc.host("S:\\"));
    // 0 when the drive exists but holds no setup.json.
    EXPECT_EQ(installer_state("S:\\", ours), 0);
    pc.put_file("S:\\.uxa-setup\\setup.json", "{}");
    EXPECT_EQ(installer_state("S:\\", ours), 1);
    pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "autoinstall: {}");
    // 2 only with setup.json and an answers file whose hash matches; 1 means setup.json alone or
    // answers that don't match.
    EXPECT_EQ(installer_state("S:\\", ours), 2);
    // Answers someone else put there, or with no record of Setup's, are not Setup's.
    EXPECT_EQ(installer_state("S:\\", std::nullopt), 1);
    pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "autoinstall: {version: 1}");
    EXPECT_EQ(installer_state("S:\\", ours), 1);
    // Restores the matching answers for the journal checks below.
    pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", "autoinstall: {}");

    Journal j;
    j.answers_sha256 = ours;
    j.finished = true;
    j.boot_id = 40;  // the PC has restarted since
    j.shared_letter = "S";
    EXPECT_FALSE(installer_has_run(j));  // the answers are still waiting
    j.test = true;
    EXPECT_TRUE(installer_has_run(j));   // a test journal has no installed state
    j.test = false;
    j.shared_letter.reset();
    // With no Shared letter there is nothing to look at, so installer_has_run is true.
    EXPECT_TRUE(installer_has_run(j));
    j.shared_letter = "S";
    std::filesystem::remove(pc.host("S:\\.uxa-setup\\autoinstall.yaml"));
    // After a restart, once the answers file is gone installer_has_run is true.
    EXPECT_TRUE(installer_has_run(j));
    j.boot_id = 41;  // not restarted
    // Without a restart it stays false, even with the answers file gone.
    EXPECT_FALSE(installer_has_run(j));
}

}  // namespace
}  // namespace uxa
