// The vehicle library in a flat walled test world: top speed held for every engine
// stage, brakes, the handbrake on a slope, control switched off, the engine kill switch,
// stability and righting, the visible wheels, the network state, the computer driver in
// both modes, the follow camera and the shared settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/FollowCamera.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"

namespace wm {
namespace {

class HitLog : public Behaviour {
  public:
    std::vector<Rigidbody*> bodies;
    void OnCollisionEnter(const Collision& c) override { bodies.push_back(c.rigidbody); }
    bool HitBy(const Rigidbody* rb) const {
        return std::find(bodies.begin(), bodies.end(), rb) != bodies.end();
    }
};

struct VehicleFixture : ::testing::Test {
    Runtime rt;
    MemoryPreferences prefs;

    void SetUp() override {
        rt.SetPreferences(&prefs);
        InstallVehicles(rt);
    }

    GameObject* StaticBox(const char* name, const Vec3& center, const Vec3& size,
                          const Quat& rot = Identity()) {
        GameObject* g = rt.CreateObject(name);
        g->transform().SetPose(center, rot);
        g->AddBehaviour<BoxCollider>()->SetSize(size);
        return g;
    }
    // Ground whose top is y = 0, with walls around it.
    void Arena(float minX, float maxX, float minZ, float maxZ) {
        Vec3 c((minX + maxX) / 2, -0.5f, (minZ + maxZ) / 2);
        StaticBox("ground", c, Vec3(maxX - minX, 1, maxZ - minZ));
        float h = 3;
        StaticBox("wallW", Vec3(minX - 0.5f, h / 2, c.z), Vec3(1, h, maxZ - minZ + 2));
        StaticBox("wallE", Vec3(maxX + 0.5f, h / 2, c.z), Vec3(1, h, maxZ - minZ + 2));
        StaticBox("wallS", Vec3(c.x, h / 2, minZ - 0.5f), Vec3(maxX - minX + 2, h, 1));
        StaticBox("wallN", Vec3(c.x, h / 2, maxZ + 0.5f), Vec3(maxX - minX + 2, h, 1));
    }
    // A car as a template builds one: body collider, four wheel transforms with models.
    VehicleController* Car(const char* name, const Vec3& at, float headingDeg = 0) {
        GameObject* car = rt.CreateObject(name);
        car->transform().SetPose(at, EulerDegrees(0, headingDeg, 0));
        car->tag = "Player";
        auto* rb = car->AddBehaviour<Rigidbody>();
        rb->SetMass(1200);
        rb->SetAngularDrag(0.5f);
        GameObject* shell = rt.CreateObject("body", car);
        shell->tag = "Player";
        auto* box = shell->AddBehaviour<BoxCollider>();
        box->SetCenter(Vec3(0, 0.75f, 0));
        box->SetSize(Vec3(1.8f, 0.6f, 4.0f));
        auto* vc = car->AddBehaviour<VehicleController>();
        const char* names[4] = {"FL", "RL", "FR", "RR"};
        Vec3 spots[4] = {
            {-0.8f, 0.35f, 1.3f}, {-0.8f, 0.35f, -1.3f}, {0.8f, 0.35f, 1.3f}, {0.8f, 0.35f, -1.3f}};
        Ref<GameObject>* slots[4] = {&vc->frontLeftWheel, &vc->rearLeftWheel, &vc->frontRightWheel,
                                     &vc->rearRightWheel};
        for (int i = 0; i < 4; ++i) {
            GameObject* w = rt.CreateObject(names[i], car);
            w->transform().SetLocalPosition(spots[i]);
            rt.CreateObject(std::string(names[i]).append("0"), w);  // a wheel model
            *slots[i] = w;
        }
        return vc;
    }
    void Run(float seconds) { rt.RunFor(seconds, 0.02f); }
    // Runs with the given input on every physics step until `until` says stop (or time is up).
    template <class Pred>
    float DriveUntil(VehicleController* vc, const VehicleInput& in, float maxSeconds, Pred until) {
        float t = 0;
        while (t < maxSeconds) {
            vc->Drive(in);
            rt.Frame(0.02f);
            t += 0.02f;
            if (until()) break;
        }
        return t;
    }
};

VehicleInput Throttle(float t, float steer = 0) {
    VehicleInput in;
    in.throttle = t;
    in.steering = steer;
    return in;
}

// The engine stages multiply torque and top speed alike; every stage reaches its top
// speed and holds it within 3 %.
class TopSpeed : public VehicleFixture, public ::testing::WithParamInterface<float> {};

TEST_P(TopSpeed, ReachesAndHoldsMaximumSpeed) {
    float stage = GetParam();
    Arena(-20, 20, -50, 2500);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, 0));
    vc->maxEngineTorque = 100 * stage;
    vc->maxSpeed = 120 * stage;
    Run(1);
    float t = DriveUntil(vc, Throttle(1), 40, [&] { return vc->currentSpeed() >= vc->maxSpeed * 0.97f; });
    ASSERT_LT(t, 40) << "top speed " << vc->maxSpeed << " never reached; got " << vc->currentSpeed();
    float lo = 1e9f, hi = 0;
    DriveUntil(vc, Throttle(1), 4, [&] {
        lo = std::min(lo, vc->currentSpeed());
        hi = std::max(hi, vc->currentSpeed());
        return false;
    });
    EXPECT_GE(lo, vc->maxSpeed * 0.97f);
    EXPECT_LE(hi, vc->maxSpeed * 1.03f);
    EXPECT_GT(vc->transform().up().y, 0.98f);            // flat and steady at speed
    EXPECT_NEAR(vc->transform().position().x, 0, 1.0f);  // straight on
    EXPECT_EQ(vc->gear(), 5);
}

