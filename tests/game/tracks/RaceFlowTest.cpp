// A race as it runs in the authored track scenes: the start countdown and its pause, the
// release of the cars, chase targets, places by deaths, the sixth-lap finish through the
// real checkpoint triggers, the career writes of the race's end, the ways out to the
// garage, floating texts and the welding blocks.
#include <gtest/gtest.h>

#include "engine/input/PlayerInput.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/TextMesh.h"
#include "engine/vehicle/ComputerDriver.h"
#include "game/race/TextFade.h"
#include "game/race/blockScript.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

using RaceFlow = TrackFixture;

// A car counts as released only when both locks are off: control is granted and the handbrake is
// under half. A car without a VehicleController reads as not released.
bool Released(GameObject* car) {
    VehicleController* vc = TrackFixture::Vehicle(car);
    return vc && vc->canControl && vc->handbrake() < 0.5f;
}

TEST_F(RaceFlow, CountdownReadsFiveToGoReleasesTheCarsAndHidesItsPanel) {
    Start(0);
    ASSERT_EQ(Cars().size(), 5u);
    // Each sample falls 0.4 s into its one-second step, well away from the change of text on
    // either side, so a frame of rounding cannot pick the wrong step.
    const struct {
        double at;
        const char* text;
        bool released;
    } steps[] = {{0.4, "5", false}, {1.4, "4", false}, {2.4, "3", false},
                 {3.4, "2", false}, {4.4, "1", false}, {5.4, "GO!!!", true}};
    for (const auto& s : steps) {
        RunUntil(s.at);
        EXPECT_EQ(Text("CountDownText"), s.text) << "at " << s.at << " s";
        for (GameObject* car : Cars()) EXPECT_EQ(Released(car), s.released) << "at " << s.at << " s";
        // The panel must still be up at "GO!!!", when the cars are already free; release and
        // hiding are separate moments, checked at 5.4 s and 6.4 s.
        EXPECT_NE(rt.Find("Countdown"), nullptr) << "at " << s.at << " s";
    }
    RunUntil(6.4);
    EXPECT_EQ(rt.Find("Countdown"), nullptr) << "hidden at about 6 s";
}

TEST_F(RaceFlow, PausingFreezesTheCountdownAndResumingContinuesIt) {
    Start(1);
    RunUntil(2.4);
    ASSERT_EQ(Text("CountDownText"), "3");
    ASSERT_EQ(RunScript("click PauseButton\nexpect-text PauseText PAUSE\n"), 0) << err.str();
    EXPECT_EQ(rt.time().timeScale, 0.0f);
    // Read after the pause click, so the exact comparison below allows no creep at all while the
    // time scale is 0.
    double frozenAt = rt.time().timeSinceLevelLoad;
    rt.RunFrames(400);  // far longer than the rest of the countdown
    EXPECT_EQ(Text("CountDownText"), "3");
    EXPECT_EQ(rt.time().timeSinceLevelLoad, frozenAt);
    EXPECT_FALSE(Released(director().currentVehicle.Get()));
    ASSERT_EQ(RunScript("click PauseResumeButton\n"), 0) << err.str();
    EXPECT_EQ(rt.time().timeScale, 1.0f);
    EXPECT_EQ(rt.Find("PauseMenu"), nullptr);
    // RunUntil goes by the level's clock, which stood still during the 400 paused frames. The
    // countdown therefore takes up at "3" and shows "2" here; had it run on unseen, it would be
    // long past that.
    RunUntil(3.4);
    EXPECT_EQ(Text("CountDownText"), "2");
    RunUntil(5.4);
    EXPECT_EQ(Text("CountDownText"), "GO!!!");
    EXPECT_TRUE(Released(director().currentVehicle.Get()));

    // The escape key opens the pause menu and closes it again.
    for (bool paused : {true, false}) {
        // The press is held for one frame and taken back by hand. The second frame runs without
        // it, so the checks see a state that outlasts the key press.
        PlayerInput::Of(rt).pausePressed = true;
        rt.RunFrames(1);
        PlayerInput::Of(rt).pausePressed = false;
        rt.RunFrames(1);
        EXPECT_EQ(rt.Find("PauseMenu") != nullptr, paused);
        EXPECT_EQ(rt.time().timeScale, paused ? 0.0f : 1.0f);
    }
}

