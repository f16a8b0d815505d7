// The physics world as the game relies on it: contact records (once per contact, with the
// closing speed and both sides' colliders), trigger entries, joints that break at their
// limit, mesh colliders whose mesh is replaced (dented car hulls that keep their wheels
// turning, and big hulls kept to their extreme points), the layer matrix and casts, bodies that
// leave with their object, values that are not finite kept out of the simulation, and
// wheels that ride scenery and moving platforms.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/prefs/Preferences.h"

namespace wm {
namespace {

// Records what the physics world tells an object.
class ContactLog : public Behaviour, public JointBreakListener {
  public:
    struct Entry {
        Collider* other = nullptr;
        Rigidbody* otherBody = nullptr;
        Vec3 relativeVelocity{0.0f};
        std::vector<ContactPoint> contacts;
    };
    std::vector<Entry> enters, exits;
    std::vector<Collider*> triggerEnters, triggerExits;
    int jointBreaks = 0;
    void OnCollisionEnter(const Collision& c) override {
        enters.push_back({c.collider, c.rigidbody, c.relativeVelocity, c.contacts});
    }
    void OnCollisionExit(const Collision& c) override {
        exits.push_back({c.collider, c.rigidbody, c.relativeVelocity, {}});
    }
    void OnTriggerEnter(Collider& other) override { triggerEnters.push_back(&other); }
    void OnTriggerExit(Collider& other) override { triggerExits.push_back(&other); }
    void OnJointBreak(float, Joint&) override { ++jointBreaks; }
};

MeshPtr CubeMesh(float half) {
    auto m = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i)
        m->vertices.push_back(Vec3(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half));
    m->triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return m;
}

struct PhysicsFixture : ::testing::Test {
    Runtime rt;
    MemoryPreferences prefs;
    PhysicsWorld* world = nullptr;

    void SetUp() override {
        rt.SetPreferences(&prefs);
        InstallPhysics(rt);
        world = &PhysicsWorld::Of(rt);
    }

    GameObject* Ground() {
        GameObject* g = rt.CreateObject("ground");
        g->transform().SetPosition(Vec3(0, -0.5f, 0));
        g->AddBehaviour<BoxCollider>()->SetSize(Vec3(200, 1, 200));
        return g;
    }
    GameObject* Ball(const char* name, const Vec3& at, float radius, float mass) {
        GameObject* g = rt.CreateObject(name);
        g->transform().SetPosition(at);
        g->AddBehaviour<SphereCollider>()->SetRadius(radius);
        g->AddBehaviour<Rigidbody>()->SetMass(mass);
        return g;
    }
    GameObject* Box(const char* name, const Vec3& at, const Vec3& size, float mass) {
        GameObject* g = rt.CreateObject(name);
        g->transform().SetPosition(at);
        g->AddBehaviour<BoxCollider>()->SetSize(size);
        if (mass > 0) g->AddBehaviour<Rigidbody>()->SetMass(mass);
        return g;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) rt.Frame(rt.time().fixedDeltaTime);
    }
    // An object at `at` with a Rigidbody of `mass` and no collider of its own yet.
    GameObject* Body(const char* name, const Vec3& at, float mass) {
        GameObject* g = rt.CreateObject(name);
        g->transform().SetPosition(at);
        g->AddBehaviour<Rigidbody>()->SetMass(mass);
        return g;
    }
    // Four wheels under `car`, 1.6 m apart across and 2.4 m along, as a car's corners.
    std::vector<WheelCollider*> FourWheels(GameObject* car) {
        std::vector<WheelCollider*> wheels;
        for (int k = 0; k < 4; ++k) {
            GameObject* w = rt.CreateObject("wheel", car);
            w->transform().SetLocalPosition(Vec3(k % 2 ? 0.8f : -0.8f, 0, k / 2 ? 1.2f : -1.2f));
            wheels.push_back(w->AddBehaviour<WheelCollider>());
        }
        return wheels;
    }
    // An 800 kg car at `at` on four wheels under a box hull.
    GameObject* WheeledCar(const Vec3& at, std::vector<WheelCollider*>& wheels) {
        GameObject* car = Body("car", at, 800);
        GameObject* hull = rt.CreateObject("hull", car);
        hull->transform().SetLocalPosition(Vec3(0, 0.3f, 0));
        hull->AddBehaviour<BoxCollider>()->SetSize(Vec3(1.6f, 0.4f, 3));
        wheels = FourWheels(car);
        return car;
    }
    // A car body `height` above the origin whose hull, on a child at `hullAt`, is a cube
    // mesh of half-size `half`: the shape a dent replaces.
    struct HulledCar {
        GameObject* car;
        Rigidbody* rb;
        MeshCollider* mc;
    };
    HulledCar HulledBody(float height, float mass, const Vec3& hullAt, float half) {
        GameObject* car = Body("car", Vec3(0, height, 0), mass);
        auto* rb = car->GetBehaviour<Rigidbody>();
        GameObject* hull = rt.CreateObject("hull", car);
        hull->transform().SetLocalPosition(hullAt);
        auto* mc = hull->AddBehaviour<MeshCollider>();
        mc->SetMesh(CubeMesh(half));
        return {car, rb, mc};
    }
};

// A stack of crates, each twice as heavy as the one under it, stands straight where it
// was put and goes to sleep: the solver ends its iterations early only once the contacts
// have settled, never while a heavy crate is still sinking into a light one.
TEST_F(PhysicsFixture, StackOfCratesHeavierUpwardsStandsStillAndSleeps) {
    Ground();
    std::vector<GameObject*> crates;
    float mass = 10;
    for (int i = 0; i < 6; ++i, mass *= 2)
        crates.push_back(Box("crate", Vec3(0, 0.5f + static_cast<float>(i), 0), Vec3(1), mass));
    Steps(300);
    for (size_t i = 0; i < crates.size(); ++i) {
        SCOPED_TRACE(i);
        const Vec3 p = crates[i]->transform().position();
        EXPECT_NEAR(p.y, 0.5f + static_cast<float>(i), 0.01f);
        EXPECT_LT(glm::length(Vec3(p.x, 0, p.z)), 0.03f);
        EXPECT_TRUE(crates[i]->GetBehaviour<Rigidbody>()->IsSleeping());
    }
}

// A wreck still handed its downforce every step, which at rest is no force at all or one
// for the speed it jitters at, goes to sleep like any crate; a real push wakes it.
TEST_F(PhysicsFixture, NoForceOrAWhisperLetsABodySleepAndAPushWakesIt) {
    Ground();
    auto* rb = Box("wreck", Vec3(0, 0.5f, 0), Vec3(1.6f, 1, 3), 900)->GetBehaviour<Rigidbody>();
    for (int i = 0; i < 200; ++i) {
        for (ForceMode mode :
             {ForceMode::Force, ForceMode::Acceleration, ForceMode::Impulse, ForceMode::VelocityChange})
            rb->AddForce(Vec3(0.0f), mode);
        rb->AddForce(Vec3(0, -2e-12f, 0));
        rb->AddForce(Vec3(1e-4f, 0, 0), ForceMode::Acceleration);
        rb->AddTorque(Vec3(0.0f));
        rb->AddForceAtPosition(Vec3(0.0f), Vec3(1, 1, 1));
        Steps(1);
    }
    ASSERT_TRUE(rb->IsSleeping());
    rb->AddForce(Vec3(0, 0, 5), ForceMode::Acceleration);
    EXPECT_FALSE(rb->IsSleeping());
}

