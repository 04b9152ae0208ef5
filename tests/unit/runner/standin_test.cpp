// The runner against the simulated PC's own stand-in PowerShell.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace uxa
