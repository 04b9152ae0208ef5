// --undo on simulated PCs whose journals describe every kind of change Setup makes.
#include <gtest/gtest.h>

#include "os/hash.h"
#include "integration/worker_support.h"
#include "records/journal.h"
#include "worker/undo.h"

namespace uxa::test {
namespace {

namespace fs = std::filesystem;

std::string S(const Json& j) { return dump_sorted(j); }

// One gibibyte, 2^30 bytes; every partition size below is a multiple of it.
constexpr std::uint64_t kGiB = 1ull << 30;
// Offset and pre-shrink size of Windows' partition, which is index 2 on the simulated disk. The
// fixture lays Setup's partitions out from this offset, and the undo must grow the partition back
// to exactly kWindowsSize.
constexpr std::uint64_t kWindowsOffset = 290455552, kWindowsSize = 998838206464;
// 800 * 2^30 bytes. Setup's 100 + 12 + 16 = 128 GiB of partitions follow directly after the shrunk
// Windows partition.
constexpr std::uint64_t kShrunk = 800 * kGiB;
// Windows' partition GUID. The journal names it as windows_guid, and the refusal tests push it
// into `created` to check that the undo leaves it alone.
constexpr const char* kWindowsGuid = "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e03}";
// Volume path of the EFI system partition; ESP files are reached as this prefix plus a relative
// path, mapped to the host by SimPc::host.
constexpr const char* kEsp = "\\\\?\\Volume{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01}\\";
// The three partitions the fixture adds and lists in journal.created, in the order they sit on the
// disk.
constexpr const char* kUxa = "{7a0c1d52-0000-4000-8000-000000000001}";
constexpr const char* kSetup = "{7a0c1d52-0000-4000-8000-000000000002}";
constexpr const char* kShared = "{7A0C1D52-0000-4000-8000-000000000003}";
// BCD entries the fixture adds: Windows' own entry, Setup's entry (journal.bcd_entry) and an
// ubuntu entry that the undo removes only while efi_before is recorded.
constexpr const char* kWindowsEntry = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kSetupEntry = "{aaaaaaaa-2222-3333-4444-555555555555}";
constexpr const char* kUbuntuEntry = "{bbbbbbbb-2222-3333-4444-555555555555}";
// Registry keys the install changed: PagingFiles is emptied here and HiberbootEnabled is 0, and
// the undo must write back the journal's page file list and 1.
constexpr const char* kMemoryKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Memory Management";
constexpr const char* kPowerKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";

// A PC as an install leaves it, with the journal that describes it.
struct PreparedPc {
    SimPc pc;
    // Initialised from `pc`, which works only because `pc` is declared first and so is constructed
    // before this member.
    std::string dir = pc.state_dir();
    // What the fixture saved. Tests compare the protected copy against it after an undo stops
    // early, or change it and save it again.
    Journal journal;