INSTANTIATE_TEST_SUITE_P(EngineStages, TopSpeed, ::testing::Values(1.0f, 1.1f, 1.2f, 1.4f, 1.7f));

float StoppingDistance(VehicleFixture& f, float brakeTorque) {
    f.Arena(-20, 20, -50, 1500);
    VehicleController* vc = f.Car("car", Vec3(0, 0.05f, 0));
    vc->brakeTorque = brakeTorque;
    f.Run(1);
    f.DriveUntil(vc, Throttle(1), 30, [&] { return vc->currentSpeed() >= 90; });
    float start = vc->transform().position().z;
    VehicleInput brake;
    brake.brake = 1;
    float t = f.DriveUntil(vc, brake, 30, [&] { return vc->currentSpeed() < 0.5f; });
    EXPECT_LT(t, 30);
    return vc->transform().position().z - start;
}

TEST_F(VehicleFixture, HigherBrakeTorqueStopsShorter) {
    float soft = StoppingDistance(*this, 1500);
    rt.Clear();
    float hard = StoppingDistance(*this, 1500 * 1.7f);
    EXPECT_GT(soft, 10);
    EXPECT_LT(hard, soft * 0.8f) << "soft " << soft << " hard " << hard;
}

// A 15 % slope: the director's start hold (handbrake 10, no control) keeps the car there,
// facing up or down the hill; without the handbrake it rolls away.
struct SlopeCase {
    float heading;
    float handbrake;
    bool holds;
};
class Slope : public VehicleFixture, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(Slope, HandbrakeHoldsOnSlope) {
    SlopeCase c = GetParam();
    float angle = glm::degrees(std::atan(0.15f));
    Quat tilt = EulerDegrees(-angle, 0, 0);  // rises toward +z
    StaticBox("hill", Vec3(0, -0.5f, 0), Vec3(60, 1, 200), tilt);
    Vec3 up = tilt * Vec3(0, 1, 0);
    VehicleController* vc = Car("car", up * 0.05f, c.heading);
    vc->transform().SetRotation(tilt * EulerDegrees(0, c.heading, 0));
    vc->SetHandbrake(c.handbrake);
    vc->canControl = false;
    Run(1.5f);
    Vec3 settled = vc->transform().position();
    Run(5);
    float moved = glm::length(vc->transform().position() - settled);
    if (c.holds) {
        EXPECT_LT(moved, 0.05f);
        EXPECT_LT(vc->currentSpeed(), 0.2f);
    } else {
        EXPECT_GT(moved, 3.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Holds, Slope,
                         ::testing::Values(SlopeCase{0, 10, true}, SlopeCase{180, 10, true},
                                           SlopeCase{90, 10, true}, SlopeCase{0, 0, false}));

TEST_F(VehicleFixture, ControlOffKeepsCarStillUnderFullThrottle) {
    Arena(-50, 50, -50, 50);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, 0));
    vc->usePlayerInput = true;
    Run(1);
    Vec3 start = vc->transform().position();
    vc->canControl = false;
    PlayerInput& pi = PlayerInput::Of(rt);
    pi.throttle = 1;
    pi.steering = 1;
    pi.nos = true;
    DriveUntil(vc, Throttle(1, -1), 5, [] { return false; });
    EXPECT_LT(glm::length(vc->transform().position() - start), 0.1f);
    EXPECT_LT(vc->currentSpeed(), 0.5f);
    for (auto& w : vc->wheels) EXPECT_EQ(w.collider->steerAngle(), 0);
    // Given back control, the player's input drives it.
    vc->canControl = true;
    Run(3);
    EXPECT_GT(vc->currentSpeed(), 20);
    pi = PlayerInput();
}

