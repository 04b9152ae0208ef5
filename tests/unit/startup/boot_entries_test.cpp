// Reading bcdedit's listings, and the handover run against the bcdedit
// stand-in's store on a simulated PC.
#include <gtest/gtest.h>

#include "startup/boot_entries.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

using Ids = std::vector<std::string>;

// A bcdedit /enum listing for the Windows Boot Manager, with CRLF line ends and space-padded
// names. Its path line is the loader path.
constexpr const char* kBootmgrListing =
    "Windows Boot Manager\r\n--------------------\r\n"
    "identifier              {9dea862c-5cdd-4e70-acc1-f32b344d4795}\r\n"
    "device                  partition=\\Device\\HarddiskVolume1\r\n"
    "path                    \\EFI\\Microsoft\\Boot\\bootmgfw.efi\r\n"
    "description             Windows Boot Manager\r\n"
    "locale                  en-US\r\n"
    "inherit                 {7ea2e1ac-2e61-4728-aaa3-896d9d0a9f0e}\r\n";

// The displayorder value carries on over indented lines, one identifier on each, until the timeout
// line.
constexpr const char* kFwListing =
    "Firmware Boot Manager\r\n---------------------\r\n"
    "identifier              {fwbootmgr}\r\n"
    "displayorder            {9dea862c-5cdd-4e70-acc1-f32b344d4795}\r\n"
    "                        {0e3a5b7c-1111-2222-3333-444444444444}\r\n"
    "                        {0e3a5b7c-5555-2222-3333-444444444444}\r\n"
    "timeout                 2\r\n";

