// The race's script commands: drive holds the player's controls (for a time, then lets
// go), the autopilot drives the player's car through those same controls — after a
// living rival in a derby, along the waypoints on a circuit — and wait-result waits for
// the race's end; bad input and a missing race fail with a message naming them.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/input/PlayerInput.h"
#include "engine/physics/Rigidbody.h"
#include "support/ScriptRun.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

using RaceCommands = TrackFixture;

TEST_F(RaceCommands, DriveHoldsThePlayersControlsAndLetsGoAfterItsTime) {
    Start(1);
    RunUntil(5.5);
    PlayerInput& in = PlayerInput::Of(rt);
    NewRunner();
    ASSERT_TRUE(runner->LoadText("drive 1 -0.5 2\n", "test"));
    runner->Tick();
    EXPECT_TRUE(in.overridden);
    EXPECT_EQ(in.throttle, 1.0f);
    EXPECT_EQ(in.steering, -0.5f);
    GameObject* car = director().currentVehicle.Get();
    Vec3 from = car->transform().position();
    double start = rt.time().time;
    while (runner->Tick()) rt.Frame(1.0f / 60.0f);
    EXPECT_EQ(runner->exitCode(), 0) << err.str();
    EXPECT_NEAR(rt.time().time - start, 2.0, 0.05);
    EXPECT_GT(glm::distance(car->transform().position(), from), 3.0f) << "the car was driven";
    EXPECT_FALSE(in.overridden);
    EXPECT_EQ(in.throttle, 0.0f);
    EXPECT_EQ(in.steering, 0.0f);

    // Without a time the controls stay held; a negative throttle brakes.
    ASSERT_EQ(RunScript("drive -0.75 0.25\n"), 0) << err.str();
    EXPECT_TRUE(in.overridden);
    EXPECT_EQ(in.throttle, 0.0f);
    EXPECT_EQ(in.brake, 0.75f);
    EXPECT_EQ(in.steering, 0.25f);
}

TEST_F(RaceCommands, BadInputAndNoRaceFailNamingWhatWasWrong) {
    const testsupport::ScriptFailure cases[] = {
        {"drive 1.5 0", "throttle must be a number from -1 to 1, got '1.5'"},
        {"drive 1 left", "steering must be a number from -1 to 1, got 'left'"},
        {"drive 1", "drive needs THROTTLE STEER [SECONDS]"},
        {"drive 1 0 soon", "SECONDS must be a number of seconds, got 'soon'"},
        {"autopilot maybe", "autopilot needs on, skilled or off, got 'maybe'"},
        {"wait-result forever", "timeout must be a number of seconds, got 'forever'"},
    };
    Start(0);
    testsupport::ExpectScriptsFail(cases, [&](const std::string& line) {
        err.str("");
        return testsupport::ScriptOutcome{RunScript(line + "\n"), err.str()};
    });
    rt.LoadSceneNow("garage");
    for (const char* line : {"drive 1 0", "autopilot on", "wait-result"}) {
        err.str("");
        EXPECT_EQ(RunScript(std::string(line) + "\n"), 1) << line;
        EXPECT_NE(err.str().find("there is no race here (scene 'garage'"), std::string::npos) << err.str();
    }
}

TEST_F(RaceCommands, TheDerbyAutopilotChasesALivingRivalThroughThePlayersControls) {
    Start(0);
    ASSERT_EQ(RunScript("autopilot on\n"), 0) << err.str();
    GameObject* player = director().currentVehicle.Get();
    RaceAutopilot* pilot = ActiveAutopilot(rt);
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->mode, DriverMode::ChaseTarget);
    EXPECT_FALSE(pilot->enabled() && player->GetBehaviour<ComputerDriver>() != pilot)
        << "the player's car has no driver of its own besides the autopilot";
    RunUntil(7);
    PlayerInput& in = PlayerInput::Of(rt);
    EXPECT_TRUE(in.overridden);
    EXPECT_GT(in.throttle + in.brake, 0.0f);
    GameObject* target = pilot->target.Get();
    ASSERT_NE(target, nullptr);
    EXPECT_NE(target, player);
    EXPECT_TRUE(Car(target)->isAlife);
    EXPECT_GT(glm::length(player->GetBehaviour<Rigidbody>()->velocity()), 2.0f) << "the car drives off";

    // Its rival dies: the autopilot turns to one that still runs.
    Car(target)->isAlife = false;
    controller().OnCarDeath(target);
    rt.RunFrames(2);
    GameObject* next = pilot->target.Get();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, target);
    EXPECT_NE(next, player);

    // Off gives the controls back, at rest.
    ASSERT_EQ(RunScript("autopilot off\n"), 0) << err.str();
    rt.RunFrames(2);
    EXPECT_EQ(ActiveAutopilot(rt), nullptr);
    EXPECT_FALSE(in.overridden);
    EXPECT_EQ(in.throttle, 0.0f);
    EXPECT_EQ(in.steering, 0.0f);
    EXPECT_TRUE(Vehicle(player)->usePlayerInput);
}

TEST_F(RaceCommands, TheCircuitAutopilotFollowsTheWaypointsPastCheckpoints) {
    Start(3);
    ASSERT_EQ(RunScript("autopilot on\n"), 0) << err.str();
    RaceAutopilot* pilot = ActiveAutopilot(rt);
    ASSERT_NE(pilot, nullptr);
    EXPECT_EQ(pilot->mode, DriverMode::FollowWaypoints);
    RunUntil(40);
    EXPECT_EQ(pilot->waypoints.size(), rt.Find("Waypoints")->transform().childCount());
    CarControl* car = Car(director().currentVehicle.Get());
    EXPECT_GE(car->currentLap, 1) << "crossed the line";
    // On its way round: at least three checkpoints past the line, on whatever lap.
    int checkpoints = static_cast<int>(controller().checkpoints.size());
    EXPECT_GE((car->currentLap - 1) * checkpoints + car->nextCheckpointIndex, 3) << "and is on its way round";
}

TEST_F(RaceCommands, WaitResultRunsUntilTheResultPanelIsIn) {
    Start(2);
    RunUntil(6);
    NewRunner();
    ASSERT_TRUE(runner->LoadText("wait-result 30\nprint PlaceText\nprint RewardText\n", "test"));
    int frames = 0;
    for (; runner->Tick() && frames < 600; ++frames) {
        if (frames == 30) controller().OnCarDeath(director().currentVehicle.Get());
        rt.Frame(1.0f / 60.0f);
    }
    EXPECT_EQ(runner->exitCode(), 0) << err.str();
    EXPECT_GT(frames, 30);
    EXPECT_LT(frames, 30 + 40);
    EXPECT_EQ(out.str(), Str("5\n", controller().placeBonus[4], "\n"));

    // A race that does not end in time fails, saying so.
    Start(2);
    err.str("");
    EXPECT_EQ(RunScript("wait-result 2\n"), 1);
    EXPECT_NE(err.str().find("did not end within 2 s (5 cars still running)"), std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace wm::tracktest
