// The runner against the simulated PC's own stand-in PowerShell.
#include <gtest/gtest.h>

#include <filesystem>

#include "runner/runner.h"
#include "support/sim_pc.h"

namespace uxa {
namespace {

TEST(StandIn, UnknownScriptFailsNamingTheDecodedScript) {
    test::SimPc pc;
    std::string script = "Get-Nothing -Path 'C:\\Users\\Jos\xc3\xa9' | ConvertTo-Json -Compress";
    auto r = run_powershell(script);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The simulated PC does not know this script: " + script);
}

TEST(StandIn, AFaultyPcStillAnswersWithAnError) {
    test::SimPc pc;
    pc.edit([](Json& j) { j["faults"]["fail"]["ps:anything"] = "Access is denied."; });
    EXPECT_FALSE(run_powershell("Get-Date"));
}

// A value with curly quotes reaches the simulated PowerShell whole: quoted any
// other way, its quote would end the string and the rest would run as code.
TEST(StandIn, CurlyQuotesStayInsideTheQuotedValue) {
    test::SimPc pc;
    const std::string odd = "C:\\Ana\u2019s\u2018; Remove-Item C:\\keep.txt; \u201b.txt";
    pc.put_file(odd, "x");
    pc.put_file("C:\\keep.txt", "x");
    auto r = run_powershell("Remove-Item -LiteralPath " + ps_quote(odd) + " -Force");
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(std::filesystem::exists(pc.host(odd)));
    EXPECT_TRUE(std::filesystem::exists(pc.host("C:\\keep.txt")));
}

}  // namespace
}  // namespace uxa
