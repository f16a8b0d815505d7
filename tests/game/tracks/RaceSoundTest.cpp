// The race's sound: every car gets its engine, the countdown beeps and "GO!!!" sounds
// the horn; an engine rises with speed and throttle and fades with distance; crashes
// follow the impact speed and sound once per hit; a wreck's engine falls silent.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "game/race/CarSound.h"
#include "game/race/RaceSounds.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

struct RaceSound : TrackFixture {
    RaceSounds& Director() { return *rt.Find("RaceSounds")->GetBehaviour<RaceSounds>(); }
};

TEST_F(RaceSound, EveryCarHasItsEngineAndTheCountdownBeepsThenHonks) {
    Start(0);
    RunUntil(4.5);
    EXPECT_EQ(Director().beeps(), 5);
    EXPECT_EQ(Director().horns(), 0);
    RunUntil(7.5);
    EXPECT_EQ(Director().beeps(), 5);
    EXPECT_EQ(Director().horns(), 1);
    std::vector<GameObject*> cars = Cars();
    ASSERT_EQ(cars.size(), 5u);
    for (GameObject* car : cars) {
        CarSound* sound = car->GetBehaviour<CarSound>();
        ASSERT_NE(sound, nullptr) << car->name;
        EXPECT_TRUE(sound->engine()->isPlaying()) << car->name;
        EXPECT_GT(sound->engine()->volume, 0.0f);
    }
    // The wreck's engine stops.
    Car(cars[1])->hitPoints = -1;
    Car(cars[1])->Die();
    rt.RunFrames(2);
    EXPECT_FALSE(cars[1]->GetBehaviour<CarSound>()->engine()->isPlaying());
    EXPECT_TRUE(cars[0]->GetBehaviour<CarSound>()->engine()->isPlaying());
}

TEST_F(RaceSound, EnginePitchAndLevelRiseWithSpeedAndThrottleAndFadeWithDistance) {
    CarSound s;
    const struct { float speed, throttle; } steps[] = {{0, 0}, {0, 1}, {0.3f, 1}, {0.6f, 1}, {1, 1}};
    for (size_t i = 1; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(CarSound::EnginePitch(steps[i].speed, steps[i].throttle),
                  CarSound::EnginePitch(steps[i - 1].speed, steps[i - 1].throttle));
        EXPECT_GT(s.EngineLevel(steps[i].speed, steps[i].throttle),
                  s.EngineLevel(steps[i - 1].speed, steps[i - 1].throttle));
    }
    EXPECT_FLOAT_EQ(s.Attenuation(0), 1.0f);
    EXPECT_FLOAT_EQ(s.Attenuation(s.nearDistance), 1.0f);
    EXPECT_FLOAT_EQ(s.Attenuation(s.nearDistance + s.halfDistance), 0.5f);
    EXPECT_LT(s.Attenuation(80), 0.15f);
    // Crashes: nothing below the threshold, then louder with the impact, capped at full.
    EXPECT_EQ(s.CrashLevel(s.minImpact - 0.1f), 0.0f);
    EXPECT_GT(s.CrashLevel(s.minImpact), 0.0f);
    EXPECT_GT(s.CrashLevel(12), s.CrashLevel(6));
    EXPECT_FLOAT_EQ(s.CrashLevel(s.fullImpact), s.crashVolume);
    EXPECT_FLOAT_EQ(s.CrashLevel(3 * s.fullImpact), s.crashVolume);
}

TEST_F(RaceSound, AHardHitCrashesOnceBetweenTwoCarsAndASoftOneNotAtAll) {
    Start(0);
    RunUntil(5.5);
    std::vector<GameObject*> cars = Cars();
    CarSound* a = cars[0]->GetBehaviour<CarSound>();
    CarSound* b = cars[1]->GetBehaviour<CarSound>();
    ASSERT_TRUE(a && b);
    auto hit = [](CarSound* self, GameObject* other, float speed) {
        Collision c;
        c.rigidbody = other ? other->GetBehaviour<Rigidbody>() : nullptr;
        c.gameObject = other;
        c.relativeVelocity = Vec3(speed, 0, 0);
        self->OnCollisionEnter(c);
        self->OnCollisionExit(c);
    };
    hit(a, cars[1], 2);  // a nudge
    hit(b, cars[0], 2);
    EXPECT_EQ(a->crashes() + b->crashes(), 0);
    hit(a, cars[1], 15);  // a ram: both cars are told, one plays it
    hit(b, cars[0], 15);
    EXPECT_EQ(a->crashes() + b->crashes(), 1);
    rt.RunFor(0.5);
    hit(a, nullptr, 8);  // a wall, then a harder wall
    float soft = a->lastCrashVolume();
    hit(a, nullptr, 9);  // the same impact touching again: still one crash
    rt.RunFor(0.5);
    hit(a, nullptr, 20);
    EXPECT_EQ(a->crashes() + b->crashes(), 3);
    EXPECT_GT(a->lastCrashVolume(), 1.5f * soft);
}

}  // namespace
}  // namespace wm::tracktest
