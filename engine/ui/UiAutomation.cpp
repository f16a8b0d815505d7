// The UI commands of automation scripts; see UiAutomation.h. Every command that acts
// on a control checks it the way a player would meet it (UiSystem::CheckReach) and
// presses it through UiSystem's pointer entry points, so a script cannot click what a
// player could not.
#include "engine/ui/UiAutomation.h"

#include <algorithm>
#include <functional>

#include "engine/core/Automation.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

namespace wm {
namespace {

// Strips spaces and tabs from both ends and keeps those inside, so "  Buy now " becomes "Buy now".
// Blank input gives an empty string, which the commands test for a missing name.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// Cuts at each slash and keeps empty pieces: "a/b" gives {"a", "b"}, and a path without a slash
// gives one part. The result therefore holds at least one entry, which FindAll relies on when it
// takes the last.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        // Must come before the next line: npos + 1 wraps to 0 and the loop would start over.
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Every object, active or not, that the path names: its last name is the object's, the
// ones before it its parent's, grandparent's, and so on. Scene order.
std::vector<GameObject*> FindAll(Runtime& rt, const std::string& path) {
    std::vector<std::string> parts = SplitPath(path);
    std::vector<GameObject*> found;
    std::function<void(GameObject&)> walk = [&](GameObject& g) {
        // The last name is compared first, so parents are looked at only for objects that could
        // match.
        if (g.name == parts.back()) {
            const Transform* t = &g.transform();
            bool match = true;
            // The decrement sits in the condition, so the body starts at the second to last name.
            // For "a/b/c" an object named c is checked for parent b, then grandparent a. What lies
            // above a is not looked at, so a path need not start at a root.
            for (size_t i = parts.size() - 1; i-- > 0;) {
                t = t->parent();
                if (!t || t->gameObject().name != parts[i]) {
                    match = false;
                    break;
                }
            }
            if (match) found.push_back(&g);
        }
        // Goes on below a match as well, since a child may carry the same name as its parent.
        for (Transform* c : g.transform().children()) walk(c->gameObject());
    };
    for (GameObject* r : rt.Roots()) walk(*r);
    return found;
}

// Higher is closer to what a player can press.
int Rank(UiReach::Status s) {
    using S = UiReach::Status;
    // The order follows the checks in UiSystem::ReachInLayout: a control that fails a later check
    // has passed the earlier ones. Change the two together, or PickControl will prefer the wrong
    // candidate.
    constexpr S farthestFirst[] = {S::Inactive, S::NotOnCanvas,   S::Transparent, S::OffScreen,
                                   S::Locked,   S::PassesThrough, S::Covered,     S::Reachable};
    // The rank is the position in the table, so Inactive is 0 and Reachable is 7.
    for (int rank = 0; rank < static_cast<int>(std::size(farthestFirst)); ++rank)
        if (farthestFirst[rank] == s) return rank;
    return 0;
}

// What PickControl found. `reach` describes `control` and means nothing while that is null;
// `anyObject` then lets the error message tell a wrong name from an object of the wrong kind.
template <class T>
struct Pick {
    T* control = nullptr;
    UiReach reach;
    bool anyObject = false;  // some object has the name, whatever it carries
};

// The control of type T named `path` that a player can best reach.
template <class T>
Pick<T> PickControl(Runtime& rt, UiSystem& ui, const std::string& path) {
    Pick<T> best;
    for (GameObject* g : FindAll(rt, path)) {
        best.anyObject = true;
        T* c = g->GetBehaviour<T>();
        if (!c) continue;
        // CheckReach lays the UI out again for each candidate, so the answer reflects the scene as
        // it is now.
        UiReach r = ui.CheckReach(*c);
        // The strict comparison keeps the first in scene order when ranks tie. With a locked 'Buy'
        // on one screen and a covered 'Buy' on another, the covered one wins (6 over 4), and the
        // calling command judges that one.
        if (!best.control || Rank(r.status) > Rank(best.reach.status)) {
            best.control = c;
            best.reach = r;
        }
    }
    return best;
}

// Presses and releases at the control's centre, as a finger would.
void Tap(UiSystem& ui, Vec2 point) {
    // The move comes first so hover and the stored position are right before the press. Press and
    // release share one point, so no drag starts between them, and the click's listeners have run
    // by the time this returns.
    ui.PointerMove(point.x, point.y);
    ui.PointerDown(point.x, point.y);
    ui.PointerUp(point.x, point.y);
}

// Holds the script back until the next frame. Called in frame 10 it waits for count 11; until then
// the condition answers with an empty Wait, meaning not yet. The runtime is held by reference and
// must outlive the wait.
ScriptResult AfterOneFrame(Runtime& rt) {
    uint64_t end = rt.time().frameCount + 1;
    return ScriptResult::Wait([&rt, end]() {
        return rt.time().frameCount >= end ? ScriptResult::Ok() : ScriptResult::Wait(nullptr);
    });
}

// Splits "NAME WORD" at the last word (toggle NAME on|off, slide NAME VALUE).
bool SplitLastWord(const std::string& rest, std::string& name, std::string& word) {
    // Trimming first matters: a trailing blank would otherwise be taken as the separator and leave
    // an empty last word. "Music Volume 0.5" gives the name "Music Volume" and the word "0.5", so
    // names may contain spaces here.
    std::string t = Trim(rest);
    size_t sp = t.find_last_of(" \t");
    if (sp == std::string::npos) return false;
    name = Trim(t.substr(0, sp));
    word = t.substr(sp + 1);
    return !name.empty();
}

// Splits "NAME TEXT": NAME is the first word; TEXT everything after the one separator
// that follows it, kept exactly (it may be empty or all spaces).
void SplitFirstWord(const std::string& rest, std::string& name, std::string& text) {
    // Unlike SplitLastWord, this ends the name at the first blank, so a name with spaces cannot be
    // given to the commands that use it. " Score  5" gives the name "Score" and the text " 5": one
    // separator is dropped and the second space belongs to the text.
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string::npos) {
        name.clear();
        text.clear();
        return;
    }
    size_t sp = rest.find_first_of(" \t", a);
    name = rest.substr(a, sp == std::string::npos ? std::string::npos : sp - a);
    text = sp == std::string::npos ? std::string() : rest.substr(sp + 1);
}

// Words the failure by whether the name exists at all: "'Buy' is not a toggle" or "no toggle named
// 'Buy'". The article follows the first letter, giving "an input field" but "a slider".
std::string ControlMissing(const char* kind, const std::string& name, bool anyObject) {
    const char* article = std::string("aeiou").find(kind[0]) != std::string::npos ? "an " : "a ";
    return anyObject ? Str("'", name, "' is not ", article, kind) : Str("no ", kind, " named '", name, "'");
}

// The label that shows text for an object: its own label, an input field's text, or the
// first label below it (a button's caption).
bool TextOf(GameObject& g, std::string& text) {
    // The order decides which text wins. An input field is asked before the labels below it, so
    // its typed text is reported and not that of a label inside it. `text` is left alone when
    // nothing is found.
    if (auto* l = g.GetBehaviour<Label>()) {
        text = l->text;
        return true;
    }
    if (auto* f = g.GetBehaviour<InputField>()) {
        text = f->text();
        return true;
    }
    if (auto* l = g.GetBehaviourInChildren<Label>(true)) {
        text = l->text;
        return true;
    }
    return false;
}

// Picks the text-bearing object named `path` that a player can best see.
bool PickText(Runtime& rt, UiSystem& ui, const std::string& path, std::string& text, std::string& why) {
    int bestRank = -1;
    bool any = false;
    for (GameObject* g : FindAll(rt, path)) {
        any = true;
        std::string t;
        if (!TextOf(*g, t)) continue;
        // 0 is switched off, 1 is active but fully transparent, 2 is visible. Starting from -1
        // means a hidden label still counts when nothing better carries the name, so print and
        // expect-text can read it. Ties keep the first in scene order.
        int rank = !g->activeInHierarchy() ? 0 : ui.EffectiveAlpha(*g) > 0 ? 2 : 1;
        if (rank > bestRank) {
            bestRank = rank;
            text = t;
        }
    }
    if (bestRank >= 0) return true;
    why = any ? Str("'", path, "' shows no text (no label or input field on it or below it)")
              : Str("no label named '", path, "'");
    return false;
}

// Between is a panel that is neither fully there nor fully gone, such as one halfway through a
// fade or one at opacity 1 that is locked. When it is the sole match, expect-shown and
// expect-hidden both fail on it.
enum class Shown { Shown, Hidden, Between };

// Judges one object and puts the wording for a failure message in `detail`, which is filled on
// every path. The callers depend on that, as they use an empty string to mean no detail yet.
Shown ShownState(UiSystem& ui, GameObject& g, std::string& detail) {
    if (!g.activeInHierarchy()) {
        detail = "switched off";
        return Shown::Hidden;
    }
    float alpha = ui.EffectiveAlpha(g);
    // A disabled panel does not count, so its object is judged by the plain rule at the end.
    if (auto* p = g.GetBehaviour<Panel>(); p && p->enabled()) {
        bool interactable = true;
        // One locked panel anywhere from here to the root is enough, since a panel inside cannot
        // undo the lock of the one around it.
        for (const Transform* t = &g.transform(); t; t = t->parent())
            if (auto* q = t->gameObject().GetBehaviour<Panel>(); q && q->enabled() && !q->interactable)
                interactable = false;
        detail =
            Str("at opacity ", FormatFloat(alpha), ", ", interactable ? "interactable" : "not interactable");
        // The opacity is a product over all enclosing panels, each within 0 to 1, so it reaches 1
        // only when all of them are at 1. A panel at 1 inside one at 0.5 comes out as 0.5 and is
        // Between.
        if (alpha >= 1 && interactable) return Shown::Shown;
        if (alpha <= 0 && !interactable) return Shown::Hidden;
        return Shown::Between;
    }
    // Without an enabled panel of its own, an object counts as shown at any opacity above 0, even
    // halfway through a fade, and locks are not considered.
    detail = alpha > 0 ? "active" : "inside a panel at opacity 0";
    return alpha > 0 ? Shown::Shown : Shown::Hidden;
}

}  // namespace

