// The options' sound-effects volume beside the music's, and the quality level a fresh
// install starts on by the kind of machine.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/input/PlayerInput.h"
#include "engine/ui/Slider.h"

namespace wm::test {
namespace {

struct SoundOptions : GarageFixture {
    float SliderValue(const char* name) { return rt.Find(name)->GetBehaviour<Slider>()->value(); }
};

TEST_F(SoundOptions, TheEffectsVolumeIsSavedAppliedAndLeavesTheMusicAlone) {
    Open();
    EXPECT_FLOAT_EQ(prefs.GetFloat("effectsVolume"), 0.8f);
    EXPECT_FLOAT_EQ(SliderValue("EffectsSlider"), 0.8f);
    EXPECT_FLOAT_EQ(Mixer::Of(rt).effectsVolume, 0.8f);
    AudioSource* music = rt.Find("MusicPlayer")->GetBehaviour<AudioSource>();
    EXPECT_EQ(music->bus, SoundBus::Music);

    prefs.SetInt("menuIndex", 1);
    Open();
    EXPECT_EQ(Run("click OptionsButton\nwait 0.3\nslide EffectsSlider 0.25"), "");
    EXPECT_FLOAT_EQ(prefs.GetFloat("effectsVolume"), 0.25f);
    EXPECT_FLOAT_EQ(Mixer::Of(rt).effectsVolume, 0.25f);
    EXPECT_FLOAT_EQ(music->volume, prefs.GetFloat("musicVolume"));

    Mixer::Of(rt).effectsVolume = 1;  // as if something else had changed it
    Open();                           // the next garage start applies the saved value
    EXPECT_FLOAT_EQ(Mixer::Of(rt).effectsVolume, 0.25f);
    EXPECT_FLOAT_EQ(SliderValue("EffectsSlider"), 0.25f);
}

TEST_F(SoundOptions, AFreshInstallStartsOnTheQualityLevelOfItsMachine) {
    struct Case {
        const char* machine;
        bool headless, touch;
        int saved;  // -1: none saved
        int level;
    };
    const Case cases[] = {
        {"headless run", true, false, -1, 0},
        {"desktop window", false, false, -1, 3},
        {"phone", false, true, -1, 0},
        {"desktop with a saved choice", false, false, 1, 1},
    };
    std::vector<std::unique_ptr<MemoryPreferences>> installs;  // a fresh saved state per case
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        installs.push_back(std::make_unique<MemoryPreferences>());
        MemoryPreferences& store = *installs.back();
        rt.SetPreferences(&store);
        if (c.saved >= 0) store.SetInt("qualityLevel", c.saved);
        rt.app().headless = c.headless;
        InputState::Of(rt).touchScreen = c.touch;
        Open();
        EXPECT_EQ(rt.app().qualityLevel(), c.level);
        EXPECT_EQ(store.GetInt("qualityLevel"), c.level);
    }
    rt.app().headless = true;
    rt.Clear();
    rt.SetPreferences(&prefs);
}

}  // namespace
}  // namespace wm::test