// Two balls fly at each other without gravity: each side gets exactly one record, whose
// relative velocity is the closing velocity from its own point of view.
struct HeadOn {
    float speedA, speedB, massA, massB;
};
class HeadOnContact : public PhysicsFixture, public ::testing::WithParamInterface<HeadOn> {};

TEST_P(HeadOnContact, OneRecordPerSideWithClosingSpeed) {
    HeadOn c = GetParam();
    world->SetGravity(Vec3(0));
    GameObject* a = Ball("a", Vec3(-3, 0, 0), 0.5f, c.massA);
    GameObject* b = Ball("b", Vec3(3, 0, 0), 0.5f, c.massB);
    auto* logA = a->AddBehaviour<ContactLog>();
    auto* logB = b->AddBehaviour<ContactLog>();
    a->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(c.speedA, 0, 0));
    b->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(-c.speedB, 0, 0));
    Steps(150);

    ASSERT_EQ(logA->enters.size(), 1u);
    ASSERT_EQ(logB->enters.size(), 1u);
    float closing = c.speedA + c.speedB;
    const auto& ea = logA->enters[0];
    const auto& eb = logB->enters[0];
    EXPECT_NEAR(glm::length(ea.relativeVelocity), closing, closing * 0.05f);
    // From a's side the other comes at it from +x: other's velocity minus its own points to -x.
    EXPECT_LT(ea.relativeVelocity.x, 0);
    EXPECT_GT(eb.relativeVelocity.x, 0);
    EXPECT_EQ(ea.other, b->GetBehaviour<SphereCollider>());
    EXPECT_EQ(ea.otherBody, b->GetBehaviour<Rigidbody>());
    ASSERT_FALSE(ea.contacts.empty());
    EXPECT_EQ(ea.contacts[0].thisCollider, a->GetBehaviour<SphereCollider>());
    EXPECT_EQ(ea.contacts[0].otherCollider, b->GetBehaviour<SphereCollider>());
    EXPECT_LT(ea.contacts[0].normal.x, -0.9f);  // pushes a back toward -x
    EXPECT_GT(eb.contacts[0].normal.x, 0.9f);
    EXPECT_EQ(logA->exits.size(), 1u);  // they bounced apart
}

INSTANTIATE_TEST_SUITE_P(Speeds, HeadOnContact,
                         ::testing::Values(HeadOn{5, 5, 1, 1}, HeadOn{20, 0, 1, 3}, HeadOn{40, 15, 1200, 800},
                                           HeadOn{2, 1, 10, 10}));

TEST_F(PhysicsFixture, DropOnGroundReportsImpactSpeedOnceAndRestsQuietly) {
    Ground();
    float h = 5;
    GameObject* box = Box("crate", Vec3(0, h + 0.5f, 0), Vec3(1), 20);
    auto* log = box->AddBehaviour<ContactLog>();
    Steps(250);  // falls, lands and rests for seconds
    ASSERT_EQ(log->enters.size(), 1u);
    float impact = std::sqrt(2 * 9.81f * h);
    EXPECT_NEAR(glm::length(log->enters[0].relativeVelocity), impact, impact * 0.05f);
    EXPECT_EQ(log->enters[0].otherBody, nullptr);  // the ground is static
    EXPECT_GE(log->enters[0].contacts.size(), 1u);
    EXPECT_TRUE(log->exits.empty());
    EXPECT_NEAR(box->transform().position().y, 0.5f, 0.05f);
}

TEST_F(PhysicsFixture, BodyObjectHearsItsChildCollidersAndBothGetOneRecord) {
    Ground();
    GameObject* car = Body("car", Vec3(0, 3, 0), 100);
    GameObject* front = rt.CreateObject("front", car);
    front->transform().SetLocalPosition(Vec3(0, 0, 1));
    front->AddBehaviour<BoxCollider>()->SetSize(Vec3(1, 0.5f, 1));
    GameObject* back = rt.CreateObject("back", car);
    back->transform().SetLocalPosition(Vec3(0, 0, -1));
    back->AddBehaviour<BoxCollider>()->SetSize(Vec3(1, 0.5f, 1));
    auto* onBody = car->AddBehaviour<ContactLog>();
    auto* onChild = front->AddBehaviour<ContactLog>();
    Steps(150);
    // Both child boxes land together: one record for the body, listing both colliders.
    ASSERT_EQ(onBody->enters.size(), 1u);
    EXPECT_EQ(onChild->enters.size(), 1u);
    bool sawFront = false, sawBack = false;
    for (const ContactPoint& p : onBody->enters[0].contacts) {
        sawFront |= p.thisCollider == front->GetBehaviour<BoxCollider>();
        sawBack |= p.thisCollider == back->GetBehaviour<BoxCollider>();
    }
    EXPECT_TRUE(sawFront && sawBack);
    // The centre of mass sits between the two boxes.
    EXPECT_NEAR(glm::length(car->GetBehaviour<Rigidbody>()->centerOfMass()), 0, 1e-4f);
}

TEST_F(PhysicsFixture, TriggerReportsOneEntryAndOneExitPerPass) {
    world->SetGravity(Vec3(0));
    GameObject* gate = Box("checkpoint", Vec3(0, 0, 0), Vec3(4, 4, 1), 0);
    gate->tag = "checkpoint";
    gate->GetBehaviour<BoxCollider>()->SetTrigger(true);
    auto* gateLog = gate->AddBehaviour<ContactLog>();
    // A two-collider car passes through: it is one body, so one entry.
    GameObject* car = rt.CreateObject("car");
    car->transform().SetPosition(Vec3(0, 0, -6));
    auto* rb = car->AddBehaviour<Rigidbody>();
    car->AddBehaviour<BoxCollider>()->SetSize(Vec3(1.5f, 1, 2));
    GameObject* nose = rt.CreateObject("nose", car);
    nose->transform().SetLocalPosition(Vec3(0, 0, 1.5f));
    nose->AddBehaviour<SphereCollider>()->SetRadius(0.4f);
    auto* carLog = car->AddBehaviour<ContactLog>();
    rb->SetVelocity(Vec3(0, 0, 8));
    Steps(100);  // 2 s: through the gate and out the other side
    ASSERT_EQ(gateLog->triggerEnters.size(), 1u);
    ASSERT_EQ(carLog->triggerEnters.size(), 1u);
    EXPECT_EQ(carLog->triggerEnters[0], gate->GetBehaviour<BoxCollider>());
    EXPECT_EQ(carLog->triggerExits.size(), 1u);
    EXPECT_EQ(gateLog->triggerExits.size(), 1u);
    EXPECT_TRUE(carLog->enters.empty());      // a trigger never gives a collision
    EXPECT_NEAR(rb->velocity().z, 8, 1e-3f);  // nor pushes
    // Back through again: a second entry.
    rb->SetVelocity(Vec3(0, 0, -8));
    Steps(100);
    EXPECT_EQ(carLog->triggerEnters.size(), 2u);
}

