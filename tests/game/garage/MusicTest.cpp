// The music player: which clips a playlist plays, the track timer on physics steps, one
// player for the whole run, and the garage's player with its volume across a race.
#include <gtest/gtest.h>

#include <set>

#include "GarageFixture.h"
#include "engine/audio/AudioSource.h"
#include "game/garage/musicScript.h"

namespace wm::test {
namespace {

// The sample count is seconds times 44100, cut to a whole number, so a 0.1 s clip holds 4410
// samples of one constant level. The tests tell clips apart by name alone.
AudioClipPtr Clip(const std::string& name, float seconds) {
    return std::make_shared<AudioClip>(name, std::vector<float>(static_cast<size_t>(seconds * 44100), 0.1f));
}

struct Music : ::testing::Test {
    // Declared before the runtime, which is handed its address: members are destroyed in reverse
    // order, so the store outlives the runtime.
    MemoryPreferences prefs;
    Runtime rt;
    Music() {
        rt.SetPreferences(&prefs);
        // A fixed seed makes the draw of tracks the same on each run.
        rt.random().Seed(5);
    }
    // A scene with `players` music players, each with the given playlist.
    void RegisterScene(const std::string& name, int players, std::vector<AudioClipPtr> clips,
                       int enabled = 1) {
        // Captured by value, because the builder runs later, when LoadSceneNow builds the scene
        // and these parameters are gone.
        rt.RegisterScene(name, [=](Runtime& r) {
            for (int i = 0; i < players; ++i) {
                GameObject* g = r.CreateObject("MusicPlayer");
                g->AddBehaviour<AudioSource>();
                auto* m = g->AddBehaviour<musicScript>();
                m->musicClips = clips;
                m->musicEnabled = enabled;
            }
        });
    }
    // Runs `seconds` and returns the name of every track start seen.
    std::vector<std::string> Starts(double seconds) {
        // A start is recognised from outside by the timer falling below its value in the frame
        // before. The name is read after the frame, so it is the new track's. With no player in
        // the scene the frames still run and the list stays empty.
        std::vector<std::string> starts;
        musicScript* m = rt.FindBehaviour<musicScript>();
        // -1 marks that no frame has been seen yet, which lets the first track count as a start
        // although no timer has fallen.
        float last = -1;
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            rt.Frame(1.0f / 60.0f);
            if (!m) continue;
            if (m->timePlaying < last || (last < 0 && m->musicPlaying && m->musicPlaying->clip))
                starts.push_back(m->musicPlaying->clip->name());
            last = m->timePlaying;
        }
        return starts;
    }
};

// With n clips only the first n - 1 are drawn, so four clips give a, b and c but never d. A single
// clip is the exception and plays itself.
TEST_F(Music, PlaylistsDrawEveryClipButTheLast) {
    struct Case {
        int clips;
        std::set<std::string> played;
    };
    const Case cases[] = {{1, {"a"}}, {2, {"a"}}, {3, {"a", "b"}}, {4, {"a", "b", "c"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clips);
        std::vector<AudioClipPtr> clips;
        for (int i = 0; i < c.clips; ++i) clips.push_back(Clip(std::string(1, char('a' + i)), 0.1f));
        // A player outlives a scene load, as a later test shows, so the previous case's player
        // must go first or it would stay on with its own clips.
        rt.Clear();
        RegisterScene("s", 1, clips);
        rt.LoadSceneNow("s");
        std::vector<std::string> starts = Starts(12);
        // A new 0.1 s clip every sixth 0.02 s physics step (five steps add up to a hair
        // under 0.1 in float): a hundred starts in 12 s.
        EXPECT_NEAR(static_cast<double>(starts.size()), 100.0, 2.0);
        // Comparing sets checks both directions: no clip outside the list was played, and each one
        // in it came up at least once.
        EXPECT_EQ(std::set<std::string>(starts.begin(), starts.end()), c.played);
        musicScript* m = rt.FindBehaviour<musicScript>();
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->musicPlaying->isPlaying());
    }
}

// The 30 s clip cannot end within the test, so the timer is never set back by a new track. The
// tolerance of 0.03 leaves room for one physics step of 0.02 s not yet taken.
TEST_F(Music, TheTrackTimerRunsOnPhysicsStepsAndStandsStillInAPause) {
    RegisterScene("s", 1, {Clip("long", 30)});
    rt.LoadSceneNow("s");
    rt.RunFor(1.0);
    musicScript* m = rt.FindBehaviour<musicScript>();
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->timePlaying, 1.0f, 0.03f);
    float before = m->timePlaying;
    rt.time().timeScale = 0;
    rt.RunFrames(60);
    EXPECT_FLOAT_EQ(m->timePlaying, before);
    EXPECT_TRUE(m->musicPlaying->isPlaying());  // the sound itself plays on
}

