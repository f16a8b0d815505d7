// The garage shell: what a fresh install creates, which menu each saved menu index opens,
// the menu fade's steps, name entry, the new game, the back button and the camera glide.
#include <gtest/gtest.h>

#include <regex>

#include "GarageFixture.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "game/data/SavedState.h"
#include "game/garage/OrbitCamera.h"
#include "game/garage/socNetOpen.h"

namespace wm::test {
namespace {

using GarageShell = GarageFixture;

TEST_F(GarageShell, FreshInstallCreatesThePlayerKeysWithTheirDefaults) {
    garageScript& gs = Open();
    struct Key {
        const char* name;
        int value;
    };
    const Key ints[] = {{"carIndex", 0},        {"isCarrier", 0},
                        {"trackIndex", 0},      {"playerMoney", 10000},
                        {"playerGold", 0},      {"menuIndex", 0},
                        {"particles", 0},       {"postprocess", 0},
                        {"division0status", 0}, {"division1race2lastPlace", 0}};
    for (const Key& k : ints) {
        EXPECT_TRUE(prefs.HasKey(k.name)) << k.name;
        EXPECT_EQ(prefs.GetInt(k.name), k.value) << k.name;
    }
    EXPECT_FLOAT_EQ(prefs.GetFloat("cameraDistance"), 800.0f);
    EXPECT_FLOAT_EQ(prefs.GetFloat("musicVolume"), 0.02f);
    EXPECT_FALSE(prefs.HasKey("isMultiplayer"));
    std::string name = prefs.GetString("playerName");
    ASSERT_TRUE(std::regex_match(name, std::regex("Player[0-9]{5}"))) << name;
    int number = std::stoi(name.substr(6));
    EXPECT_GE(number, 10000);
    EXPECT_LE(number, 99998);
    EXPECT_EQ(gs.playerNameInput->text(), name);
    EXPECT_EQ(rt.Find("PlayerNameTopText")->GetBehaviour<Label>()->text, name);
    EXPECT_EQ(gs.playerMoney, 10000);
    EXPECT_EQ(Run("expect-shown playerNameMenu\nexpect-hidden mainMenu\nexpect-text PlayerMoneyText 10000\n"
                  "expect-text PlayerGoldText 0"),
              "");
}

// Back from a race the purse must read right from the garage's first frame, not "0"
// until the first physics step.
TEST_F(GarageShell, ThePurseShowsOnTheFirstFrame) {
    SaveInts({{"playerMoney", 52070}, {"playerGold", 7}, {"menuIndex", 2}});
    rt.LoadSceneNow("garage");
    rt.RunFrames(1);
    EXPECT_EQ(rt.Find("PlayerMoneyText")->GetBehaviour<Label>()->text, "52070");
    EXPECT_EQ(rt.Find("PlayerGoldText")->GetBehaviour<Label>()->text, "7");
}

TEST_F(GarageShell, SavedMenuIndexPicksTheFirstMenu) {
    struct Case {
        int menuIndex;
        const char* shown;  // null: none of the three
    };
    const Case cases[] = {
        {0, "playerNameMenu"}, {1, "mainMenu"}, {2, "garageMenu"}, {3, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.menuIndex);
        prefs.SetInt("menuIndex", c.menuIndex);
        Open();
        for (const char* menu : {"playerNameMenu", "mainMenu", "garageMenu"}) {
            Panel* p = PanelOf(menu);
            ASSERT_NE(p, nullptr) << menu;
            bool expected = c.shown && std::string(c.shown) == menu;
            EXPECT_EQ(p->alpha(), expected ? 1.0f : 0.0f) << menu;
            EXPECT_EQ(p->interactable, expected) << menu;
            EXPECT_EQ(p->blocksRaycasts, expected) << menu;
        }
        // With no car owned, the garage menu asks for a first car; start-up runs on regardless.
        EXPECT_EQ(PanelOf("BuyFirstCar")->alpha(), c.menuIndex == 2 ? 1.0f : 0.0f);
        EXPECT_TRUE(prefs.HasKey("musicVolume"));
        EXPECT_EQ(prefs.GetInt("menuIndex"), c.menuIndex);
    }
}

TEST_F(GarageShell, MenuFadeStepsATenthAFrameAndLandsOnItsTarget) {
    garageScript& gs = Open();
    Panel* menu = PanelOf("raceTypeMenu");
    ASSERT_EQ(menu->alpha(), 0.0f);
    gs.FadeIn(&menu->gameObject());
    EXPECT_TRUE(menu->interactable);
    EXPECT_TRUE(menu->blocksRaycasts);
    EXPECT_NEAR(menu->alpha(), 0.1f, 1e-6f);  // the first step runs at once
    int frames = 0;
    while (menu->alpha() != 1.0f && frames < 50) {
        rt.RunFrames(1);
        ++frames;
    }
    EXPECT_EQ(frames, 9);
    size_t routines = rt.RoutineCount();
    // A fade on a panel already at its target only sets the switches and ends.
    menu->interactable = false;
    gs.FadeIn(&menu->gameObject());
    EXPECT_TRUE(menu->interactable);
    EXPECT_EQ(menu->alpha(), 1.0f);
    rt.RunFrames(1);
    EXPECT_LE(rt.RoutineCount(), routines);
    gs.FadeOut(&menu->gameObject());
    EXPECT_FALSE(menu->interactable);
    EXPECT_FALSE(menu->blocksRaycasts);
    rt.RunFrames(12);
    EXPECT_EQ(menu->alpha(), 0.0f);
}

// A page opened and left again before its fade is done (a fast player): the handler that
// stops the garage's routines puts every panel it interrupted on its fade's target, so no
// panel stays half seen over the next page.
TEST_F(GarageShell, AnInterruptedFadeEndsAtItsTarget) {
    struct Case {
        const char* name;
        const char* presses;  // each click lets a single frame pass
        std::vector<std::pair<const char*, float>> panels;
    };
    const Case cases[] = {
        {"the shop's arrow as the shop opens",
         "click CarShopButton\nclick CarShopChangeCar1Button",
         {{"carShopMenu", 1}, {"garageMenu", 0}}},
        {"a stage page as the tuning menu opens",
         "click Tuning\nclick EngineTuningButton",
         {{"generalTuning", 1}, {"engineTuning", 1}, {"garageMenu", 0}}},
        {"a body page as the body shop opens",
         "click Tuning\nwait 0.3\nclick BodyTuningButton\nframes 2\nclick "
         "WheelsTuningButton",
         {{"bodyTuning", 1}, {"generalTuning", 0}}},
        {"back as the parts page opens",
         "click BodyParts\nclick BodyPartsBackButton",
         {{"PartsTuning", 0}, {"garageMenu", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Own({0});
        prefs.SetInt("menuIndex", 2);
        Open();
        ASSERT_EQ(Run(c.presses), "");
        rt.RunFrames(15);  // the fades the last press started run out; the stopped ones must not hang
        for (const auto& [panel, alpha] : c.panels) EXPECT_EQ(PanelOf(panel)->alpha(), alpha) << panel;
    }
}

TEST_F(GarageShell, NameEntrySavesTheTextAsTyped) {
    const char* names[] = {"Rust Bucket", "", "  spaced  "};
    for (const char* name : names) {
        prefs.SetInt("menuIndex", 0);
        Open();
        ASSERT_EQ(Run(std::string("type PlayerNameInput ") + name +
                      "\nclick PlayerNameOkButton\nwait 0.3\n"
                      "expect-shown mainMenu\nexpect-hidden playerNameMenu"),
                  "");
        EXPECT_EQ(prefs.GetString("playerName"), name);
        EXPECT_EQ(rt.Find("PlayerNameTopText")->GetBehaviour<Label>()->text, name);
    }
}

TEST_F(GarageShell, NewGameResetsProgressButKeepsNameAndOptions) {
    prefs.SetString("playerName", "Keeper");
    prefs.SetFloat("musicVolume", 0.5f);
    SaveInts({{"menuIndex", 1}, {"controller", 2}, {"carIndex", 3}, {"trackIndex", 2}});
    Own({0, 3});
    SaveInts({{"car4engineTuningIndex", 3},
              {"car10RDoorIndex", 1},
              {"car11prefab", 1},
              {"playerMoney", 777},
              {"playerGold", 9},
              {"division1status", 2},
              {"division0race1lastPlace", 2}});
    garageScript& gs = Open();
    ASSERT_EQ(constants.divisions[1].status, 2);
    ASSERT_EQ(Run("click NewGameButton\nwait 0.3\nexpect-shown sureNewGame\nclick NewGameNoButton\nwait 0.3\n"
                  "expect-hidden sureNewGame"),
              "");
    EXPECT_EQ(prefs.GetInt("playerMoney"), 777);  // "no" changes nothing
    ASSERT_EQ(
        Run("click NewGameButton\nwait 0.3\nclick NewGameYesButton\nwait 0.3\nexpect-hidden sureNewGame\n"
            "expect-text PlayerMoneyText 10000\nexpect-text PlayerGoldText 0"),
        "");
    for (int n = 1; n <= 10; ++n) {
        EXPECT_EQ(prefs.GetInt(keys::CarPrefab(n)), 0) << n;
        for (const char* suffix : keys::customisationNames)
            EXPECT_EQ(prefs.GetInt(keys::CarKey(keys::CarName(n), suffix)), 0) << n << suffix;
    }
    ExpectInts({{"car11prefab", 1}, {"division1status", 0}, {"division0race1lastPlace", 0}});
    EXPECT_EQ(constants.divisions[1].status, 0);
    EXPECT_EQ(constants.divisions[0].races[1].lastPlace, 0);
    EXPECT_EQ(gs.playerMoney, 10000);
    EXPECT_EQ(gs.playerGold, 0);
    EXPECT_EQ(prefs.GetString("playerName"), "Keeper");
    EXPECT_FLOAT_EQ(prefs.GetFloat("musicVolume"), 0.5f);
    ExpectInts({{"controller", 2}, {"carIndex", 3}, {"trackIndex", 2}, {"menuIndex", 1}});
}

TEST_F(GarageShell, BackFromTheGarageMenuGoesToTheMenuOfThePlayMode) {
    struct Case {
        int multiplayer;
        const char* shown;
        const char* hidden;
    };
    const Case cases[] = {{0, "raceTypeMenu", "mainMenu"}, {1, "mainMenu", "raceTypeMenu"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplayer);
        prefs.SetInt("menuIndex", 2);
        prefs.SetInt("isMultiplayer", c.multiplayer);
        Own({2});
        garageScript& gs = Open();
        ASSERT_TRUE(gs.currentVehicle);
        Ref<GameObject> car = gs.currentVehicle;
        ASSERT_EQ(Run("click GarageBackButton\nwait 0.3"), "");
        EXPECT_EQ(PanelOf(c.shown)->alpha(), 1.0f);
        EXPECT_EQ(PanelOf(c.hidden)->alpha(), 0.0f);
        EXPECT_EQ(PanelOf("garageMenu")->alpha(), 0.0f);
        EXPECT_EQ(PanelOf("carSpecsMenu")->alpha(), 0.0f);
        EXPECT_FALSE(gs.currentVehicle);
        EXPECT_FALSE(car);
        EXPECT_EQ(gs.currentTarget, &rt.Find("PaintPivot")->transform());
    }
}

TEST_F(GarageShell, GlidingCameraCoversAShareOfTheWayAndALongFrameLandsOnTheTarget) {
    garageScript& gs = Open();
    Transform& cam = gs.mainCamera->transform();
    gs.currentTarget = &rt.Find("EnginePivot")->transform();
    gs.SetOrbit(false);
    Vec3 start = cam.position();
    Vec3 goal = gs.currentTarget->position();
    rt.Frame(1.0f / 60.0f);
    EXPECT_FALSE(gs.mainCamera->GetBehaviour<OrbitCamera>()->enabled());
    // 3 per second over a 60th: 5 % of the remaining way.
    EXPECT_NEAR(glm::length(cam.position() - start), 0.05f * glm::length(goal - start), 1e-3f);
    rt.time().maximumDeltaTime = 1;  // a stalled half-second frame, not cut short by the runtime
    rt.Frame(0.5f);
    EXPECT_NEAR(glm::length(cam.position() - goal), 0.0f, 1e-5f);
    EXPECT_NEAR(std::abs(glm::dot(cam.rotation(), gs.currentTarget->rotation())), 1.0f, 1e-5f);
    // Back in orbit mode the drag control takes over from where the camera is.
    gs.SetOrbit(true);
    rt.Frame(1.0f / 60.0f);
    EXPECT_TRUE(gs.mainCamera->GetBehaviour<OrbitCamera>()->enabled());
}

TEST_F(GarageShell, DraggingOffTheMenusTurnsTheCameraAroundTheCar) {
    prefs.SetInt("menuIndex", 2);
    Own({0});
    garageScript& gs = Open();
    auto* orbit = gs.mainCamera->GetBehaviour<OrbitCamera>();
    orbit->idleSpin = 0;
    rt.RunFrames(2);
    float yaw = orbit->yaw();
    UiSystem& ui = UiSystem::Ensure(rt);
    // A spot of the 3D view no control covers: the middle of the window's upper half.
    float x = 640, y = 250;
    ASSERT_EQ(ui.HitTest(Vec2(x, y)).target, nullptr);
    ui.PointerDown(x, y);
    for (int i = 1; i <= 10; ++i) ui.PointerMove(x + 10.0f * static_cast<float>(i), y);
    ui.PointerUp(x + 100, y);
    rt.RunFrames(1);
    EXPECT_GT(std::abs(orbit->yaw() - yaw), 10.0f);
    // Two fingers moving apart bring the camera nearer, as a pinch zoom does.
    float before = orbit->distance();
    ui.PointerDown(x - 40, y, 1);
    ui.PointerDown(x + 40, y, 2);
    for (int i = 1; i <= 10; ++i) {
        ui.PointerMove(x - 40 - 6.0f * static_cast<float>(i), y, 1);
        ui.PointerMove(x + 40 + 6.0f * static_cast<float>(i), y, 2);
    }
    ui.PointerUp(x - 100, y, 1);
    ui.PointerUp(x + 100, y, 2);
    EXPECT_LT(orbit->distance(), before - 1.0f);
    before = orbit->distance();
    orbit->Zoom(100);
    EXPECT_EQ(orbit->distance(), orbit->maxDistance);
    EXPECT_GT(orbit->distance(), before - 1e-4f);
    rt.RunFrames(1);
    EXPECT_NEAR(glm::length(gs.mainCamera->transform().position() - orbit->pivot), orbit->maxDistance, 1e-3f);
}

TEST_F(GarageShell, SocialButtonOpensTheConfiguredAddressAsOneArgument) {
    Open();
    std::vector<std::string> opened;
    rt.app().urlOpener = [&](const std::string& url) {
        opened.push_back(url);
        return true;
    };
    auto* button = rt.Find("SocialButton")->GetBehaviour<socNetOpen>();
    button->netURL = "https://example.org/wreck?a=1&b=2;rm -rf";
    ASSERT_EQ(Run("click SocialButton"), "");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.org/wreck?a=1&b=2;rm -rf");
    button->netURL = "file:///etc/passwd";  // not a web address: refused, not opened
    ASSERT_EQ(Run("click SocialButton"), "");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(GarageShell, ExitQuits) {
    prefs.SetInt("menuIndex", 1);
    Open();
    ASSERT_EQ(Run("click ExitButton"), "");
    EXPECT_TRUE(rt.app().quitting());
}

}  // namespace
}  // namespace wm::test
