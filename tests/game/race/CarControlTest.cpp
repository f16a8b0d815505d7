// Car behaviour on a small test car: hit points from parts, engine and brake stages,
// contact damage by place and speed, shattering, smoke and fire, a single death, laps,
// random tuning and dressing.
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetStream.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Texture.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/race/CarControl.h"
#include "game/race/CarNetworkSync.h"
#include "game/race/ShatterPart.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"
#include "tests/game/TestCarParts.h"

namespace wm {
namespace {

// Counts how many times a dying car reports itself.
struct DeathCounter {
    int deaths = 0;
};

GameObject* BuildTestCar(Runtime& rt, int number) {
    GameObject* root = rt.CreateObject("testcar");
    GameObject* body = testcar::AddBody(rt, root, 1200, {1.8f, 1.2f, 4.2f});
    auto* paint = body->AddBehaviour<MeshRenderer>();
    paint->sharedMaterials = {MakeMaterial("body_skin"), MakeMaterial("trim")};
    auto* vc = root->AddBehaviour<VehicleController>();
    const Vec3 at[] = {{-0.8f, 0, 1.3f}, {-0.8f, 0, -1.3f}, {0.8f, 0, 1.3f}, {0.8f, 0, -1.3f}};
    testcar::AddWheels(rt, root, *vc, at, 15);
    auto* car = root->AddBehaviour<CarControl>();
    car->carName = "car" + std::to_string(number);
    car->bodyMeshes = {paint};
    for (int i = 0; i < 4; ++i) car->bodyTextures.push_back(std::make_shared<Texture>(4, 4));
    testcar::AddBumpers(rt, root, *car);
    car->hood = rt.CreateObject("hood", root);
    car->trunk = rt.CreateObject("trunk", root);
    car->LDoor = rt.CreateObject("LDoor", root);
    car->RDoor = rt.CreateObject("RDoor", root);
    GameObject* glass = rt.CreateObject("windscreen", root);
    glass->AddBehaviour<MeshRenderer>()->sharedMaterials = {MakeMaterial("glass")};
    glass->AddBehaviour<ShatterPart>();
    car->shatteredParts = {glass};
    rt.CreateObject("fire", root);
    rt.CreateObject("Smoke", root);
    return root;
}

struct CarFixture : ::testing::Test {
    MemoryPreferences prefs;
    GameConstants constants;
    Runtime rt;
    raceControllerScript* rc = nullptr;
    LogCapture log;

