// The garage's options: what a fresh garage creates and shows, saved options applied
// again at start, the handlers' saved values and their effects on the quality level,
// the shared vehicle settings and the music player, and the highlight of the quality
// and control buttons.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/render/Camera.h"
#include "engine/render/PostProcessing.h"
#include "engine/vehicle/FollowCamera.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace wm::test {
namespace {

// Compared exactly, alpha included, so a button in any other shade fails the highlight check.
const Colour kGrey(0.5f, 0.5f, 0.5f, 1);

struct Options : GarageFixture {
    // Call these helpers only once a garage is open, and with names its scene holds: the result of
    // Find is used directly.
    float SliderValue(const char* name) { return rt.Find(name)->GetBehaviour<Slider>()->value(); }
    bool ToggleOn(const char* name) { return rt.Find(name)->GetBehaviour<Toggle>()->isOn(); }
    // Which of the buttons is white (the highlight), -1 for none; all others must be grey.
    int Highlighted(const std::vector<GameObject*>& buttons) {
        // With two white buttons the check fails and the later index is returned. EXPECT is used
        // because the ASSERT macros work only in functions returning void.
        int white = -1;
        for (size_t i = 0; i < buttons.size(); ++i) {
            Colour c = buttons[i]->GetBehaviour<Image>()->color;
            if (c == Colour::White()) {
                EXPECT_EQ(white, -1) << "two buttons highlighted";
                white = static_cast<int>(i);
            } else {
                EXPECT_EQ(c, kGrey) << "button " << i;
            }
        }
        return white;
    }
    AudioSource* Music() { return rt.Find("MusicPlayer")->GetBehaviour<AudioSource>(); }
    // These settings belong to the runtime, not to a scene, so what one garage applies is still
    // there when the next one opens.
    VehicleSettings& Vehicles() { return VehicleSettings::Of(rt); }
    // Opens the options page from the main menu.
    garageScript& OpenOptions() {
        // Must be saved before Open, which reads it to choose the menu shown first; OptionsButton
        // is on the main menu. Run returns an empty string on success, and the wait gives the page
        // time to fade in.
        prefs.SetInt("menuIndex", 1);
        garageScript& gs = Open();
        EXPECT_EQ(Run("click OptionsButton\nwait 0.3"), "");
        return gs;
    }
};

TEST_F(Options, FreshGarageCreatesTheSixKeysAndShowsTheirDefaults) {
    garageScript& gs = Open();
    for (const char* key : {"qualityLevel", "controller", "particles", "postprocess"}) {
        // Checked apart from the value, because a missing key can read as 0 too.
        EXPECT_TRUE(prefs.HasKey(key)) << key;
        EXPECT_EQ(prefs.GetInt(key), 0) << key;
    }
    EXPECT_FLOAT_EQ(prefs.GetFloat("cameraDistance"), 800.0f);
    EXPECT_FLOAT_EQ(prefs.GetFloat("musicVolume"), 0.02f);

    EXPECT_EQ(rt.app().qualityLevel(), 0);
    EXPECT_EQ(Vehicles().controlScheme(), ControlScheme::Buttons);
    // The sense is reversed between the two: a saved particles value of 0 means the shared
    // noParticleEffects flag is true.
    EXPECT_TRUE(Vehicles().noParticleEffects);
    EXPECT_FLOAT_EQ(SliderValue("CameraSlider"), 800.0f);
    EXPECT_FLOAT_EQ(SliderValue("MusicSlider"), 0.02f);
    EXPECT_FALSE(ToggleOn("Particles"));
    EXPECT_FALSE(ToggleOn("PostProcess"));
    EXPECT_FLOAT_EQ(Music()->volume, 0.02f);
    // There must be one button for each quality level, since the level is used as the index of the
    // button to highlight.
    ASSERT_EQ(gs.qualityButtons.size(), rt.app().qualityNames.size());
    EXPECT_EQ(Highlighted(gs.qualityButtons), 0);
    ASSERT_EQ(gs.controllerButtons.size(), 4u);
    EXPECT_EQ(Highlighted(gs.controllerButtons), 0);
}

TEST_F(Options, SavedOptionsAreAppliedAgainAtEveryStart) {
    // Each saved value differs from the fresh garage's default, so a start that fell back to
    // defaults would fail every check below.
    SaveInts({{"qualityLevel", 3}, {"controller", 2}, {"particles", 1}, {"postprocess", 1}});
    prefs.SetFloat("cameraDistance", 1200.0f);
    prefs.SetFloat("musicVolume", 0.5f);
    Vehicles().noParticleEffects = true;  // as another scene might have left them
    // The second pass opens the garage on what the first one left behind, so a start that altered
    // the saved options would show up there.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        garageScript& gs = Open();
        EXPECT_EQ(rt.app().qualityLevel(), 3);
        EXPECT_EQ(Highlighted(gs.qualityButtons), 3);
        EXPECT_EQ(Vehicles().controlScheme(), ControlScheme::SteeringWheel);
        EXPECT_EQ(Highlighted(gs.controllerButtons), 2);
        EXPECT_FLOAT_EQ(SliderValue("CameraSlider"), 1200.0f);
        EXPECT_TRUE(ToggleOn("Particles"));
        EXPECT_FALSE(Vehicles().noParticleEffects);
        EXPECT_TRUE(ToggleOn("PostProcess"));
        EXPECT_FLOAT_EQ(SliderValue("MusicSlider"), 0.5f);
        EXPECT_FLOAT_EQ(Music()->volume, 0.5f);
        // Applying wrote nothing new.
        ExpectInts({{"qualityLevel", 3}, {"controller", 2}, {"particles", 1}, {"postprocess", 1}});
        EXPECT_FLOAT_EQ(prefs.GetFloat("cameraDistance"), 1200.0f);
        EXPECT_FLOAT_EQ(prefs.GetFloat("musicVolume"), 0.5f);
    }
}