TEST_F(VehicleFixture, KillOrStartStopsAndRestartsTheDrive) {
    Arena(-50, 50, -50, 150);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, 0));
    Run(1);
    ASSERT_TRUE(vc->engineRunning());
    vc->KillOrStartEngine();
    EXPECT_FALSE(vc->engineRunning());
    DriveUntil(vc, Throttle(1), 3, [] { return false; });
    EXPECT_LT(vc->currentSpeed(), 0.5f);
    EXPECT_EQ(vc->engineRpm(), 0);
    vc->KillOrStartEngine();
    EXPECT_TRUE(vc->engineRunning());
    DriveUntil(vc, Throttle(1), 3, [] { return false; });
    EXPECT_GT(vc->currentSpeed(), 30);
}

// Downforce presses a car onto its wheels: a car flying along at speed comes down
// faster with it, and a wreck whose wheels came off flies exactly as with none.
TEST_F(VehicleFixture, DownforcePressesACarOnItsWheelsAndNeverAWreck) {
    for (bool shed : {false, true}) {
        SCOPED_TRACE(shed ? "wreck" : "on its wheels");
        float heights[2];
        for (int pressed = 0; pressed < 2; ++pressed) {
            VehicleController* vc = Car("car", Vec3(10.0f * static_cast<float>(pressed), 100, 0));
            vc->downforce = pressed ? 1.2f : 0.0f;
            Run(0.02f);  // the wheels are made when the car starts
            ASSERT_EQ(vc->wheels.size(), 4u);
            if (shed)
                for (VehicleWheel& w : vc->wheels) w.collider->gameObject().SetActive(false);
            vc->gameObject().GetBehaviour<Rigidbody>()->SetVelocity(vc->transform().forward() * 30.0f);
            Run(1);
            heights[pressed] = vc->transform().position().y;
            rt.Destroy(&vc->gameObject());
            Run(0.02f);
        }
        if (shed) {
            EXPECT_FLOAT_EQ(heights[1], heights[0]);
        } else {
            EXPECT_LT(heights[1], heights[0] - 1.0f);
        }
    }
}

TEST_F(VehicleFixture, NosBoostsFromATankThatRefills) {
    Arena(-20, 20, -50, 1500);
    VehicleController* plain = Car("plain", Vec3(-8, 0.05f, 0));
    VehicleController* boosted = Car("boosted", Vec3(8, 0.05f, 0));
    boosted->nos = true;
    Run(1);
    VehicleInput in = Throttle(1);
    in.nos = true;
    for (int i = 0; i < 100; ++i) {
        plain->Drive(in);
        boosted->Drive(in);
        rt.Frame(0.02f);
    }
    EXPECT_FALSE(plain->boosting());
    EXPECT_GT(boosted->currentSpeed(), plain->currentSpeed() + 5);
    EXPECT_LT(boosted->nosTank(), 0.5f);
    float drained = boosted->nosTank();
    in.nos = false;
    DriveUntil(boosted, in, 3, [] { return false; });
    EXPECT_GT(boosted->nosTank(), drained);
}

TEST_F(VehicleFixture, StableWhenTurningHardAtSpeedAndRightedFromItsRoof) {
    Arena(-150, 150, -150, 150);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, -100));
    Run(1);
    DriveUntil(vc, Throttle(1), 20, [&] { return vc->currentSpeed() > 90; });
    float lowest = 1;
    DriveUntil(vc, Throttle(1, 1), 4, [&] {
        lowest = std::min(lowest, vc->transform().up().y);
        return false;
    });
    EXPECT_GT(lowest, 0.7f);  // leans, never rolls
    VehicleController* flipped = Car("flipped", Vec3(60, 1.5f, 60));
    flipped->transform().SetRotation(EulerDegrees(0, 0, 180));
    Run(2);
    EXPECT_LT(flipped->transform().up().y, 0);  // still on its roof
    Run(3);
    EXPECT_GT(flipped->transform().up().y, 0.9f);  // righted after three seconds
}

TEST_F(VehicleFixture, HandbrakeTurnSlidesTheTail) {
    Arena(-150, 150, -150, 150);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, -100));
    Run(1);
    DriveUntil(vc, Throttle(1), 20, [&] { return vc->currentSpeed() > 70; });
    VehicleInput in = Throttle(0.3f, 1);
    in.handbrake = 1;
    float maxSlip = 0;
    DriveUntil(vc, in, 1.5f, [&] {
        Vec3 v = vc->body()->velocity();
        if (glm::length(v) > 3) {
            float slip =
                std::acos(std::clamp(glm::dot(glm::normalize(v), vc->transform().forward()), -1.0f, 1.0f));
            maxSlip = std::max(maxSlip, glm::degrees(slip));
        }
        return false;
    });
    EXPECT_GT(maxSlip, 15);  // drifting sideways, not gripping
    EXPECT_GT(vc->transform().up().y, 0.7f);
}

