// Automation scripts: the commands that need no UI, and how bad lines stop a run.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/core/Automation.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/prefs/PrefsAutomation.h"
#include "support/ScriptRun.h"

namespace wm {
namespace {

// Runs short automation scripts against a runtime with two tiny scenes and checks the exit status,
// the printed output and the error text. SetUp registers both scenes and loads the first; Run then
// puts a new runner on the fixture's runtime and streams and drives it until the script ends or
// the frame limit is reached. The runtime and streams are shared by every Run in a test, so a
// later script starts in the state an earlier one left.
struct ScriptFixture : testsupport::ScriptTest {
    void SetUp() override {
        rt.RegisterScene("boot", [](Runtime& r) {
            struct Hop : Behaviour {
                // Only asks for the load, which happens as a frame ends; a script's first command
                // therefore still finds boot as the current scene.
                void Start() override { runtime().LoadScene("garage"); }
            };
            r.CreateObject("boot")->AddBehaviour<Hop>();
        });
        rt.RegisterScene("garage", [](Runtime& r) {
            struct Setup : Behaviour {
                // The value exists only after this Start, so a script that reads it right after
                // wait-scene shows that the wait lasts until then.
                void Start() override { prefs().EnsureInt("playerMoney", 10000); }
            };
            r.CreateObject("garage")->AddBehaviour<Setup>();
        });
        rt.LoadSceneNow("boot");
    }
    // Runs a script to its end the way the app does; returns the exit status.
    int Run(const std::string& text, int maxFrames = 100000) {
        ScriptRunner runner(rt, out, err);
        InstallPrefScriptCommands(runner, rt);
        return testsupport::RunToEnd(runner, text, "test.wms", maxFrames);
    }
};

TEST_F(ScriptFixture, WaitSceneThenPrefsSeeTheStartedScene) {
    int rc =
        Run("# boots to the garage\n"
            "wait-scene garage\n"
            "expect-scene garage\n"
            "pref playerMoney\n"
            "set-pref playerName string O'Brien 😀\n"
            "pref playerName\n"
            "set-pref cameraDistance float 800\n"
            "pref cameraDistance\n"
            "pref nothing\n"
            "wait 1.5\n"
            "frames 3\n"
            "quit\n"
            "pref never\n");
    EXPECT_EQ(rc, 0) << err.str();
    // There is no line for 'never': quit ends the script before the last command.
    EXPECT_EQ(out.str(),
              "playerMoney=10000 (int)\n"
              "playerName=O'Brien 😀 (string)\n"
              "cameraDistance=800 (float)\n"
              "nothing absent\n");
    EXPECT_GE(rt.time().time, 1.5);
    EXPECT_TRUE(rt.app().quitting());
}

TEST_F(ScriptFixture, BadLinesStopTheRunNamingTheLine) {
    const testsupport::ScriptFailure cases[] = {
        {"wait-scene garage\nfly away\n", "test.wms:2: unknown command 'fly'"},
        {"wait soon\n", "test.wms:1: wait needs one number of seconds"},
        {"frames -2\n", "test.wms:1: frames needs a whole number"},
        {"set-pref k int 12x\n", "test.wms:1: set-pref k: '12x' is not a 32-bit integer"},
        {"set-pref k bool 1\n", "type must be int, float or string"},
        {"\n\nexpect-scene garage\n", "test.wms:3: expected scene 'garage' but the current scene is 'boot'"},
        {"wait-scene nowhere\n", "no scene named 'nowhere'"},
        {"wait-scene boot2 1\n", "no scene named 'boot2'"},
        {"load-scene garage\nwait-scene boot 0.01\n", "test.wms:2: scene 'boot' did not load within 0.01 s"},
    };
    testsupport::ExpectScriptsFail(cases, [&](const std::string& script) {
        // All cases share the stream, so it is emptied to leave each one only its own message.
        err.str("");
        // Enough frames for the wait-scene limit, which also counts wall-clock time, to pass.
        return testsupport::ScriptOutcome{Run(script, 100000000), err.str()};
    });
}

TEST_F(ScriptFixture, WaitCountsFrameTimeDuringAPause) {
    // Scaled time stands still here, so a wait that counted it would use up the 100 frames.
    rt.time().timeScale = 0;
    EXPECT_EQ(Run("wait 0.5\n", 100), 0);
    EXPECT_GE(rt.time().unscaledTime, 0.5);
}

}  // namespace
}  // namespace wm
