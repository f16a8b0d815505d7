// The noted numbers live with the runner's commands, so they last for one script run and
// across the scene loads inside it.
#include "game/garage/GarageAutomation.h"

#include <map>
#include <memory>
#include <string>

#include "engine/core/Automation.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Label.h"

namespace wm {
namespace {

// The label's text as a whole number, or a message saying why it is not one.
std::optional<long long> LabelNumber(Runtime& rt, const std::string& name, std::string& why) {
    // Both failures, a missing label and text that ParseInt rejects, end in nullopt with the
    // reason in `why`; on success `why` is left untouched, so callers read it only when there is
    // no value.
    GameObject* g = rt.Find(name);
    Label* label = g ? g->GetBehaviour<Label>() : nullptr;
    if (!label) {
        why = Str("no active label named '", name, "'");
        return std::nullopt;
    }
    auto value = ParseInt(label->text);
    if (!value) {
        why = Str("label '", name, "' shows '", label->text, "', not a whole number");
        return std::nullopt;
    }
    return *value;
}

}  // namespace

void InstallGarageScriptCommands(ScriptRunner& runner, Runtime& runtime) {
    Runtime* rt = &runtime;
    // Both command lambdas hold this shared pointer, so the map outlives this function and what
    // `note` stores is what `expect-sum` looks up.
    auto notes = std::make_shared<std::map<std::string, long long>>();
    runner.Register("note", "note KEY NAME", [rt, notes](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 2) return ScriptResult::Fail("note needs KEY NAME, got '" + l.rest + "'");
        std::string why;
        auto value = LabelNumber(*rt, l.args[1], why);
        // A failed read returns before the store, so an earlier number under the same key
        // survives; a successful one overwrites it.
        if (!value) return ScriptResult::Fail("note: " + why);
        (*notes)[l.args[0]] = *value;
        return ScriptResult::Ok();
    });
    runner.Register("expect-sum", "expect-sum NAME KEY...", [rt, notes](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() < 2) return ScriptResult::Fail("expect-sum needs NAME and at least one KEY");
        long long sum = 0;
        std::string parts;
        // Argument 0 is the label, so keys start at 1, and a key given twice is added twice. With
        // 1200 and 300 noted, `parts` becomes "1200 + 300" and `sum` 1500.
        for (size_t i = 1; i < l.args.size(); ++i) {
            // Uses find because operator[] would insert a zero for an unknown key and hide a
            // misspelling in the script.
            auto it = notes->find(l.args[i]);
            if (it == notes->end())
                return ScriptResult::Fail("expect-sum: nothing was noted as '" + l.args[i] + "'");
            sum += it->second;
            parts += Str(i > 1 ? " + " : "", it->second);
        }
        std::string why;
        auto value = LabelNumber(*rt, l.args[0], why);
        if (!value) return ScriptResult::Fail("expect-sum: " + why);
        if (*value != sum)
            return ScriptResult::Fail(
                Str("expected '", l.args[0], "' to show ", parts, " = ", sum, " but it shows ", *value));
        return ScriptResult::Ok();
    });
}

}  // namespace wm