TEST_F(VehicleFixture, WheelModelsFollowSuspensionSteeringAndSpin) {
    Arena(-50, 50, -50, 150);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, 0));
    Run(1);
    ASSERT_EQ(vc->wheels.size(), 4u);
    for (auto& w : vc->wheels) {
        ASSERT_TRUE(w.collider);
        EXPECT_TRUE(w.collider->isGrounded());
        Vec3 local = vc->transform().InverseTransformPoint(w.model->transform().position());
        EXPECT_NEAR(local.y, 0.35f, 0.08f);  // resting about where the template put it
    }
    GameObject* fl = vc->frontLeftWheel.Get();
    Quat before = fl->transform().localRotation();
    DriveUntil(vc, Throttle(1, 1), 1, [] { return false; });
    rt.Frame(0.02f);
    EXPECT_GT(vc->wheels[0].collider->rpm(), 50);
    EXPECT_GT(std::fabs(glm::dot(before, fl->transform().localRotation())), 0.0f);
    Vec3 fwdModel = fl->transform().forward();
    Vec3 fwdCar = vc->transform().forward();
    EXPECT_LT(glm::dot(fwdModel, fwdCar), 0.999f);  // steered (and spinning about its axle)
    EXPECT_NEAR(glm::dot(fl->transform().right(), vc->transform().up()), 0, 0.2f);
}

TEST_F(VehicleFixture, NetworkStateRoundTripsAndRejectsBadBuffers) {
    Arena(-50, 50, -50, 150);
    VehicleController* owner = Car("owner", Vec3(0, 0.05f, 0));
    VehicleController* copy = Car("copy", Vec3(10, 0.05f, 0));
    copy->externalControl = true;
    copy->canControl = false;
    owner->maxEngineTorque = 170;
    owner->maxSpeed = 204;
    owner->brakeTorque = 2550;
    owner->maxSteerAngle = 26;
    owner->nos = true;
    owner->headlights = true;
    owner->camber = {1, 2, 3, 4};
    Run(1);
    DriveUntil(owner, Throttle(1, 0.5f), 2, [] { return false; });

    std::vector<uint8_t> buf;
    owner->WriteState(buf);
    ASSERT_EQ(buf.size(), VehicleController::StateSize());
    // Short buffers and broken values are refused and change nothing.
    for (size_t n : {size_t(0), size_t(1), buf.size() / 2, buf.size() - 1})
        EXPECT_EQ(copy->ReadState(buf.data(), n), 0u);
    EXPECT_EQ(copy->ReadState(nullptr, buf.size()), 0u);
    std::vector<uint8_t> bad = buf;
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bad[bad.size() - 16], &nan, 4);
    EXPECT_EQ(copy->ReadState(bad.data(), bad.size()), 0u);
    EXPECT_EQ(copy->maxEngineTorque, 100);

    buf.push_back(42);  // the game's own values follow the library's
    ASSERT_EQ(copy->ReadState(buf.data(), buf.size()), buf.size() - 1);
    EXPECT_EQ(copy->maxEngineTorque, 170);
    EXPECT_EQ(copy->maxSpeed, 204);
    EXPECT_EQ(copy->brakeTorque, 2550);
    EXPECT_EQ(copy->maxSteerAngle, 26);
    EXPECT_TRUE(copy->nos);
    EXPECT_TRUE(copy->headlights);
    EXPECT_EQ(copy->camber[2], 3);
    EXPECT_EQ(copy->gear(), owner->gear());
    EXPECT_FLOAT_EQ(copy->input.throttle, 1);
    EXPECT_FLOAT_EQ(copy->input.steering, 0.5f);
    // The copy ignores local driving and goes where the owner's car is.
    copy->Drive(Throttle(-1));
    EXPECT_FLOAT_EQ(copy->input.throttle, 1);
    for (int i = 0; i < 50; ++i) {
        buf.clear();
        owner->WriteState(buf);
        copy->ReadState(buf.data(), buf.size());
        owner->Drive(Throttle(1, 0.5f));
        rt.Frame(0.02f);
    }
    EXPECT_LT(glm::length(copy->transform().position() - owner->transform().position()), 1.5f);
}

