// The checks as the real survey gives them on simulated PCs: registry, firmware,
// memory, graphics, power, and the disk script through the runner and the
// stand-in PowerShell.
#include <gtest/gtest.h>

#include "support/sim_pc.h"
#include "survey/survey.h"

namespace uxa {
namespace {

// Each test sets up a test::SimPc, whose scope provides the simulated PC that read_survey reads.
// It then checks the raw Survey fields and the Check list that judge derives from them. The preset
// name given to SimPc picks a variant PC, and pc.edit changes its JSON description in place,
// including the faults section that makes a named call fail or answer with given text; later
// read_survey calls see those edits. judge takes the installer image size, here kImage, because
// the space rule depends on it.
constexpr std::uint64_t kGiB = 1ull << 30;
// Five GiB of installer image; minimum_free turns it into the 68.5 GiB that the no-room preset and
// the posted message expect.
constexpr std::uint64_t kImage = 5 * kGiB;

// Returns null rather than failing when judge left the check out, so tests can assert that a check
// is absent; with duplicate ids the first one wins.
const Check* find(const std::vector<Check>& checks, std::string_view id) {
    for (const auto& c : checks)
        if (c.id == id) return &c;
    return nullptr;
}

// Collects the ids in order, so one comparison checks both which checks appear and their order.
std::vector<std::string> ids(const std::vector<Check>& checks) {
    std::vector<std::string> out;
    for (const auto& c : checks) out.push_back(c.id);
    return out;
}

TEST(SurveyOnSimulatedPc, RoomyLaptopPassesEveryCheck) {
    test::SimPc pc;
    Survey s = read_survey();
    EXPECT_EQ(s.windows, "Windows 11 Pro 24H2");
    EXPECT_EQ(s.build, 26100u);
    EXPECT_EQ(s.computer, "ANA-LAPTOP");
    EXPECT_EQ(s.user, "Ana");
    EXPECT_EQ(s.full_name, "Ana Lima");
    EXPECT_TRUE(s.uefi);
    EXPECT_EQ(s.secure_boot, true);
    // Stops here if the disk script failed, printing its error, because the lines below index into
    // the partitions.
    ASSERT_TRUE(s.disk) << s.error.value_or("");
    EXPECT_EQ(s.disk->partitions.size(), 4u);
    EXPECT_EQ(s.disk->partitions[2].drive_letter, "C");
    EXPECT_EQ(s.disk->partitions[0].drive_letter, std::nullopt);
    // Free space is the difference of two byte counts from the simulated PC; the space title below
    // shows it as 759 GB because format_size drops the decimal from 100 GiB up.
    EXPECT_EQ(s.windows_free, 998838206464ull - 183609221120ull);
    // State 2 is not one of the protected states (1, 3, 5 and 6, as judge_test shows), so no
    // bitlocker check is added and six checks remain.
    EXPECT_EQ(s.bitlocker, 2);
    EXPECT_EQ(s.memory, 16 * kGiB);
    EXPECT_FALSE(s.removable);
    EXPECT_EQ(s.error, std::nullopt);

    auto checks = judge(s, kImage);
    // The order is fixed; conditional checks such as bitlocker or restart appear only when their
    // condition holds.
    EXPECT_EQ(ids(checks), (std::vector<std::string>{"windows", "disk", "space", "memory", "graphics", "power"}));
    for (const auto& c : checks) EXPECT_EQ(c.status, "ok") << c.id;
    EXPECT_EQ(find(checks, "windows")->detail, "UEFI, and Secure Boot stays on");
    // The title is the disk's size through format_size followed by a kind word: SSD here, "hard
    // disk" for HDD media, and none when the media is unspecified.
    EXPECT_EQ(find(checks, "disk")->title, "932 GB SSD");
    // The detail joins the model and the bus type with a middle dot.
    EXPECT_EQ(find(checks, "disk")->detail, "Samsung SSD 980 PRO 1TB \u00b7 NVMe");
    EXPECT_EQ(find(checks, "space")->title, "759 GB free on C:");
    EXPECT_EQ(find(checks, "space")->detail, "Windows keeps at least 20 GB");
    EXPECT_EQ(find(checks, "memory")->title, "16 GB memory");
    // The processor name passes through unchanged here; judge_test shows a trailing graphics
    // suffix being cut off.
    EXPECT_EQ(find(checks, "memory")->detail, "12th Gen Intel(R) Core(TM) i7-1260P");
    EXPECT_EQ(find(checks, "graphics")->title, "Intel Iris Xe");
    EXPECT_EQ(find(checks, "graphics")->detail, "Drivers are built in");
    EXPECT_EQ(find(checks, "power")->title, "Plugged in");
}

// One row per preset: the simulated PC to load, the check id to look at, and the texts expected on
// that check.
struct PresetCase {
    const char* preset;
    const char* id;
    const char* status;
    const char* title;
    const char* detail;  // nullptr: not compared
    const char* action;  // the action's link; nullptr: no action
};

class PresetChecks : public testing::TestWithParam<PresetCase> {};

// Builds the preset PC, judges it with kImage and compares the named check; a missing check fails
// at once instead of dereferencing null.
TEST_P(PresetChecks, GiveTheirVerdict) {
    const auto& c = GetParam();
    test::SimPc pc(c.preset);
    auto checks = judge(read_survey(), kImage);
    const Check* check = find(checks, c.id);
    ASSERT_NE(check, nullptr) << c.preset << ": no " << c.id << " check";
    EXPECT_EQ(check->status, c.status);
    EXPECT_EQ(check->title, c.title);
    if (c.detail) EXPECT_EQ(check->detail, c.detail);
    // An action is compared by its open link only; a row without a link also asserts that the
    // check has no action.
    if (c.action) {
        ASSERT_TRUE(check->action);
        EXPECT_EQ(check->action->open, c.action);
    } else {
        EXPECT_FALSE(check->action);
    }
}

// The no-room row shows the arithmetic: 68.5 GB needed minus 40.0 GB free gives the 28.5 GB to
// free up. usb-disk appears twice because that one preset yields both an ok disk check and a
// removable info check.
INSTANTIATE_TEST_SUITE_P(
    Survey, PresetChecks,
    testing::Values(
        PresetCase{"legacy-bios", "windows", "block", "Windows 11 Pro 24H2 \u00b7 legacy BIOS startup",
                   "Uxa installs alongside Windows on PCs that start in UEFI mode. This one starts in legacy BIOS mode.",
                   nullptr},
        PresetCase{"mbr-disk", "disk", "block", "932 GB ST1000LM035-1RK172 hard disk",
                   "This disk uses the older MBR layout. Uxa installs alongside Windows on GPT disks.", nullptr},
        PresetCase{"raid", "disk", "block", "932 GB Intel Raid 0 Volume disk",
                   "The disk is in RAID mode (Intel RST), which Linux can't see. Switch the storage mode to AHCI in "
                   "the firmware settings first.",
                   "https://help.ubuntu.com/rst/"},
        PresetCase{"no-windows-partition", "disk", "block", "932 GB Samsung SSD 980 PRO 1TB SSD",
                   "Setup couldn't find the Windows partition on this disk.", nullptr},
        PresetCase{"usb-disk", "disk", "ok", "932 GB disk", "SanDisk Extreme 1TB \u00b7 USB", nullptr},
        PresetCase{"usb-disk", "removable", "info", "Windows runs from a drive you can unplug", nullptr, nullptr},
        PresetCase{"little-memory", "memory", "warn", "4 GB memory",
                   "Uxa runs, but 8 GB or more makes it comfortable.", nullptr},
        PresetCase{"too-little-memory", "memory", "block", "3.4 GB memory", "Uxa needs at least 4 GB of memory.",
                   nullptr},
        PresetCase{"on-battery", "power", "warn", "On battery (57%)",
                   "Plug in before installing: making room on the disk mustn't be interrupted.", nullptr},
        PresetCase{"bitlocker-on", "bitlocker", "warn", "BitLocker is on", nullptr,
                   "https://support.microsoft.com/windows/"
                   "find-your-bitlocker-recovery-key-6b71ad27-0b89-ea08-f143-056f5ab347d6"},
        PresetCase{"fast-startup", "faststartup", "info", "Fast Startup turns off",
                   "So Windows really shuts down, and Uxa can write to the Shared drive. Windows starts a few seconds "
                   "slower from off.",
                   nullptr},
        PresetCase{"no-room", "space", "block", "40.0 GB free on C:",
                   "Uxa needs at least 68.5 GB free: 40 GB for Uxa, 5 GB for the installer, and 22 GB Windows keeps. "
                   "Free up 28.5 GB more.",
                   "ms-settings:storagesense"}),
    [](const auto& info) {
        // Joins preset and id and turns every non-alphanumeric character, such as the dashes in
        // preset names, into an underscore, since gtest accepts only such parameter names.
        std::string n = std::string(info.param.preset) + "_" + info.param.id;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(SurveyOnSimulatedPc, DiskFailuresBlockWithTheRunnersText) {
    test::SimPc pc;
    pc.edit([](Json& j) { j["faults"]["fail"]["ps:disk_survey"] = "Access is denied."; });
    Survey s = read_survey();
    EXPECT_FALSE(s.disk);
    EXPECT_EQ(s.error, "Access is denied.");
    auto checks = judge(s, kImage);
    // Without a disk record there is nothing to measure free space against, so the space check is
    // left out instead of blocking.
    EXPECT_EQ(find(checks, "space"), nullptr);
    EXPECT_EQ(find(checks, "disk")->status, "block");
    EXPECT_EQ(find(checks, "disk")->title, "Couldn't read the disk layout");
    EXPECT_EQ(find(checks, "disk")->detail, "Access is denied.");

    // An answer that does not read as the disk record.
    pc.edit([](Json& j) {
        // Clears the earlier failure so that the answer fault below is the only one in effect.
        j["faults"]["fail"] = Json::object();
        // An answer fault replaces the script's output with this text, which parses as JSON but
        // not as a disk record.
        j["faults"]["answer"]["ps:disk_survey"] = R"({"disk":null,"model":"x"})";
    });
    s = read_survey();
    EXPECT_FALSE(s.disk);
    // Every field the disk script supplies is dropped together, so free space falls back to 0 and
    // BitLocker to unknown.
    EXPECT_EQ(s.windows_free, 0u);
    EXPECT_EQ(s.bitlocker, std::nullopt);
    ASSERT_TRUE(s.error);
    EXPECT_TRUE(s.error->starts_with("Unexpected answer from Windows (")) << *s.error;
    // The raw answer is quoted in the error, so the user sees what Windows returned.
    EXPECT_NE(s.error->find(R"({"disk":null,"model":"x"})"), std::string::npos) << *s.error;
    EXPECT_EQ(find(judge(s, kImage), "disk")->detail, *s.error);
}

TEST(SurveyOnSimulatedPc, RegistryAndDeviceReadingsFollowTheirRules) {
    test::SimPc pc;
    pc.edit([](Json& j) {
        // Edits the registry key from which the survey reads the Windows name and build.
        auto& cv = j["registry"]["HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"];
        cv["CurrentBuild"] = "19045";
        // Without DisplayVersion the name loses its version part, as the expectation below shows.
        cv.erase("DisplayVersion");
        j["registry"]["HKLM\\SYSTEM\\CurrentControlSet\\Control\\SecureBoot\\State"]["UEFISecureBootEnabled"] = 0;
        // The key only has to exist, even empty, for a pending restart to be reported.
        j["registry"]["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired"] =
            Json::object();
        // Names are trimmed, and the software adapter, the duplicate and the blank entry are
        // dropped. Inner double spaces are kept, which leaves two GPUs.
        j["graphics"] = Json::parse(R"([{"name": "  NVIDIA GeForce RTX 3050 Laptop GPU "},
            {"name": "Microsoft Basic Render Driver", "software": true},
            {"name": "NVIDIA GeForce RTX 3050 Laptop GPU"}, {"name": "   "},
            {"name": "Intel(R) UHD  Graphics"}])");
        // A null ac with a battery present counts as on battery, and a null percent leaves the
        // percentage out of the title.
        j["power"] = Json::parse(R"({"ac": null, "battery": true, "percent": null})");
        j["user"]["name"] = "someone-else";  // a domain account: Get-LocalUser fails
    });
    Survey s = read_survey();
    EXPECT_EQ(s.windows, "Windows 10 Pro");
    EXPECT_EQ(s.secure_boot, false);
    EXPECT_TRUE(s.pending_restart);
    EXPECT_EQ(s.full_name, "");
    EXPECT_EQ(s.gpus, (std::vector<std::string>{"NVIDIA GeForce RTX 3050 Laptop GPU", "Intel(R) UHD  Graphics"}));
    auto checks = judge(s, kImage);
    EXPECT_EQ(find(checks, "windows")->detail, "Starts in UEFI mode");
    // The title joins the GPUs with a plus and shortens the Intel name; the NVIDIA entry switches
    // the detail to a driver note.
    EXPECT_EQ(find(checks, "graphics")->title, "NVIDIA GeForce RTX 3050 Laptop GPU + Intel UHD");
    EXPECT_EQ(find(checks, "graphics")->detail, "NVIDIA's driver is installed for you");
    EXPECT_EQ(find(checks, "power")->title, "On battery");
    // The restart check comes last and blocks while a restart is pending.
    EXPECT_EQ(checks.back().id, "restart");
    EXPECT_EQ(checks.back().status, "block");

    pc.edit([](Json& j) {
        auto& cv = j["registry"]["HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"];
        cv.erase("ProductName");
        // A build that is not all digits reads as 0.
        cv["CurrentBuild"] = "2x";
        // With neither mains nor battery reported, judge adds no power check at all.
        j["power"] = Json::parse(R"({"ac": false, "battery": false, "percent": 255})");
        j["faults"]["fail"]["GetPhysicallyInstalledSystemMemory"] = "not supported";
        // A graphics enumeration failure removes the graphics check instead of blocking.
        j["faults"]["fail"]["CreateDXGIFactory1"] = "no DXGI";
        j["memory"] = 8 * kGiB;
    });
    s = read_survey();
    EXPECT_EQ(s.windows, "Windows");
    EXPECT_EQ(s.build, 0u);
    EXPECT_EQ(s.memory, 8 * kGiB);  // from the total physical memory instead
    checks = judge(s, kImage);
    EXPECT_EQ(find(checks, "graphics"), nullptr);
    EXPECT_EQ(find(checks, "power"), nullptr);
}

TEST(SurveyOnSimulatedPc, SurveyPcStoresAndPostsOneMessage) {
    test::SimPc pc;
    std::optional<Survey> stored;
    std::vector<Json> posted;
    // survey_pc takes, in order, a source of the image size, a sink for the stored survey and a
    // sink for posted messages; both sinks have run by the time it returns.
    survey_pc({[] { return kImage; }, [&](Survey s) { stored = std::move(s); }, [&](const Json& m) { posted.push_back(m); }});
    ASSERT_TRUE(stored);
    ASSERT_EQ(posted.size(), 1u);
    const Json& m = posted[0];
    EXPECT_EQ(m["type"], "survey");
    // The minimum is minimum_free of the 5 GiB image, 68.5 GiB.
    EXPECT_EQ(m["minimum"], 68 * kGiB + 512 * (1ull << 20));
    EXPECT_EQ(m["checks"].size(), 6u);
    // The record survives its own writer and strict reader.
    auto back = read_value<Survey>(m["survey"]);
    ASSERT_TRUE(back) << back.error();
    // Comparing the written forms checks the round trip field by field without needing operator==.
    EXPECT_EQ(back->write(), stored->write());
}

}  // namespace
}  // namespace uxa