TEST_F(RaceFlow, NoComputerCarsReleasesOnlyThePlayer) {
    // Build leaves the scene before its first frame, so the number of rivals can still be changed;
    // the frame run below makes the cars from it. The player's place goes with it as botsCount +
    // 1, here 1.
    Build(0);
    director().botsCount = 0;
    controller().playerPlace = 1;
    rt.RunFrames(1);
    ASSERT_EQ(director().sceneCars.size(), 1u);
    EXPECT_EQ(rt.FindBehaviours<ComputerDriver>().size(), 0u);
    EXPECT_EQ(rt.FindBehaviours<CarControl>().size(), 1u);
    RunUntil(5.4);
    EXPECT_TRUE(Released(director().currentVehicle.Get()));
}

TEST_F(RaceFlow, AComputerCarNeverChasesItself) {
    int chasedPlayer = 0;
    // Odd seeds run track 0 and even seeds track 2, both derbies, since on a circuit the drivers
    // follow waypoints and have no car to chase.
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        rt.random().Seed(seed);
        Start(seed % 2 ? 0 : 2);
        const std::vector<GameObject*> cars = Cars();
        ASSERT_EQ(cars.size(), 5u);
        // Index 0 is the player's car, which has no computer driver, so the rivals start at 1.
        for (size_t i = 1; i < cars.size(); ++i) {
            auto* driver = cars[i]->GetBehaviour<ComputerDriver>();
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(driver->mode, DriverMode::ChaseTarget);
            GameObject* target = driver->target.Get();
            ASSERT_NE(target, nullptr);
            EXPECT_NE(target, cars[i]) << "seed " << seed << " car " << i;
            EXPECT_NE(std::find(cars.begin(), cars.end(), target), cars.end());
            chasedPlayer += target == cars[0];
        }
    }
    // A draw of itself sends a car after the player, so the player is chased more than 1 in 5.
    EXPECT_GT(chasedPlayer, 24 * 4 / 5);
}