// A block hangs from the world by a fixed joint; it breaks only when its weight is over the limit.
struct BreakCase {
    float limitInWeights;
    bool breaks;
};
class FixedJointBreak : public PhysicsFixture, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(FixedJointBreak, BreaksAboveItsForceAndHoldsBelow) {
    const float mass = 10;
    GameObject* block = Box("block", Vec3(0, 5, 0), Vec3(0.5f), mass);
    auto* log = block->AddBehaviour<ContactLog>();
    auto* joint = block->AddBehaviour<FixedJoint>();
    joint->SetBreakForce(GetParam().limitInWeights * mass * 9.81f);
    Steps(100);
    bool broke = log->jointBreaks > 0;
    EXPECT_EQ(broke, GetParam().breaks);
    float y = block->transform().position().y;
    if (GetParam().breaks) {
        EXPECT_EQ(block->GetBehaviour<FixedJoint>(), nullptr);  // the broken joint is gone
        EXPECT_LT(y, 0);                                        // and the block fell
    } else {
        EXPECT_NEAR(y, 5, 0.01f);
        EXPECT_NEAR(glm::length(joint->currentForce()), mass * 9.81f, mass * 9.81f * 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, FixedJointBreak,
                         ::testing::Values(BreakCase{0.5f, true}, BreakCase{0.9f, true},
                                           BreakCase{1.2f, false}, BreakCase{3, false}));

TEST_F(PhysicsFixture, FixedJointWeldsTwoBodiesWithoutCollisionBetweenThem) {
    Ground();
    GameObject* car = Box("car", Vec3(0, 0.5f, 0), Vec3(2, 1, 4), 1000);
    GameObject* block = Box("block", Vec3(0, 0.5f, 2.4f), Vec3(0.8f), 5);
    auto* joint = block->AddBehaviour<FixedJoint>();
    joint->SetConnectedBody(car->GetBehaviour<Rigidbody>());
    auto* log = block->AddBehaviour<ContactLog>();
    Steps(10);
    car->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0, 0, 6));
    Steps(50);
    Vec3 rel = car->transform().InverseTransformPoint(block->transform().position());
    EXPECT_NEAR(rel.z, 2.4f, 0.05f);  // carried along in its place
    for (auto& e : log->enters) EXPECT_NE(e.otherBody, car->GetBehaviour<Rigidbody>());
}

// A thin plate welded onto a body rides on it without sweeping for walls of its own; once
// the weld lets go, however it goes, the plate sweeps again and a thin wall stops it even
// when it moves further than its own thickness and the wall's in one sub-step.
enum class WeldEnd { Broken, Disabled, Destroyed };
class FreedPlate : public PhysicsFixture, public ::testing::WithParamInterface<WeldEnd> {};

TEST_P(FreedPlate, SweepsAgainAndCannotPassAThinWall) {
    world->SetGravity(Vec3(0.0f));
    Box("wall", Vec3(6, 0, 0), Vec3(0.1f, 4, 4), 0);
    GameObject* body = Box("body", Vec3(-1, 0, 0), Vec3(1), 100);
    GameObject* plate = Box("plate", Vec3(0, 0, 0), Vec3(0.04f, 0.6f, 0.6f), 2);
    auto* weld = plate->AddBehaviour<FixedJoint>();
    weld->SetConnectedBody(body->GetBehaviour<Rigidbody>());
    weld->SetBreakForce(GetParam() == WeldEnd::Broken ? 50.0f : 1e9f);
    Steps(5);
    ASSERT_NE(plate->GetBehaviour<FixedJoint>(), nullptr);
    switch (GetParam()) {
        case WeldEnd::Broken:
            body->GetBehaviour<Rigidbody>()->AddForce(Vec3(0, 1e5f, 0));  // tears the body away
            break;
        case WeldEnd::Disabled:
            weld->SetEnabled(false);
            break;
        case WeldEnd::Destroyed:
            rt.Destroy(weld);
            break;
    }
    Steps(2);
    if (GetParam() != WeldEnd::Disabled) {
        ASSERT_EQ(plate->GetBehaviour<FixedJoint>(), nullptr);
    }
    auto* rb = plate->GetBehaviour<Rigidbody>();
    rb->SetVelocity(Vec3(80, 0, 0));  // 0.53 m a sub-step
    Steps(20);
    EXPECT_LT(plate->transform().position().x, 6.0f) << "through the wall";
}

INSTANTIATE_TEST_SUITE_P(WeldEnds, FreedPlate,
                         ::testing::Values(WeldEnd::Broken, WeldEnd::Disabled, WeldEnd::Destroyed));

// A thin plate flung at a thin wall is stopped whichever way it faces: it sweeps when it
// moves further in a sub-step than half its depth along its way, flat-on its thickness,
// edge-on or turned its width, and each of these flights passes the wall within one
// sub-step unless it sweeps.
struct FlightCase {
    const char* name;
    float turn;   // degrees about the vertical from flat-on
    float speed;  // m/s toward the wall
};
class FlungPlate : public PhysicsFixture, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(FlungPlate, CannotPassAThinWall) {
    world->SetGravity(Vec3(0.0f));
    Box("wall", Vec3(6, 0, 0), Vec3(0.1f, 4, 4), 0);
    GameObject* plate = Box("plate", Vec3(0, 0, 0), Vec3(0.04f, 0.6f, 0.6f), 2);
    plate->transform().SetRotation(glm::angleAxis(glm::radians(GetParam().turn), Vec3(0, 1, 0)));
    Steps(1);
    plate->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(GetParam().speed, 0, 0));
    Steps(20);
    EXPECT_LT(plate->transform().position().x, 6.0f) << "through the wall";
}

INSTANTIATE_TEST_SUITE_P(Ways, FlungPlate,
                         ::testing::Values(FlightCase{"flat_on", 0, 80}, FlightCase{"turned", 45, 200},
                                           FlightCase{"edge_on", 90, 200}),
                         [](const auto& flight) { return std::string(flight.param.name); });

// A part welded onto a moving body (a bumper on a car) is carried along in its place, and
// its weld carries what the part needs to follow: pushed with the body, the part's share of
// the push; struck in front of the body, the body's stopping force. Past its limit the weld
// lets go and the part goes its own way; below it a wall's contact is the part's own.
struct WeldLoadCase {
    bool intoWall;  // false: the body is pushed with a steady 1100 N in open space
    float limit;    // the weld's break force, newtons
    bool breaks;
};
class WeldedPart : public PhysicsFixture, public ::testing::WithParamInterface<WeldLoadCase> {};