// One second is ten times the clip's length, so a running player would have started several tracks
// by now. The null clip shows that no track was even chosen.
TEST_F(Music, DisabledMusicPlaysNothingAndItsTimerNeverRuns) {
    RegisterScene("s", 1, {Clip("a", 0.1f)}, 0);
    rt.LoadSceneNow("s");
    rt.RunFor(1.0);
    musicScript* m = rt.FindBehaviour<musicScript>();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->timePlaying, 0.0f);
    EXPECT_FALSE(m->musicPlaying->isPlaying());
    EXPECT_EQ(m->musicPlaying->clip, nullptr);
}

TEST_F(Music, TheFirstPlayerLivesOnAndEachLaterSceneCopyRemovesItself) {
    RegisterScene("first", 1, {Clip("a", 30)});
    RegisterScene("second", 1, {Clip("b", 30)});
    rt.LoadSceneNow("first");
    rt.RunFor(2.0);
    // Held across the loads to follow this one player, where a fresh search could return a later
    // copy unnoticed.
    Ref<musicScript> survivor(rt.FindBehaviour<musicScript>());
    ASSERT_TRUE(survivor);
    float position = survivor->musicPlaying->time();
    for (const char* scene : {"second", "first", "second"}) {
        SCOPED_TRACE(scene);
        rt.LoadSceneNow(scene);
        rt.RunFrames(2);
        ASSERT_TRUE(survivor);
        EXPECT_EQ(rt.FindBehaviours<musicScript>().size(), 1u);
        EXPECT_EQ(survivor->musicPlaying->clip->name(), "a");  // the same track, not restarted
        // When "first" loads again its copy also carries a clip named "a", so the name alone
        // proves little. A restart would drop the position from about 2 s to near 0.
        EXPECT_GT(survivor->musicPlaying->time(), position);
        position = survivor->musicPlaying->time();
    }
}

// Unlike a copy that meets an older player, two that arrive together leave no survivor, so a scene
// must hold just one for music to play.
TEST_F(Music, TwoPlayersInAFreshlyLoadedSceneBothRemoveThemselves) {
    RegisterScene("s", 2, {Clip("a", 30)});
    rt.LoadSceneNow("s");
    rt.RunFrames(3);
    EXPECT_TRUE(rt.FindBehaviours<musicScript>().empty());
    EXPECT_EQ(rt.Find("MusicPlayer"), nullptr);
    for (AudioSource* s : rt.FindBehaviours<AudioSource>()) EXPECT_FALSE(s->isPlaying());
}

using GarageMusic = GarageFixture;

TEST_F(GarageMusic, TheGaragePlayerKeepsPlayingThroughARaceAndTakesTheSavedVolume) {
    prefs.SetFloat("musicVolume", 0.3f);
    garageScript& first = Open();
    Ref<GameObject> player(first.musicPlayerObject());
    ASSERT_TRUE(player);
    // This raw pointer stays usable only while the player lives, which is why the player is
    // asserted again after each load before the source is read.
    AudioSource* source = player->GetBehaviour<AudioSource>();
    ASSERT_TRUE(source->isPlaying());
    EXPECT_FLOAT_EQ(source->volume, 0.3f);
    std::string track = source->clip->name();
    EXPECT_EQ(track.rfind("music", 0), 0u) << track;

    rt.LoadSceneNow("track1");
    rt.RunFrames(5);
    ASSERT_TRUE(player);
    // Changed while the track scene is active, so the 0.6 found below can only have been applied
    // by the garage opening again.
    prefs.SetFloat("musicVolume", 0.6f);
    garageScript& back = Open();
    ASSERT_TRUE(player);
    EXPECT_EQ(back.musicPlayerObject(), player.Get());  // the survivor, not the new copy
    EXPECT_EQ(rt.FindBehaviours<musicScript>().size(), 1u);
    EXPECT_EQ(source->clip->name(), track);
    EXPECT_FLOAT_EQ(source->volume, 0.6f);
}

}  // namespace
}  // namespace wm::test
