// Pointer input as a player's finger meets the UI: presses reach only the topmost
// control that can take them; locked, covered and hidden controls are not pressed;
// nested panels combine; drags reach sliders, drag areas and the background.
#include <gtest/gtest.h>

#include "UiTestScene.h"
#include "engine/ui/DragArea.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace wm {
namespace {
using namespace uitest;

// Builds small UI scenes and feeds them taps or raw pointer events, then checks which listeners
// ran and what the UI system reports about reach, visual state and draw order. Listeners append to
// a string, counter or vector, and the test compares that record with the expected one, so a press
// that reaches too many controls fails just as one that reaches none. PanelSwitches holds one
// panel's settings, and Stack turns two of them into a scene whose tap result names the button
// that was pressed. Each test owns its Runtime, so no state passes from one test to another.
// Positions are screen pixels, while sizes given to the scene helpers are canvas units, drawn here
// at 2/3 of a pixel each.
struct PanelSwitches {
    float alpha;
    bool interactable;
    bool blocks;
};

// "Back" lies under two nested full-screen panels; "Front" is inside the inner one, at
// the same spot. A tap there says who got the press.
struct Stack {
    Runtime rt;
    Button* back;
    Panel* outer;
    Panel* inner;
    Button* front;
    std::string pressed;
    // The click listeners capture this, so a Stack has to stay where it was constructed for as
    // long as it is tapped.
    Stack(PanelSwitches o, PanelSwitches i) {
        GameObject* canvas = MakeCanvas(rt);
        // Back is made before the panels and so is drawn beneath them; creating it later would put
        // it on top and spoil the cases.
        back = MakeButton(rt, canvas, "Back", {0, 0}, {600, 300});
        outer = MakePanel(rt, canvas, "Outer");
        inner = MakePanel(rt, &outer->gameObject(), "Inner");
        front = MakeButton(rt, &inner->gameObject(), "Front");
        // The pairs are copies, but they hold pointers, so the switches land on the real panels.
        for (auto [p, s] : {std::pair{outer, o}, std::pair{inner, i}}) {
            p->SetAlpha(s.alpha);
            p->interactable = s.interactable;
            p->blocksRaycasts = s.blocks;
        }
        back->onClick.AddListener([this] { pressed += "Back"; });
        front->onClick.AddListener([this] { pressed += "Front"; });
    }
    // Returns only what this tap pressed, because the record is cleared first. An empty string
    // means nobody got the press, and "BackFront" would mean both did.
    std::string TapCentre() {
        pressed.clear();
        Tap(rt, CentreOf(rt, front->gameObject()));
        return pressed;
    }
};

TEST(Pointer, NestedPanelsCombine) {
    struct Case {
        const char* what;
        PanelSwitches outer, inner;
        const char* pressed;  // who takes a tap on the front button
        float alpha;          // what the renderer is told for the front button
        // A hidden panel is transparent, locked and non-blocking at once, yet the status expected
        // is Transparent, so zero opacity is reported ahead of the other two.
        UiReach::Status reach;
        // Follows the interactable switches alone: it stays true in the pass-through row and in
        // the invisible one, and one locked panel at either level makes it false.
        bool interactable;
    };
    // Opacity, interactable, blocks raycasts.
    const PanelSwitches on{1, true, true}, half{0.5f, true, true}, locked{1, false, true},
        through{1, true, false}, hidden{0, false, false}, invisible{0, true, true};
    using S = UiReach::Status;
    // Half inside half gives 0.5 * 0.5 = 0.25. A locked panel still blocks, so its rows expect no
    // press at all, while a non-blocking outer panel gives the tap to Back even though the inner
    // panel blocks.
    const Case cases[] = {
        {"both shown", on, on, "Front", 1, S::Reachable, true},
        {"opacities multiply", half, half, "Front", 0.25f, S::Reachable, true},
        {"outer not interactable swallows the press", locked, on, "", 1, S::Locked, false},
        {"inner not interactable swallows the press", on, locked, "", 1, S::Locked, false},
        {"outer lets input through to what is under it", through, on, "Back", 1, S::PassesThrough, true},
        {"a hidden menu lets input through", hidden, on, "Back", 0, S::Transparent, false},
        {"inner hidden inside a shown outer", on, hidden, "Back", 0, S::Transparent, false},
        // Opacity alone does not stop the pointer: an invisible blocking panel still takes
        // presses, though a script refuses to press what a player cannot see.
        {"invisible but blocking", invisible, on, "Front", 0, S::Transparent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scene per row keeps one row's switches from leaking into the next.
        Stack s(c.outer, c.inner);
        EXPECT_EQ(s.TapCentre(), c.pressed);
        UiSystem& ui = UiSystem::Ensure(s.rt);
        EXPECT_FLOAT_EQ(ui.EffectiveAlpha(s.front->gameObject()), c.alpha);
        EXPECT_EQ(ui.CheckReach(*s.front).status, c.reach) << ui.CheckReach(*s.front).reason;
        EXPECT_EQ(s.front->IsInteractable(), c.interactable);
    }
}

// Locks the button itself where the table above locks a panel around it. The locked button still
// takes up the press, and setting the flag back is enough to make the same scene work again.
TEST(Pointer, ALockedButtonsListenersDoNotRun) {
    Stack s({1, true, true}, {1, true, true});
    s.front->interactable = false;
    EXPECT_EQ(s.TapCentre(), "");  // and the button under it is covered
    UiReach r = UiSystem::Ensure(s.rt).CheckReach(*s.front);
    EXPECT_EQ(r.status, UiReach::Status::Locked);
    // Matches only a fragment, so the rest of the message can be reworded, but it must keep naming
    // the locked object.
    EXPECT_NE(r.reason.find("'Front' is locked"), std::string::npos) << r.reason;
    s.front->interactable = true;
    EXPECT_EQ(s.TapCentre(), "Front");
}

TEST(Pointer, ACoveredButtonIsNotPressed) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    Button* buy = MakeButton(rt, canvas, "Buy");
    int bought = 0;
    buy->onClick.AddListener([&] { ++bought; });
    // A dialog drawn later, with a background image over the button.
    Panel* dialog = MakePanel(rt, canvas, "SureBuyMenu");
    // The image sits on the dialog object itself, which is why coveredBy is expected to point at
    // that object.
    dialog->gameObject().AddBehaviour<Image>();
    Tap(rt, CentreOf(rt, buy->gameObject()));
    EXPECT_EQ(bought, 0);
    UiReach r = UiSystem::Ensure(rt).CheckReach(*buy);
    EXPECT_EQ(r.status, UiReach::Status::Covered);
    EXPECT_EQ(r.coveredBy, &dialog->gameObject());
    EXPECT_NE(r.reason.find("covered by 'SureBuyMenu'"), std::string::npos) << r.reason;
    // Hidden the way screens hide menus, the dialog lets the press through.
    dialog->Hide();
    Tap(rt, CentreOf(rt, buy->gameObject()));
    EXPECT_EQ(bought, 1);
}

TEST(Pointer, CanvasSortOrderDecidesWhatIsOnTop) {
    Runtime rt;
    // Made first but given the higher sort order, so creation order and sort order disagree and
    // the test shows which one wins.
    GameObject* top = MakeCanvas(rt, "Overlay", 5);
    GameObject* bottom = MakeCanvas(rt, "Main", 0);  // later in the scene, lower sort order
    std::string pressed;
    MakeButton(rt, top, "Upper")->onClick.AddListener([&] { pressed += "Upper"; });
    MakeButton(rt, bottom, "Lower")->onClick.AddListener([&] { pressed += "Lower"; });
    // The middle of the 1280 x 720 screen, where both buttons lie.
    Tap(rt, {640, 360});
    EXPECT_EQ(pressed, "Upper");
    const auto& list = UiSystem::Ensure(rt).DrawList();
    // Stops the test before the indexing below if an entry is missing. The list runs from back to
    // front, so the last entry is the one a tap meets first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].object->name, "Lower");
    EXPECT_EQ(list[1].object->name, "Upper");
}

TEST(Pointer, AFadeToOpacityOneRestoresAHiddenMenu) {
    // The garage's menu fade: switches set at once, then +0.1 opacity a frame.
    struct Fader : Behaviour {
        // The loop ends only when opacity equals the target exactly. It relies on SetAlpha
        // bringing ten steps of 0.1 onto 1 or 0 and not leaving a near miss.
        Routine MoveMenu(Panel* menu, bool visible) {
            float target = visible ? 1.0f : 0.0f, step = visible ? 0.1f : -0.1f;
            menu->interactable = menu->blocksRaycasts = visible;
            while (menu->alpha() != target) {
                menu->SetAlpha(menu->alpha() + step);
                co_await NextFrame();
            }
        }
    };
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    Panel* menu = MakePanel(rt, canvas, "mainMenu");
    Button* race = MakeButton(rt, &menu->gameObject(), "Race");
    int races = 0;
    race->onClick.AddListener([&] { ++races; });
    menu->Hide();
    auto* fader = canvas->AddBehaviour<Fader>();
    // Measured while the menu is hidden and reused for each tap, since fading changes opacity and
    // not position.
    Vec2 at = CentreOf(rt, race->gameObject());
    Tap(rt, at);
    EXPECT_EQ(races, 0);
    fader->StartRoutine(fader->MoveMenu(menu, true));
    // The routine runs up to its first co_await inside StartRoutine, so one step is done before a
    // frame has passed.
    EXPECT_FLOAT_EQ(menu->alpha(), 0.1f);
    // Nine frames bring the nine steps that are left: 0.1 + 9 * 0.1 = 1.
    rt.RunFrames(9);
    EXPECT_EQ(menu->alpha(), 1.0f);
    Tap(rt, at);
    EXPECT_EQ(races, 1);
    EXPECT_TRUE(UiSystem::Ensure(rt).CheckReach(*race).ok());
    // No frame runs between this call and the tap, so opacity has only dropped to 0.9 and it is
    // the switches that stop the press.
    fader->StartRoutine(fader->MoveMenu(menu, false));
    Tap(rt, at);  // locked from the fade's first step
    EXPECT_EQ(races, 1);
}

TEST(Pointer, AClickNeedsThePressAndReleaseOnTheSameControl) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    std::string pressed;
    Button* ok = MakeButton(rt, canvas, "OK", {-400, 0});
    Button* no = MakeButton(rt, canvas, "NO", {400, 0});
    ok->onClick.AddListener([&] { pressed += "OK"; });
    no->onClick.AddListener([&] { pressed += "NO"; });
    UiSystem& ui = UiSystem::Ensure(rt);
    Vec2 a = CentreOf(rt, ok->gameObject()), b = CentreOf(rt, no->gameObject());
    // Raw events take the place of Tap here because the press and the release must land on
    // different buttons.
    ui.PointerDown(a.x, a.y);
    EXPECT_EQ(ui.StateOf(*ok), UiVisualState::Pressed);
    ui.PointerMove(b.x, b.y);
    ui.PointerUp(b.x, b.y);
    EXPECT_EQ(pressed, "");
    // A listener that locks its own button: the release after that is no click.
    ok->onClick.AddListener([&] { ok->interactable = false; });
    // The first tap runs both listeners, adding "OK" and then locking the button. The second adds
    // nothing, so the record is "OK" and not "OKOK".
    Tap(rt, a);
    Tap(rt, a);
    EXPECT_EQ(pressed, "OK");
    EXPECT_EQ(ui.StateOf(*ok), UiVisualState::Locked);
}