    void SetUp() override {
        rt.SetPreferences(&prefs);
        InstallVehicles(rt);
        constants.vehicles.resize(6);
        constants.tracks.resize(1);
        constants.tracks[0].isDerby = false;
        constants.smoke = "smokefx";
        constants.fire = "firefx";
        constants.Explosion = {"boom"};
        rt.Instance<GameConstants>() = &constants;
        for (const char* fx : {"smokefx", "firefx", "boom"})
            rt.RegisterTemplate(fx, [fx](Runtime& r) { return r.CreateObject(fx); });
        for (int n = 1; n <= 6; ++n)
            rt.RegisterTemplate("car" + std::to_string(n) + "prefab",
                                [n](Runtime& r) { return BuildTestCar(r, n); });
        rt.RegisterScene("track1", [this](Runtime& r) {
            rc = r.CreateObject("RaceController")->AddBehaviour<raceControllerScript>();
            rc->placeBonus = {500, 400, 300, 200, 100};
        });
        rt.LoadSceneNow("track1");
    }
    CarControl* Spawn(int number = 1, Vec3 at = Vec3(0)) {
        GameObject* g = rt.Instantiate("car" + std::to_string(number) + "prefab", at);
        auto* car = g->GetBehaviour<CarControl>();
        rc->AddCar(*g);  // as the director takes its cars into the race
        return car;
    }
    // A hit from the other car's body: relative speed v, first contact at local z of `car`.
    Collision HitFrom(CarControl& car, CarControl* other, float v, std::optional<float> localZ) {
        Collision c;
        c.relativeVelocity = Vec3(0, 0, v);
        if (other) {
            c.collider = other->gameObject().FindChild("body")->GetBehaviour<Collider>();
            c.rigidbody = other->gameObject().GetBehaviour<Rigidbody>();
            c.gameObject = &c.collider->gameObject();
        }
        if (localZ) {
            ContactPoint p;
            p.point = car.transform().TransformPoint(Vec3(0, 0.5f, *localZ));
            p.thisCollider = car.gameObject().FindChild("body")->GetBehaviour<Collider>();
            p.otherCollider = c.collider;
            c.contacts.push_back(p);
        }
        return c;
    }
};

TEST_F(CarFixture, HitPointsFromFittedParts) {
    struct Case {
        int front, rear, hood, trunk, left, right;
        float base, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 100, 100},   {9, 0, 0, 0, 0, 0, 100, 110}, {10, 0, 0, 0, 0, 0, 100, 115},
        {1, 18, 0, 0, 0, 0, 100, 125},  {0, 0, 1, 0, 1, 0, 100, 110}, {10, 10, 1, 1, 1, 1, 100, 150},
        {10, 10, 1, 1, 1, 1, 120, 170},
    };
    for (const Case& c : cases) {
        prefs.SetInt("car2frontBumperIndex", c.front);
        prefs.SetInt("car2rearBumperIndex", c.rear);
        prefs.SetInt("car2hoodIndex", c.hood);
        prefs.SetInt("car2trunkIndex", c.trunk);
        prefs.SetInt("car2LDoorIndex", c.left);
        prefs.SetInt("car2RDoorIndex", c.right);
        CarControl* car = Spawn(2);
        car->defaultHitpoints = c.base;
        car->Setup();
        EXPECT_EQ(car->hitPoints, c.expected) << c.front << " " << c.rear << " base " << c.base;
    }
}

TEST_F(CarFixture, EngineAndBrakeStages) {
    struct Case {
        int engine, brakes;
        float power, brake;
        bool nos, turbo;
    };
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f, false, false}, {1, 1, 1.1f, 1.1f, false, false}, {2, 2, 1.2f, 1.2f, false, false},
        {3, 3, 1.4f, 1.4f, true, false},  {4, 4, 1.7f, 1.7f, true, true},   {5, 7, 1.0f, 1.0f, false, false},
    };
    for (const Case& c : cases) {
        prefs.SetInt("car3engineTuningIndex", c.engine);
        prefs.SetInt("car3brakesTuningIndex", c.brakes);
        CarControl* car = Spawn(3);
        VehicleController* vc = car->vehicleController();
        ASSERT_NE(vc, nullptr);
        EXPECT_FLOAT_EQ(vc->maxEngineTorque, 100 * c.power) << "engine " << c.engine;
        EXPECT_FLOAT_EQ(vc->maxSpeed, 120 * c.power) << "engine " << c.engine;
        EXPECT_FLOAT_EQ(vc->brakeTorque, 1500 * c.brake) << "brakes " << c.brakes;
        EXPECT_EQ(vc->nos, c.nos) << "engine " << c.engine;
        EXPECT_EQ(vc->turbo, c.turbo) << "engine " << c.engine;
    }
    // Handling stages widen the steering lock.
    prefs.SetInt("car4controlTuningIndex", 4);
    EXPECT_GT(Spawn(4)->vehicleController()->maxSteerAngle, Spawn(5)->vehicleController()->maxSteerAngle);
}