TEST_P(WeldedPart, CarriesItsLoadAndBreaksOnlyPastItsLimit) {
    const WeldLoadCase& c = GetParam();
    world->SetGravity(Vec3(0.0f));
    GameObject* body = Box("body", Vec3(0, 0, 0), Vec3(2, 1, 4), 100);
    GameObject* part = Box("part", Vec3(0, 0, 2.25f), Vec3(1.6f, 0.6f, 0.5f), 10);
    GameObject* wall = c.intoWall ? Box("wall", Vec3(0, 0, 6), Vec3(10, 4, 1), 0) : nullptr;
    auto* weld = part->AddBehaviour<FixedJoint>();
    weld->SetConnectedBody(body->GetBehaviour<Rigidbody>());
    weld->SetBreakForce(c.limit);
    weld->SetBreakTorque(1e9f);
    auto* partLog = part->AddBehaviour<ContactLog>();
    auto* bodyLog = body->AddBehaviour<ContactLog>();
    auto* rb = body->GetBehaviour<Rigidbody>();
    Steps(2);
    if (c.intoWall) {
        rb->SetVelocity(Vec3(0, 0, 5));
        part->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0, 0, 5));
    }
    for (int i = 0; i < 50; ++i) {
        if (!c.intoWall) rb->AddForce(Vec3(0, 0, 1100));
        Steps(1);
    }
    EXPECT_EQ(partLog->jointBreaks, c.breaks ? 1 : 0);
    if (c.breaks) {
        EXPECT_EQ(part->GetBehaviour<FixedJoint>(), nullptr);
        return;
    }
    Vec3 rel = body->transform().InverseTransformPoint(part->transform().position());
    EXPECT_LT(glm::length(rel - Vec3(0, 0, 2.25f)), 0.01f) << "held in its place";
    if (c.intoWall) {
        ASSERT_FALSE(partLog->enters.empty());
        EXPECT_EQ(partLog->enters[0].other, wall->GetBehaviour<BoxCollider>());
        for (const ContactPoint& p : partLog->enters[0].contacts)
            EXPECT_EQ(p.thisCollider, part->GetBehaviour<BoxCollider>());
        for (auto& e : bodyLog->enters)
            EXPECT_NE(e.other, wall->GetBehaviour<BoxCollider>()) << "the part struck it";
        EXPECT_LT(rb->velocity().z, 0.5f) << "stopped by the part";
    } else {
        // 1100 N on 110 kg: the part's 10 kg need 100 N.
        EXPECT_NEAR(weld->currentForce().z, 100, 5);
        EXPECT_NEAR(rb->velocity().z, 10 * 51 * 0.02f, 0.3f);
    }
}

INSTANTIATE_TEST_SUITE_P(Loads, WeldedPart,
                         ::testing::Values(WeldLoadCase{false, 80, true}, WeldLoadCase{false, 125, false},
                                           WeldLoadCase{true, 2e4f, true}, WeldLoadCase{true, 1e7f, false}));

// A cast sees a welded part as part of the body it rides on: one that ignores the body (a
// car looking ahead past its own bumper) passes through the part, and any other names the
// body with the part's collider. Once the weld is gone the part is a body of its own.
TEST_F(PhysicsFixture, ACastSeesAWeldedPartAsPartOfItsBody) {
    world->SetGravity(Vec3(0.0f));
    GameObject* body = Box("body", Vec3(0, 0, 0), Vec3(2, 1, 4), 100);
    GameObject* part = Box("part", Vec3(0, 0, 2.25f), Vec3(1.6f, 0.6f, 0.5f), 10);
    auto* weld = part->AddBehaviour<FixedJoint>();
    weld->SetConnectedBody(body->GetBehaviour<Rigidbody>());
    Steps(2);
    auto* rb = body->GetBehaviour<Rigidbody>();
    const Vec3 from(0, 0, 1.8f), ahead(0, 0, 1);
    RaycastHit hit;
    EXPECT_FALSE(world->Raycast(from, ahead, hit, 5, AllLayers, QueryTriggers::Ignore, rb)) << "its own part";
    ASSERT_TRUE(world->Raycast(Vec3(0, 0, 6), -ahead, hit, 5));
    EXPECT_EQ(hit.collider, part->GetBehaviour<BoxCollider>());
    EXPECT_EQ(hit.rigidbody, rb);
    EXPECT_NEAR(hit.distance, 3.5f, 0.01f);
    rt.Destroy(weld);
    Steps(1);
    ASSERT_TRUE(world->Raycast(from, ahead, hit, 5, AllLayers, QueryTriggers::Ignore, rb));
    EXPECT_EQ(hit.rigidbody, part->GetBehaviour<Rigidbody>());
}

// Parts of a template carry joints set up while the part is inactive; such a part can be
// freed without ever waking. A joint made afterwards (often at the very address of a freed
// one) must still hold: nothing of the freed joints may be mistaken for it.
TEST_F(PhysicsFixture, JointsOfPartsFreedBeforeWakingLeaveNothingBehind) {
    Ground();
    GameObject* car = Box("car", Vec3(0, 0.5f, 0), Vec3(2, 1, 4), 1000);
    Steps(1);
    for (int i = 0; i < 20; ++i) {
        GameObject* spare = rt.CreateObject("spare");
        spare->SetActive(false);
        spare->AddBehaviour<BoxCollider>()->SetSize(Vec3(0.8f));
        spare->AddBehaviour<Rigidbody>()->SetMass(5);
        spare->AddBehaviour<FixedJoint>()->SetConnectedBody(car->GetBehaviour<Rigidbody>());
        rt.Destroy(spare);
        Steps(1);
    }
    GameObject* block = Box("block", Vec3(0, 0.5f, 2.4f), Vec3(0.8f), 5);
    block->AddBehaviour<FixedJoint>()->SetConnectedBody(car->GetBehaviour<Rigidbody>());
    Steps(10);
    car->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0, 0, 6));
    Steps(50);
    Vec3 rel = car->transform().InverseTransformPoint(block->transform().position());
    EXPECT_NEAR(rel.z, 2.4f, 0.05f);
    EXPECT_NEAR(rel.y, 0.0f, 0.05f);
}

TEST_F(PhysicsFixture, HingeTurnsOnlyWithinItsLimits) {
    world->SetGravity(Vec3(0));
    GameObject* door = Box("door", Vec3(0.5f, 1, 0), Vec3(1, 2, 0.1f), 20);
    auto* hinge = door->AddBehaviour<HingeJoint>();
    hinge->SetAnchor(Vec3(-0.5f, 0, 0));
    hinge->SetAxis(Vec3(0, 1, 0));
    hinge->SetLimits(-30, 30);
    Steps(2);
    auto* rb = door->GetBehaviour<Rigidbody>();
    for (int i = 0; i < 100; ++i) {
        rb->AddTorque(Vec3(0, 400, 0));
        Steps(1);
    }
    EXPECT_LE(std::fabs(hinge->angle()), 31.5f);
    EXPECT_GT(std::fabs(hinge->angle()), 25.0f);
    // The hinge line stays put.
    Vec3 anchor = door->transform().TransformPoint(Vec3(-0.5f, 0, 0));
    EXPECT_NEAR(glm::length(anchor - Vec3(0, 1, 0)), 0, 0.02f);
}