TEST(Pointer, ATapOnAToggleFlipsIt) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    auto* t = MakeControl<Toggle>(rt, canvas, "Particles", {0.5f, 0.5f}, {0, 0}, {80, 80});
    std::vector<bool> seen;
    t->onValueChanged.AddListener([&](bool v) { seen.push_back(v); });
    Tap(rt, {640, 360});
    Tap(rt, {640, 360});
    // The toggle starts off, so the first tap reports true and the second false: listeners get the
    // new value, not the old one.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST(Pointer, SlidersFollowPressAndDrag) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    GameObject* g = rt.CreateObject("MusicSlider", canvas);
    UiRect::Of(*g).Place({0.5f, 0.5f}, {0, 0}, {900, 60});  // 600 pixels wide: x 340..940
    GameObject* fill = rt.CreateObject("Fill", g);
    auto* s = g->AddBehaviour<Slider>();
    // The slider shows its value by moving this rectangle's right anchor, which is checked further
    // down at the maximum.
    s->fillRect = &UiRect::Of(*fill);
    s->SetRange(0, 1);
    UiSystem& ui = UiSystem::Ensure(rt);
    // The press alone sets the value, before any drag: 150 of 600 pixels is 0.25.
    ui.PointerDown(340 + 150, 360);
    EXPECT_FLOAT_EQ(s->value(), 0.25f);
    ui.PointerMove(340 + 153, 360);  // a slider follows from the first pixel
    EXPECT_FLOAT_EQ(s->value(), 153 / 600.0f);
    // The slider keeps the pointer it was pressed with, even off its own rectangle. The raw
    // position would be (2000 - 340) / 600, about 2.77, and is held at 1.
    ui.PointerMove(2000, 360);  // past the end
    EXPECT_FLOAT_EQ(s->value(), 1);
    EXPECT_FLOAT_EQ(s->fillRect->anchorMax.x, 1);
    ui.PointerUp(2000, 360);
    // This is the slider's left end, so a slider still following would drop to 0.
    ui.PointerMove(340, 360);  // released: no more following
    EXPECT_FLOAT_EQ(s->value(), 1);
}