TEST_F(RaceFlow, DerbyPlacesFollowDeaths) {
    // The lambda returns a copy of the bonuses, which stays valid when the loop below starts new
    // scenes with new controllers.
    const std::vector<int> bonus = [&] {
        Start(0);
        return controller().placeBonus;
    }();
    struct Case {
        const char* name;
        std::vector<int> deaths;  // indexes into the director's cars, 0 the player
        // The place is the number of cars still running, the player included, when the player
        // dies: after 3 and 1 are gone, 3 of 5 are left. With all four rivals dead the player wins
        // without dying.
        int place;
    };
    const Case cases[] = {
        {"the player dies first", {0}, 5},
        {"two rivals, then the player", {3, 1, 0}, 3},
        {"four rivals die", {1, 2, 3, 4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The saved money outlives a scene, so each case sets it anew. Starting from 1000 and not
        // 0 shows that the reward is added to the sum and does not replace it.
        prefs().SetInt(keys::playerMoney, 1000);
        Start(0);
        RunUntil(5.5);
        std::vector<GameObject*> cars = Cars();
        // The controller is told of the deaths directly, so the order is exactly the listed one
        // and no driving or damage can disturb it.
        for (int i : c.deaths) controller().OnCarDeath(cars[static_cast<size_t>(i)]);
        EXPECT_FALSE(controller().isRace);
        EXPECT_EQ(Text("PlaceText"), std::to_string(c.place));
        // Places count from 1 and the bonus table from 0, so place 3 is paid bonus[2].
        int reward = bonus[static_cast<size_t>(c.place - 1)];
        EXPECT_EQ(Text("RewardText"), std::to_string(reward));
        EXPECT_EQ(prefs().GetInt(keys::playerMoney), 1000 + reward);
        EXPECT_FALSE(prefs().HasKey(keys::menuIndex)) << "a quick race does not write menuIndex";
        // Later deaths change nothing.
        controller().OnCarDeath(cars[0]);
        EXPECT_EQ(prefs().GetInt(keys::playerMoney), 1000 + reward);
        // The result panel slides in.
        rt.RunFor(0.5);
        // The panel waits far off screen at y 1500. The exact comparison asks that the slide land
        // on 0, neither short of it nor past it.
        EXPECT_EQ(rt.Find("PlayerPlaceInfo")->transform().localPosition().y, 0.0f);
    }
}

TEST_F(RaceFlow, ALapRaceEndsAtTheSixthLapThroughTheCheckpointTriggers) {
    // With no money at the start, the sum at the end is the winner's bonus alone.
    prefs().SetInt(keys::playerMoney, 0);
    Build(1);
    director().botsCount = 0;
    controller().playerPlace = 1;
    rt.RunFrames(1);
    RunUntil(5.5);
    GameObject* car = director().currentVehicle.Get();
    CarControl* control = Car(car);
    auto* body = car->GetBehaviour<Rigidbody>();
    const auto& ring = controller().checkpoints;
    // Puts the car into the trigger of checkpoint k instead of driving it there. The velocity is
    // cleared so that the car does not drift on out of it, and the four frames give physics time
    // to report the contact.
    auto pass = [&](size_t k) {
        Vec3 at = ring[k]->position();
        at.y = 0.8f;
        car->transform().SetPose(at, ring[k]->rotation());
        body->SetVelocity(Vec3(0));
        rt.RunFrames(4);
    };
    // The first crossing of checkpoint 0 opens lap 1, so the counter reads 1 after the first round
    // and 6 after the sixth. Only the next crossing, the seventh, takes it to 7 and ends the race.
    for (int lap = 1; lap <= 6; ++lap) {
        for (size_t k = 0; k < ring.size(); ++k) pass(k);
        EXPECT_EQ(control->currentLap, lap);
        EXPECT_TRUE(controller().isRace) << "still racing after crossing the line for lap " << lap;
    }
    pass(0);  // the line after the sixth lap
    EXPECT_FALSE(controller().isRace);
    EXPECT_EQ(control->currentLap, 7) << "finished";
    // The counter stands at 7 by now, but the text must not follow it past the last lap.
    EXPECT_EQ(Text("LapText"), "LAP 6/6");
    EXPECT_EQ(Text("PlaceText"), "1");
    EXPECT_EQ(prefs().GetInt(keys::playerMoney), controller().placeBonus[0]);
}

TEST_F(RaceFlow, CareerWritesOfTheRaceEnd) {
    struct Case {
        const char* name;
        int race;         // in division 0, whose last race is 2
        // Smaller is better, and 0 means the race has not been finished yet, so 0 must not be
        // taken for a best that no place can beat.
        int lastPlace;    // best so far
        int statusSaved;  // -1: none
        int place;
        int wantLastPlace;  // -1: not written
        int wantStatus;     // -1: not written
    };
    // Two rules meet here. A place is recorded if there was none or if it beats the old one, and
    // that writes status 1. A top-three place in race 2 writes status 2, whether recorded or not:
    // in the last row place 3 does not beat 1, so only the status changes.
    const Case cases[] = {
        {"a worse place pays but records nothing", 0, 2, -1, 4, -1, -1},
        {"a first finish starts the division", 0, 0, -1, 4, 4, 1},
        {"a new best writes status 1 even over 2", 1, 3, 2, 2, 2, 1},
        {"place 3 in the last race completes the division", 2, 0, 1, 3, 3, 2},
        {"place 4 in the last race does not", 2, 0, 1, 4, 4, 1},
        {"a top-three finish of the last race that is no best still completes it", 2, 1, 1, 3, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below read a missing key as "not written", so nothing may be left over from
        // the case before.
        ClearPrefs();
        prefs().SetInt(keys::isCarrier, 1);
        prefs().SetInt(keys::currentCarrierDivision, 0);
        prefs().SetInt(keys::currentCarrierRace, c.race);
        prefs().SetInt(keys::playerMoney, 500);
        if (c.statusSaved >= 0) prefs().SetInt(keys::DivisionStatus(0), c.statusSaved);
        // A reference into the shared constants, not a copy: the best place set through it is the
        // one the race end compares with.
        auto& race = constants.divisions[0].races[static_cast<size_t>(c.race)];
        race.lastPlace = c.lastPlace;
        Start(race.trackIndex);
        // Ends the race by a direct call, without countdown or deaths, so the place is exactly the
        // one in the case.
        controller().RaceOver(c.place);
        int reward = race.reward[static_cast<size_t>(c.place - 1)];
        EXPECT_EQ(prefs().GetInt(keys::playerMoney), 500 + reward);
        EXPECT_EQ(Text("RewardText"), std::to_string(reward));
        EXPECT_EQ(prefs().GetInt(keys::menuIndex), 2);
        std::string lastKey = keys::DivisionRaceLastPlace(0, c.race);
        if (c.wantLastPlace < 0) {
            EXPECT_FALSE(prefs().HasKey(lastKey));
        } else {
            EXPECT_EQ(prefs().GetInt(lastKey), c.wantLastPlace);
        }
        if (c.wantStatus < 0) {
            EXPECT_EQ(prefs().HasKey(keys::DivisionStatus(0)), c.statusSaved >= 0);
            if (c.statusSaved >= 0) {
                EXPECT_EQ(prefs().GetInt(keys::DivisionStatus(0)), c.statusSaved);
            }
        } else {
            EXPECT_EQ(prefs().GetInt(keys::DivisionStatus(0)), c.wantStatus);
        }
        // The constants are shared by the cases and outlive the scene, so the best place is put
        // back to 0.
        race.lastPlace = 0;
    }
}

TEST_F(RaceFlow, LeavingThroughThePauseMenuOrTheResultPanelLoadsTheGarage) {
    // The first entry is itself a script; "result" is only a label, exchanged below for a script
    // once the race has been ended.
    for (const char* way : {"click PauseButton\nclick PauseExitButton\n", "result"}) {
        SCOPED_TRACE(way);
        ClearPrefs();
        Start(2);
        RunUntil(6.0);  // past the countdown, and past the advert card of the previous way out
        std::string script = way;
        if (script == "result") {
            // Track 2 is a derby, so the player's death ends the race and brings the result panel
            // with its exit button.
            controller().OnCarDeath(director().currentVehicle.Get());
            script = "wait-result 5\nclick ResultExitButton\n";
        }
        ASSERT_EQ(RunScript(script + "wait-scene garage 5\n"), 0) << err.str();
        EXPECT_EQ(rt.activeScene(), "garage");
        EXPECT_EQ(prefs().GetInt(keys::menuIndex), 2);
        // The way through the pause menu leaves with time stopped; the garage would stand still if
        // the scale were not restored.
        EXPECT_EQ(rt.time().timeScale, 1.0f);
        EXPECT_NE(rt.Find("AdsCard"), nullptr) << "leaving shows the rewarded video";
    }
}

TEST_F(RaceFlow, FloatingTextsFadeInTwoSecondsAndRiseAtMostATenthPerFrame) {
    // A short and a long frame: at a tenth of a second per frame the limit on the rise matters,
    // and the fade must take the same two seconds in both.
    for (float frame : {1.0f / 60.0f, 1.0f / 10.0f}) {
        SCOPED_TRACE(frame);
        Start(0);
        director().CreateTextFade("+5", Vec3(0, 3, 0), Colour(1, 1, 0, 1), 60);
        std::vector<TextFade*> texts = rt.FindBehaviours<TextFade>();
        ASSERT_EQ(texts.size(), 1u);
        // The Ref turns empty when the text is destroyed, while the plain pointers in `texts` do
        // not. Reading texts[0] is therefore allowed only after `text` has been checked.
        Ref<GameObject> text(&texts[0]->gameObject());
        EXPECT_EQ(texts[0]->TextField()->text, "+5");
        EXPECT_EQ(texts[0]->TextField()->fontSize, 60);
        EXPECT_EQ(texts[0]->transform().rotation(), director().camera->transform().rotation());
        double start = rt.time().time;
        float y = text->transform().position().y;
        // The three-second limit ends the loop even if the text never goes away; the check after
        // it then fails.
        while (text && rt.time().time - start < 3) {
            rt.Frame(frame);
            if (!text) break;
            float rise = text->transform().position().y - y;
            EXPECT_LE(rise, 0.1f + 1e-4f);
            y = text->transform().position().y;
            if (rt.time().time - start < 1.9) {
                EXPECT_GT(texts[0]->TextField()->color.a, 0.0f);
            }
        }
        EXPECT_FALSE(text) << "gone after the fade";
        // The end can only fall on a frame, so the tolerance grows with the frame: 0.25 s at a
        // tenth of a second, about 0.04 s at a sixtieth.
        EXPECT_NEAR(rt.time().time - start, 2.0, 2.5 * frame);
    }
}

TEST_F(RaceFlow, ABlockWeldsOneJointPerContactPointInItsFirstTwoContactEventsOnly) {
    Build(0);
    std::vector<blockScript*> blocks = rt.FindBehaviours<blockScript>();
    ASSERT_FALSE(blocks.empty());
    blockScript* block = blocks[0];
    GameObject* other = rt.CreateObject("knocker");
    other->AddBehaviour<Rigidbody>();
    auto* otherCollider = other->AddBehaviour<BoxCollider>();
    GameObject* ground = rt.CreateObject("ground");
    auto* groundCollider = ground->AddBehaviour<BoxCollider>();
    // Builds a collision by hand with a chosen number of contact points. The rigidbody is looked
    // up on the other object, so it is null for the ground, which was given a collider only.
    auto contact = [&](Collider* with, int points) {
        Collision c;
        c.collider = with;
        c.gameObject = &with->gameObject();
        c.rigidbody = with->gameObject().GetBehaviour<Rigidbody>();
        for (int i = 0; i < points; ++i) {
            ContactPoint p;
            p.point = Vec3(static_cast<float>(i), 0, 0);
            p.otherCollider = with;
            c.contacts.push_back(p);
        }
        return c;
    };
    auto joints = [&] { return block->gameObject().GetBehavioursInChildren<FixedJoint>().size(); };
    // Events and points are counted apart: three points make 3 joints, two more make 5, and after
    // that second event the block is ready and four further points add nothing.
    block->OnCollisionEnter(contact(otherCollider, 3));
    EXPECT_EQ(joints(), 3u);
    EXPECT_FALSE(block->isReady);
    block->OnCollisionEnter(contact(otherCollider, 2));
    EXPECT_EQ(joints(), 5u);
    EXPECT_TRUE(block->isReady);
    block->OnCollisionEnter(contact(otherCollider, 4));
    EXPECT_EQ(joints(), 5u) << "a third contact is ignored";
    for (FixedJoint* j : block->gameObject().GetBehavioursInChildren<FixedJoint>()) {
        EXPECT_EQ(j->connectedBody(), other->GetBehaviour<Rigidbody>());
        EXPECT_EQ(j->breakForce(), block->breakForce);
        EXPECT_EQ(j->breakTorque(), block->breakTorque);
    }
    // Static ground has no body: no joint, but the event is used up.
    blockScript* second = blocks[1];
    // Four points on the ground weld nothing, yet the next event already makes the block ready,
    // with a single joint. Events are counted, not joints.
    second->OnCollisionEnter(contact(groundCollider, 4));
    EXPECT_EQ(second->gameObject().GetBehavioursInChildren<FixedJoint>().size(), 0u);
    second->OnCollisionEnter(contact(otherCollider, 1));
    EXPECT_EQ(second->gameObject().GetBehavioursInChildren<FixedJoint>().size(), 1u);
    EXPECT_TRUE(second->isReady);
}

}  // namespace
}  // namespace wm::tracktest