TEST_F(CarFixture, ContactDamageByPlaceAndSpeed) {
    CarControl* car = Spawn(1);
    CarControl* other = Spawn(2, Vec3(10, 0, 0));
    rt.Frame(1.0f / 60);
    // Exactly 5: no damage.
    car->OnCollisionEnter(HitFrom(*car, other, 5.0f, 0.0f));
    EXPECT_EQ(car->hitPoints, 100);
    // No contact points: z = 0, so the position part is exactly the armour coefficient.
    car->coefficientArmor = 0.8f;
    car->OnCollisionEnter(HitFrom(*car, other, 6.0f, std::nullopt));
    EXPECT_FLOAT_EQ(car->hitPoints, 100 - 0.8f);
    // A nose hit costs less than a hit from behind.
    CarControl* a = Spawn(3);
    CarControl* b = Spawn(4);
    a->OnCollisionEnter(HitFrom(*a, other, 10, 2.0f));
    b->OnCollisionEnter(HitFrom(*b, other, 10, -2.0f));
    EXPECT_GT(a->hitPoints, b->hitPoints);
    EXPECT_FLOAT_EQ(b->hitPoints, 100 - 2.0f);  // |-2 - 2| x 1 x 0.5
    // Scenery (not tagged "Player") costs nothing, but a hard hit still shatters the glass.
    CarControl* c = Spawn(5);
    Collision wall = HitFrom(*c, nullptr, 16, 0.0f);
    c->OnCollisionEnter(wall);
    EXPECT_EQ(c->hitPoints, 100);
    EXPECT_TRUE(c->shatteredParts[0]->GetBehaviour<ShatterPart>()->shattered);
    EXPECT_FALSE(
        c->shatteredParts[0]->GetBehaviour<MeshRenderer>()->enabled());  // no broken material: hidden
    CarControl* d = Spawn(6);
    d->OnCollisionEnter(HitFrom(*d, other, 15, 0.0f));
    EXPECT_FALSE(d->shatteredParts[0]->GetBehaviour<ShatterPart>()->shattered);  // 15 is not above 15
}

TEST_F(CarFixture, SmokeFireAndASingleDeath) {
    CarControl* car = Spawn(1);
    CarControl* other = Spawn(2, Vec3(10, 0, 0));
    rt.Frame(1.0f / 60);
    size_t carsBefore = rc->sceneCars.size();
    // Hit points exactly 30: no smoke yet; exactly 0: still alive.
    car->hitPoints = 30 + 2;  // a hit at z = -2 costs exactly 2
    car->OnCollisionEnter(HitFrom(*car, other, 6, -2.0f));
    EXPECT_EQ(car->hitPoints, 30);
    EXPECT_FALSE(car->hasSmoke());
    car->hitPoints = 2;
    car->OnCollisionEnter(HitFrom(*car, other, 6, -2.0f));
    EXPECT_EQ(car->hitPoints, 0);
    EXPECT_TRUE(car->isAlife);
    EXPECT_TRUE(car->hasSmoke());
    EXPECT_FALSE(car->hasFire());
    EXPECT_NE(car->transform().Find("smokefx"), nullptr);  // attached to the car
    car->OnCollisionEnter(HitFrom(*car, other, 6, -2.0f));
    EXPECT_EQ(car->hitPoints, -1);
    EXPECT_FALSE(car->isAlife);
    EXPECT_TRUE(car->hasFire());
    EXPECT_FALSE(car->vehicleController()->canControl);
    EXPECT_FALSE(car->vehicleController()->engineRunning());
    EXPECT_EQ(rc->sceneCars.size(), carsBefore - 1);  // reported once, removed from the race
    EXPECT_EQ(rc->playerPlace, 4);
    car->OnCollisionEnter(HitFrom(*car, other, 30, -2.0f));  // hit again: no second report
    EXPECT_EQ(car->hitPoints, -1);
    EXPECT_EQ(rc->playerPlace, 4);
    EXPECT_FALSE(car->vehicleController()->engineRunning());
}

