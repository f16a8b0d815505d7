#include "support/ScriptRun.h"

#include "engine/core/Runtime.h"

namespace wm::testsupport {

int RunToEnd(ScriptRunner& runner, const std::string& text, const std::string& sourceName, int maxFrames) {
    if (!runner.LoadText(text, sourceName)) return runner.exitCode();
    for (int i = 0; i < maxFrames && runner.Tick(); ++i) runner.runtime().Frame(1.0f / 60);
    return runner.exitCode();
}

}  // namespace wm::testsupport
