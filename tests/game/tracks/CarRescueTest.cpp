// No car stays lost: the bounds of every track, a car out of them for more than two
// seconds (wrecked once in a derby, put back at its last checkpoint in a lap race), a
// lap-race car without checkpoint progress for twenty seconds, and the player's own
// request through the race UI.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/physics/Rigidbody.h"
#include "game/race/CarRescue.h"
#include "game/race/TrackBounds.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

using CarRescueTest = TrackFixture;

// Scene t's bounds against points every track has: its start grid and the far outside.
TEST_F(CarRescueTest, EveryTrackHasBoundsAroundItsGridAndNothingFarAway) {
    for (int t = 0; t < 4; ++t) {
        Start(t);
        TrackBounds* bounds = TrackBounds::Of(rt);
        ASSERT_NE(bounds, nullptr) << "track " << t;
        for (Transform* start : director().respawns)
            EXPECT_TRUE(bounds->Contains(start->position())) << "track " << t << " start";
        const Vec3 outside[] = {{0, -50, 0}, {400, 0.5f, 0}, {0, 0.5f, -400}, {NAN, 0, 0}};
        for (Vec3 p : outside)
            EXPECT_FALSE(bounds->Contains(p)) << "track " << t << " at " << p.x << "," << p.y;
    }
}

TEST_F(CarRescueTest, CircuitBoundsAreTheBandBetweenTheBarriersNotTheInfield) {
    Start(1);
    TrackBounds* bounds = TrackBounds::Of(rt);
    ASSERT_NE(bounds, nullptr);
    ASSERT_EQ(bounds->outlines().size(), 2u);
    Vec3 line = controller().checkpoints[0]->position();
    EXPECT_TRUE(bounds->Contains(line));
    EXPECT_FALSE(bounds->Contains(Vec3(0, 0.5f, 0))) << "the middle of the ring is infield";
}

// All of the road and its run-off, up to the barriers, is inside the bounds, bends
// included: a car hugging a barrier is never taken for one that left.
TEST_F(CarRescueTest, EveryPointOfACircuitsRoadUpToItsBarriersIsInside) {
    for (int t : {1, 3}) {
        Start(t);
        TrackBounds* bounds = TrackBounds::Of(rt);
        GameObject* path = rt.Find("Waypoints");
        ASSERT_TRUE(bounds && path);
        std::vector<Vec3> line;
        for (Transform* w : path->transform().children()) line.push_back(w->position());
        size_t n = line.size(), outside = 0;
        for (size_t i = 0; i < n; ++i) {
            Vec3 along = line[(i + 1) % n] - line[i];
            Vec3 right = glm::normalize(Vec3(along.z, 0, -along.x));
            for (float lateral = -9.5f; lateral <= 9.5f; lateral += 0.5f)
                for (float f = 0; f < 1; f += 0.25f) {
                    Vec3 p = line[i] + along * f + right * lateral;
                    if (!bounds->Contains(Vec3(p.x, 0.5f, p.z))) ++outside;
                }
        }
        EXPECT_EQ(outside, 0u) << "track " << t;
    }
}

struct Lost {
    const char* name;
    int track;
    Vec3 to;         // where the car is put (derby: under the floor; circuit: the infield)
    double seconds;  // how long after that it is looked at
    bool rescued;    // put back, or (derby) wrecked
    // The event ended (the player's result is in) before the car left: the cars driving
    // on behind the result are kept on the track, a derby car put back at a start.
    bool afterTheEnd = false;
};

class LostCar : public TrackFixture, public ::testing::WithParamInterface<Lost> {};

// A bot leaves the track: nothing happens for two seconds, then it is out.
TEST_P(LostCar, IsOutOnlyAfterTwoSecondsOutOfBounds) {
    const Lost& c = GetParam();
    Start(c.track);
    RunUntil(6);
    GameObject* bot = Cars()[1];
    CarControl* car = Car(bot);
    auto wrecks = [this] {
        int n = 0;
        for (GameObject* g : Cars()) n += !Car(g)->isAlife;
        return n;
    };
    int placeBefore = controller().playerPlace + wrecks();
    int lap = car->currentLap, next = car->nextCheckpointIndex;
    if (c.afterTheEnd) controller().RaceOver(controller().playerPlace);
    bot->transform().SetPosition(c.to);
    RunUntil(6 + c.seconds);
    auto* rescue = bot->GetBehaviour<CarRescue>();
    ASSERT_NE(rescue, nullptr);
    EXPECT_EQ(rescue->outs(), c.rescued ? 1 : 0);
    if (director().isDerby && c.afterTheEnd) {
        EXPECT_TRUE(car->isAlife) << "nobody is counted out after the end";
        EXPECT_EQ(rescue->rescues(), 1);
        EXPECT_TRUE(TrackBounds::Of(rt)->Contains(bot->transform().position()));
        return;
    }
    if (director().isDerby) {
        // Every wreck, this one included, has lowered the place exactly once.
        EXPECT_EQ(car->isAlife, !c.rescued);
        EXPECT_EQ(controller().playerPlace + wrecks(), placeBefore);
        RunUntil(6 + c.seconds + 3);
        EXPECT_EQ(controller().playerPlace + wrecks(), placeBefore) << "no second death";
        return;
    }
    EXPECT_EQ(rescue->rescues(), c.rescued ? 1 : 0);
    EXPECT_EQ(TrackBounds::Of(rt)->Contains(bot->transform().position()), c.rescued);
    EXPECT_EQ(car->currentLap, lap);
    EXPECT_EQ(car->nextCheckpointIndex, next) << "the rescue costs the checkpoints, not more";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostCar,
    ::testing::Values(Lost{"DerbyBelowFloorEarly", 0, {0, -30, 0}, 1.5, false},
                      Lost{"DerbyBelowFloor", 0, {0, -30, 0}, 2.5, true},
                      Lost{"DockBeyondWall", 2, {0, 0.5f, 90}, 2.5, true},
                      Lost{"CircuitInfieldEarly", 1, {0, 0.6f, 0}, 1.5, false},
                      Lost{"CircuitInfield", 1, {0, 0.6f, 0}, 2.5, true},
                      Lost{"MoorInfield", 3, {0, 0.6f, 0}, 2.5, true},
                      // Quarry Ring's barriers at x 129-133, passed behind the result.
                      Lost{"CircuitBeyondBarrierAfterTheEnd", 1, {131, 0.6f, 0}, 2.5, true, true},
                      Lost{"DerbyBelowFloorAfterTheEnd", 0, {0, -30, 0}, 2.5, true, true}),
    [](const auto& test) { return std::string(test.param.name); });