TEST_F(VehicleFixture, InputsThatAreNotNumbersAreIgnoredAndLoggedOnce) {
    Arena(-50, 50, -50, 50);
    VehicleController* vc = Car("car", Vec3(0, 0.05f, 0));
    Run(1);
    LogCapture log;
    float nan = std::numeric_limits<float>::quiet_NaN();
    VehicleInput in = Throttle(0.5f);
    vc->Drive(in);
    in.throttle = nan;
    vc->Drive(in);
    in.steering = std::numeric_limits<float>::infinity();
    vc->Drive(in);
    vc->SetHandbrake(nan);
    vc->maxSpeed = nan;
    Run(1);
    EXPECT_FLOAT_EQ(vc->input.throttle, 0.5f);
    EXPECT_EQ(vc->maxSpeed, 120);
    EXPECT_TRUE(IsFinite(vc->transform().position()));
    EXPECT_EQ(log.Count("VehicleController input on 'car'"), 1u);
    EXPECT_EQ(log.Count("VehicleController setting on 'car'"), 1u);
}

// The derby arena: 100 m square with pillars. A computer driver starting at each of eight
// headings reaches the parked target and rams it within 20 s.
class Chase : public VehicleFixture, public ::testing::WithParamInterface<float> {};

TEST_P(Chase, ReachesParkedTargetFromEveryHeading) {
    Arena(-50, 50, -50, 50);
    for (Vec3 p : {Vec3(-10, 1.5f, -10), Vec3(10, 1.5f, 10), Vec3(-15, 1.5f, 15), Vec3(15, 1.5f, -15)})
        StaticBox("pillar", p, Vec3(3, 3, 3));
    VehicleController* target = Car("target", Vec3(25, 0.05f, 25), 30);
    target->SetHandbrake(10);
    target->canControl = false;
    auto* hits = target->gameObject().AddBehaviour<HitLog>();
    VehicleController* bot = Car("bot", Vec3(-30, 0.05f, -30), GetParam());
    auto* driver = bot->gameObject().AddBehaviour<ComputerDriver>();
    driver->mode = DriverMode::ChaseTarget;
    driver->obstacleLayers = LayerMaskFromNames(rt, {"Default"});
    driver->SetTarget(&target->gameObject());
    float t = 0;
    while (t < 20 && !hits->HitBy(bot->body())) {
        rt.Frame(0.02f);
        t += 0.02f;
    }
    EXPECT_TRUE(hits->HitBy(bot->body()))
        << "heading " << GetParam() << ": ended at " << bot->transform().position().x << ", "
        << bot->transform().position().z;
}

INSTANTIATE_TEST_SUITE_P(Headings, Chase,
                         ::testing::Values(0.0f, 45.0f, 90.0f, 135.0f, 180.0f, 225.0f, 270.0f, 315.0f));

// A chase is held under the skill's share of top speed, lower still while the target is
// the car the driver was told to spare; a full-pace driver runs on past both, and so does
// one chasing any other car in full rivalry.
TEST_F(VehicleFixture, ChaseSpeedKeepsUnderTheSkillsPaceAndSparesTheSparedCar) {
    struct Case {
        const char* name;
        float chasePace, mercy, rivalry;
        bool spare;
        float most;  // share of top speed it may reach
    };
    const Case cases[] = {
        {"full pace", 1, 0, 0, false, 1},
        {"a third of top speed", 0.33f, 0, 0, false, 0.33f},
        {"mercy on another car", 0.33f, 0.5f, 0, false, 0.33f},
        {"mercy on the spared car", 0.33f, 0.5f, 0, true, 0.165f},
        {"a rival chased in earnest", 0.33f, 0.5f, 1, false, 1},
        {"the spared car still chased gently", 0.33f, 0.5f, 1, true, 0.165f},
    };
    Arena(-30, 30, -300, 300);
    VehicleController* target = Car("target", Vec3(0, 0.05f, 280));
    target->SetHandbrake(10);
    target->canControl = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleController* bot = Car("bot", Vec3(0, 0.05f, -280));
        auto* driver = bot->gameObject().AddBehaviour<ComputerDriver>();
        driver->mode = DriverMode::ChaseTarget;
        driver->SetTarget(&target->gameObject());
        driver->skill.chasePace = c.chasePace;
        driver->skill.mercy = c.mercy;
        driver->skill.rivalry = c.rivalry;
        if (c.spare) driver->spared = &target->gameObject();
        float fastest = 0;
        for (float t = 0; t < 14; t += 0.02f) {
            rt.Frame(0.02f);
            fastest = std::max(fastest, bot->currentSpeed());
        }
        float top = bot->maxSpeed;
        if (c.most < 1) {
            EXPECT_LE(fastest, top * c.most + 6) << "of " << top << " km/h";
            EXPECT_GE(fastest, top * c.most - 6) << "but it does chase";
        } else {
            EXPECT_GT(fastest, top * 0.6f);
        }
        rt.Destroy(&bot->gameObject());
        rt.Frame(0.02f);
    }
}