void InstallUiScriptCommands(ScriptRunner& runner, Runtime& rt) {
    // The commands below keep references to this system and to the runtime, so both must live as
    // long as the runner can call them.
    UiSystem& ui = UiSystem::Ensure(rt);

    runner.Register("click", "click NAME", [&rt, &ui](const ScriptLine& l) -> ScriptResult {
        std::string name = Trim(l.rest);
        if (name.empty()) return ScriptResult::Fail("click needs the name of a control");
        Pick<Selectable> pick = PickControl<Selectable>(rt, ui, name);
        // Controls in the scene come first. An immediate-mode button is tried when no match
        // carries a control, even if a plain object has the name.
        if (!pick.control) {
            // Immediate-mode buttons are pressed by their label, in the next GUI pass.
            const auto& buttons = ui.ImmediateButtons();
            // The label must match exactly, and the button must be in the current list; otherwise
            // the press would be queued for nothing.
            bool drawn =
                std::any_of(buttons.begin(), buttons.end(), [&](auto& b) { return b.label == name; });
            if (!drawn)
                return ScriptResult::Fail(pick.anyObject
                                              ? Str("click: '", name,
                                                    "' is not a control (no button, toggle, slider "
                                                    "or input field on it)")
                                              : Str("click: no control named '", name, "'"));
            ui.QueueImmediatePress(name);
            // The press is taken in the next GUI pass; one more frame lets the window draw
            // what the press changed (a button's new label, say) before the next line.
            uint64_t taken = rt.time().frameCount + 1;
            // `name` is copied because the condition runs in later frames, after this command has
            // returned. Queued in frame 10, `taken` is 11: frame 11 checks that the button is
            // still there, and frame 12 reports success.
            return ScriptResult::Wait([&rt, &ui, taken, name]() {
                if (rt.time().frameCount < taken) return ScriptResult::Wait(nullptr);
                if (rt.time().frameCount == taken) {
                    const auto& now = ui.ImmediateButtons();
                    if (std::none_of(now.begin(), now.end(), [&](auto& b) { return b.label == name; }))
                        return ScriptResult::Fail(Str("click: the immediate-mode button '", name,
                                                      "' was no longer drawn to take the press"));
                    return ScriptResult::Wait(nullptr);
                }
                return ScriptResult::Ok();
            });
        }
        if (!pick.reach.ok()) return ScriptResult::Fail("click: " + pick.reach.reason);
        Tap(ui, pick.reach.point);
        return AfterOneFrame(rt);
    });

    runner.Register("type", "type NAME TEXT", [&rt, &ui](const ScriptLine& l) -> ScriptResult {
        std::string name, text;
        SplitFirstWord(l.rest, name, text);
        if (name.empty()) return ScriptResult::Fail("type needs the name of an input field and the text");
        Pick<InputField> pick = PickControl<InputField>(rt, ui, name);
        if (!pick.control)
            return ScriptResult::Fail("type: " + ControlMissing("input field", name, pick.anyObject));
        if (!pick.reach.ok()) return ScriptResult::Fail("type: " + pick.reach.reason);
        // The tap runs control code that may destroy the field, so it is held through a Ref and
        // tested again before use.
        Ref<InputField> field(pick.control);
        Tap(ui, pick.reach.point);
        if (!field || !field->isFocused())
            return ScriptResult::Fail(Str("type: '", name, "' did not take the focus when pressed"));
        // Focusing selects the whole text, so typing replaces it.
        field->SetText("");
        // Typing and submitting go through UiSystem, which passes them to whichever field has the
        // focus. That is why the focus was checked above. KeySubmit then ends the edit.
        ui.TextInput(text);
        ui.KeySubmit();
        return AfterOneFrame(rt);
    });

    runner.Register("toggle", "toggle NAME on|off", [&rt, &ui](const ScriptLine& l) -> ScriptResult {
        std::string name, word;
        // SplitLastWord fails when just one word is given, so "toggle on" is refused and not read
        // as a toggle named "on".
        if (!SplitLastWord(l.rest, name, word) || (word != "on" && word != "off"))
            return ScriptResult::Fail("toggle needs a name and on or off, got '" + l.rest + "'");
        bool want = word == "on";
        Pick<Toggle> pick = PickControl<Toggle>(rt, ui, name);
        if (!pick.control)
            return ScriptResult::Fail("toggle: " + ControlMissing("toggle", name, pick.anyObject));
        if (!pick.reach.ok()) return ScriptResult::Fail("toggle: " + pick.reach.reason);
        // Comes after the reach check, so a locked or covered toggle fails even when it already
        // has the wanted value. Nothing changed, so no frame is waited for.
        if (pick.control->isOn() == want) return ScriptResult::Ok();
        Tap(ui, pick.reach.point);
        return AfterOneFrame(rt);
    });

    runner.Register("slide", "slide NAME VALUE", [&rt, &ui](const ScriptLine& l) -> ScriptResult {
        std::string name, word;
        auto v = SplitLastWord(l.rest, name, word) ? ParseFloat(word) : std::nullopt;
        // NaN has to be refused here: it compares false with both ends of the range and would pass
        // the test further down.
        if (!v || std::isnan(*v))
            return ScriptResult::Fail("slide needs a name and a number, got '" + l.rest + "'");
        Pick<Slider> pick = PickControl<Slider>(rt, ui, name);
        if (!pick.control)
            return ScriptResult::Fail("slide: " + ControlMissing("slider", name, pick.anyObject));
        if (!pick.reach.ok()) return ScriptResult::Fail("slide: " + pick.reach.reason);
        Slider& s = *pick.control;
        // SetValue would clamp silently; failing instead tells the script that its number does not
        // fit. With a range of 0 to 1, the value 1.5 is reported and the slider stays where it
        // was.
        if (*v < s.minValue() || *v > s.maxValue())
            return ScriptResult::Fail(Str("slide: ", FormatFloat(*v), " is outside the range of '", name,
                                          "' (", FormatFloat(s.minValue()), " to ", FormatFloat(s.maxValue()),
                                          ")"));
        // The drag lands exactly on the value: a pixel position could not say 0.02.
        s.SetValue(*v);
        return AfterOneFrame(rt);
    });

    runner.Register("print", "print NAME", [&rt, &ui, &runner](const ScriptLine& l) -> ScriptResult {
        std::string name = Trim(l.rest), text, why;
        if (name.empty()) return ScriptResult::Fail("print needs the name of a label");
        // The label need not be visible: PickText prefers one the player can see but falls back to
        // a hidden one.
        if (!PickText(rt, ui, name, text, why)) return ScriptResult::Fail("print: " + why);
        runner.out() << text << std::endl;
        return ScriptResult::Ok();
    });

    runner.Register("expect-text", "expect-text NAME TEXT", [&rt, &ui](const ScriptLine& l) -> ScriptResult {
        std::string name, want, text, why;
        SplitFirstWord(l.rest, name, want);
        if (name.empty()) return ScriptResult::Fail("expect-text needs the name of a label and the text");
        if (!PickText(rt, ui, name, text, why)) return ScriptResult::Fail("expect-text: " + why);
        // Compared exactly, blanks included. With no text after the name, `want` is empty and the
        // label must be empty too.
        if (text != want)
            return ScriptResult::Fail(
                Str("expected '", name, "' to read '", want, "' but it reads '", text, "'"));
        return ScriptResult::Ok();
    });

    // Builds both commands from one body. The flag is copied into the inner function because this
    // outer one has returned long before a script calls it.
    auto shownCommand = [&rt, &ui](bool wantShown) {
        return [&rt, &ui, wantShown](const ScriptLine& l) -> ScriptResult {
            const char* cmd = wantShown ? "expect-shown" : "expect-hidden";
            std::string name = Trim(l.rest);
            if (name.empty()) return ScriptResult::Fail(Str(cmd, " needs the name of an object"));
            std::vector<GameObject*> all = FindAll(rt, name);
            if (all.empty()) return ScriptResult::Fail(Str(cmd, ": no object named '", name, "'"));
            std::string firstDetail, shownDetail;
            bool anyShown = false, allHidden = true;
            // The two commands treat several matches differently: expect-shown is content with one
            // that is shown, while expect-hidden needs all of them hidden.
            for (GameObject* g : all) {
                std::string detail;
                Shown s = ShownState(ui, *g, detail);
                if (firstDetail.empty()) firstDetail = detail;
                if (s == Shown::Shown && !anyShown) {
                    anyShown = true;
                    shownDetail = detail;
                }
                if (s != Shown::Hidden) {
                    allHidden = false;
                    // Prefers the nearest miss for the message. If one match is switched off and
                    // the next is at opacity 0.5, the failure reports the opacity and not
                    // "switched off".
                    if (!anyShown) firstDetail = detail;
                }
            }
            if (wantShown && !anyShown)
                return ScriptResult::Fail(Str("expected '", name, "' to be shown but it is ", firstDetail));
            if (!wantShown && !allHidden)
                return ScriptResult::Fail(Str("expected '", name, "' to be hidden but it is ",
                                              anyShown ? shownDetail : firstDetail));
            return ScriptResult::Ok();
        };
    };
    runner.Register("expect-shown", "expect-shown NAME", shownCommand(true));
    runner.Register("expect-hidden", "expect-hidden NAME", shownCommand(false));

    runner.Register("expect-clickable", "expect-clickable NAME",
                    [&rt, &ui](const ScriptLine& l) -> ScriptResult {
                        std::string name = Trim(l.rest);
                        // Uses the same reach check as click but presses nothing. Immediate-mode
                        // buttons are not considered here.
                        Pick<Selectable> pick = PickControl<Selectable>(rt, ui, name);
                        if (!pick.control)
                            return ScriptResult::Fail("expect-clickable: " +
                                                      ControlMissing("control", name, pick.anyObject));
                        if (!pick.reach.ok())
                            return ScriptResult::Fail(
                                Str("expected '", name, "' to be clickable but ", pick.reach.reason));
                        return ScriptResult::Ok();
                    });

    // The control is there and a press cannot reach it, for the reason `state` names.
    auto blockedCommand = [&rt, &ui](const char* command, UiReach::Status status, const char* state) {
        return [&rt, &ui, command, status, state](const ScriptLine& l) -> ScriptResult {
            std::string name = Trim(l.rest);
            Pick<Selectable> pick = PickControl<Selectable>(rt, ui, name);
            if (!pick.control)
                return ScriptResult::Fail(
                    Str(command, ": ", ControlMissing("control", name, pick.anyObject)));
            if (pick.reach.ok())
                return ScriptResult::Fail(Str("expected '", name, "' to be ", state, " but it is clickable"));
            // The reach check reports the first obstacle it meets, and it tests locks before
            // covering. A control that is both locked and covered therefore satisfies
            // expect-locked and fails expect-covered.
            if (pick.reach.status != status)
                return ScriptResult::Fail(
                    Str("expected '", name, "' to be ", state, " but ", pick.reach.reason));
            return ScriptResult::Ok();
        };
    };
    runner.Register("expect-locked", "expect-locked NAME",
                    blockedCommand("expect-locked", UiReach::Status::Locked, "locked"));
    // A modal dialog's promise: the control is there, shown and unlocked, and still a press
    // cannot reach it because something on top takes it.
    runner.Register("expect-covered", "expect-covered NAME",
                    blockedCommand("expect-covered", UiReach::Status::Covered, "covered"));
}

}  // namespace wm
