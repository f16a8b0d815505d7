// The UI script commands against a small garage-like scene, and the immediate-mode GUI:
// scripts press controls the way a player would and fail, saying why, when a player
// could not.
#include <gtest/gtest.h>

#include <sstream>

#include "UiTestScene.h"
#include "engine/core/Automation.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Gui.h"
#include "engine/ui/GuiInternal.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiAutomation.h"
#include "support/ScriptRun.h"

namespace wm {
namespace {
using namespace uitest;

// A test window drawn every GUI pass, as developer panels are.
struct OptionsWindow : Behaviour {
    int regenerated = 0;
    bool lineOn = false;
    void OnGUI() override {
        if (Gui::BeginWindow("Options", {0, 0, 200, 400})) {
            // The label is picked before the press is handled, so a press on "On line" flips the
            // flag and the button reads "Off line" from the next pass on. Scripts have to name it
            // by the label it carries at that moment.
            if (Gui::Button(lineOn ? "Off line" : "On line")) lineOn = !lineOn;
            Gui::Space(20);
            Gui::Label("Noise");
            if (Gui::Button("Regenerate")) ++regenerated;
        }
        // Called whether or not BeginWindow returned true: as in ImGui, a begun window must be
        // ended even when its contents are skipped.
        Gui::EndWindow();
    }
};

// Every test starts with the garage scene already loaded, so objects can be looked up before any
// script has run.
struct UiScript : testsupport::ScriptTest {
    void SetUp() override {
        rt.RegisterScene("garage", [](Runtime& r) {
            GameObject* canvas = MakeCanvas(r);
            Panel* menu = MakePanel(r, canvas, "garageMenu");
            Label* money = MakeLabel(r, &menu->gameObject(), "playerMoneyText", "10000");
            Button* race = MakeButton(r, &menu->gameObject(), "Race", {0, -200});
            // The controls' listeners all write to this one label, so a script can check what a
            // control did by reading playerMoneyText.
            race->onClick.AddListener([money] { money->text = "raced"; });
            // Locked by its own flag, unlike "Buy" below, which is locked only through its panel.
            // The two cases give different messages.
            MakeButton(r, &menu->gameObject(), "Tuning", {0, 0})->interactable = false;
            MakeButton(r, &menu->gameObject(), "Off", {0, 200})->gameObject().SetActive(false);
            // The shop dialog lies over "Covered"; a hidden copy of "Race" sits in a hidden menu.
            MakeButton(r, canvas, "Covered", {600, 0});
            GameObject* dialog = r.CreateObject("SureBuyMenu", canvas);
            // Centred on the same point as "Covered" and larger: 500 units wide against 300, and
            // 500 high against 100, so no part of that button is left to press. "Race" ends 150
            // units right of the centre and the dialog begins at 350, so it stays clear.
            UiRect::Of(*dialog).Place({0.5f, 0.5f}, {600, 0}, {500, 500});
            dialog->AddBehaviour<Image>();
            dialog->AddBehaviour<Panel>();
            Panel* hidden = MakePanel(r, canvas, "carShopMenu");
            hidden->Hide();
            MakeButton(r, &hidden->gameObject(), "Race", {0, -200});
            Panel* locked = MakePanel(r, canvas, "bodyTuning");
            locked->interactable = false;
            locked->blocksRaycasts = false;
            MakeButton(r, &locked->gameObject(), "Buy", {-600, 300});
            // Options controls.
            GameObject* options = &menu->gameObject();
            auto* toggle = MakeControl<Toggle>(r, options, "Particles", {0, 0}, {100, 100}, {80, 80});
            toggle->onValueChanged.AddListener([money](bool on) { money->text = on ? "particles" : "none"; });
            // std::to_string writes six decimals, so 0.25 becomes "0.250000" and the first four
            // characters give "volume 0.25".
            MakeControl<Slider>(r, options, "MusicSlider", {1, 0}, {-400, 100}, {600, 60})
                ->onValueChanged.AddListener(
                    [money](float v) { money->text = "volume " + std::to_string(v).substr(0, 4); });
            auto* field =
                MakeControl<InputField>(r, options, "playerNameInput", {0, 1}, {400, -100}, {600, 80});
            field->textComponent =
                r.CreateObject("playerNameText", &field->gameObject())->AddBehaviour<Label>();
            // The brackets make spaces at either end of the typed text visible in the output.
            field->onEndEdit.AddListener(
                [money](const std::string& typed) { money->text = "[" + typed + "]"; });
            r.CreateObject("Window")->AddBehaviour<OptionsWindow>();
        });
        rt.LoadSceneNow("garage");
    }
    // Each call makes a new runner on the same runtime, so a second script finds the scene as the
    // first left it. The text in out and err also carries over between calls.
    int Run(const std::string& text) {
        ScriptRunner runner(rt, out, err);
        InstallUiScriptCommands(runner, rt);
        return testsupport::RunToEnd(runner, text, "ui.wms", 10000);
    }
};

TEST_F(UiScript, ClickingALockedButtonFailsNamingItAndSayingItIsLocked) {
    EXPECT_EQ(Run("frames 1\nclick Tuning\nprint playerMoneyText\n"), 1);
    EXPECT_NE(err.str().find("ui.wms:2:"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("'Tuning' is locked"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");  // the run stopped at the failing line
}

TEST_F(UiScript, ClickFailsSayingWhyAPlayerCouldNotPress) {
    // Hidden, locked and covered are separate states, and an expectation of one fails on another.
    // The path "carShopMenu/Race" singles out the hidden copy. Expecting "10" where the label
    // reads "10000" must fail, so the whole text is compared, not its beginning. That label still
    // holding its first value also shows that the failed clicks before it pressed nothing.
    const testsupport::ScriptFailure cases[] = {
        {"click Nothing", "no control named 'Nothing'"},
        {"click playerMoneyText", "'playerMoneyText' is not a control"},
        {"click Off", "'Off' is hidden: it is switched off"},
        {"click carShopMenu/Race", "'Race' is hidden: panel 'carShopMenu' is at opacity 0"},
        {"click Buy", "'Buy' is locked: panel 'bodyTuning' is not interactable"},
        {"click Covered", "'Covered' is covered by 'SureBuyMenu'"},
        {"expect-clickable Tuning", "expected 'Tuning' to be clickable but 'Tuning' is locked"},
        {"expect-locked Race", "expected 'Race' to be locked but it is clickable"},
        {"expect-locked Covered", "expected 'Covered' to be locked but 'Covered' is covered"},
        {"expect-covered Race", "expected 'Race' to be covered but it is clickable"},
        {"expect-covered Tuning", "expected 'Tuning' to be covered but 'Tuning' is locked"},
        {"toggle Particles maybe", "toggle needs a name and on or off"},
        {"slide MusicSlider 2", "2 is outside the range of 'MusicSlider' (0 to 1)"},
        {"type Race hello", "'Race' is not an input field"},
        {"expect-text playerMoneyText 10", "expected 'playerMoneyText' to read '10' but it reads '10000'"},
        {"expect-shown carShopMenu",
         "expected 'carShopMenu' to be shown but it is at opacity 0, not interactable"},
        {"expect-hidden garageMenu",
         "expected 'garageMenu' to be hidden but it is at opacity 1, interactable"},
        {"expect-hidden Nowhere", "no object named 'Nowhere'"},
        {"print Nowhere", "no label named 'Nowhere'"},
    };
    testsupport::ExpectScriptsFail(cases, [&](const std::string& line) {
        // Without this, a message left by an earlier case could satisfy a later one.
        err.str("");
        // Keep the braces: a braced list is evaluated left to right, so the script has run before
        // its error text is read.
        return testsupport::ScriptOutcome{Run("frames 1\n" + line + "\n"), err.str()};
    });
}

TEST_F(UiScript, CommandsActAsAPlayerAndTheirEffectsShowOnTheNextLine) {
    // "Race" names two buttons; the one a player can see and reach is pressed.
    EXPECT_EQ(Run("frames 1\n"
                  "expect-shown garageMenu\nexpect-hidden carShopMenu\nexpect-hidden Off\n"
                  "expect-clickable Race\nexpect-locked Tuning\nexpect-locked Buy\nexpect-covered Covered\n"
                  "click Race\nexpect-text playerMoneyText raced\n"
                  "toggle Particles on\nprint playerMoneyText\ntoggle Particles on\nprint playerMoneyText\n"
                  "slide MusicSlider 0.25\nprint playerMoneyText\n"
                  "type playerNameInput   two  spaces \nprint playerNameText\nprint playerMoneyText\n"
                  "type playerNameInput\nexpect-text playerNameInput \n"),
              0)
        << err.str();
    // The second "toggle Particles on" leaves the toggle on, where a plain flip would have printed
    // "none". Of the three spaces after playerNameInput one is the separator and the other two are
    // typed, as is the space at the end.
    EXPECT_EQ(out.str(), "particles\nparticles\nvolume 0.25\n  two  spaces \n[  two  spaces ]\n");
}

TEST_F(UiScript, ClickPressesImmediateModeButtonsByLabel) {
    auto* window = rt.Find("Window")->GetBehaviour<OptionsWindow>();
    EXPECT_EQ(Run("frames 1\nclick Regenerate\nclick On line\nclick Off line\nclick Regenerate\n"), 0)
        << err.str();
    // The first and last clicks count here; the two between turn lineOn on and off again, leaving
    // it false.
    EXPECT_EQ(window->regenerated, 2);
    EXPECT_FALSE(window->lineOn);
    EXPECT_EQ(Run("click Deffault\n"), 1);
    EXPECT_NE(err.str().find("no control named 'Deffault'"), std::string::npos) << err.str();
}

TEST_F(UiScript, TheImmediateGuiTakesTheMouseOverItsWindows) {
    auto* window = rt.Find("Window")->GetBehaviour<OptionsWindow>();
    UiSystem& ui = UiSystem::Ensure(rt);
    rt.RunFrames(2);
    ASSERT_NE(GuiDrawData(rt), nullptr);
    const auto& buttons = ui.ImmediateButtons();
    // Only buttons are listed: the "Noise" label has no entry, so "Regenerate" is at index 1.
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].window, "Options");
    EXPECT_EQ(buttons[1].label, "Regenerate");
    // The Space and Label lie between the two buttons.
    EXPECT_GT(buttons[1].rect.y, buttons[0].rect.y + buttons[0].rect.height + 20);
    Vec2 at = buttons[1].rect.Center();
    EXPECT_TRUE(ui.PointerOverUi(at));
    // A quick tap: ImGui sees the press in one frame and the release in the next.
    ui.PointerDown(at.x, at.y);
    ui.PointerUp(at.x, at.y);
    rt.RunFrames(3);
    EXPECT_EQ(window->regenerated, 1);
}

TEST(Gui, TheRenderersShutdownRunsBeforeTheContextGoes) {
    // Declared outside the block because the callback writes to it while the runtime is being
    // destroyed.
    int ran = 0;
    {
        Runtime rt;
        ASSERT_NE(GuiContextOf(rt), nullptr);
        // Adds 1 only if the context still exists when the callback runs. A final count of 1
        // therefore proves both that it ran once and that it ran in time; 0 would mean never or
        // too late.
        OnGuiContextDestroy(rt, [&] { ran += GuiContextOf(rt) != nullptr; });
    }
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace wm