// Twenty seconds without progress from the release at about 5 s: not put back a moment
// before, put back once a moment after.
void ExpectOneRescueAtTwentySeconds(TrackFixture& f, const CarRescue& rescue) {
    f.RunUntil(24.5);
    EXPECT_EQ(rescue.rescues(), 0);
    f.RunUntil(25.5);
    EXPECT_EQ(rescue.rescues(), 1);
}

// Where a rescued car stands: on the road at the checkpoint it passed last, facing the
// next one, at rest.
void ExpectPutBack(TrackFixture& f, GameObject* car) {
    CarControl* c = TrackFixture::Car(car);
    const auto& cps = f.controller().checkpoints;
    size_t n = cps.size();
    size_t next = static_cast<size_t>(c->nextCheckpointIndex);
    Vec3 last = cps[(next + n - 1) % n]->position();
    Vec3 ahead = cps[next]->position() - last;
    ahead.y = 0;
    Vec3 p = car->transform().position();
    EXPECT_LT(glm::length(Vec3(p.x - last.x, 0, p.z - last.z)), 4.0f);
    EXPECT_NEAR(p.y, 0.3f, 0.6f) << "on the road";
    EXPECT_GT(glm::dot(glm::normalize(car->transform().forward()), glm::normalize(ahead)), 0.97f);
    auto* rb = car->GetBehaviour<Rigidbody>();
    ASSERT_NE(rb, nullptr);
    Vec3 v = rb->velocity();
    EXPECT_LT(glm::length(Vec3(v.x, 0, v.z)), 0.5f) << "at rest (it may still settle onto its wheels)";
}

TEST_F(CarRescueTest, ACarWithoutCheckpointProgressForTwentySecondsIsPutBack) {
    Start(1);
    RunUntil(5.1);  // released at about 5 s, behind the line
    // Every car stands where it is, as wedged cars would.
    for (GameObject* g : Cars()) Vehicle(g)->canControl = false;
    GameObject* bot = Cars()[2];
    auto* rescue = bot->GetBehaviour<CarRescue>();
    ExpectOneRescueAtTwentySeconds(*this, *rescue);
    ExpectPutBack(*this, bot);
}

TEST_F(CarRescueTest, ADerbyCarThatGetsNowhereForTwentySecondsStartsAgainFromAStartPosition) {
    Start(0);
    RunUntil(5.1);
    // Every car stands where it is, as beached or pinned cars would.
    for (GameObject* g : Cars()) {
        Vehicle(g)->canControl = false;
        g->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0.0f));
    }
    GameObject* bot = Cars()[3];
    auto* rescue = bot->GetBehaviour<CarRescue>();
    ExpectOneRescueAtTwentySeconds(*this, *rescue);
    EXPECT_TRUE(Car(bot)->isAlife) << "a stuck derby car is moved, not wrecked";
    Vec3 p = bot->transform().position();
    float nearest = 1e9f;
    for (Transform* start : director().respawns)
        nearest =
            std::min(nearest, glm::length(Vec3(p.x - start->position().x, 0, p.z - start->position().z)));
    EXPECT_LT(nearest, 2.0f);
    Vec3 toMiddle = glm::normalize(Vec3(-p.x, 0, -p.z));
    EXPECT_GT(glm::dot(bot->transform().forward(), toMiddle), 0.95f) << "facing the middle";
}

TEST_F(CarRescueTest, ThePlayerAsksToBePutBackWithTheRescueButton) {
    Start(1);
    EXPECT_EQ(RunScript("expect-clickable RescueButton\n"), 0) << err.str();
    RunUntil(6);
    GameObject* player = director().currentVehicle.Get();
    player->transform().SetPose(player->transform().position() + Vec3(3, 2, 5), EulerDegrees(0, 70, 170));
    ASSERT_EQ(RunScript("click RescueButton\nframes 2\n"), 0) << err.str();
    EXPECT_EQ(player->GetBehaviour<CarRescue>()->rescues(), 1);
    ExpectPutBack(*this, player);
}

TEST_F(CarRescueTest, ADerbyHasNoRescueButtonAndIgnoresTheRequest) {
    Start(0);
    RunUntil(6);
    EXPECT_EQ(rt.Find("RescueButton"), nullptr);
    GameObject* player = director().currentVehicle.Get();
    Vec3 before = player->transform().position();
    director().OnRescueClick();
    rt.RunFrames(3);
    EXPECT_EQ(player->GetBehaviour<CarRescue>()->rescues(), 0);
    EXPECT_LT(glm::length(player->transform().position() - before), 1.0f);
}

}  // namespace
}  // namespace wm::tracktest
