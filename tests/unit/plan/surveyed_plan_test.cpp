// The plan built on what the real survey and folder walk found on simulated PCs.
#include <gtest/gtest.h>

#include "plan/plan.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

constexpr std::uint64_t kImage = 5 * kGiB;

Json plan_on(const std::string& preset, const Json& request) {
    test::SimPc pc(preset);
    pc.empty_folder("C:\\Users\\Ana\\Documents");  // new PCs hold a few files; this test wants one of known size
    pc.put_file("C:\\Users\\Ana\\Documents\\report.docx", std::string(5000, 'r'));
    auto folders = list_folders(false);
    std::atomic<bool> stop = false;
    for (auto& f : folders) measure_folder(f, left_out_paths(folders, f), stop);
    return plan_space(read_survey(), folders, {}, kImage, request);
}

TEST(SurveyedPlan, FromTheSurveyToALayout) {
    Json p = plan_on("roomy-laptop", {{"folders", Json::parse(R"([{"id":"documents","mode":"share"}])")}});
    ASSERT_EQ(p["ok"], true) << p.dump();
    EXPECT_EQ(p["moving"], 5000);
    EXPECT_EQ(p["layout"]["windows_partition"], 3);
    // Uxa, setup and Shared lie between Windows' new end and the Recovery partition.
    EXPECT_EQ(p["layout"]["uxa"]["offset"], 290455552ull + p["windows_size_after"].get<std::uint64_t>());
    EXPECT_LE(p["layout"]["shared"]["offset"].get<std::uint64_t>() + p["layout"]["shared"]["size"].get<std::uint64_t>(),
              999128662016ull);

    struct Case {
        const char* preset;
        const char* message;
    } cases[] = {
        // An MBR disk has no basic-data partition, so the plan stops before the layout's own MBR refusal.
        {"mbr-disk", "Setup couldn't read the disk."},
        {"no-windows-partition", "Setup couldn't read the disk."},
        {"no-room", "Uxa needs 166 GB of free space on Windows' drive, and 18.0 GB can be made available."},
    };
    for (const auto& c : cases) {
        Json refused = plan_on(c.preset, Json::object());
        EXPECT_EQ(refused["ok"], false) << c.preset;
        EXPECT_EQ(refused["message"], c.message) << c.preset;
    }
}

}  // namespace
}  // namespace uxa