TEST(Pointer, DragsOnNothingGoToTheBackgroundAndDragAreasTakeTheirOwn) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    GameObject* areaObject = rt.CreateObject("Orbit", canvas);
    // Anchor and pivot both sit on the left edge, and 600 units * 2/3 = 400 pixels, so the area
    // spans x 0..400 and y 160..560.
    UiRect::Of(*areaObject).Place({0, 0.5f}, {0, 0}, {600, 600}, {0, 0.5f});  // left 400 pixels
    auto* area = areaObject->AddBehaviour<DragArea>();
    UiSystem& ui = UiSystem::Ensure(rt);
    std::vector<std::string> log;
    area->onBeginDrag.AddListener([&](const PointerEvent&) { log.push_back("area begin"); });
    area->onDrag.AddListener(
        [&](const PointerEvent& e) { log.push_back("area " + std::to_string(int(e.delta.x))); });
    area->onEndDrag.AddListener([&](const PointerEvent&) { log.push_back("area end"); });
    ui.onBackgroundDragBegin.AddListener([&](const PointerEvent&) { log.push_back("bg begin"); });
    ui.onBackgroundDrag.AddListener(
        [&](const PointerEvent& e) { log.push_back("bg " + std::to_string(int(e.delta.x))); });
    ui.onBackgroundDragEnd.AddListener([&](const PointerEvent&) { log.push_back("bg end"); });

    ui.PointerDown(100, 360, 1);  // a finger on the drag area
    // Four pixels do not start a drag here, whereas the slider above already moved at three.
    ui.PointerMove(104, 360, 1);  // under the threshold: nothing yet
    // Now 20 pixels from the press, so the drag begins and its first step arrives in the same
    // move. The delta is 120 - 104 = 16, counted from the previous move and not from the press.
    ui.PointerMove(120, 360, 1);
    ui.PointerUp(120, 360, 1);
    ui.PointerDown(1000, 360, 2);  // another finger on the empty 3D view
    ui.PointerMove(1030, 360, 2);
    // Cancelling a pointer in mid-drag still sends the end event, so a listener that began
    // something gets its chance to finish.
    ui.PointerCancel(2);
    EXPECT_EQ(log,
              (std::vector<std::string>{"area begin", "area 16", "area end", "bg begin", "bg 30", "bg end"}));
    EXPECT_TRUE(ui.PointerOverUi({100, 360}));
    EXPECT_FALSE(ui.PointerOverUi({1000, 360}));
}