// The schemes run from 0 to 3, so 4 and -1 lie just outside at either end. Tilt is chosen first
// because it is not the default: a fall back to scheme 0 would then be noticed.
TEST_F(Options, ControlValueOutsideTheSchemesChangesNothingButTheHighlight) {
    garageScript& gs = OpenOptions();
    ASSERT_EQ(Run("click Controls1Button"), "");
    ASSERT_EQ(Vehicles().controlScheme(), ControlScheme::Tilt);
    for (int bad : {4, -1}) {
        SCOPED_TRACE(bad);
        // Called directly, since the four buttons only send 0 to 3. The saved key keeps 1, yet the
        // highlight follows the number passed in, which matches no button.
        gs.OnControlsClick(bad);
        EXPECT_EQ(Vehicles().controlScheme(), ControlScheme::Tilt);
        EXPECT_EQ(prefs.GetInt("controller"), 1);
        EXPECT_EQ(Highlighted(gs.controllerButtons), -1);  // all grey
    }
    // A saved 4 (written by hand) is kept and applies nothing at the next start.
    prefs.SetInt("controller", 4);
    garageScript& again = Open();
    EXPECT_EQ(prefs.GetInt("controller"), 4);
    // Still Tilt from the click earlier in the test: the shared settings outlived the reload and
    // the new garage left them alone.
    EXPECT_EQ(Vehicles().controlScheme(), ControlScheme::Tilt);
    EXPECT_EQ(Highlighted(again.controllerButtons), -1);
}