// The wheels a wreck sheds: three knocked away rolling at 8 m/s each roll out within a
// few metres and go to sleep; one thrown up spinning keeps its spin in the air, then
// lands, rolls out and sleeps too.
TEST_F(CarFixture, ShedWheelsRollOutAndSleepAndSpinInTheAir) {
    GameObject* ground = rt.CreateObject("ground");
    ground->transform().SetPosition(Vec3(0, -0.5f, 0));
    ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(400, 1, 400));
    CarControl* car = Spawn(1, Vec3(0, 1, 0));
    rt.RunFor(1, 0.02f);
    std::vector<GameObject*> wheels;
    for (const VehicleWheel& w : car->vehicleController()->wheels) wheels.push_back(w.model.Get());
    ASSERT_EQ(wheels.size(), 4u);
    car->Die();
    rt.RunFor(1, 0.02f);
    const float r = 0.3f, spin = 30;
    std::vector<Vec3> from;
    for (size_t i = 0; i < wheels.size(); ++i) {
        auto* body = wheels[i]->GetBehaviour<Rigidbody>();
        ASSERT_NE(body, nullptr);
        if (i < 3) {
            Vec3 away = wheels[i]->transform().position() - car->transform().position();
            away = glm::normalize(Vec3(away.x, 0, away.z));
            body->SetVelocity(away * 8.0f);
            body->SetAngularVelocity(glm::cross(Up(), away) * (8.0f / r));
        } else {
            wheels[i]->transform().SetPosition(Vec3(50, 20, 0));
            body->SetVelocity(Vec3(0, 10, 0));
            body->SetAngularVelocity(Vec3(0, 0, spin));
        }
        from.push_back(wheels[i]->transform().position());
    }
    rt.RunFor(0.2f, 0.02f);  // off the ground
    auto* thrown = wheels[3]->GetBehaviour<Rigidbody>();
    const float flying = thrown->angularVelocity().z;
    EXPECT_GT(flying, spin * 0.8f);
    rt.RunFor(0.8f, 0.02f);
    EXPECT_GT(wheels[3]->transform().position().y, 10.0f);
    EXPECT_GT(thrown->angularVelocity().z, flying * 0.9f) << "spins on in the air";
    rt.RunFor(20, 0.02f);
    for (size_t i = 0; i < wheels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(wheels[i]->GetBehaviour<Rigidbody>()->IsSleeping());
        Vec3 moved = wheels[i]->transform().position() - from[i];
        if (i < 3) {
            EXPECT_LT(glm::length(Vec3(moved.x, 0, moved.z)), 15.0f);
        }
    }
}

TEST_F(CarFixture, LapsOverCheckpoints) {
    // A lap circuit needs the director (not a derby) and the race controller's checkpoints.
    std::vector<Collider*> gates;
    for (int i = 0; i < 4; ++i) {
        GameObject* g = rt.CreateObject("checkpoint" + std::to_string(i));
        g->tag = "checkpoint";
        g->transform().SetPosition({0, 0, 20.0f * i});
        auto* box = g->AddBehaviour<BoxCollider>();
        box->SetTrigger(true);
        gates.push_back(box);
        rc->checkpoints.push_back(&g->transform());
    }
    rt.CreateObject("mainSceneScript")->AddBehaviour<mainSceneScript>();
    CarControl* car = Spawn(1);
    car->human = true;
    rt.Frame(1.0f / 60);
    ASSERT_EQ(car->checkpoints.size(), 4u);
    car->OnTriggerEnter(*gates[2]);  // out of order: nothing
    EXPECT_EQ(car->nextCheckpointIndex, 0);
    for (int lap = 1; lap <= 6; ++lap) {
        for (int i = 0; i < 4; ++i) car->OnTriggerEnter(*gates[static_cast<size_t>(i)]);
        EXPECT_EQ(car->currentLap, lap);
        EXPECT_TRUE(rc->isRace);
    }
    car->OnTriggerEnter(*gates[0]);  // the seventh crossing of the start line
    EXPECT_EQ(car->currentLap, 7) << "finished, as a computer car";
    EXPECT_FALSE(rc->isRace);
    EXPECT_FALSE(car->vehicleController()->canControl);
    EXPECT_GE(rc->lastReward(), 0);

    // A single checkpoint never counts a lap.
    rc->checkpoints.resize(1);
    CarControl* solo = Spawn(2);
    rt.Frame(1.0f / 60);
    for (int i = 0; i < 10; ++i) solo->OnTriggerEnter(*gates[0]);
    EXPECT_EQ(solo->currentLap, 0);
}