// Chases that could go on for ever end in a hit: a driver set on its own car goes for
// another; two gentle drivers set on each other do not circle; a target running away at
// the chaser's own pace is run down.
TEST_F(VehicleFixture, ChasesThatCouldGoOnForEverEndInAHit) {
    const DriverSkill gentle{.reactionDelay = 0.6f,
                             .aimError = 5,
                             .reaimInterval = 0.8f,
                             .lead = 0,
                             .headOnBrake = 0.7f,
                             .missCarryOn = 1.8f,
                             .avoidance = 0.6f,
                             .pace = 0.65f,
                             .chasePace = 0.35f};
    enum class Setup { OwnCar, EachOther, RunningAway };
    struct Case {
        const char* name;
        Setup setup;
        float seconds;
    };
    const Case cases[] = {
        {"set on its own car", Setup::OwnCar, 20},
        {"two set on each other", Setup::EachOther, 60},
        {"a target running away", Setup::RunningAway, 40},
    };
    Arena(-30, 30, -300, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleController* chaser = Car("chaser", Vec3(0, 0.05f, -270));
        VehicleController* other = Car("other",
                                       Vec3(c.setup == Setup::EachOther ? 10.0f : 0.0f, 0.05f,
                                            c.setup == Setup::RunningAway ? -250.0f : -200.0f),
                                       c.setup == Setup::EachOther ? 90.0f : 0.0f);
        VehicleController* post = Car("post", Vec3(0, 0.05f, 280));
        post->SetHandbrake(10);
        post->canControl = false;
        auto* hits = other->gameObject().AddBehaviour<HitLog>();
        auto* driver = chaser->gameObject().AddBehaviour<ComputerDriver>();
        driver->skill = gentle;
        driver->SetTarget(c.setup == Setup::OwnCar ? &chaser->gameObject() : &other->gameObject());
        if (c.setup == Setup::OwnCar) {
            other->SetHandbrake(10);
        } else {
            auto* runner = other->gameObject().AddBehaviour<ComputerDriver>();
            runner->skill = gentle;
            runner->SetTarget(c.setup == Setup::EachOther ? &chaser->gameObject() : &post->gameObject());
        }
        float t = 0;
        for (; t < c.seconds && !hits->HitBy(chaser->body()); t += 0.02f) rt.Frame(0.02f);
        EXPECT_TRUE(hits->HitBy(chaser->body())) << "no hit in " << c.seconds << " s";
        for (VehicleController* v : {chaser, other, post}) rt.Destroy(&v->gameObject());
        rt.Frame(0.02f);
    }
}

// A hunted car meets a car about to hit it. One coming at it from ahead it turns to and
// takes on its nose, moving, so the attacker pays for the hit too; from the side it runs
// off the attacker's line at full throttle, so the hit comes slower. With no defence it
// drives on for its own target and is hit in the side.
TEST_F(VehicleFixture, HuntedCarMeetsTheCarAboutToHitIt) {
    struct FirstHit {
        bool hit = false;
        float noseZ = 0;       // the contact point, metres ahead of the hunted car's middle
        float speedKmh = 0;    // the hunted car's own speed at the hit
        float closingKmh = 0;  // how fast they met
    };
    class Watch : public Behaviour {
      public:
        Rigidbody* from = nullptr;
        VehicleController* own = nullptr;
        FirstHit first;
        void OnCollisionEnter(const Collision& c) override {
            if (first.hit || c.rigidbody != from || c.contacts.empty()) return;
            first = {true, transform().InverseTransformPoint(c.contacts[0].point).z, own->currentSpeed(),
                     glm::length(c.relativeVelocity) * 3.6f};
        }
    };
    struct Case {
        const char* name;
        Vec3 attackerAt;  // from the hunted car, which faces +z
        float defence;
        bool onTheNose;
        float closingFrom, closingTo;  // km/h
    };
    const Case cases[] = {
        {"from ahead, no defence", {22, 0, 22}, 0, false, 0, 200},
        {"from ahead", {22, 0, 22}, 1, true, 0, 200},
        {"from the side, no defence", {28, 0, 3}, 0, false, 56, 200},
        {"from the side", {28, 0, 3}, 1, false, 0, 52},
    };
    Arena(-100, 100, -100, 100);
    VehicleController* post = Car("post", Vec3(0, 0.05f, 95));
    post->SetHandbrake(10);
    post->canControl = false;
    const Vec3 start(0, 0.05f, -40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VehicleController* hunted = Car("hunted", start);
        auto* driver = hunted->gameObject().AddBehaviour<ComputerDriver>();
        driver->SetTarget(&post->gameObject());
        driver->skill.defence = c.defence;
        VehicleController* attacker =
            Car("attacker", start + c.attackerAt, glm::degrees(std::atan2(-c.attackerAt.x, -c.attackerAt.z)));
        attacker->gameObject().AddBehaviour<ComputerDriver>()->SetTarget(&hunted->gameObject());
        attacker->body()->SetVelocity(-glm::normalize(c.attackerAt) * 16.0f);  // coming on at 58 km/h
        auto* watch = hunted->gameObject().AddBehaviour<Watch>();
        watch->from = attacker->body();
        watch->own = hunted;
        for (float t = 0; t < 8 && !watch->first.hit; t += 0.02f) rt.Frame(0.02f);
        const FirstHit& h = watch->first;
        ASSERT_TRUE(h.hit);
        EXPECT_EQ(h.noseZ > 1.2f, c.onTheNose) << "hit " << h.noseZ << " m ahead of its middle";
        EXPECT_GT(h.speedKmh, 20) << "standing";
        EXPECT_GE(h.closingKmh, c.closingFrom);
        EXPECT_LE(h.closingKmh, c.closingTo);
        rt.Destroy(&hunted->gameObject());
        rt.Destroy(&attacker->gameObject());
        rt.Frame(0.02f);
    }
}