TEST_F(Options, EachControlSavesItsValueAtOnceAndAppliesIt) {
    garageScript& gs = OpenOptions();
    struct Case {
        const char* line;
        const char* key;
        // One float holds every kind of value; the whole-number options are cast back to int when
        // compared.
        float saved;
    };
    // The rows run in order on one open garage, and each has to change something. Scheme 0 comes
    // after 3 and each "off" after its "on", because 0 is already the default and would prove
    // nothing if it came first.
    const Case cases[] = {
        {"click Quality2Button", "qualityLevel", 2},
        {"click Quality4Button", "qualityLevel", 4},
        {"click Controls3Button", "controller", 3},
        {"click Controls0Button", "controller", 0},
        {"slide CameraSlider 1000", "cameraDistance", 1000},
        {"toggle Particles on", "particles", 1},
        {"toggle Particles off", "particles", 0},
        {"toggle PostProcess on", "postprocess", 1},
        {"toggle PostProcess off", "postprocess", 0},
        {"slide MusicSlider 0.4", "musicVolume", 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // No wait follows the action, so the saved value and its effect must both be in place as
        // soon as the control is used.
        ASSERT_EQ(Run(c.line), "");
        // The two sliders save floats and must be read back as floats; the other keys hold ints.
        bool isFloat = std::string(c.key) == "cameraDistance" || std::string(c.key) == "musicVolume";
        if (isFloat)
            EXPECT_FLOAT_EQ(prefs.GetFloat(c.key), c.saved);
        else
            EXPECT_EQ(prefs.GetInt(c.key), static_cast<int>(c.saved));
        int v = static_cast<int>(c.saved);
        // Camera distance and post-processing have no branch here because they do not act in the
        // garage; the next test follows them into a race.
        if (std::string(c.key) == "qualityLevel") {
            EXPECT_EQ(rt.app().qualityLevel(), v);
            EXPECT_EQ(Highlighted(gs.qualityButtons), v);
        } else if (std::string(c.key) == "controller") {
            // The saved number is the scheme's enum value, so reordering ControlScheme would
            // change what existing saves mean.
            EXPECT_EQ(static_cast<int>(Vehicles().controlScheme()), v);
            EXPECT_EQ(Highlighted(gs.controllerButtons), v);
        } else if (std::string(c.key) == "particles") {
            EXPECT_EQ(Vehicles().noParticleEffects, v == 0);
        } else if (std::string(c.key) == "musicVolume") {
            EXPECT_FLOAT_EQ(Music()->volume, c.saved);
        }
    }
    // The back button returns to the main menu.
    ASSERT_EQ(Run("click OptionsBackButton\nwait 0.3"), "");
    EXPECT_EQ(PanelOf("optionsMenu")->alpha(), 0.0f);
    EXPECT_EQ(PanelOf("mainMenu")->alpha(), 1.0f);
}

TEST_F(Options, ViewDistanceAndPostProcessingReachTheNextRaceNotTheGarage) {
    // The race's camera as a track builds it: a follow camera and the screen effect that
    // reads the post-processing option.
    rt.RegisterScene("track1", [](Runtime& r) {
        GameObject* cam = r.CreateObject("VehicleCamera");
        cam->AddBehaviour<Camera>();
        // The builder passes only the names of the keys and sets neither the distance nor the
        // effect, so the values checked later must have come from the saved options.
        cam->AddBehaviour<FollowCamera>()->farClipKey = "cameraDistance";
        cam->AddBehaviour<PostProcessing>()->prefKey = "postprocess";
    });
    struct Case {
        bool post;
        float distance;
    };
    // Both distances differ from the default of 800, and the second round reverses the switch and
    // moves the distance, so a value kept from the first race would be caught.
    for (const Case& c : {Case{true, 350}, Case{false, 1400}}) {
        SCOPED_TRACE(c.post);
        OpenOptions();
        // Looked up again in each round, because it belongs to the garage scene just opened, and
        // last used before the track replaces that scene.
        auto* garageEffect = rt.Find("MainCamera")->GetBehaviour<PostProcessing>();
        bool before = garageEffect->enabled();
        // For the first case this runs "toggle PostProcess on", "slide CameraSlider 350.000000"
        // and "wait 0.1". The short wait gives the garage's own effect some frames in which it
        // could wrongly react.
        ASSERT_EQ(Run(std::string("toggle PostProcess ") + (c.post ? "on" : "off") + "\nslide CameraSlider " +
                      std::to_string(c.distance) + "\nwait 0.1"),
                  "");
        EXPECT_EQ(garageEffect->enabled(), before);  // nothing changes in the garage at once
        rt.LoadSceneNow("track1");
        // The new camera's behaviours get two frames to read their keys before the results are
        // checked.
        rt.RunFrames(2);
        GameObject* cam = rt.Find("VehicleCamera");
        ASSERT_TRUE(cam);
        EXPECT_EQ(cam->GetBehaviour<PostProcessing>()->enabled(), c.post);
        EXPECT_FLOAT_EQ(cam->GetBehaviour<Camera>()->farClipPlane, c.distance);
    }
}

}  // namespace
}  // namespace wm::test