TEST_F(CarFixture, TheOnlineStreamCarriesTheElevenValuesInTheirOrder) {
    CarControl* owner = Spawn(1);
    CarControl* copy = Spawn(2, Vec3(10, 0, 0));
    auto* sent = owner->gameObject().AddBehaviour<CarNetworkSync>();
    auto* got = copy->gameObject().AddBehaviour<CarNetworkSync>();
    rt.Frame(1.0f / 60);
    CarCustomisation& c = owner->customisation();
    c.wheelIndex = 1, c.frontBumperIndex = 2, c.rearBumperIndex = 3, c.bodyTextureIndex = 4;
    c.hoodIndex = 5, c.LDoorIndex = 6, c.RDoorIndex = 7, c.trunkIndex = 8;
    c.engineTuningIndex = 4;  // the tuning stages are not streamed
    owner->hitPoints = 9.5f;
    owner->racePosition = 3;
    owner->currentLap = 2;
    NetStream out;
    sent->OnSerializeView(out, true);
    // After the vehicle's own state: the eight dress values, hit points, place and lap.
    NetStream in(out.bytes().data(), out.bytes().size());
    std::string vehicle;
    ASSERT_TRUE(in.Read(vehicle));
    for (int32_t want = 1; want <= 8; ++want) EXPECT_EQ(in.Read<int32_t>(), want);
    EXPECT_EQ(in.Read<float>(), 9.5f);
    EXPECT_EQ(in.Read<int32_t>(), 3);
    EXPECT_EQ(in.Read<int32_t>(), 2);
    EXPECT_FALSE(in.failed());
    EXPECT_EQ(in.count(), 12u);
    // The copy keeps them in the fields of the same names.
    NetStream again(out.bytes().data(), out.bytes().size());
    got->OnSerializeView(again, false);
    ASSERT_TRUE(got->received());
    CarCustomisation want = c;
    want.engineTuningIndex = 0;
    EXPECT_EQ(got->customisation, want);
    EXPECT_EQ(got->hitPoints, 9.5f);
    EXPECT_EQ(got->racePosition, 3);
    EXPECT_EQ(got->currentLap, 2);
}

TEST_F(CarFixture, RandomTuningAndDressing) {
    CarControl* car = Spawn(1);
    for (int i = 0; i < 300; ++i) {
        car->SetRandomTuning();
        ASSERT_LT(car->bodyTextureIndex, 3);  // the last of the four paint jobs is never drawn
        ASSERT_LT(car->frontBumperIndex, 16);
        ASSERT_LT(car->wheelIndex, 13);
        ASSERT_LT(car->engineTuningIndex, 4);
        // Exactly one wheel model per wheel, and one bumper or none per end.
        VehicleController* vc = car->vehicleController();
        for (WheelPosition p : {WheelPosition::FrontLeft, WheelPosition::RearLeft, WheelPosition::FrontRight,
                                WheelPosition::RearRight}) {
            int shown = 0;
            for (Transform* t : vc->WheelTransform(p)->transform().children())
                if (t->gameObject().tag == "tuning" && t->gameObject().activeSelf()) ++shown;
            ASSERT_EQ(shown, 1);
        }
    }
    // Nothing random is saved.
    EXPECT_EQ(prefs.GetInt("car1wheelIndex"), 0);
    // Saved values dress the car: bumper 0 shows none.
    prefs.SetInt("car6frontBumperIndex", 0);
    prefs.SetInt("car6rearBumperIndex", 7);
    CarControl* six = Spawn(6);
    six->SetBumpers();
    int front = 0;
    for (Transform* t : six->frontBumpers->transform().children())
        front += t->gameObject().activeSelf() ? 1 : 0;
    EXPECT_EQ(front, 0);
    GameObject* br7 = rt.Find("br7");
    ASSERT_NE(br7, nullptr);  // detached from the car outside the garage, still shown
    EXPECT_EQ(br7->transform().parent(), nullptr);
}

}  // namespace
}  // namespace wm