    PreparedPc() {
        // edit hands the simulated PC's whole state as Json to the lambda; the changes below make
        // the PC look as a finished install leaves it.
        pc.edit([](Json& p) {
            auto& parts = p["disks"][0]["partitions"];
            parts[2]["size"] = kShrunk;
            // First free byte after the shrunk Windows partition: 290455552 + 800 GiB. Each add()
            // places its partition here and moves `at` past it.
            std::uint64_t at = kWindowsOffset + kShrunk;
            auto add = [&](const char* guid, std::uint64_t size, const char* letter) {
                Json part = {{"guid", guid}, {"type", "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"}, {"offset", at},
                             {"size", size}};
                if (letter) part["letter"] = letter;
                // Inserted in front of the disk's last partition, so that one stays last and the
                // new ones keep their order; the 4 original partitions become 7.
                parts.insert(parts.end() - 1, part);
                at += size;
            };
            // Worked layout: Uxa at kWindowsOffset+800 GiB (100 GiB), Setup at +900 GiB (12 GiB),
            // Shared at +912 GiB (16 GiB, letter S).
            add(kUxa, 100 * kGiB, nullptr);
            add(kSetup, 12 * kGiB, nullptr);
            add(kShared, 16 * kGiB, "S");
            // {bootmgr} points at the uxa-start shim rather than at Windows' boot manager. A full
            // undo must leave only {bootmgr}, pointing at bootmgfw.efi, with a display order of
            // just itself.
            p["bcd"] = {{"entries",
                         {{"{bootmgr}", {{"description", "Windows Boot Manager"}, {"path", "\\EFI\\uxa-start\\shimx64.efi"}}},
                          {kWindowsEntry, {{"description", "Windows"}, {"path", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}}},
                          {kSetupEntry, {{"description", "Uxa Setup"}, {"path", "\\EFI\\uxa\\shimx64.efi"}}},
                          {kUbuntuEntry, {{"description", "ubuntu"}, {"path", "\\EFI\\ubuntu\\shimx64.efi"}}}}},
                        {"displayorder", {"{bootmgr}", kWindowsEntry, kSetupEntry, kUbuntuEntry}}};
            // Each of these is the after-install state that a journal flag below records, and that
            // expect_put_back checks is reversed.
            p["registry"][kPowerKey]["HiberbootEnabled"] = 0;
            p["registry"][kMemoryKey]["PagingFiles"] = {{"multi", Json::array()}};
            p["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power"]["HibernateEnabled"] = 0;
            p["bitlocker"] = {{"C:", {{"protection", 0}}}};
            p["restore"] = {{"protection", {{"C", true}}}};
        });
        // Windows' boot manager must survive the undo; the uxa, uxa-start and ubuntu folders must
        // go. The content "x" is never checked.
        for (const char* f : {"EFI\\Microsoft\\Boot\\bootmgfw.efi", "EFI\\uxa\\shimx64.efi", "EFI\\uxa\\grubx64.efi",
                              "EFI\\uxa-start\\shimx64.efi", "EFI\\ubuntu\\shimx64.efi"})
            pc.put_file(std::string(kEsp) + f, "x");
        // The only file on Shared. A full undo still removes Shared, so a file under .uxa-setup is
        // not counted as the person's.
        pc.put_file("S:\\.uxa-setup\\setup.json", "{}");
        // expect_put_back checks that a complete undo removes this too.
        pc.put_file(dir + "\\plan.json", "{}");

        // Every kind of change is recorded here, so the undo runs all ten actions listed in
        // kAllTitles.
        journal.disk = 0;
        journal.windows_guid = kWindowsGuid;
        journal.windows_original_size = kWindowsSize;
        journal.created = {kUxa, kSetup, kShared};
        journal.shared_letter = "S";
        journal.shared_guid = kShared;
        journal.setup_guid = kSetup;
        journal.fast_startup_off = true;
        journal.protection_on = true;
        journal.image_sha256 = std::string(64, 'a');
        // The hash of the exact answers text that RefusedOnceUxaIsInstalled writes by default. A
        // different text, as in its planted case, does not match.
        journal.answers_sha256 = os::sha256_hex("autoinstall: {}");
        journal.efi_before = std::vector<std::string>{"Microsoft", "Boot"};
        journal.esp_dir = true;
        journal.bcd_entry = kSetupEntry;
        journal.bitlocker_suspended = true;
        // The PagingFiles value from before the install, which the undo writes back.
        journal.pagefile = std::vector<std::string>{"?:\\pagefile.sys"};
        journal.hibernation_off = true;
        journal.bootmgr_path = "\\EFI\\Microsoft\\Boot\\bootmgfw.efi";
        journal.windows_entry = kWindowsEntry;
        journal.door = true;
        journal.way = "handover";
        // EXPECT rather than ASSERT, so a failed save is reported while the constructor still runs
        // to its end.
        EXPECT_TRUE(save_journal(dir, journal));
    }

