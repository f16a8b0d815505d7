// The money-checking script commands: noting figures from labels and checking a sum.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ui/Label.h"
#include "game/garage/GarageAutomation.h"
#include "support/ScriptRun.h"

namespace wm::test {
namespace {

// Runs short scripts against an open garage and checks the commands that note a number from a
// label and compare a label with a sum of notes. Each script gets a new runner over the fixture's
// one runtime, so changes to the garage carry over to the next script, and the failing scripts
// depend on the figures the passing ones leave.
struct GarageAutomation : GarageFixture {
    testsupport::ScriptOutcome Run(const std::string& script) {
        std::ostringstream out, err;
        ScriptRunner runner(rt, out, err);
        InstallUiScriptCommands(runner, rt);
        InstallGarageScriptCommands(runner, rt);
        int code = testsupport::RunToEnd(runner, script, "script", 1000);
        return {code, err.str()};
    }
    // Empty when the script passed, else what it said.
    std::string RunWithNotes(const std::string& script) {
        testsupport::ScriptOutcome o = Run(script);
        return o.exitCode == 0 ? std::string() : o.err;
    }
};

TEST_F(GarageAutomation, NotedFiguresAddUpAcrossChanges) {
    garageScript& gs = Open();
    Label* carPrice = rt.Find("carPrice")->GetBehaviour<Label>();
    carPrice->text = "250";
    EXPECT_EQ(
        RunWithNotes("note before PlayerMoneyText\nnote reward carPrice\nexpect-sum PlayerMoneyText before"),
        "");
    // The label still reads 10000 when the script notes it, so after two frames the sum is 10000 +
    // 250 = 10250.
    gs.playerMoney += 250;
    EXPECT_EQ(RunWithNotes("note before PlayerMoneyText\nnote reward carPrice\nframes 2\n"
                           "expect-sum PlayerMoneyText before reward"),
              "")
        << "the label catches up with the purse at the next physics step";
    // By now the purse label shows 10250 and carPrice 250, hence the figures in the first message.
    const testsupport::ScriptFailure failures[] = {
        {"note reward carPrice\nexpect-sum PlayerMoneyText reward", "to show 250 = 250 but it shows 10250"},
        {"expect-sum PlayerMoneyText nothing", "nothing was noted as 'nothing'"},
        {"note x SocialButton", "no active label named 'SocialButton'"},
        {"note x PlayerNameTopText", "not a whole number"},
        {"note onlyone", "note needs KEY NAME"},
    };
    testsupport::ExpectScriptsFail(failures, [&](const std::string& script) { return Run(script); });
}

}  // namespace
}  // namespace wm::test
