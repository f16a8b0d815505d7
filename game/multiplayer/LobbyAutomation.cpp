// Waiting commands for scripts that play online against other instances.
#include "game/multiplayer/LobbyAutomation.h"

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Automation.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Selectable.h"

namespace wm {
namespace {

using Clock = std::chrono::steady_clock;

// Empty parts are dropped, so "a//b/" gives the same two parts as "a/b".
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream in(path);
    for (std::string part; std::getline(in, part, '/');)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The object is named by the last part and its parents by the ones before, in order.
bool MatchesPath(const GameObject& object, const std::vector<std::string>& parts) {
    const Transform* t = &object.transform();
    // The test comes before the decrement, so the unsigned index stops at 0 without wrapping. For
    // "a/b" the object must be named b and its direct parent a; whatever lies above a is not
    // looked at, so a path need not start at the root.
    for (size_t i = parts.size(); i-- > 0;) {
        if (!t || t->gameObject().name != parts[i]) return false;
        t = t->parent();
    }
    return true;
}

// Collects every active match, since several objects may share a name. The waits call it afresh on
// each poll, so objects created or enabled during the wait are found too.
template <class T>
std::vector<T*> FindAt(Runtime& rt, const std::vector<std::string>& parts) {
    std::vector<T*> found;
    for (T* b : rt.FindBehaviours<T>())
        if (b->isActiveAndEnabled() && MatchesPath(b->gameObject(), parts)) found.push_back(b);
    return found;
}

// std::stod throws on text that is no number or is out of range, and both end as nullopt.
// Comparing `used` with the length rejects trailing characters such as "5s"; zero and negative
// limits are refused as well.
std::optional<double> ParseSeconds(const std::string& word) {
    try {
        size_t used = 0;
        double s = std::stod(word, &used);
        if (used == word.size() && s > 0) return s;
    } catch (...) {
    }
    return std::nullopt;
}

// Cuts at the first space only: "5 Status In room" gives "5" and "Status In room", and a second
// call gives "Status" and "In room". Without a space the whole text is the word and the rest is
// empty. `text` must not be the same string as `word`, which is assigned before the rest is read.
void SplitWord(const std::string& text, std::string& word, std::string& rest) {
    size_t end = text.find(' ');
    word = text.substr(0, end);
    rest = end == std::string::npos ? std::string() : text.substr(end + 1);
}

// Polls `holds` before each frame until it is true or the wall-clock limit passes.
ScriptResult WaitFor(double seconds, std::function<bool(std::string&)> holds, std::string failure) {
    std::string seen;
    if (holds(seen)) return ScriptResult::Ok();
    // Adding a duration of double keeps fractions, so a limit of 0.5 means half a second.
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    return ScriptResult::Wait([until, holds, failure]() -> ScriptResult {
        std::string now;
        // The condition is tested before the deadline, so a frame that overruns the limit still
        // succeeds if the awaited thing has arrived by then.
        if (holds(now)) return ScriptResult::Ok();
        // `now` holds what this last poll saw, so the failure tells what was there instead.
        if (Clock::now() > until) return ScriptResult::Fail(failure + now);
        // Leave the machine to the other instances while nothing has arrived.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ScriptResult::Wait({});
    });
}

}  // namespace

void InstallLobbyScriptCommands(ScriptRunner& runner, Runtime& runtime) {
    // The registered commands keep this pointer, so the runtime must outlive their use.
    Runtime* rt = &runtime;
    runner.Register("wait-text", "wait-text SECONDS NAME TEXT", [rt](const ScriptLine& l) -> ScriptResult {
        std::string secondsWord, afterSeconds, name, want;
        SplitWord(l.rest, secondsWord, afterSeconds);
        SplitWord(afterSeconds, name, want);
        auto seconds = ParseSeconds(secondsWord);
        // The text may be empty, which waits for a label or field to go blank; only the time limit
        // and the name are required.
        if (!seconds || name.empty())
            return ScriptResult::Fail("wait-text needs a time limit in seconds, a name and the text");
        std::vector<std::string> parts = SplitPath(name);
        return WaitFor(
            *seconds,
            [rt, parts, want](std::string& seen) {
                seen.clear();
                for (Label* label : FindAt<Label>(*rt, parts)) {
                    // The whole text must be equal, case included; a label that merely contains
                    // the wanted words does not end the wait.
                    if (label->text == want) return true;
                    seen += " '" + label->text + "'";
                }
                for (InputField* field : FindAt<InputField>(*rt, parts)) {
                    if (field->text() == want) return true;
                    seen += " '" + field->text() + "'";
                }
                if (seen.empty()) seen = " nothing of that name";
                return false;
            },
            Str("wait-text: '", name, "' did not read '", want, "' within ", secondsWord, " s; it shows"));
    });
    runner.Register(
        "wait-clickable", "wait-clickable SECONDS NAME", [rt](const ScriptLine& l) -> ScriptResult {
            std::string secondsWord, name;
            // The name is all that follows the seconds, so here it may contain spaces. In
            // wait-text it ends at the first space, because the text comes after it.
            SplitWord(l.rest, secondsWord, name);
            auto seconds = ParseSeconds(secondsWord);
            if (!seconds || name.empty())
                return ScriptResult::Fail("wait-clickable needs a time limit in seconds and a name");
            std::vector<std::string> parts = SplitPath(name);
            return WaitFor(
                *seconds,
                [rt, parts](std::string& seen) {
                    seen.clear();
                    for (Selectable* control : FindAt<Selectable>(*rt, parts)) {
                        if (control->IsInteractable()) return true;
                        // Assigned, not appended: with several blocked matches the failure gives
                        // the reason of the last one, whereas wait-text lists every text it saw.
                        seen = " " + control->LockReason();
                    }
                    if (seen.empty()) seen = " no active control of that name";
                    return false;
                },
                Str("wait-clickable: '", name, "' was not clickable within ", secondsWord, " s;"));
        });
}

}  // namespace wm