    // Runs the program as a separate process with --undo; it finds the journal in the state
    // folder.
    RunResult undo() const { return run_program({"--undo", dir}); }
    std::vector<Json> events() const { return read_events(pc, dir); }
    Json partitions() const { return pc.load()["disks"][0]["partitions"]; }
    // fs::exists is true for folders as well as files, so this also checks whole ESP directories.
    bool on_esp(const std::string& path) const { return fs::exists(pc.host(std::string(kEsp) + path)); }
};

// The undo's detail titles in the order it performs them. AStoppedUndoResumesAtTheSameAction
// slices this list from index 6, "Removing Uxa's partitions".
const std::vector<std::string> kAllTitles = {
    "Pointing Windows' start-up entry back at Windows", "Removing Uxa's door", "Turning BitLocker protection back on",
    "Removing the startup entry", "Removing Uxa's startup files", "Turning Fast Startup back on",
    "Removing Uxa's partitions", "Giving the space back to Windows", "Turning restore points back off",
    "Turning Windows' page file back on"};

// Everything as it was before the install.
void expect_put_back(const PreparedPc& p) {
    Json pc = p.pc.load();
    auto parts = pc["disks"][0]["partitions"];
    // ASSERT, so the parts[2] and parts[0] lookups below never run on a shorter list. Four is the
    // disk before Setup's three partitions.
    ASSERT_EQ(parts.size(), 4u) << parts.dump();
    EXPECT_EQ(parts[2]["size"], kWindowsSize);
    EXPECT_FALSE(parts[0].contains("letter"));  // the EFI partition's letter went again
    EXPECT_EQ(S(pc["bcd"]), S(Json{{"entries",
                                    {{"{bootmgr}", {{"description", "Windows Boot Manager"},
                                                    {"path", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"}}}}},
                                   {"displayorder", {"{bootmgr}"}}}));
    EXPECT_TRUE(p.on_esp("EFI\\Microsoft\\Boot\\bootmgfw.efi"));
    // All three go because efi_before lists only Microsoft and Boot, and esp_dir records Uxa's own
    // folder.
    for (const char* gone : {"EFI\\uxa", "EFI\\uxa-start", "EFI\\ubuntu"}) EXPECT_FALSE(p.on_esp(gone)) << gone;
    EXPECT_EQ(pc["registry"][kPowerKey]["HiberbootEnabled"], 1);
    // PagingFiles comes back from journal.pagefile, not from a fixed default.
    EXPECT_EQ(S(pc["registry"][kMemoryKey]["PagingFiles"]), S(Json{{"multi", {"?:\\pagefile.sys"}}}));
    EXPECT_EQ(pc["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power"]["HibernateEnabled"], 1);
    EXPECT_EQ(pc["bitlocker"]["C:"]["protection"], 1);
    // protection_on records that Setup turned restore points on for C, so the undo turns them off
    // there.
    EXPECT_EQ(pc["restore"]["protection"]["C"], false);
    // After a complete undo, both the journal and the plan are gone from the state folder.
    EXPECT_FALSE(fs::exists(p.pc.host(p.dir + "\\journal.json")));
    EXPECT_FALSE(fs::exists(p.pc.host(p.dir + "\\plan.json")));
}

TEST(Undo, PutsEveryKindOfChangeBackInOrder) {
    PreparedPc p;
    auto run = p.undo();
    // On failure, the program's stderr is printed next to the code.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto events = p.events();
    EXPECT_EQ(details(events, "undo"), kAllTitles);
    // A null note means nothing was left in place, such as a Shared drive holding the person's
    // files.
    EXPECT_EQ(S(events.back()), S(Json{{"type", "undone"}, {"note", nullptr}}));
    expect_put_back(p);
}

// System Restore goes back off on the drive the restore step turned it on
// for (a test disk's T:); a journal from before drives were recorded meant
// the system drive.
TEST(Undo, RestorePointsGoBackOffWhereTheyWereTurnedOn) {
    // `drive` is what the journal recorded as protection_drive; `after` is the protection map
    // expected once the undo has run.
    struct Case {
        const char* what;
        std::optional<std::string> drive;
        Json after;
    } cases[] = {
        {"a test disk's drive", "T:\\", {{"C", true}, {"T", false}}},
        {"an older journal", std::nullopt, {{"C", false}, {"T", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimPc pc;
        std::string dir = pc.state_dir();
        // Both drives start on, so the result shows which one the undo touched.
        pc.edit([](Json& p) { p["restore"] = {{"protection", {{"C", true}, {"T", true}}}}; });
        Journal journal;
        // Only protection_on is set, so the undo has exactly one action, and sent() holds one
        // script.
        journal.protection_on = true;
        journal.protection_drive = c.drive;
        ASSERT_TRUE(save_journal(dir, journal));
        auto run = run_program({"--undo", dir});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(S(pc.load()["restore"]["protection"]), S(c.after));
        // Scripts the program sent to the simulated PowerShell, each with its name and text.
        auto sent = pc.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["script"], "disable_restore");
        // A recorded drive is quoted literally in single quotes. Without one, $env:SystemDrive
        // sits in double quotes, so PowerShell expands it; the escaped trailing backslash ends the
        // path.
        EXPECT_EQ(sent[0]["text"], c.drive ? "Disable-ComputerRestore -Drive 'T:\\'" : "Disable-ComputerRestore -Drive \"$env:SystemDrive\\\"");
    }
}

TEST(Undo, AStoppedUndoResumesAtTheSameAction) {
    PreparedPc p;
    // The fault table makes the remove_partition script fail with this text.
    p.pc.edit([](Json& pc) { pc["faults"]["fail"]["ps:remove_partition"] = "Access is denied."; });
    auto first = p.undo();
    // The undo reports its failure through the event stream, so the exit code is still 0.
    EXPECT_EQ(first.exit_code, 0);
    auto events = p.events();
    EXPECT_EQ(S(events.back()), S(Json{{"type", "failed"},
                                       {"message", "Couldn't remove a partition Setup made: Access is denied."},
                                       {"undone", false}}));
    // What was done is cleared from the journal; the partitions are all still recorded.
    auto left = load_journal(p.dir);
    ASSERT_TRUE(left);
    // These seven fields belong to the six actions that finished before the partition removal, and
    // each was cleared as it was done.
    EXPECT_FALSE(left->bootmgr_path || left->windows_entry || left->door || left->bitlocker_suspended ||
                 left->bcd_entry || left->esp_dir || left->fast_startup_off);
    // The failure came before any partition was removed, so all three are still listed.
    EXPECT_EQ(left->created, p.journal.created);
    // The actions from the partition removal onwards are still recorded, so the next run resumes
    // there.
    EXPECT_TRUE(left->windows_original_size && left->protection_on && left->pagefile);

    // Clears every fault, so the second undo can finish.
    p.pc.edit([](Json& pc) { pc["faults"]["fail"] = Json::object(); });
    // Counted now, so only the second run's events are compared below.
    std::size_t seen = p.events().size();
    auto second = p.undo();
    EXPECT_EQ(second.exit_code, 0);
    auto later = p.events();
    // The cast is needed because iterator arithmetic takes the signed difference_type.
    later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(seen));
    // The second run starts at "Removing Uxa's partitions" and does not repeat the six earlier
    // titles.
    EXPECT_EQ(details(later, "undo"), std::vector<std::string>(kAllTitles.begin() + 6, kAllTitles.end()));
    EXPECT_EQ(S(later.back()), S(Json{{"type", "undone"}, {"note", nullptr}}));
    expect_put_back(p);
}

// A change the journal can't record could never be put back by a later undo:
// the undo stops right after the first one, the journal still naming the rest.
TEST(Undo, AJournalThatCantBeSavedStopsTheUndo) {
    PreparedPc p;
    // Every write of journal.json fails from now on, including the write that would shorten the
    // journal after the first action.
    p.pc.edit([](Json& pc) { pc["faults"]["fail"]["write journal.json"] = "The device is not ready."; });
    auto run = p.undo();
    EXPECT_EQ(run.exit_code, 0);
    auto events = p.events();
    // Only the first action ran: its change was made, then saving the shortened journal failed and
    // the undo stopped.
    EXPECT_EQ(details(events, "undo"), std::vector<std::string>{kAllTitles[0]});
    EXPECT_EQ(S(events.back()), S(Json{{"type", "failed"},
                                       {"message", "Setup couldn't save its record of the changes it made "
                                                   "(journal.json: The device is not ready.), so it stopped before "
                                                   "changing this PC further."},
                                       {"undone", false}}));
    // The protected copy still equals what the fixture saved, including the action already carried
    // out, so a later undo has everything.
    EXPECT_EQ(load_trusted_journal(p.dir).value(), p.journal);
    // Seven partitions: nothing from the partition actions onwards was touched.
    EXPECT_EQ(p.partitions().size(), 7u);
    EXPECT_TRUE(p.on_esp("EFI\\uxa-start\\shimx64.efi"));
}

// Another program running as the person can rewrite the person's copy of the
// journal, say to name Windows' partition in `created`: every elevated run
// acts only on the copy only administrators can change, and refuses when the
// two disagree.
TEST(TrustedJournal, EveryElevatedRunRefusesACopyThatDisagrees) {
    // The four elevated modes. Each round builds a fresh PC whose person's copy of the journal is
    // forged.
    for (const std::string mode : {"--worker", "--undo", "--retry", "--startup"}) {
        PreparedPc p;
        Journal forged = p.journal;
        forged.created.push_back(kWindowsGuid);
        // Only the person's copy in the state folder is overwritten; the protected copy that
        // save_journal wrote still holds the fixture's journal.
        p.pc.put_file(p.dir + "\\journal.json", journal_text(forged));
        auto before = p.pc.load();
        Plan order = practice_order(p.dir);
        // A real order, so --worker and --retry would change the PC if they trusted the forged
        // copy.
        order.dry_run = false;
        std::vector<std::string> args = {mode};
        // Each mode gets the arguments it takes: an order for --worker and --retry, the state
        // folder for --undo, and a target plus --state for --startup.
        if (mode == "--worker" || mode == "--retry") args.push_back(write_order(order));
        if (mode == "--undo") args.push_back(p.dir);
        if (mode == "--startup") args.insert(args.end(), {"windows", "--state", p.dir});
        auto run = run_program(args);
        EXPECT_EQ(p.events().back()["message"], kJournalChanged) << mode;
        EXPECT_EQ(p.events().back()["type"], "failed") << mode;
        // The simulated PC's change counter did not move, so no mode acted before refusing.
        EXPECT_EQ(p.pc.load()["changes"], before["changes"]) << mode;
        // The loader itself reports the disagreement, not only the program.
        EXPECT_EQ(load_trusted_journal(p.dir).error(), kJournalChanged) << mode;
        (void)run;
    }
}

TEST(TrustedJournal, AMissingPersonsCopyIsNoObstacleAndAPlantedOneIsNoJournal) {
    // The person's copy lost: the undo goes on from the protected copy.
    PreparedPc p;
    // Only the person's copy is deleted; the protected copy remains.
    fs::remove(p.pc.host(p.dir + "\\journal.json"));
    EXPECT_EQ(p.undo().exit_code, 0);
    EXPECT_EQ(S(p.events().back()), S(Json{{"type", "undone"}, {"note", nullptr}}));
    expect_put_back(p);

    // Records planted in the protected folder before Setup ever made it are not
    // trusted: nothing is undone, and the first save moves the folder aside and makes its own.
    SimPc pc;
    std::string dir = pc.state_dir();
    Journal forged;
    forged.disk = 0;
    forged.created = {kWindowsGuid};
    // Written straight into the protected folder's path, not through save_journal, so Setup never
    // created that folder.
    pc.put_file("C:\\ProgramData\\Uxa\\Setup\\journal.json", journal_text(forged));
    pc.put_file(dir + "\\journal.json", journal_text(forged));
    auto disks = pc.load()["disks"];
    EXPECT_EQ(run_program({"--undo", dir}).exit_code, 0);
    EXPECT_EQ(read_events(pc, dir).back()["message"], kJournalChanged);
    // The forged `created` names Windows' partition, yet the disks are unchanged.
    EXPECT_EQ(pc.load()["disks"], disks);
    // A stray file in the planted folder, which must not survive into the folder that Setup makes.
    pc.put_file("C:\\ProgramData\\Uxa\\Setup\\plan.json", "planted");
    ASSERT_TRUE(save_journal(dir, Journal{}));
    // Gone because the save moved the planted folder aside instead of reusing it.
    EXPECT_FALSE(fs::exists(pc.host("C:\\ProgramData\\Uxa\\Setup\\plan.json")));
    EXPECT_EQ(load_trusted_journal(dir).value(), Journal{});
    // Owner Administrators, with access for Administrators and SYSTEM only, on both the Uxa folder
    // and its Setup subfolder.
    Json locked = {{"owner", "Administrators"}, {"access", {"Administrators", "SYSTEM"}}};
    EXPECT_EQ(pc.load()["protected_folders"],
              Json({{"C:\\ProgramData\\Uxa", locked}, {"C:\\ProgramData\\Uxa\\Setup", locked}}));
}

// Whatever the journal says, the undo never removes Windows' partition, the
// EFI partition, or one that was there before the install.
TEST(Undo, NeverRemovesAPartitionThatWasNotSetups) {
    struct Case {
        const char* what;
        std::string guid;
        bool before;  // listed in partitions_before
        std::string why;
    } cases[] = {
        {"Windows", kWindowsGuid, false, "holds Windows"},
        {"EFI", "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e01}", false, "is the EFI system partition"},
        {"recovery", "{5b1e0a57-3c1f-4f0c-9d4e-2f6f0d1a7e04}", true, "was on this disk before Setup started"},
    };
    for (const auto& c : cases) {
        PreparedPc p;
        // Added to Setup's three real partitions, so the journal names four.
        p.journal.created.push_back(c.guid);
        // Only the recovery case needs partitions_before; Windows and EFI are refused without it.
        if (c.before) p.journal.partitions_before = std::vector<std::string>{c.guid};
        // Replaces the journal the fixture saved, so the undo reads the extended `created`.
        ASSERT_TRUE(save_journal(p.dir, p.journal));
        auto parts = p.partitions();
        EXPECT_EQ(p.undo().exit_code, 0);
        EXPECT_EQ(p.events().back()["message"],
                  "Couldn't remove a partition Setup made: Setup's record names " + c.guid + ", which " + c.why +
                      ", so Setup left it alone.")
            << c.what;
        // Not even Setup's own three partitions were removed, so the refusal stops the whole
        // partition action.
        EXPECT_EQ(p.partitions(), parts) << c.what;
    }
}

// Killed at each change it makes, the undo finishes the next time and leaves
// the PC as a clean undo does.
TEST(Undo, DyingAtAnyChangeLosesNothing) {
    int deaths = 0;
    for (int k = 1;; ++k) {
        PreparedPc p;
        // The simulated PC's change counter once the fixture has finished.
        std::uint64_t changes = p.pc.load()["changes"];
        // The simulated PC dies once its counter reaches this value. Each round sets it one change
        // later than the last, until the undo gets through all of its changes first.
        p.pc.edit([&](Json& pc) { pc["faults"]["crash_after"] = changes + 1 + k; });
        auto first = p.undo();
        // Exit code 0 means the undo finished before the threshold, so no change was left to kill
        // it at.
        if (first.exit_code == 0) break;  // no change left to die at
        ++deaths;
        // A null value removes the threshold, so the second undo runs to its end.
        p.pc.edit([](Json& pc) { pc["faults"]["crash_after"] = nullptr; });
        auto second = p.undo();
        EXPECT_EQ(second.exit_code, 0) << "died at change " << k;
        EXPECT_EQ(S(p.events().back()), S(Json{{"type", "undone"}, {"note", nullptr}})) << "died at change " << k;
        expect_put_back(p);
        // Stops at the first k that fails, so the loop does not pile up follow-on failures.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "after dying at change " << k;
            break;
        }
        // Bounds the loop, in case every undo is killed.
        ASSERT_LT(k, 60);
    }
    EXPECT_GE(deaths, 12);  // the undo makes at least this many changes to the PC
}

TEST(Undo, SharedWithOneOfThePersonsFilesStaysAndWindowsGrowsAsFarAsItCan) {
    PreparedPc p;
    // A file of the person's on Shared, which makes the undo keep the partition.
    p.pc.put_file("S:\\Notes\\todo.txt", "buy milk");
    auto run = p.undo();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(S(p.events().back()),
              S(Json{{"type", "undone"},
                     {"note", "The Shared drive holds 1 file of yours. Setup left the Shared drive in place; "
                              "everything else is back as it was."}}));
    auto parts = p.partitions();
    ASSERT_EQ(parts.size(), 5u);
    // Uxa's and Setup's partitions are gone, so Shared moves up to index 3, straight after
    // Windows.
    EXPECT_EQ(parts[3]["guid"], kShared);
    // Windows now reaches up to Shared, not to its size before the shrink.
    EXPECT_EQ(parts[2]["size"].get<std::uint64_t>(), parts[3]["offset"].get<std::uint64_t>() - kWindowsOffset);
    EXPECT_LT(parts[2]["size"].get<std::uint64_t>(), kWindowsSize);
    EXPECT_TRUE(fs::exists(p.pc.host("S:\\Notes\\todo.txt")));
    // The journal is deleted even though Shared stays.
    EXPECT_FALSE(fs::exists(p.pc.host(p.dir + "\\journal.json")));

    // Two files: the count reads in the plural.
    PreparedPc q;
    q.pc.put_file("S:\\a.txt", "1");
    q.pc.put_file("S:\\Photos\\b.jpg", "2");
    // Not counted: the note below says 2 files.
    q.pc.put_file("S:\\System Volume Information\\x", "not the person's");
    (void)q.undo();
    EXPECT_EQ(q.events().back()["note"],
              "The Shared drive holds 2 files of yours. Setup left the Shared drive in place; everything else is back "
              "as it was.");
}

TEST(Undo, FoldersTheWindowCouldntMoveBackKeepShared) {
    PreparedPc p;
    Journal j = p.journal;
    // Two folders recorded as moved to Shared.
    j.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 3, 5000},
               {"pictures", "C:\\Users\\Ana\\Pictures", "S:\\Pictures", 1, 10}};
    ASSERT_TRUE(save_journal(p.dir, j));
    // The fake window answers the move-back request by reporting the second folder, Pictures, as
    // failed with a reason.
    FakeWindow window(p.pc, p.dir, [&](const Json& request) {
        Json failed = Json::array({Json::array({request["moved"][1], "a file is open"})});
        return Json{{"failed", failed}};
    });
    auto run = p.undo();
    // Stopped once the program has exited, so its requests can be read.
    window.stop();
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_EQ(window.requests().size(), 1u);
    EXPECT_EQ(window.requests()[0]["id"], "move_back");
    EXPECT_EQ(window.requests()[0]["test"], false);
    // Both folders are sent in one request, including the one that then fails.
    EXPECT_EQ(window.requests()[0]["moved"].size(), 2u);
    EXPECT_EQ(p.events().back()["note"],
              "Some of your folders are still on the Shared drive, where Windows finds them: Pictures (a file is "
              "open). Setup left the Shared drive in place; everything else is back as it was.");
    // Shared stays, as the note says: Windows plus Shared plus the original other partitions make
    // 5.
    EXPECT_EQ(p.partitions().size(), 5u);
}

TEST(Undo, WithoutAWindowEveryFolderCountsAsNotMovedBack) {
    PreparedPc p;
    Journal j = p.journal;
    j.moved = {{"documents", "C:\\Users\\Ana\\Documents", "S:\\Documents", 3, 5000}};
    ASSERT_TRUE(save_journal(p.dir, j));
    // Opens the event stream directly, so undo() can run in this process with a fake clock.
    auto events = ipc::open_events(p.dir);
    ASSERT_TRUE(events);
    // Six hours pass in an instant.
    auto t = std::chrono::steady_clock::now();
    ipc::Clock clock;
    clock.now = [&] { return t; };
    clock.sleep = [&](std::chrono::milliseconds d) { t += d; };
    // On success the result holds the note that the `undone` event would carry.
    auto result = undo(p.dir, *events, clock);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "Some of your folders are still on the Shared drive, where Windows finds them: Documents "
                       "(Setup's window wasn't there to move it). Setup left the Shared drive in place; everything "
                       "else is back as it was.");
}

// Two cases where removing things blindly could lose the person's data.
TEST(Undo, WhatMightBeThePersonsIsLeftAlone) {
    // Without a record of the EFI folder as it was, an ubuntu folder may be the person's own.
    PreparedPc p;
    // Drops the record of the EFI folder's earlier contents.
    p.journal.efi_before.reset();
    ASSERT_TRUE(save_journal(p.dir, p.journal));
    EXPECT_EQ(p.undo().exit_code, 0);
    // With no record, ubuntu's folder and BCD entry stay, but Uxa's own folder still goes because
    // esp_dir records it.
    EXPECT_TRUE(p.on_esp("EFI\\ubuntu\\shimx64.efi"));
    EXPECT_FALSE(p.on_esp("EFI\\uxa"));
    EXPECT_TRUE(p.pc.load()["bcd"]["entries"].contains(kUbuntuEntry));

    // Files on Shared that can't be counted: Shared is not removed, and the undo can go on later.
    PreparedPc q;
    // Counting the files on Shared fails.
    q.pc.edit([](Json& pc) { pc["faults"]["fail"]["ps:count_files"] = "The device is not ready."; });
    EXPECT_EQ(q.undo().exit_code, 0);
    EXPECT_EQ(q.events().back()["message"], "Couldn't remove a partition Setup made: The device is not ready.");
    // Seven: no partition at all was removed, not even Uxa's or Setup's.
    EXPECT_EQ(q.partitions().size(), 7u);
    // All three partitions are still recorded, so a later undo can finish the job.
    EXPECT_EQ(load_journal(q.dir)->created.size(), 3u);
}

TEST(Undo, RefusedOnceUxaIsInstalled) {
    struct Case {
        const char* what;
        bool test;
        std::uint32_t boot_id;  // 41 is the PC's own: not restarted
        bool answers_left;
        bool refused;
        const char* answers = "autoinstall: {}";  // what lies in autoinstall.yaml when answers_left
    } cases[] = {
        {"restarted, installer consumed its answers", false, 40, false, true},
        {"restarted, answers planted by another program", false, 40, true, true, "autoinstall: {interactive: true}"},
        {"restarted, answers still waiting", false, 40, true, false},
        {"not restarted yet", false, 41, false, false},
        {"test disk, restarted", true, 40, true, true},
        {"test disk, not restarted", true, 41, true, false},
    };
    for (const auto& c : cases) {
        PreparedPc p;
        // Every case is a finished install. Only the restart, the answers and the test flag
        // decide.
        p.journal.finished = true;
        p.journal.test = c.test;
        p.journal.boot_id = c.boot_id;
        ASSERT_TRUE(save_journal(p.dir, p.journal));
        if (c.answers_left) p.pc.put_file("S:\\.uxa-setup\\autoinstall.yaml", c.answers);
        auto before = p.pc.load();
        auto run = p.undo();
        auto last = p.events().back();
        if (c.refused) {
            EXPECT_EQ(run.exit_code, 1) << c.what;
            EXPECT_EQ(S(last), S(Json{{"type", "failed"},
                                      {"message", "Uxa is installed on this PC, so Setup won't undo it from here."},
                                      {"undone", false}}))
                << c.what;
            // A refusal changes nothing, and the journal stays for a later run.
            EXPECT_EQ(p.pc.load()["changes"], before["changes"]) << c.what;
            EXPECT_TRUE(load_journal(p.dir)) << c.what;
        } else {
            EXPECT_EQ(run.exit_code, 0) << c.what;
            EXPECT_EQ(last["type"], "undone") << c.what;
        }
    }
}

TEST(Undo, NothingToUndoAndNowhereToWrite) {
    SimPc pc;
    std::string dir = pc.state_dir();
    // A fresh state folder with no journal: the undo has nothing to do and still reports `undone`.
    auto run = run_program({"--undo", dir});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(S(read_events(pc, dir).back()), S(Json{{"type", "undone"}, {"note", nullptr}}));
    // A state folder that doesn't exist gives exit code 3, the code a worker gets when its events
    // can't be opened.
    EXPECT_EQ(run_program({"--undo", "C:\\No\\Such\\Folder"}).exit_code, 3);
}

}  // namespace
}  // namespace uxa::test
