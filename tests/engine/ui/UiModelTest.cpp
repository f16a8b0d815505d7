// The retained UI model on its own: colours, panel opacity, listener lists, toggles,
// sliders, input fields and the layout of rectangles on the reference canvas.
#include <gtest/gtest.h>

#include "UiTestScene.h"
#include "engine/ui/Colour.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace wm {
namespace {
using namespace uitest;

// Exercises the UI model by setting values directly instead of sending pointer events, then checks
// the stored value and the events it raised. Most tests walk a table of inputs and expected
// results, building a fresh Runtime for a row where objects are needed. Controls are expected to
// clean up a value first, by clamping or rounding, and to notify only if the result differs from
// what they held. Listeners are therefore attached after the starting value is set, so that the
// record holds just the change under test. The layout tests go through the UI system, which turns
// anchors, pivots and parent scale into screen pixels.
struct ColourCase {
    const char* text;
    bool ok;
    // Left at its default and not compared in the rows that are meant to fail.
    Colour colour;
    // Part of the message expected on failure. Rows that succeed leave it empty and require an
    // empty error instead.
    const char* errorFragment;
};

TEST(Colour, ParsesHtmlStrings) {
    // Each pair of hex digits is a byte over 255, and a missing alpha means 1. Short forms double
    // each digit, so the 8 in #F008 becomes 88, which is 136, giving 136 / 255. The digit counts
    // in the messages leave out the '#'.
    const ColourCase cases[] = {
        {"#9F9F9F", true, {159 / 255.0f, 159 / 255.0f, 159 / 255.0f, 1}, ""},
        {"#E0BC12", true, {224 / 255.0f, 188 / 255.0f, 18 / 255.0f, 1}, ""},
        {"#e0bc12", true, {224 / 255.0f, 188 / 255.0f, 18 / 255.0f, 1}, ""},
        {"#FF000080", true, {1, 0, 0, 128 / 255.0f}, ""},
        {"#0F0", true, {0, 1, 0, 1}, ""},
        {"#F008", true, {1, 0, 0, 136 / 255.0f}, ""},
        {"", false, {}, "empty"},
        {"9F9F9F", false, {}, "start with '#'"},
        {"#12345", false, {}, "not 5"},
        {"#GG0000", false, {}, "'G' is not a hex digit"},
        {"#FF00001", false, {}, "not 7"},
        {"#", false, {}, "not 0"},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        // New for each row, so an empty string after a success shows that this parse wrote
        // nothing.
        std::string error;
        std::optional<Colour> got = ParseHtmlColour(c.text, &error);
        // Must be an ASSERT: going on after a mismatch would read a colour out of an empty
        // optional.
        ASSERT_EQ(got.has_value(), c.ok) << error;
        if (c.ok) {
            EXPECT_FLOAT_EQ(got->r, c.colour.r);
            EXPECT_FLOAT_EQ(got->g, c.colour.g);
            EXPECT_FLOAT_EQ(got->b, c.colour.b);
            EXPECT_FLOAT_EQ(got->a, c.colour.a);
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_NE(error.find(c.errorFragment), std::string::npos) << error;
            // The message also quotes the whole input, which for the empty string is a bare pair
            // of quotes.
            EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
        }
    }
    // Output carries the alpha digits even when the input had none, so the text does not come back
    // unchanged.
    EXPECT_EQ(ToHtmlColour(*ParseHtmlColour("#E0BC12")), "#E0BC12FF");
}

TEST(Panel, OpacityIsClampedAndTenStepsLandOnTheEnds) {
    Runtime rt;
    Panel* p = MakePanel(rt, MakeCanvas(rt), "Menu");
    // NaN compares false with everything, so a clamp made of plain comparisons can let it through;
    // the last pair fixes the result at 0.
    const std::pair<float, float> cases[] = {{-0.5f, 0}, {1.5f, 1}, {0.25f, 0.25f}, {NAN, 0}};
    for (auto [set, want] : cases) {
        p->SetAlpha(set);
        EXPECT_EQ(p->alpha(), want) << set;
    }
    p->SetAlpha(0);
    // 0.1 has no exact binary form, so ten additions can miss 1 by a hair. The comparison is exact
    // because a fade that loops until opacity equals its target depends on it.
    for (int i = 0; i < 10; ++i) p->SetAlpha(p->alpha() + 0.1f);
    EXPECT_EQ(p->alpha(), 1.0f);
    // Carries on from the 1 reached above, so the way down is tested from the very value the way
    // up produced.
    for (int i = 0; i < 10; ++i) p->SetAlpha(p->alpha() - 0.1f);
    EXPECT_EQ(p->alpha(), 0.0f);
}

TEST(UiEvent, RemoveAllThenAddLeavesExactlyTheNewListener) {
    UiEvent<> e;
    std::string ran;
    e.AddListener([&] { ran += "a"; });
    e.AddListener([&] { ran += "b"; });
    e.RemoveAllListeners();
    e.AddListener([&] { ran += "c"; });
    e.Invoke();
    EXPECT_EQ(ran, "c");
    // The removed listeners are gone from the count too, not merely skipped.
    EXPECT_EQ(e.listenerCount(), 1u);
}

TEST(UiEvent, AListenerThatRebindsTakesEffectFromTheNextInvoke) {
    // The dialog pattern: OK's listener replaces OK's own listeners while it runs.
    UiEvent<> ok;
    std::string ran;
    ok.AddListener([&] {
        ran += "first;";
        // The listener removes itself here and then goes on using its captures, so Invoke has to
        // keep it alive until it returns.
        ok.RemoveAllListeners();
        ok.AddListener([&] { ran += "second;"; });
    });
    ok.AddListener([&] { ran += "sibling;"; });  // removed by the first, but this click was already under way
    ok.Invoke();
    // Invoke works through the listeners as they stood when it began: the removed sibling still
    // runs, and the one just added waits.
    EXPECT_EQ(ran, "first;sibling;");
    ok.Invoke();
    // The record is not cleared between the calls, so the second Invoke added only "second;".
    EXPECT_EQ(ran, "first;sibling;second;");
}

TEST(Toggle, ChangeListenersFireOnlyOnAChange) {
    struct Case {
        bool start;
        bool set;
        // The exact sequence of events expected, empty where the value set is the one already
        // held.
        std::vector<bool> fired;
    };
    const Case cases[] = {
        {false, false, {}}, {true, true, {}}, {false, true, {true}}, {true, false, {false}}};
    for (const Case& c : cases) {
        Runtime rt;
        auto* t = rt.CreateObject("Particles")->AddBehaviour<Toggle>();
        // Sets the starting state without an event, so the SetIsOn call below is the only one that
        // can notify.
        t->SetIsOnWithoutNotify(c.start);
        std::vector<bool> fired;
        t->onValueChanged.AddListener([&](bool v) { fired.push_back(v); });
        t->SetIsOn(c.set);
        EXPECT_EQ(fired, c.fired) << c.start << "->" << c.set;
        EXPECT_EQ(t->isOn(), c.set);
    }
}

TEST(Toggle, CheckmarkFollowsTheValue) {
    Runtime rt;
    GameObject* g = rt.CreateObject("PostProcess");
    GameObject* mark = rt.CreateObject("Checkmark", g);
    auto* t = g->AddBehaviour<Toggle>();
    // The toggle drives this child through its active switch, turning the object on and off with
    // the value.
    t->checkmark = mark;
    t->SetIsOn(true);
    EXPECT_TRUE(mark->activeSelf());
    t->SetIsOn(false);
    EXPECT_FALSE(mark->activeSelf());
}

TEST(Slider, ClampsAndFiresOnlyOnAChange) {
    struct Case {
        float lo, hi;
        bool whole;
        float start, set;
        float want;
        bool fires;
    };
    const Case cases[] = {
        {0, 1, false, 0.5f, 0.02f, 0.02f, true},   // in range
        {0, 1, false, 0.5f, 3, 1, true},           // above: the maximum
        {0, 1, false, 0.5f, -3, 0, true},          // below: the minimum
        {0, 1, false, 1, 7, 1, false},             // clamped onto the value it already has
        {100, 1500, false, 800, 800, 800, false},  // the same value
        {0, 10, true, 2, 3.4f, 3, true},           // whole numbers round
        {0, 1, false, 0.5f, NAN, 0, true},         // NaN counts as the minimum
    };
    for (const Case& c : cases) {
        Runtime rt;
        auto* s = rt.CreateObject("MusicSlider")->AddBehaviour<Slider>();
        s->wholeNumbers = c.whole;
        // The range goes in before the start value, so that a start such as 800 is judged against
        // 100..1500.
        s->SetRange(c.lo, c.hi);
        s->SetValueWithoutNotify(c.start);
        int fired = 0;
        // No row expects -1, so it cannot be mistaken for a value the listener delivered.
        float seen = -1;
        s->onValueChanged.AddListener([&](float v) {
            ++fired;
            seen = v;
        });
        s->SetValue(c.set);
        SCOPED_TRACE(::testing::Message() << c.lo << ".." << c.hi << " set " << c.set);
        EXPECT_EQ(s->value(), c.want);
        // Clamping comes before the comparison: setting 7 on a 0..1 slider that already stands at
        // 1 gives 1 again, and no event.
        EXPECT_EQ(fired, c.fires ? 1 : 0);
        if (c.fires) {
            // Listeners get the cleaned value, so a request for 3 on a 0..1 slider is reported as
            // 1.
            EXPECT_EQ(seen, c.want);
        }
    }
}

TEST(Slider, NarrowingTheRangeReclampsTheValue) {
    Runtime rt;
    auto* s = rt.CreateObject("CameraSlider")->AddBehaviour<Slider>();
    s->SetRange(0, 2000);
    // Set before the listener is attached, so the record holds only what the new range causes.
    s->SetValue(1800);
    std::vector<float> seen;
    s->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
    // The ends are swapped into 100..1500, and 1800 is pulled down to 1500. Changing the range
    // notifies when it moves the value, and does so once.
    s->SetRange(1500, 100);  // given backwards
    EXPECT_EQ(s->minValue(), 100);
    EXPECT_EQ(s->maxValue(), 1500);
    EXPECT_EQ(s->value(), 1500);
    EXPECT_EQ(seen, std::vector<float>{1500});
}

TEST(InputField, TypesWithinTheCharacterLimitAndKeepsItsLabelInStep) {
    Runtime rt;
    GameObject* g = rt.CreateObject("ChatMessage");
    auto* f = g->AddBehaviour<InputField>();
    auto* shown = rt.CreateObject("Text", g)->AddBehaviour<Label>();
    auto* hint = rt.CreateObject("Placeholder", g)->AddBehaviour<Label>("Enter a name");
    f->textComponent = shown;
    f->placeholder = hint;
    // Counts characters, not bytes: "Jörg" fills the limit with four characters although it takes
    // five bytes in UTF-8.
    f->characterLimit = 4;
    std::vector<std::string> changes, ends;
    f->onValueChanged.AddListener([&](const std::string& s) { changes.push_back(s); });
    f->onEndEdit.AddListener([&](const std::string& s) { ends.push_back(s); });

    f->Type("ignored: not focused");
    EXPECT_EQ(f->text(), "");
    f->Focus();
    f->Type("Jö\n");  // the line break is not typed
    f->Type("rgen");  // only two more characters fit
    EXPECT_EQ(f->text(), "Jörg");
    EXPECT_EQ(shown->text, "Jörg");
    // The placeholder gives way as soon as there is text and returns when the text is emptied, as
    // the last check shows.
    EXPECT_FALSE(hint->gameObject().activeSelf());
    f->Type("x");  // full: no change, no event
    f->Backspace();
    f->Backspace();
    EXPECT_EQ(f->text(), "Jö");  // backspace removes a whole character, not a byte
    f->EndEdit();
    f->EndEdit();  // a second end does nothing
    // One event for each call that changed the text, not for each character: "Jö" arrives whole,
    // and the "x" typed into the full field leaves no trace.
    EXPECT_EQ(changes, (std::vector<std::string>{"Jö", "Jörg", "Jör", "Jö"}));
    EXPECT_EQ(ends, std::vector<std::string>{"Jö"});
    f->SetText("");
    EXPECT_TRUE(hint->gameObject().activeSelf());
}

TEST(Layout, PlacesRectanglesOnTheScaledReferenceCanvas) {
    struct Case {
        const char* what;
        int screenW, screenH;
        // sizeDelta is added to the span between the anchors. With equal anchors it is the size
        // itself; stretched over 1920 units, -60 leaves 1860, or 1240 pixels at 2/3.
        Vec2 anchorMin, anchorMax, pivot, sizeDelta, position;
        // In pixels with y counted from the top, so y is the upper edge.
        ScreenRect want;
    };
    // The rows agree with a scale that is the smaller of width / 1920 and height / 1080. At 2400 x
    // 1080 that is 1, so the right-hand box starts at 2400 - 50 - 200 = 2150. At 960 x 1080 it is
    // 0.5, so 1920 x 100 units become 960 x 50 pixels.
    const Case cases[] = {
        // 1280 x 720 is 2/3 of the reference: a centred 300 x 100 box is 200 x 66.7 pixels.
        {"centred",
         1280,
         720,
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {300, 100},
         {0, 0},
         {540, 326.6667f, 200, 66.6667f}},
        // y points up on the canvas and down on the screen.
        {"bottom-left corner", 1280, 720, {0, 0}, {0, 0}, {0, 0}, {300, 150}, {0, 0}, {0, 620, 200, 100}},
        {"slid up by 1500 leaves the screen",
         1280,
         720,
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {0, 0},
         {0, 1500},
         {0, -1000, 1280, 720}},
        {"stretched with an inset",
         1280,
         720,
         {0, 0},
         {1, 1},
         {0.5f, 0.5f},
         {-60, -60},
         {0, 0},
         {20, 20, 1240, 680}},
        // A wider screen keeps the reference height and gains room at the sides; an element
        // anchored to the right edge stays there.
        {"right edge on a wide screen",
         2400,
         1080,
         {1, 0.5f},
         {1, 0.5f},
         {1, 0.5f},
         {200, 100},
         {-50, 0},
         {2150, 490, 200, 100}},
        {"taller screen scales by width",
         960,
         1080,
         {0.5f, 1},
         {0.5f, 1},
         {0.5f, 1},
         {1920, 100},
         {0, 0},
         {0, 0, 960, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime rt;
        // The screen size is set before anything is laid out, since the canvas scale comes from
        // it.
        rt.app().screenWidth = c.screenW;
        rt.app().screenHeight = c.screenH;
        GameObject* e = rt.CreateObject("Element", MakeCanvas(rt));
        UiRect& r = UiRect::Of(*e);
        r.anchorMin = c.anchorMin;
        r.anchorMax = c.anchorMax;
        r.pivot = c.pivot;
        r.sizeDelta = c.sizeDelta;
        r.SetAnchoredPosition(c.position);
        ScreenRect got = UiSystem::Ensure(rt).ScreenRectOf(*e);
        // The tolerance allows for thirds of a pixel, which the table writes with four decimals.
        EXPECT_NEAR(got.x, c.want.x, 0.01f);
        EXPECT_NEAR(got.y, c.want.y, 0.01f);
        EXPECT_NEAR(got.width, c.want.width, 0.01f);
        EXPECT_NEAR(got.height, c.want.height, 0.01f);
        EXPECT_EQ(r.screenRect(), got);
    }
}

TEST(Layout, ChildrenFollowTheirParentsPositionAndScale) {
    Runtime rt;
    GameObject* box = rt.CreateObject("Box", MakeCanvas(rt));
    UiRect::Of(*box).Place({0.5f, 0.5f}, {300, 0}, {600, 300});
    // Scale shrinks the box around its centre, and its children with it: 600 x 300 units become
    // 300 x 150.
    box->transform().SetLocalScale({0.5f, 0.5f, 1});
    GameObject* child = rt.CreateObject("Corner", box);
    UiRect::Of(*child).Place({1, 1}, {0, 0}, {100, 100}, {1, 1});  // the box's top-right corner
    UiSystem& ui = UiSystem::Ensure(rt);
    // Box: 300 x 150 units around (1260, 540) -> pixels (740..940, 310..410).
    ScreenRect b = ui.ScreenRectOf(*box), c = ui.ScreenRectOf(*child);
    EXPECT_NEAR(b.x, 740, 0.01f);
    EXPECT_NEAR(b.width, 200, 0.01f);
    // Right edges and top edges are compared because the child's pivot is its own top-right
    // corner; a centred pivot would leave it half outside the box.
    EXPECT_NEAR(c.x + c.width, b.x + b.width, 0.01f);
    EXPECT_NEAR(c.y, b.y, 0.01f);
    EXPECT_NEAR(c.width, 100 * 0.5f * 2 / 3.0f, 0.01f);
    // The canvas scale times the parent's: 2/3 * 0.5 = 1/3 pixel per unit.
    EXPECT_NEAR(ui.PixelScaleOf(*child), 1 / 3.0f, 1e-5f);
}

}  // namespace
}  // namespace wm
