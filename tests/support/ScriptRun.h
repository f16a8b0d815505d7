// Running automation scripts in a test the way the app does, and the table check every
// script-command test uses for the lines a run must refuse.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <span>
#include <string>

#include "engine/core/Automation.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"

namespace wm::testsupport {

// Loads `text` into `runner` and runs it to its end, one frame of 1/60 s per step and at
// most `maxFrames` frames; returns the exit status (a script that does not load has
// failed already).
int RunToEnd(ScriptRunner& runner, const std::string& text, const std::string& sourceName, int maxFrames);

// A runtime with a saved state in memory, and the streams a script writes to: the
// ground of the script-command tests, which register their own scenes.
struct ScriptTest : ::testing::Test {
    Runtime rt;
    MemoryPreferences prefs;
    std::ostringstream out, err;
    ScriptTest() { rt.SetPreferences(&prefs); }
};

// A script a run must refuse and the words its error must contain.
struct ScriptFailure {
    const char* script;
    const char* message;
};

// What one run left: its exit status and what it wrote as its error.
struct ScriptOutcome {
    int exitCode;
    std::string err;
};

// Runs every case through `run` (a script in, a ScriptOutcome out) and checks that it
// failed with the case's words in its error.
template <class Run>
void ExpectScriptsFail(std::span<const ScriptFailure> cases, Run run) {
    for (const ScriptFailure& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptOutcome o = run(std::string(c.script));
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << "got: " << o.err;
    }
}

}  // namespace wm::testsupport
