// Sound without a device: clip lengths, sources that advance on real time, loops, the
// mixer's output and the synthesized sounds.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/UiSounds.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"
#include "engine/core/Runtime.h"

namespace wm {
namespace {

TEST(Sounds, MusicTracksAreLongAndEffectsExist) {
    ASSERT_GE(Sounds::MusicTrackCount(), 3);
    for (int i = 0; i < Sounds::MusicTrackCount(); ++i) {
        AudioClipPtr m = Sounds::MusicTrack(i);
        ASSERT_TRUE(m);
        EXPECT_GE(m->length(), 60.0f);
        EXPECT_LE(m->length(), 120.0f);
        EXPECT_EQ(Sounds::Find("music" + std::to_string(i + 1)), m);
        // Not silent in the middle, and within -1..1.
        std::vector<float> buf(4410);
        m->Read(static_cast<int64_t>(30 * AudioClip::kSampleRate), buf.data(), 4410);
        float peak = 0;
        for (float s : buf) peak = std::max(peak, std::abs(s));
        EXPECT_GT(peak, 0.05f);
        EXPECT_LE(peak, 1.0f);
        // Rendering is a pure function of the position.
        std::vector<float> again(100);
        m->Read(static_cast<int64_t>(30 * AudioClip::kSampleRate) + 50, again.data(), 100);
        EXPECT_EQ(again[0], buf[50]);
    }
    for (const char* name : {"engine", "crash", "glass", "explosion", "click", "beep", "horn", "scrape"}) {
        AudioClipPtr c = Sounds::Find(name);
        ASSERT_TRUE(c) << name;
        EXPECT_GT(c->length(), 0.01f);
    }
    EXPECT_EQ(Sounds::Find("nope"), nullptr);
    EXPECT_EQ(Sounds::MusicTrack(99), nullptr);
}

TEST(Sounds, LoopsJoinSeamlessly) {
    for (AudioClipPtr e : {Sounds::EngineLoop(), Sounds::Scrape()}) {
        SCOPED_TRACE(e->name());
        std::vector<float> all(static_cast<size_t>(e->samples()));
        e->Read(0, all.data(), static_cast<int>(all.size()));
        // The jump from the last sample to the first is no bigger than a normal step.
        float maxStep = 0;
        for (size_t i = 1; i < all.size(); ++i) maxStep = std::max(maxStep, std::abs(all[i] - all[i - 1]));
        EXPECT_LE(std::abs(all.front() - all.back()), maxStep * 1.01f);
    }
}

TEST(AudioSource, AdvancesOnRealTimeWithoutADevice) {
    Runtime rt;
    GameObject* g = rt.CreateObject("MusicPlayer");
    auto* src = g->AddBehaviour<AudioSource>();
    src->clip = Sounds::Click();  // 0.04 s
    src->Play();
    EXPECT_TRUE(src->isPlaying());
    rt.RunFrames(1, 0.02f);
    EXPECT_NEAR(src->time(), 0.02f, 1e-3);
    rt.RunFrames(2, 0.02f);
    EXPECT_FALSE(src->isPlaying());

    // Pausing the game does not pause sound.
    src->clip = Sounds::MusicTrack(0);
    src->Play();
    rt.time().timeScale = 0;
    rt.RunFrames(30, 0.1f);
    EXPECT_NEAR(src->time(), 3.0f, 0.01f);
    src->Pause();
    rt.RunFrames(10, 0.1f);
    EXPECT_FALSE(src->isPlaying());
    EXPECT_NEAR(src->time(), 3.0f, 0.01f);
    src->UnPause();
    EXPECT_TRUE(src->isPlaying());
    src->Stop();
    EXPECT_FALSE(src->isPlaying());
    EXPECT_EQ(src->time(), 0.0f);
}

TEST(AudioSource, LoopsWrapAndPitchSpeedsUp) {
    Runtime rt;
    auto* src = rt.CreateObject("engine")->AddBehaviour<AudioSource>();
    src->clip = Sounds::EngineLoop();  // 1 s
    src->loop = true;
    src->pitch = 2.0f;
    src->Play();
    rt.RunFrames(7, 0.1f);  // 1.4 s of clip at double speed
    EXPECT_TRUE(src->isPlaying());
    EXPECT_NEAR(src->time(), 0.4f, 0.01f);
    // A source on a deactivated object stops.
    src->gameObject().SetActive(false);
    EXPECT_FALSE(src->isPlaying());
}

TEST(Mixer, MixesPlayingVoicesWithVolumeAndStopsAtTheEnd) {
    Mixer mixer;
    auto tone = std::make_shared<AudioClip>("dc", std::vector<float>(1000, 0.5f));
    int a = mixer.Start(tone, 1.0f, 1.0f, false);
    int b = mixer.Start(tone, 0.5f, 1.0f, false);
    std::vector<float> out(2 * 600);
    mixer.Mix(out.data(), 600);
    EXPECT_NEAR(out[2 * 500], 0.75f, 1e-5);
    EXPECT_EQ(out[2 * 500], out[2 * 500 + 1]);
    mixer.Stop(b);
    mixer.masterVolume = 0.5f;
    mixer.Mix(out.data(), 600);
    EXPECT_NEAR(out[2 * 100], 0.25f, 1e-5);
    EXPECT_EQ(out[2 * 500], 0.0f);  // past the clip's end
    EXPECT_FALSE(mixer.IsPlaying(a));
    EXPECT_EQ(mixer.VoiceCount(), 0);
    // Loud sums are rounded off below full scale, never clipped flat, and keep their order.
    float last = 0;
    for (int voices = 2; voices <= 4; ++voices) {
        Mixer loud;
        for (int v = 0; v < voices; ++v) loud.Start(tone, 1.0f, 1.0f, false);
        loud.Mix(out.data(), 600);
        EXPECT_GT(out[2 * 100], last) << voices;
        EXPECT_LT(out[2 * 100], 1.0f) << voices;
        last = out[2 * 100];
    }
}

// The options' sound-effects volume scales every voice but the music's.
TEST(Mixer, TheEffectsVolumeLeavesTheMusicAlone) {
    Runtime rt;
    auto* music = rt.CreateObject("MusicPlayer")->AddBehaviour<AudioSource>();
    auto* engine = rt.CreateObject("engine")->AddBehaviour<AudioSource>();
    auto tone = std::make_shared<AudioClip>("dc", std::vector<float>(4000, 0.3f));
    music->clip = engine->clip = tone;
    music->bus = SoundBus::Music;
    Mixer& mixer = Mixer::Of(rt);
    std::vector<float> out(2 * 600);
    const struct {
        float effects;
        float expect;  // the music's 0.3 plus the engine's 0.3 times the effects volume
    } cases[] = {{1.0f, 0.6f}, {0.4f, 0.42f}, {0.0f, 0.3f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effects);
        mixer.effectsVolume = c.effects;
        music->Play();
        engine->Play();
        mixer.Mix(out.data(), 600);
        EXPECT_NEAR(out[2 * 300], c.expect, 1e-5);
    }
    // A one-shot fired from an effects source follows the effects volume too.
    music->Stop();
    engine->Stop();
    mixer.effectsVolume = 0.5f;
    engine->PlayOneShot(tone, 1.0f);
    mixer.Mix(out.data(), 600);
    EXPECT_NEAR(out[2 * 300], 0.15f, 1e-5);
}

// A press on a button ticks; a press on a locked one, or beside the button, does not.
TEST(UiSounds, AButtonThatTakesAPressClicks) {
    Runtime rt;
    InstallUi(rt);
    InstallClickSound(rt);
    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    GameObject* b = rt.CreateObject("Buy", canvas);
    UiRect::Of(*b).Place({0.5f, 0.5f}, {0, 0}, {400, 200});
    b->AddBehaviour<Image>();
    auto* button = b->AddBehaviour<Button>();
    rt.Frame(1.0f / 60);
    UiSystem& ui = *rt.GetSystem<UiSystem>();
    Mixer& mixer = Mixer::Of(rt);
    const struct {
        const char* what;
        bool locked;
        float x, y;
        int clicks;
    } cases[] = {{"a press", false, 640, 360, 1},
                 {"a locked button", true, 640, 360, 0},
                 {"beside it", false, 40, 40, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        button->interactable = !c.locked;
        int before = mixer.VoiceCount();
        ui.PointerDown(c.x, c.y);
        ui.PointerUp(c.x, c.y);
        EXPECT_EQ(mixer.VoiceCount() - before, c.clicks);
        rt.RunFrames(5, 0.02f);  // the tick runs out
    }
}

}  // namespace
}  // namespace wm