TEST_F(VehicleFixture, ChaseBacksOutWhenPushingAgainstAWall) {
    Arena(-50, 50, -50, 50);
    VehicleController* target = Car("target", Vec3(0, 0.05f, -30));
    target->SetHandbrake(10);
    VehicleController* bot = Car("bot", Vec3(0, 0.05f, 46.5f), 0);  // nose against the north wall
    auto* driver = bot->gameObject().AddBehaviour<ComputerDriver>();
    driver->SetTarget(&target->gameObject());
    driver->obstacleLayers = 0;  // blind: it must find the wall by being stuck
    bool reversed = false;
    for (int i = 0; i < 400; ++i) {
        rt.Frame(0.02f);
        reversed |= bot->forwardSpeed() < -1;
    }
    EXPECT_TRUE(reversed);
    EXPECT_LT(bot->transform().position().z, 40);
}

// Wedged in a pocket (a wall ahead, a block right behind the tail): backing out alone
// cannot free the car, so the driver tries again pulling forward on the other lock, and
// keeps trying, each try longer, until the car is out and on its way to its target.
TEST_F(VehicleFixture, ChaseWorksFreeFromAPocketThatBackingOutCannotClear) {
    Arena(-50, 50, -50, 50);
    VehicleController* target = Car("target", Vec3(0, 0.05f, -30));
    target->SetHandbrake(10);
    VehicleController* bot = Car("bot", Vec3(0, 0.05f, 47.4f), 0);  // nose at the north wall
    StaticBox("block", Vec3(0, 1, 43.4f), Vec3(1.6f, 2, 1));        // just behind its tail
    auto* driver = bot->gameObject().AddBehaviour<ComputerDriver>();
    driver->SetTarget(&target->gameObject());
    driver->obstacleLayers = 0;  // blind: it finds the pocket only by being stuck
    int mostTries = 0;
    float t = 0;
    while (t < 40 && bot->transform().position().z > 30) {
        rt.Frame(0.02f);
        t += 0.02f;
        mostTries = std::max(mostTries, driver->recoveryAttempts());
    }
    EXPECT_LT(bot->transform().position().z, 30) << "still wedged after " << t << " s";
    EXPECT_GE(mostTries, 2) << "one try backing out was enough: the pocket is not tight";
}

TEST_F(VehicleFixture, WaypointDriverLapsAFourCornerRing) {
    Arena(-60, 60, -60, 60);
    StaticBox("island", Vec3(0, 1.5f, 0), Vec3(70, 3, 70));
    GameObject* path = rt.CreateObject("Waypoints");
    Vec3 corners[4] = {{-48, 0, -48}, {-48, 0, 48}, {48, 0, 48}, {48, 0, -48}};
    for (const Vec3& c : corners) rt.CreateObject("wp", path)->transform().SetPosition(c);
    VehicleController* bot = Car("bot", Vec3(-48, 0.05f, -30), 0);
    auto* driver = bot->gameObject().AddBehaviour<ComputerDriver>();
    driver->mode = DriverMode::FollowWaypoints;
    driver->nextWaypointPassRadius = 10;
    std::vector<int> visited;
    float t = 0;
    while (t < 90 && driver->lapsCompleted() < 1) {
        rt.Frame(0.02f);
        t += 0.02f;
        if (visited.empty() || visited.back() != driver->currentWaypoint())
            visited.push_back(driver->currentWaypoint());
    }
    EXPECT_GE(driver->lapsCompleted(), 1) << "stuck at waypoint " << driver->currentWaypoint();
    EXPECT_GE(visited.size(), 4u);
    EXPECT_GT(bot->transform().up().y, 0.9f);
}