TEST(Pointer, PressingAnInputFieldFocusesItAndPressingElsewhereEndsTheEdit) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    auto* field = MakeControl<InputField>(rt, canvas, "playerNameInput", {0.5f, 0.5f}, {0, 200}, {600, 80});
    std::vector<std::string> ends;
    field->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });
    UiSystem& ui = UiSystem::Ensure(rt);
    ui.TextInput("lost");  // nothing focused
    Tap(rt, CentreOf(rt, field->gameObject()));
    EXPECT_TRUE(ui.WantsTextInput());
    ui.TextInput("Ann");
    ui.KeyBackspace();
    ui.TextInput("a");
    // An empty corner, well away from the field. Pressing nothing is enough to take the focus away
    // and report the end of the edit.
    Tap(rt, {10, 10});
    EXPECT_FALSE(ui.WantsTextInput());
    EXPECT_EQ(field->text(), "Ana");
    // One entry only: typing and backspace do not end the edit, and the text that was sent without
    // focus never shows up.
    EXPECT_EQ(ends, std::vector<std::string>{"Ana"});
}

TEST(Pointer, TheDrawListCarriesVisibleItemsWithTheirState) {
    Runtime rt;
    GameObject* canvas = MakeCanvas(rt);
    Panel* menu = MakePanel(rt, canvas, "Menu");
    menu->SetAlpha(0.5f);
    Button* buy = MakeButton(rt, &menu->gameObject(), "Buy");
    MakeLabel(rt, &buy->gameObject(), "Caption", "BUY");
    Panel* hidden = MakePanel(rt, canvas, "Hidden");
    hidden->Hide();
    MakeButton(rt, &hidden->gameObject(), "Invisible");
    buy->interactable = false;
    UiSystem& ui = UiSystem::Ensure(rt);
    const auto& list = ui.DrawList();
    // Just the button and its caption. The panels have no entry of their own, and the button under
    // the hidden panel is left out.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].object->name, "Buy");
    EXPECT_EQ(list[0].control, buy);
    EXPECT_EQ(list[0].state, UiVisualState::Locked);
    EXPECT_EQ(list[0].tint, buy->disabledColor);
    // Menu's 0.5 reaches the button through the effective opacity; nothing was set on the button
    // itself.
    EXPECT_FLOAT_EQ(list[0].alpha, 0.5f);
    EXPECT_EQ(list[1].object->name, "Caption");
    ASSERT_NE(list[1].label, nullptr);
    EXPECT_EQ(list[1].label->text, "BUY");
    buy->interactable = true;
    Vec2 c = CentreOf(rt, buy->gameObject());
    // A move without a press is enough for the hovered state. The list is asked for again
    // afterwards so that it reflects the change.
    ui.PointerMove(c.x, c.y);
    EXPECT_EQ(ui.DrawList()[0].state, UiVisualState::Hovered);
}

}  // namespace
}  // namespace wm