// The second case uses LF line ends and trailing spaces, which are trimmed. The third case shows
// that a path to winload.exe gives nothing, and that ".efi" in the device value is not taken for
// the path.
TEST(BcdListings, LoaderPath) {
    struct Case {
        std::string listing;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {kBootmgrListing, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
        {"device   partition=\\Device\\HarddiskVolume1\npath  \\EFI\\UXA-START\\SHIMX64.EFI  \n",
         "\\EFI\\UXA-START\\SHIMX64.EFI"},
        {"device   partition=\\Device\\x.efi\npath   \\Windows\\system32\\winload.exe\n", std::nullopt},
        {"identifier {bootmgr}\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(loader_path_of(c.listing), c.path) << c.listing;
}

// display_order_of gathers braced tokens from the displayorder line and from the indented lines
// that follow it.
TEST(BcdListings, DisplayOrderOverSeveralLines) {
    const Ids three = {"{9dea862c-5cdd-4e70-acc1-f32b344d4795}", "{0e3a5b7c-1111-2222-3333-444444444444}",
                       "{0e3a5b7c-5555-2222-3333-444444444444}"};
    EXPECT_EQ(display_order_of(kFwListing), three);
    struct Case {
        std::string listing;
        Ids order;
    };
    const Case cases[] = {
        {"identifier {fwbootmgr}\ndisplayorder {a}\n\n  {b}\n", {"{a}"}},  // a blank line ends it
        {"identifier {fwbootmgr}\ndisplayorder {a} {b}\ntimeout 2\n  {c}\n", {"{a}", "{b}"}},
        {"identifier {fwbootmgr}\ntimeout 2\n", {}},
        {"  {x}\nidentifier {fwbootmgr}\ndisplayorder {a\n", {}},  // no closing brace: no token
    };
    for (const auto& c : cases) EXPECT_EQ(display_order_of(c.listing), c.order) << c.listing;

    // The first identifier in three is the Windows Boot Manager's, the one kBootmgrListing names.
    auto after = order_after_windows(three, "{new}");
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)[1], "{new}");  // second, right after Windows Boot Manager
    // "{BOOTMGR}" is matched ignoring case. Since it is last, the new entry goes at the end.
    EXPECT_EQ(order_after_windows({"{a}", "{BOOTMGR}"}, "{n}"), (Ids{"{a}", "{BOOTMGR}", "{n}"}));
    // With no Windows Boot Manager in the order there is nothing to follow, so the result is
    // nullopt.
    EXPECT_EQ(order_after_windows({"{a}"}, "{n}"), std::nullopt);

    for (auto [path, setup] : std::initializer_list<std::pair<const char*, bool>>{
             {"\\EFI\\uxa\\shimx64.efi", true}, {"\\efi\\UXA-START\\grubx64.efi", true},
             {"\\EFI\\uxa-repair\\x.efi", false}, {"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", false}})
        EXPECT_EQ(is_setup_loader(path), setup) << path;
}

struct Store {
    test::SimPc pc;
    Journal j;
    int saves = 0;
    SaveJournal save = [this] { ++saves; return SaveResult{}; };
    Json bcd() const { return pc.load()["bcd"]; }
    std::string path_of(const std::string& id) const { return bcd()["entries"][id]["path"]; }
};

// hand_over copies {bootmgr} into an entry described "Windows" that points at the Windows loader,
// points {bootmgr} at the door, and orders {bootmgr} then the copy. restore_windows_entry must
// give back the store exactly as it was before.
TEST(HandOver, MakesOneWindowsEntryRightAfterWindowsAndIsUndone) {
    Store s;
    const Json before = s.bcd();
    ASSERT_TRUE(hand_over(s.j, kDoorLoader, system_bcdedit(), s.save));
    ASSERT_TRUE(s.j.windows_entry);
    EXPECT_EQ(s.j.bootmgr_path, kWindowsLoader);
    EXPECT_EQ(s.j.startup_first, "uxa");
    EXPECT_EQ(s.path_of("{bootmgr}"), kDoorLoader);
    EXPECT_EQ(s.path_of(*s.j.windows_entry), kWindowsLoader);
    EXPECT_EQ(s.bcd()["entries"][*s.j.windows_entry]["description"], "Windows");
    EXPECT_EQ(s.bcd()["displayorder"], (Json{"{bootmgr}", *s.j.windows_entry}));
    EXPECT_EQ(s.saves, 4);  // bootmgr_path, the copy's intent, windows_entry, startup_first: each before what needs it

    auto entry = s.j.windows_entry;
    const Json once = s.bcd();
    // A second run finds windows_entry in the journal and reuses it instead of copying again. Only
    // the loader of {bootmgr} changes.
    ASSERT_TRUE(hand_over(s.j, kSetupLoader, system_bcdedit(), s.save));
    EXPECT_EQ(s.j.windows_entry, entry);
    EXPECT_EQ(s.bcd()["entries"].size(), once["entries"].size());  // one Windows entry, done twice
    EXPECT_EQ(s.path_of("{bootmgr}"), kSetupLoader);

    ASSERT_TRUE(restore_windows_entry(s.j, system_bcdedit(), s.save));
    EXPECT_EQ(dump_sorted(s.bcd()), dump_sorted(before));
}

// {bootmgr} already points at the door's folder. Even so, bootmgr_path is recorded as the Windows
// loader and not as the door, and the copy points there too.
TEST(HandOver, AnEntryAlreadyPointingAtTheDoorIsTakenForWindows) {
    Store s;
    s.pc.edit([](Json& pc) {
        pc["bcd"]["entries"]["{bootmgr}"]["path"] = "\\EFI\\uxa-start\\shimx64.efi";
        pc["bcd"]["displayorder"] = Json{"{0e3a5b7c-1111-2222-3333-444444444444}"};
        pc["bcd"]["entries"]["{0e3a5b7c-1111-2222-3333-444444444444}"] = {{"description", "Other"}, {"path", "\\EFI\\o.efi"}};
    });
    ASSERT_TRUE(hand_over(s.j, kDoorLoader, system_bcdedit(), s.save));
    EXPECT_EQ(s.j.bootmgr_path, kWindowsLoader);
    EXPECT_EQ(s.path_of(*s.j.windows_entry), kWindowsLoader);
    // no Windows Boot Manager in the order: the entry goes last
    EXPECT_EQ(s.bcd()["displayorder"], (Json{"{0e3a5b7c-1111-2222-3333-444444444444}", *s.j.windows_entry}));
}

// Each bcdedit step fails in turn through a named fault. The error carries the tool's own message,
// and {bootmgr} keeps the Windows loader. Only a failed /set leaves windows_entry recorded,
// because the copy was made and recorded before it.
TEST(HandOver, FailuresAreTheToolsOwnAndLeaveTheRecord) {
    struct Case {
        const char* fault;
        const char* error;
        bool entry_recorded;
    };
    const Case cases[] = {
        {"bcdedit.exe /enum", "Access is denied.", false},
        {"bcdedit.exe /copy", "Access is denied.", false},
        {"bcdedit.exe /set", "Access is denied.", true},
    };
    for (const auto& c : cases) {
        Store s;
        s.pc.edit([&](Json& pc) { pc["faults"]["fail"][c.fault] = c.error; });
        auto r = hand_over(s.j, kDoorLoader, system_bcdedit(), s.save);
        ASSERT_FALSE(r) << c.fault;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        EXPECT_EQ(s.j.windows_entry.has_value(), c.entry_recorded) << c.fault;
        EXPECT_EQ(s.path_of("{bootmgr}"), kWindowsLoader) << c.fault;
    }
    // a[0] is the bcdedit subcommand. This runner answers /copy with "done", which names no
    // identifier.
    BcdRunner silent = [](const std::vector<std::string>& a) -> Answer {
        return a[0] == "/enum" ? Answer(std::string(kBootmgrListing)) : Answer(std::string("done"));
    };
    Journal j;
    EXPECT_EQ(hand_over(j, kDoorLoader, silent, [] { return SaveResult{}; }).error(), "bcdedit didn't make the Windows entry");
    BcdRunner blank = [](const std::vector<std::string>&) -> Answer { return std::string("nothing"); };
    // Here /enum returns no listing, so no Windows start-up entry can be read.
    EXPECT_EQ(hand_over(j, kDoorLoader, blank, [] { return SaveResult{}; }).error(), "bcdedit didn't show Windows' start-up entry");
}

TEST(HandOver, ACopyMadeButNeverRecordedIsFoundByItsIntent) {
    Store s;
    // The person's own entry called "Windows" was there first and stays.
    s.pc.edit([](Json& pc) {
        pc["bcd"]["entries"]["{0e3a5b7c-9999-2222-3333-444444444444}"] = {{"description", "Windows"}, {"path", "\\EFI\\w.efi"}};
    });
    const Json before = s.bcd();
    // bcdedit makes the copy, and the run dies before it reads the identifier.
    BcdRunner dies = [](const std::vector<std::string>& args) -> Answer {
        auto r = system_bcdedit()(args);
        if (args[0] == "/copy") return std::unexpected(std::string("killed"));
        return r;
    };
    EXPECT_EQ(hand_over(s.j, kDoorLoader, dies, s.save).error(), "killed");
    EXPECT_FALSE(s.j.windows_entry);
    EXPECT_EQ(s.j.copy_description, "Windows");
    EXPECT_EQ(s.bcd()["entries"].size(), before["entries"].size() + 1);
    ASSERT_TRUE(remove_unrecorded_copy(s.j, system_bcdedit(), s.save));
    EXPECT_EQ(dump_sorted(s.bcd()), dump_sorted(before));
    EXPECT_FALSE(s.j.copy_description || s.j.copy_before);

    // Recorded copies clear the intent with the same save.
    ASSERT_TRUE(hand_over(s.j, kDoorLoader, system_bcdedit(), s.save));
    // A recorded copy clears both intent fields.
    EXPECT_FALSE(s.j.copy_description || s.j.copy_before);
}

// A copy whose identifier bcdedit never showed, followed by another copy in
// the same run: the first goes before the second is made, so nothing adopts it.
TEST(HandOver, AnUnnamedCopyIsRemovedBeforeTheNextCopy) {
    // The copy answer carries no identifier, so the new entry exists but is never recorded.
    Store s;
    const Json before = s.bcd();
    BcdRunner unnamed = [](const std::vector<std::string>& args) -> Answer {
        auto r = system_bcdedit()(args);
        if (args[0] == "/copy") return std::string("The operation completed successfully.");
        return r;
    };
    EXPECT_EQ(hand_over(s.j, kDoorLoader, unnamed, s.save).error(), "bcdedit didn't make the Windows entry");
    EXPECT_EQ(s.bcd()["entries"].size(), before["entries"].size() + 1);
    // This restore removes the unnamed copy. A full hand-over and restore afterwards must then
    // leave the entries as they were at the start.
    ASSERT_TRUE(restore_windows_entry(s.j, system_bcdedit(), s.save));
    ASSERT_TRUE(hand_over(s.j, kDoorLoader, system_bcdedit(), s.save));
    ASSERT_TRUE(restore_windows_entry(s.j, system_bcdedit(), s.save));
    EXPECT_EQ(dump_sorted(s.bcd()["entries"]), dump_sorted(before["entries"]));
    EXPECT_FALSE(s.j.copy_description || s.j.copy_before);
}

}  // namespace
}  // namespace uxa