TEST_F(PhysicsFixture, ReplacingConvexMeshAndRestoringCentreOfMassLeavesItUnchanged) {
    Ground();
    auto [car, rb, mc] = HulledBody(0.6f, 500, Vec3(0, 0, 0.5f), 0.5f);
    Steps(60);
    Vec3 before = rb->centerOfMass();
    EXPECT_NEAR(before.z, 0.5f, 1e-4f);

    // A dent: the front face pushed in by 0.3 moves the hull's centre backwards.
    auto dented = mc->mesh()->Clone();
    for (Vec3& v : dented->vertices)
        if (v.z > 0) v.z -= 0.3f;
    Vec3 posBefore = car->transform().position();
    mc->SetMesh(dented);
    EXPECT_LT(rb->centerOfMass().z, before.z - 0.1f);  // left alone, the centre follows the hull
    rb->SetCenterOfMass(before);
    Steps(1);
    EXPECT_EQ(rb->centerOfMass(), before);
    EXPECT_NEAR(glm::length(rb->worldCenterOfMass() - car->transform().TransformPoint(before)), 0, 1e-3f);
    EXPECT_NEAR(glm::length(car->transform().position() - posBefore), 0, 0.02f);  // no jump
    // The new hull is what collides now: its dented face is 0.3 closer.
    RaycastHit hit;
    Vec3 probe = car->transform().TransformPoint(Vec3(0, 0, 3));
    ASSERT_TRUE(world->Raycast(probe, car->transform().TransformDirection(Vec3(0, 0, -1)), hit, 5));
    EXPECT_NEAR(hit.distance, 3 - 0.7f, 0.05f);
    EXPECT_EQ(hit.collider, mc);
    EXPECT_EQ(hit.rigidbody, rb);
}

// A car rolls on four driven wheels and its hull is dented again and again, as CarDamage
// does it: a new mesh, and the centre of mass pinned where it was. The wheels keep their
// spin and the suspension its travel through every dent (a rebuilt body would start its
// wheels afresh, unspun); a cast between the dent and the next step still finds the hull
// the last step used, and the step takes up the dented one.
TEST_F(PhysicsFixture, DentedHullKeepsTheWheelsTurningAndCastsWaitForTheStep) {
    Ground();
    auto [car, rb, mc] = HulledBody(0.75f, 1000, Vec3(0, 0.3f, 0), 0.6f);
    std::vector<WheelCollider*> wheels = FourWheels(car);
    Steps(20);
    rb->SetCenterOfMass(rb->centerOfMass());
    for (WheelCollider* w : wheels) w->SetMotorTorque(300);
    // Spin of the first wheel about its axle, in the chassis's frame.
    auto spin = [&] {
        Vec3 p;
        Quat q;
        wheels[0]->GetWorldPose(p, q);
        Quat rel = glm::inverse(car->transform().rotation()) * q;
        return 2.0f * std::atan2(rel.x, rel.w);
    };
    auto turned = [](float from, float to) {
        float d = std::fmod(to - from + 3.0f * kPi, 2.0f * kPi) - kPi;
        return std::fabs(d);
    };
    Steps(60);
    float depth = 0;
    for (int dent = 1; dent <= 5; ++dent) {
        SCOPED_TRACE(dent);
        float a0 = spin();
        Steps(1);
        float a1 = spin(), normal = turned(a0, a1);
        float compression = wheels[0]->compression();
        ASSERT_GT(normal, 0.02f);  // rolling
        ASSERT_TRUE(wheels[0]->isGrounded());

        auto dented = mc->mesh()->Clone();
        depth += 0.1f;
        for (Vec3& v : dented->vertices)
            if (v.z > 0) v.z = 0.6f - depth;
        mc->SetMesh(dented);
        rb->SetCenterOfMass(rb->centerOfMass());
        RaycastHit hit;
        Vec3 probe = car->transform().TransformPoint(Vec3(0, 0.3f, 3));
        Vec3 back = car->transform().TransformDirection(Vec3(0, 0, -1));
        ASSERT_TRUE(world->Raycast(probe, back, hit, 5));
        EXPECT_NEAR(hit.distance, 3 - (0.7f - depth), 0.04f);  // the hull of the last step

        Steps(1);
        EXPECT_NEAR(turned(a1, spin()), normal, normal * 0.5f);
        EXPECT_TRUE(wheels[0]->isGrounded());
        EXPECT_NEAR(wheels[0]->compression(), compression, 0.05f);
        probe = car->transform().TransformPoint(Vec3(0, 0.3f, 3));
        back = car->transform().TransformDirection(Vec3(0, 0, -1));
        ASSERT_TRUE(world->Raycast(probe, back, hit, 5));
        EXPECT_NEAR(hit.distance, 3 - (0.6f - depth), 0.04f);  // the dented one
        Steps(10);
    }
}

// A hull of many points keeps its extreme points only: the corners and faces of a finely
// divided box still collide where the box's do.
TEST_F(PhysicsFixture, BigHullKeepsItsExtremePoints) {
    auto fine = std::make_shared<Mesh>();
    for (int x = 0; x <= 4; ++x)
        for (int y = 0; y <= 4; ++y)
            for (int z = 0; z <= 4; ++z)
                if (x % 4 == 0 || y % 4 == 0 || z % 4 == 0)
                    fine->vertices.push_back(Vec3(x * 0.25f - 0.5f, y * 0.25f - 0.5f, z * 0.25f - 0.5f));
    ASSERT_GT(fine->vertices.size(), 64u);
    GameObject* box = rt.CreateObject("box");
    box->transform().SetPosition(Vec3(0, 5, 0));
    box->AddBehaviour<MeshCollider>()->SetMesh(fine);
    struct Ray {
        Vec3 from, direction;
        float distance;
    };
    const Ray rays[] = {{{0, 10, 0}, {0, -1, 0}, 4.5f},
                        {{3, 5, 0}, {-1, 0, 0}, 2.5f},
                        {{0.4f, 5.4f, -3}, {0, 0, 1}, 2.5f},
                        {{3, 8, 3}, glm::normalize(Vec3(-1, -1, -1)), 0},
                        {{-0.45f, 10, 0.45f}, {0, -1, 0}, 4.5f}};
    for (const Ray& r : rays) {
        SCOPED_TRACE(r.from.x);
        RaycastHit hit;
        ASSERT_TRUE(world->Raycast(r.from, r.direction, hit, 20));
        float expected = r.distance > 0 ? r.distance : glm::length(Vec3(3, 3, 3)) - glm::length(Vec3(0.5f));
        EXPECT_NEAR(hit.distance, expected, 0.04f);
    }
}

