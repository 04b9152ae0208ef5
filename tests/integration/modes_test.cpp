// The entry's mode table, through the real program on a simulated PC.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sim_pc.h"

namespace uxa {
namespace {

TEST(Modes, ExitCodesOfTheEntry) {
    test::SimPc pc;
    std::string bad_release = pc.host("C:\\bad-release.json");
    pc.put_file("C:\\bad-release.json", R"({"version":"2.0.0","name":"x","url":"","size":-1,"sha256":""})");
    // The image named where the release belongs: a sparse terabyte, far more than memory holds.
    pc.put_file("C:\\Uxa.iso", "");
    std::filesystem::resize_file(pc.host("C:\\Uxa.iso"), std::uintmax_t{1} << 40);
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--startup", "uxa"}, 2},
        {{"--startup", "uxa", "--state"}, 2},
        {{"--release", "C:\\does-not-exist.json"}, 2},
        {{"--release", "C:\\bad-release.json"}, 2},
        {{"--release", "C:\\Uxa.iso"}, 2},
        {{"--release", "C:\\bad-release.json", "--forget-test-folder"}, 0},  // an earlier row wins
    };
    for (const auto& c : cases) {
        auto r = test::run_program(c.args);
        EXPECT_EQ(r.exit_code, c.code) << ::testing::PrintToString(c.args) << " said " << r.out << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(pc.host("C:\\Users\\Ana\\AppData\\Local\\Uxa")))
        << "these modes write nothing";
}

}  // namespace
}  // namespace uxa
