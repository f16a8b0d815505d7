// The saved-key automation commands; see PrefsAutomation.h.
#include "engine/prefs/PrefsAutomation.h"

#include <ostream>

#include "engine/core/Automation.h"
#include "engine/core/Format.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"

namespace wm {

// Registers two script commands, one that prints a saved key with its type and one that writes a
// key from text. Each handler fetches the preference store from the runtime when its command runs
// and reports through a ScriptResult. Between them the handlers hold the runner and the runtime by
// address, so both must outlive the registered commands.
void InstallPrefScriptCommands(ScriptRunner& runner, Runtime& rt) {
    ScriptRunner* r = &runner;
    runner.Register("pref", "pref KEY", [r, &rt](const ScriptLine& l) -> ScriptResult {
        if (l.args.size() != 1) return ScriptResult::Fail("pref needs one key, got '" + l.rest + "'");
        const std::string& key = l.args[0];
        Preferences& p = rt.prefs();
        std::ostream& output = r->out();
        auto type = p.TypeOf(key);
        // An absent key is an answer, not a failure: the command still succeeds.
        if (!type) {
            output << key << " absent" << std::endl;
        } else if (*type == PrefType::Int) {
            output << key << "=" << p.GetInt(key) << " (int)" << std::endl;
        } else if (*type == PrefType::Float) {
            output << key << "=" << FormatFloat(p.GetFloat(key)) << " (float)" << std::endl;
        } else {
            output << key << "=" << p.GetString(key) << " (string)" << std::endl;
        }
        return ScriptResult::Ok();
    });
    runner.Register(
        "set-pref", "set-pref KEY int|float|string VALUE", [&rt](const ScriptLine& l) -> ScriptResult {
            // Two words are enough, so a line that ends after "string" stores an empty value.
            if (l.args.size() < 2) return ScriptResult::Fail("set-pref needs KEY int|float|string VALUE");
            const std::string& key = l.args[0];
            const std::string& type = l.args[1];
            // The value is the rest of the line after the type word, exactly as written.
            size_t at = l.rest.find(type, l.rest.find(key) + key.size());
            // The type is searched for after the key, so a key such as "print" cannot match "int".
            // In "print int 5" the type is found at 6 and the value is " 5", from 9 on.
            std::string value = at == std::string::npos ? std::string() : l.rest.substr(at + type.size());
            // Only one separator goes; further blanks belong to the value.
            if (!value.empty() && (value[0] == ' ' || value[0] == '\t')) value.erase(0, 1);
            Preferences& p = rt.prefs();
            if (type == "int") {
                auto v = ParseInt(value);
                // Failing here, before the write, leaves the stored value as it was.
                if (!v)
                    return ScriptResult::Fail("set-pref " + key + ": '" + value +
                                              "' is not a 32-bit integer");
                p.SetInt(key, *v);
            } else if (type == "float") {
                auto v = ParseFloat(value);
                if (!v) return ScriptResult::Fail("set-pref " + key + ": '" + value + "' is not a number");
                p.SetFloat(key, *v);
            } else if (type == "string") {
                p.SetString(key, value);
            } else {
                return ScriptResult::Fail("set-pref " + key + ": type must be int, float or string, not '" +
                                          type + "'");
            }
            return ScriptResult::Ok();
        });
}

}  // namespace wm