TEST_F(PhysicsFixture, LayerMatrixAndCastMasksKeepLayersApart) {
    int ghost = rt.LayerFromName("Ghost");
    world->IgnoreLayerCollision(ghost, 0);
    EXPECT_TRUE(world->GetIgnoreLayerCollision(0, ghost));
    Ground();
    GameObject* solid = Box("solid", Vec3(-2, 3, 0), Vec3(1), 1);
    GameObject* phantom = Box("phantom", Vec3(2, 3, 0), Vec3(1), 1);
    phantom->layer = ghost;
    Steps(100);
    EXPECT_NEAR(solid->transform().position().y, 0.5f, 0.05f);
    EXPECT_LT(phantom->transform().position().y, -3);  // fell through the ground

    RaycastHit hit;
    EXPECT_TRUE(world->Raycast(Vec3(-2, 10, 0), Vec3(0, -1, 0), hit, 20, LayerBit(0)));
    EXPECT_EQ(hit.collider, solid->GetBehaviour<BoxCollider>());
    EXPECT_NEAR(hit.distance, 9, 0.02f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
    EXPECT_FALSE(world->Raycast(Vec3(-2, 10, 0), Vec3(0, -1, 0), hit, 20, LayerBit(ghost)));
    EXPECT_FALSE(world->Raycast(Vec3(-2, 10, 0), Vec3(0, -1, 0), hit, 5));  // too short
    EXPECT_TRUE(world->SphereCast(Vec3(-2.9f, 10, 0), 0.5f, Vec3(0, -1, 0), hit, 20));
    EXPECT_EQ(hit.collider, solid->GetBehaviour<BoxCollider>());
    auto all = world->RaycastAll(Vec3(-2, 10, 0), Vec3(0, -1, 0), 20);
    ASSERT_EQ(all.size(), 2u);  // the box, then the ground
    EXPECT_LT(all[0].distance, all[1].distance);
    // The cast skips a body it is told to ignore.
    EXPECT_TRUE(world->Raycast(Vec3(-2, 10, 0), Vec3(0, -1, 0), hit, 20, AllLayers, QueryTriggers::Ignore,
                               solid->GetBehaviour<Rigidbody>()));
    EXPECT_EQ(hit.rigidbody, nullptr);
}

TEST_F(PhysicsFixture, BodiesLeaveWithTheirObjectAndComeBack) {
    Ground();
    GameObject* box = Box("box", Vec3(0, 0.5f, 0), Vec3(1), 1);
    Steps(2);
    EXPECT_EQ(world->BodyCount(), 1u);
    RaycastHit hit;
    ASSERT_TRUE(world->Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10));
    EXPECT_EQ(hit.collider, box->GetBehaviour<BoxCollider>());
    box->SetActive(false);
    EXPECT_EQ(world->BodyCount(), 0u);
    ASSERT_TRUE(world->Raycast(Vec3(0, 5, 0), Vec3(0, -1, 0), hit, 10));
    EXPECT_NE(hit.collider, box->GetBehaviour<BoxCollider>());
    box->SetActive(true);
    Steps(1);
    EXPECT_EQ(world->BodyCount(), 1u);
    rt.Destroy(box);
    Steps(1);
    EXPECT_EQ(world->BodyCount(), 0u);
    // A static collider follows its object when game code moves it.
    GameObject* wall = Box("wall", Vec3(10, 0.5f, 0), Vec3(1), 0);
    Steps(1);
    wall->transform().SetPosition(Vec3(20, 0.5f, 0));
    Steps(1);
    ASSERT_TRUE(world->Raycast(Vec3(20, 5, 0), Vec3(0, -1, 0), hit, 10));
    EXPECT_EQ(hit.collider, wall->GetBehaviour<BoxCollider>());
}

TEST_F(PhysicsFixture, ValuesThatAreNotFiniteNeverReachTheSimulation) {
    Ground();
    GameObject* box = Box("crate", Vec3(0, 0.5f, 0), Vec3(1), 10);
    auto* rb = box->GetBehaviour<Rigidbody>();
    Steps(5);
    LogCapture log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    rb->AddForce(Vec3(nan, 0, 0));
    rb->AddForce(Vec3(nan, 0, 0));
    rb->SetVelocity(Vec3(0, inf, 0));
    rb->AddTorque(Vec3(0, 0, -inf));
    rb->SetMass(nan);
    rb->SetCenterOfMass(Vec3(nan));
    box->GetBehaviour<BoxCollider>()->SetSize(Vec3(inf));
    box->transform().SetPosition(Vec3(nan, 1, 0));
    Steps(20);
    EXPECT_TRUE(IsFinite(box->transform().position()));
    EXPECT_TRUE(IsFinite(rb->velocity()));
    EXPECT_NEAR(box->transform().position().y, 0.5f, 0.05f);
    EXPECT_EQ(rb->mass(), 10);
    EXPECT_EQ(log.Count("Rigidbody.AddForce on 'crate'"), 1u);  // logged once, not per call
    EXPECT_EQ(log.Count("Transform pose on 'crate'"), 1u);
    EXPECT_GE(log.Count("not a finite number"), 6u);
}

TEST_F(PhysicsFixture, KinematicBodyPushesAndInterpolatedBodyStaysSmooth) {
    Ground();
    GameObject* pusher = Box("pusher", Vec3(-3, 0.5f, 0), Vec3(1), 50);
    pusher->GetBehaviour<Rigidbody>()->SetKinematic(true);
    GameObject* crate = Box("crate", Vec3(0, 0.5f, 0), Vec3(1), 5);
    auto* crateLog = crate->AddBehaviour<ContactLog>();
    for (int i = 0; i < 100; ++i) {
        pusher->GetBehaviour<Rigidbody>()->MovePosition(Vec3(-3 + i * 0.08f, 0.5f, 0));
        Steps(1);
    }
    EXPECT_NEAR(pusher->transform().position().y, 0.5f, 1e-4f);  // not pushed back, no gravity
    EXPECT_GT(crate->transform().position().x, 3.5f);            // pushed along
    const ContactLog::Entry* push = nullptr;
    for (auto& e : crateLog->enters)
        if (e.otherBody == pusher->GetBehaviour<Rigidbody>() && !push) push = &e;
    ASSERT_NE(push, nullptr);
    EXPECT_NEAR(glm::length(push->relativeVelocity), 4.0f, 0.2f);

    // An interpolated falling body moves a little every frame, even in frames without a step.
    world->SetGravity(Vec3(0, -9.81f, 0));
    GameObject* ball = Ball("ball", Vec3(10, 50, 0), 0.5f, 1);
    ball->GetBehaviour<Rigidbody>()->interpolation = RigidbodyInterpolation::Interpolate;
    rt.RunFrames(30);
    float last = ball->transform().position().y;
    for (int i = 0; i < 20; ++i) {
        rt.Frame(1.0f / 60.0f);
        float y = ball->transform().position().y;
        EXPECT_LT(y, last);
        last = y;
    }
}

// Wheels ride what is under them, sub-step by sub-step: scenery, and a platform that stays
// put, carries the car up or drops away under it. The wheels' rays may remember scenery
// within a step, never ground that can move. A parked car on a platform that moves stays
// awake: its wheels make no contacts that would wake it.
struct RideCase {
    const char* name;
    bool scenery;         // a static box rather than a kinematic platform
    float platformSpeed;  // m/s upward
    float motor = 40;     // the wheels' torque once the platform moves (0: parked)
};
class WheelsRide : public PhysicsFixture, public ::testing::WithParamInterface<RideCase> {};