TEST_F(VehicleFixture, FollowCameraTakesSavedFarClipAndStaysOutOfWalls) {
    Arena(-50, 50, -50, 50);
    prefs.SetFloat("cameraDistance", 350);
    VehicleController* car = Car("car", Vec3(0, 0.05f, 0));
    GameObject* camObj = rt.CreateObject("VehicleCamera");
    auto* cam = camObj->AddBehaviour<Camera>();
    auto* follow = camObj->AddBehaviour<FollowCamera>();
    follow->farClipKey = "cameraDistance";
    follow->SetTarget(car);
    Run(1);
    EXPECT_EQ(follow->farClip, 350);
    EXPECT_EQ(cam->farClipPlane, 350);
    Vec3 rel = car->transform().InverseTransformPoint(camObj->transform().position());
    EXPECT_NEAR(rel.z, -follow->distance, 0.3f);
    EXPECT_GT(rel.y, 1);
    EXPECT_GT(glm::dot(camObj->transform().forward(), car->transform().forward()), 0.8f);
    // Backed up to a wall: the camera stays on the car's side of it.
    car->transform().SetPosition(Vec3(0, 0.05f, -46));
    follow->SnapToTarget();
    Run(0.5f);
    EXPECT_GT(camObj->transform().position().z, -49.8f);
}

// The camera's three promises: level with the horizon when the car leans on a banking,
// its distance kept at speed (the car does not shrink on screen), and over, never inside,
// a car that stands where the camera would be.
TEST_F(VehicleFixture, FollowCameraStaysLevelKeepsItsDistanceAndRisesOverACarInTheWay) {
    Arena(-300, 300, -300, 300);
    VehicleController* car = Car("car", Vec3(0, 0.05f, 0));
    car->body()->SetKinematic(true);
    GameObject* camObj = rt.CreateObject("VehicleCamera");
    camObj->AddBehaviour<Camera>();
    auto* follow = camObj->AddBehaviour<FollowCamera>();
    follow->SetTarget(car);
    Run(0.5f);

    car->transform().SetPose(Vec3(0, 0.05f, 0), EulerDegrees(0, 0, 25));  // leaning on a bank
    Run(0.5f);
    EXPECT_NEAR(camObj->transform().right().y, 0.0f, 1e-3f);

    // 30 m/s straight ahead for two seconds, moved by hand so nothing but speed counts.
    car->transform().SetPose(Vec3(0, 0.05f, 0), Identity());
    follow->SnapToTarget();
    for (int i = 0; i < 120; ++i) {
        car->transform().SetPosition(Vec3(0, 0.05f, 0.5f * static_cast<float>(i + 1)));
        rt.Frame(1.0f / 60);
    }
    Vec3 gap = car->transform().position() - camObj->transform().position();
    EXPECT_NEAR(std::hypot(gap.x, gap.z), follow->distance, 0.3f);

    // A rival parked across the camera's place, its roof above the camera's height: the
    // camera climbs over it.
    follow->height = 0.8f;
    VehicleController* rival = Car("rival", car->transform().position() - Vec3(0, 0, follow->distance), 90);
    rival->body()->SetKinematic(true);
    Run(0.3f);
    Vec3 at = camObj->transform().position();
    EXPECT_GT(follow->lift(), 0.0f);
    EXPECT_GT(at.y, 1.05f + 0.4f) << "the camera sits in the rival's body";
    EXPECT_GT(glm::dot(camObj->transform().forward(), glm::normalize(car->transform().position() - at)),
              0.98f);
    // Once the rival has gone the camera settles back down behind the car.
    rt.Destroy(&rival->gameObject());
    Run(3);
    EXPECT_LT(follow->lift(), 0.2f);
}

TEST_F(VehicleFixture, SettingsAreSharedAndCheckTheControlScheme) {
    VehicleSettings& s = VehicleSettings::Of(rt);
    EXPECT_EQ(&s, &VehicleSettings::Of(rt));
    EXPECT_TRUE(s.SetControlScheme(2));
    EXPECT_EQ(s.controlScheme(), ControlScheme::SteeringWheel);
    EXPECT_FALSE(s.SetControlScheme(4));
    EXPECT_FALSE(s.SetControlScheme(-1));
    EXPECT_EQ(s.controlScheme(), ControlScheme::SteeringWheel);
    s.noParticleEffects = true;
    EXPECT_TRUE(VehicleSettings::Of(rt).noParticleEffects);
    Runtime other;
    EXPECT_FALSE(VehicleSettings::Of(other).noParticleEffects);  // per runtime
}

}  // namespace
}  // namespace wm
