// The money-checking script commands: noting figures from labels and checking a sum.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ui/Label.h"
#include "game/garage/GarageAutomation.h"

namespace wm::test {
namespace {

struct GarageAutomation : GarageFixture {
    std::string RunWithNotes(const std::string& script) {
        std::ostringstream out, err;
        ScriptRunner runner(rt, out, err);
        InstallUiScriptCommands(runner, rt);
        InstallGarageScriptCommands(runner, rt);
        if (!runner.LoadText(script)) return err.str();
        for (int frame = 0; frame < 1000 && runner.Tick(); ++frame) rt.Frame(1.0f / 60.0f);
        return runner.exitCode() == 0 ? std::string() : err.str();
    }
};

TEST_F(GarageAutomation, NotedFiguresAddUpAcrossChanges) {
    garageScript& gs = Open();
    Label* carPrice = rt.Find("carPrice")->GetBehaviour<Label>();
    carPrice->text = "250";
    EXPECT_EQ(
        RunWithNotes("note before PlayerMoneyText\nnote reward carPrice\nexpect-sum PlayerMoneyText before"),
        "");
    gs.playerMoney += 250;
    EXPECT_EQ(RunWithNotes("note before PlayerMoneyText\nnote reward carPrice\nframes 2\n"
                           "expect-sum PlayerMoneyText before reward"),
              "")
        << "the label catches up with the purse at the next physics step";
    struct Case {
        const char* script;
        const char* message;
    };
    const Case failures[] = {
        {"note reward carPrice\nexpect-sum PlayerMoneyText reward", "to show 250 = 250 but it shows 10250"},
        {"expect-sum PlayerMoneyText nothing", "nothing was noted as 'nothing'"},
        {"note x SocialButton", "no active label named 'SocialButton'"},
        {"note x PlayerNameTopText", "not a whole number"},
        {"note onlyone", "note needs KEY NAME"},
    };
    for (const Case& c : failures) {
        std::string why = RunWithNotes(c.script);
        EXPECT_NE(why.find(c.message), std::string::npos) << c.script << " -> " << why;
    }
}

}  // namespace
}  // namespace wm::test