TEST_P(WheelsRide, SuspensionHoldsTheCarOnWhatIsUnderIt) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    GameObject* platform = Box("platform", Vec3(0, -0.5f, 0), Vec3(20, 1, 20), GetParam().scenery ? 0 : 1000);
    auto* lift = platform->GetBehaviour<Rigidbody>();
    if (lift) lift->SetKinematic(true);
    std::vector<WheelCollider*> wheels;
    GameObject* car = WheeledCar(Vec3(0, 0.75f, 0), wheels);
    Steps(200);  // long enough for a car at rest on still ground to fall asleep
    for (WheelCollider* w : wheels) ASSERT_TRUE(w->isGrounded());
    const float gap = car->transform().position().y - platform->transform().position().y;
    ASSERT_GT(wheels[0]->compression(), 0.05f);
    ASSERT_LT(wheels[0]->compression(), 0.95f);

    for (WheelCollider* w : wheels) w->SetMotorTorque(GetParam().motor);
    const float speed = GetParam().platformSpeed;
    Vec3 at = platform->transform().position();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        at.y += speed * rt.time().fixedDeltaTime;
        if (lift) lift->MovePosition(at);
        Steps(1);
        // The car stays on its wheels at about its height above the platform, the chassis
        // never touching it.
        for (WheelCollider* w : wheels) ASSERT_TRUE(w->isGrounded());
        EXPECT_NEAR(car->transform().position().y - platform->transform().position().y, gap, 0.1f);
        // Each wheel touches the platform where it is at the end of the step, not where the
        // step's first sub-step found it.
        for (WheelCollider* w : wheels) {
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit));
            EXPECT_EQ(hit.collider, platform->GetBehaviour<BoxCollider>());
            EXPECT_NEAR(hit.point.y, platform->transform().position().y + 0.5f, 1e-3f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Grounds, WheelsRide,
                         ::testing::Values(RideCase{"scenery", true, 0}, RideCase{"still", false, 0},
                                           RideCase{"rising", false, 0.5f}, RideCase{"sinking", false, -0.2f},
                                           RideCase{"risingParked", false, 0.5f, 0},
                                           RideCase{"sinkingParked", false, -0.2f, 0}),
                         [](const auto& ride) { return std::string(ride.param.name); });

// A car driven fast down a course stands, step after step, on what a ray through the whole
// world finds along each wheel's ray: the wheels look only at what is near the car, and
// must never miss a piece of the course or take one that is not under them. One sub-step
// a step, so every ray is cast where the car ends the step.
struct CourseCase {
    const char* name;
    void (*build)(Runtime& rt);
};
class WheelsOnCourse : public PhysicsFixture, public ::testing::WithParamInterface<CourseCase> {};

GameObject* Scenery(Runtime& rt, const char* name, const Vec3& at, const Vec3& size) {
    GameObject* g = rt.CreateObject(name);
    g->transform().SetPosition(at);
    g->AddBehaviour<BoxCollider>()->SetSize(size);
    return g;
}

const CourseCase kCourses[] = {
    {"bumpy_mesh",
     [](Runtime& rt) {
         // A strip of triangles with bumps across and along, turned a little and raised.
         auto m = std::make_shared<Mesh>();
         const int across = 12, along = 90;
         for (int k = 0; k <= along; ++k)
             for (int i = 0; i <= across; ++i) {
                 float x = -6.0f + static_cast<float>(i), z = -15.0f + static_cast<float>(k);
                 m->vertices.push_back(Vec3(x, 0.12f * std::sin(z * 0.7f) + 0.08f * std::sin(x * 1.3f), z));
             }
         for (int k = 0; k < along; ++k)
             for (int i = 0; i < across; ++i) {
                 uint32_t a = static_cast<uint32_t>(k * (across + 1) + i), b = a + 1;
                 uint32_t c = a + static_cast<uint32_t>(across + 1), d = c + 1;
                 m->triangles.insert(m->triangles.end(), {a, c, b, b, c, d});
             }
         GameObject* g = rt.CreateObject("strip");
         g->transform().SetPose(Vec3(0.3f, 0.2f, 0), glm::angleAxis(glm::radians(2.0f), Vec3(0, 1, 0)));
         auto* mc = g->AddBehaviour<MeshCollider>();
         mc->SetConvex(false);
         mc->SetMesh(m);
     }},
    {"steps_of_boxes",
     [](Runtime& rt) {
         // Short slabs end to end, each a few centimetres above or below the last.
         for (int k = 0; k < 40; ++k)
             Scenery(rt, "slab", Vec3(0, -0.5f + (k % 3) * 0.03f, -15.0f + 2.0f * static_cast<float>(k)),
                     Vec3(12, 1, 2));
     }},
    {"loose_plate",
     [](Runtime& rt) {
         // Ground of triangles (a box that large is built of them) and a heavy loose plate on it.
         Scenery(rt, "ground", Vec3(0, -0.5f, 20), Vec3(60, 1, 120));
         GameObject* plate = Scenery(rt, "plate", Vec3(0, 0.03f, 25), Vec3(10, 0.06f, 20));
         plate->AddBehaviour<Rigidbody>()->SetMass(20000);
     }},
};

TEST_P(WheelsOnCourse, WheelsStandOnWhatAWorldRayFinds) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    world->SetSubSteps(1);
    GetParam().build(rt);
    std::vector<WheelCollider*> wheels;
    GameObject* car = WheeledCar(Vec3(0, 0.9f, -10), wheels);
    auto* rb = car->GetBehaviour<Rigidbody>();
    Steps(30);
    for (WheelCollider* w : wheels) w->SetMotorTorque(500);
    int grounded = 0, steps = 0;
    while (car->transform().position().z < 55 && steps < 600) {
        Steps(1);
        ++steps;
        SCOPED_TRACE(steps);
        const Vec3 down = -car->transform().up();
        for (WheelCollider* w : wheels) {
            RaycastHit seen;
            bool found =
                world->Raycast(w->transform().position(), down, seen, w->suspensionDistance + w->radius,
                               AllLayers, QueryTriggers::Ignore, rb);
            ASSERT_EQ(w->isGrounded(), found);
            if (!found) continue;
            ++grounded;
            WheelHit hit;
            ASSERT_TRUE(w->GetGroundHit(hit));
            EXPECT_EQ(hit.collider, seen.collider);
            EXPECT_LT(glm::length(hit.point - seen.point), 1e-3f);
        }
    }
    EXPECT_GT(car->transform().position().z, 55);  // the whole course, at speed
    EXPECT_GT(grounded, steps * 3);                // on its wheels most of the way
}

INSTANTIATE_TEST_SUITE_P(Courses, WheelsOnCourse, ::testing::ValuesIn(kCourses),
                         [](const auto& course) { return std::string(course.param.name); });

// Scenery that comes, moves or goes under a car is under its wheels from the next step on:
// what the wheels gathered of the scenery near them is never used after it changed.
TEST_F(PhysicsFixture, WheelsSeeSceneryComeMoveAndGo) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    GameObject* ground = Ground();
    std::vector<WheelCollider*> wheels;
    WheeledCar(Vec3(0, 0.75f, 0), wheels);
    Steps(60);
    for (WheelCollider* w : wheels) w->SetMotorTorque(40);  // creeping keeps the car awake
    auto under = [&](WheelCollider* w) {
        WheelHit hit;
        return w->GetGroundHit(hit) ? hit.collider : nullptr;
    };
    const Vec3 at = wheels[0]->transform().position(), other = wheels[3]->transform().position();
    GameObject* plate = Box("plate", Vec3(at.x, 0.02f, at.z), Vec3(1.5f, 0.04f, 1.5f), 0);
    Steps(1);
    EXPECT_EQ(under(wheels[0]), plate->GetBehaviour<BoxCollider>()) << "came";
    EXPECT_EQ(under(wheels[3]), ground->GetBehaviour<BoxCollider>());
    plate->transform().SetPosition(Vec3(other.x, 0.02f, other.z));
    Steps(1);
    EXPECT_EQ(under(wheels[0]), ground->GetBehaviour<BoxCollider>()) << "moved";
    EXPECT_EQ(under(wheels[3]), plate->GetBehaviour<BoxCollider>()) << "moved";
    rt.Destroy(plate);  // at the end of the frame
    Steps(2);
    EXPECT_EQ(under(wheels[3]), ground->GetBehaviour<BoxCollider>()) << "gone";
}

// A hit read or kept after what it names was destroyed names nothing: the wheel's last
// reading and a cast's hit both outlive the frame in which the plate under the wheel
// goes, until the next physics step, and must not point into freed memory. The plate is
// scenery in one case and a body of its own in the other.
TEST_F(PhysicsFixture, HitsKeptPastADestroyNameNothing) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    Ground();
    for (float plateMass : {0.0f, 400.0f}) {
        SCOPED_TRACE(plateMass > 0 ? "body" : "scenery");
        std::vector<WheelCollider*> wheels;
        GameObject* car = WheeledCar(Vec3(0, 0.79f, 0), wheels);
        const Vec3 at = wheels[0]->transform().position();
        GameObject* plate = Box("plate", Vec3(at.x, 0.02f, at.z), Vec3(1.5f, 0.04f, 1.5f), plateMass);
        Steps(30);
        WheelHit wheelHit;
        ASSERT_TRUE(wheels[0]->GetGroundHit(wheelHit));
        ASSERT_EQ(wheelHit.collider, plate->GetBehaviour<BoxCollider>());
        RaycastHit castHit;
        ASSERT_TRUE(world->Raycast(Vec3(at.x, 0.3f, at.z), Vec3(0, -1, 0), castHit, 1.0f));
        ASSERT_EQ(castHit.collider, plate->GetBehaviour<BoxCollider>());
        rt.Destroy(plate);
        Steps(1);  // the plate goes at the end of this frame, after its physics step
        ASSERT_TRUE(wheels[0]->GetGroundHit(wheelHit));
        for (const Ref<Collider>* c : {&wheelHit.collider, &castHit.collider}) {
            EXPECT_FALSE(*c);
            if (*c) {
                EXPECT_NE((*c)->gameObject().name, "plate");  // a read ASan would catch
            }
        }
        EXPECT_FALSE(castHit.rigidbody);
        Steps(2);
        ASSERT_TRUE(wheels[0]->GetGroundHit(wheelHit));
        EXPECT_NE(wheelHit.collider, nullptr) << "stands on the ground again";
        rt.Destroy(car);
        Steps(1);
    }
}

}  // namespace
}  // namespace wm

namespace wm {
namespace {

// Flat ground as a plane: what rests, lands or rolls on a box top does the same on it, a
// cast from above meets it, what starts sunk within its depth comes up onto it, and what
// lies deeper is under the ground and falls on.
TEST_F(PhysicsFixture, PlaneGroundHoldsWhatABoxTopHolds) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    GameObject* ground = rt.CreateObject("ground");
    auto* plane = ground->AddBehaviour<PlaneCollider>();
    GameObject* crate = Box("crate", Vec3(0, 3, 0), Vec3(1), 20);
    HulledCar hulled = HulledBody(2, 50, Vec3(0), 0.5f);
    hulled.car->transform().SetPosition(Vec3(4, 2, 0));
    GameObject* sunk = Box("sunk", Vec3(-4, -0.3f, 0), Vec3(1), 20);
    GameObject* under = Box("under", Vec3(-8, -3, 0), Vec3(1), 20);
    std::vector<WheelCollider*> wheels;
    WheeledCar(Vec3(0, 0.75f, 6), wheels);
    Steps(150);
    EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(hulled.car->transform().position().y, 0.5f, 0.05f);
    EXPECT_NEAR(sunk->transform().position().y, 0.5f, 0.05f);
    EXPECT_LT(under->transform().position().y, -10.0f);
    for (WheelCollider* w : wheels) {
        ASSERT_TRUE(w->isGrounded());
        WheelHit hit;
        ASSERT_TRUE(w->GetGroundHit(hit));
        EXPECT_EQ(hit.collider, plane);
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
    }
    RaycastHit hit;
    ASSERT_TRUE(world->Raycast(Vec3(30, 5, -20), Vec3(0, -1, 0), hit, 10));
    EXPECT_EQ(hit.collider, plane);
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
}

// A trough of two slopes meeting in a valley, as exact triangles or as faces over solid
// ground: a box and a hull set in the valley sit on both slopes at the height the slopes
// give them, on faces just as on triangles. Under faces the ground is solid: a box sunk
// into it comes up onto the slopes, one deeper than the solid falls on through.
TEST_F(PhysicsFixture, GroundFacesHoldWhatTheirTrianglesHold) {
    world->SetGravity(Vec3(0, -9.81f, 0));
    // Slopes rising half a metre a metre to either side of the valley along z.
    auto trough = [&](float x, bool solid) {
        auto mesh = std::make_shared<Mesh>();
        for (Vec3 v :
             {Vec3(-4, 2, -5), Vec3(-4, 2, 5), Vec3(0, 0, -5), Vec3(0, 0, 5), Vec3(4, 2, -5), Vec3(4, 2, 5)})
            mesh->vertices.push_back(v + Vec3(x, 0, 0));
        // Counter-clockwise seen from above.
        mesh->triangles = {0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4};
        GameObject* g = rt.CreateObject("trough");
        auto* c = g->AddBehaviour<MeshCollider>();
        c->SetConvex(false);
        c->SetSolidBeneath(solid);
        c->SetMesh(mesh);
    };
    struct Case {
        bool solid, hull;
        float start;  // height of the block's centre when let go
        float rest;   // and where it ends
    };
    // A cube's lower edges meet the slopes a quarter of its half-size up, rounded by the skin
    // Bullet keeps round it: a box's 4 cm inside its faces, a hull's 2 cm outside its points.
    auto seated = [](float core, float skin) { return core * 1.5f + skin * std::sqrt(1.25f); };
    const float onSlopes = seated(0.46f, 0.04f), hullOnSlopes = seated(0.5f, 0.02f);
    const Case cases[] = {
        {false, false, 0.76f, onSlopes},   {false, true, 0.78f, hullOnSlopes}, {true, false, 0.76f, onSlopes},
        {true, true, 0.78f, hullOnSlopes}, {true, false, 0.45f, onSlopes},  // sunk 0.3 m: comes up
        {true, false, -2.5f, -20},                                          // under the solid
    };
    std::vector<GameObject*> blocks;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        float x = 12.0f * static_cast<float>(i);
        trough(x, c.solid);
        if (c.hull) {
            HulledCar h = HulledBody(c.start, 20, Vec3(0), 0.5f);
            h.car->transform().SetPosition(Vec3(x, c.start, 0));
            blocks.push_back(h.car);
        } else {
            blocks.push_back(Box("block", Vec3(x, c.start, 0), Vec3(1), 20));
        }
    }
    Steps(150);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Vec3 at = blocks[i]->transform().position();
        if (cases[i].rest < -10) {
            EXPECT_LT(at.y, cases[i].rest);
            continue;
        }
        EXPECT_NEAR(at.y, cases[i].rest, 0.01f);
        EXPECT_NEAR(at.x, 12.0f * static_cast<float>(i), 0.01f);
        EXPECT_GT(blocks[i]->transform().up().y, std::cos(glm::radians(1.0f)));
    }
}

}  // namespace
}  // namespace wm
