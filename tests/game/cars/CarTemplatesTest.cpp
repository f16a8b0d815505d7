// The car templates and effect templates against what the car behaviour, the body
// deformation and the catalogue expect of them: every part, tag, material and list, the
// dressing of wheels and bumpers, a wreck shedding its wheels, a car standing on its wheels
// with its panels held, the effects removing themselves, and the cars' figures running from
// the light starter car to the heavy brute.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "content/Content.h"
#include "content/Scenes.h"
#include "content/cars/CarModel.h"
#include "content/cars/CarTemplates.h"
#include "content/cars/LoosePanel.h"
#include "content/effects/Effects.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Math.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Resources.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleInput.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/race/CarControl.h"
#include "game/race/CarDamage.h"
#include "game/race/ShatterPart.h"

namespace wm {
namespace {

// State shared by the tests below: stored choices, catalogue figures and the runtime that spawns
// the cars. Members are destroyed in reverse order, so prefs and constants, declared before rt and
// handed to it in SetUp, outlive it; keep that order. gtest builds a new fixture for each test and
// each parameter, so choices written to prefs in one do not reach the next.
struct CarsFixture : ::testing::Test {
    MemoryPreferences prefs;
    GameConstants constants;
    Runtime rt;

    // The constants are loaded first because PrepareForCars takes them. The two scenes are
    // registered empty: what counts is their name, since the car leaves its bumpers and panels
    // attached in the garage and frees them elsewhere. A test that needs ground or a wall builds
    // it after loading its scene.
    void SetUp() override {
        constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
        PrepareForCars(rt, prefs, constants);
        rt.RegisterScene("garage", [](Runtime&) {});
        rt.RegisterScene("track1", [](Runtime&) {});
    }
    // The number is part of the template's name, so it runs from 1 to kCarCount, not from 0. Tests
    // that pick parts write their preferences and load their scene before calling this, so the car
    // finds both in place when it is made.
    GameObject* Spawn(int number, Vec3 at = Vec3(0)) {
        return rt.Instantiate("car" + std::to_string(number) + "prefab", at);
    }
    // Looks at direct children only and at each child's own active flag, so the answer does not
    // change if the parent itself is hidden. An empty result means that nothing is fitted there or
    // that the fitted part has left the holder.
    static std::vector<GameObject*> ActiveChildren(GameObject* parent) {
        std::vector<GameObject*> out;
        for (Transform* c : parent->transform().children())
            if (c->gameObject().activeSelf()) out.push_back(&c->gameObject());
        return out;
    }
};

// Joins the fixture to an int parameter, the car's number, so every TEST_P below runs once for
// each car and a failure names the car it belongs to.
struct EachCar : CarsFixture, ::testing::WithParamInterface<int> {};

// Reads the car straight after Instantiate, without running a frame, so everything checked here
// has to be wired by the template itself. Lookups that later lines dereference use ASSERT, which
// ends the test instead of following a null pointer.
TEST_P(EachCar, TemplateCarriesWhatTheCarBehaviourNeeds) {
    const int n = GetParam();
    GameObject* car = Spawn(n);
    ASSERT_TRUE(car);
    auto* cc = car->GetBehaviour<CarControl>();
    auto* vc = car->GetBehaviour<VehicleController>();
    auto* damage = car->GetBehaviour<CarDamage>();
    auto* chassis = car->GetBehaviour<Rigidbody>();
    ASSERT_TRUE(cc && vc && damage && chassis);
    EXPECT_EQ(cc->carName, "car" + std::to_string(n));
    EXPECT_EQ(cc->carControler, vc);

    // Wheels: fifteen tagged models under each of the four wheel transforms.
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    // Collects mesh addresses across all four corners. Sixty models go in (4 corners times 15
    // styles) and 15 addresses must remain, which proves two things at once: the styles differ
    // from each other, and the corners share one mesh per style.
    std::set<const Mesh*> styles;
    for (int w = 0; w < 4; ++w) {
        GameObject* t = vc->WheelTransform(static_cast<WheelPosition>(w));
        ASSERT_TRUE(t) << w;
        EXPECT_NE(t->tag, "tuning");  // hiding the models must not hide the wheel itself
        for (int i = 0; i < 15; ++i) {
            GameObject* model = t->FindChild(prefixes[w] + std::to_string(i));
            ASSERT_TRUE(model) << prefixes[w] << i;
            EXPECT_EQ(model->tag, "tuning");
            auto* r = model->GetBehaviour<MeshRenderer>();
            ASSERT_TRUE(r && r->sharedMesh);
            styles.insert(r->sharedMesh.get());
        }
    }
    EXPECT_EQ(styles.size(), 15u) << "every wheel style has its own mesh";

    // Bumpers: eighteen tagged models per end, each its own body welded to the chassis.
    for (GameObject* holder : {cc->frontBumpers, cc->rearBumpers}) {
        ASSERT_TRUE(holder);
        const char* prefix = holder == cc->frontBumpers ? "bf" : "br";
        // Holds the mass of bumper 9, the last of the ordinary ones. The loop climbs from 1, so it
        // is set before bumpers 10 to 18 are compared with it; each of those must outweigh number
        // 9, not its own predecessor.
        float lastMass = 0;
        for (int i = 1; i <= 18; ++i) {
            GameObject* b = holder->FindChild(prefix + std::to_string(i));
            ASSERT_TRUE(b) << prefix << i;
            EXPECT_EQ(b->tag, "tuning");
            auto* body = b->GetBehaviour<Rigidbody>();
            auto* weld = b->GetBehaviour<FixedJoint>();
            ASSERT_TRUE(body && weld) << prefix << i;
            EXPECT_EQ(weld->connectedBody(), chassis);
            // A weld with an infinite limit could never be knocked off, so the limit has to be a
            // finite number. The same holds for the panels' joints further down.
            EXPECT_TRUE(std::isfinite(weld->breakForce()));
            if (i == 9) lastMass = body->mass();
            if (i >= 10) {
                EXPECT_GT(body->mass(), lastMass) << "armoured " << prefix << i << " is heavier";
            }
            // The bumper itself carries the tag "tuning" while its colliders must be on objects
            // tagged "Player", so the colliders have to sit on children. The search therefore goes
            // through the whole bumper, not just its root object.
            std::vector<Collider*> colliders = b->GetBehavioursInChildren<Collider>(true);
            ASSERT_FALSE(colliders.empty());
            for (Collider* c : colliders) EXPECT_EQ(c->gameObject().tag, "Player");
        }
    }

    // Paint: at least four distinct jobs, and paintable "skin" materials on every body mesh.
    ASSERT_GE(cc->bodyTextures.size(), 4u);
    // Duplicates collapse in the set: five entries with one texture listed twice would leave four
    // addresses, and the sizes would no longer match.
    std::set<const Texture*> jobs;
    for (const TexturePtr& t : cc->bodyTextures) jobs.insert(t.get());
    EXPECT_EQ(jobs.size(), cc->bodyTextures.size());
    ASSERT_FALSE(cc->bodyMeshes.empty());
    // One material with "skin" somewhere in its name is enough for a mesh; its other materials may
    // be called anything.
    for (MeshRenderer* r : cc->bodyMeshes) {
        bool skin = false;
        for (const MaterialPtr& m : r->sharedMaterials)
            skin = skin || m->name.find("skin") != std::string::npos;
        EXPECT_TRUE(skin) << r->name();
    }

    // The four panels: own bodies, joined to the chassis with break limits.
    for (GameObject* panel : {cc->hood, cc->trunk, cc->LDoor, cc->RDoor}) {
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->GetBehaviour<Rigidbody>()) << panel->name;
        // Asked for by the base type, so any kind of joint to the chassis passes here. The driving
        // and crash tests rely on it being a FixedJoint.
        auto* joint = panel->GetBehaviour<Joint>();
        ASSERT_TRUE(joint) << panel->name;
        EXPECT_EQ(joint->connectedBody(), chassis);
        EXPECT_TRUE(std::isfinite(joint->breakForce()));
        auto* loose = panel->GetBehaviour<LoosePanel>();
        ASSERT_TRUE(loose) << panel->name << " hangs on a hinge once its weld breaks";
        EXPECT_EQ(loose->car.Get(), chassis);
        EXPECT_FALSE(loose->hanging());
    }

    // Glass.
    std::set<std::string> names;
    // Gathers the names so the whole group can be compared at once, whatever order the list is in:
    // a missing pane or an unexpected one both make the sets differ.
    for (GameObject* g : cc->shatteredParts) {
        ASSERT_TRUE(g);
        names.insert(g->name);
        auto* s = g->GetBehaviour<ShatterPart>();
        ASSERT_TRUE(s) << g->name;
        EXPECT_TRUE(s->brokenMaterial);
        EXPECT_TRUE(rt.HasTemplate(s->shatterParticles)) << s->shatterParticles;
        EXPECT_TRUE(g->GetBehaviour<MeshRenderer>());
    }
    EXPECT_EQ(names, (std::set<std::string>{"windscreen", "rearWindow", "LWindow", "RWindow"}));

    EXPECT_TRUE(car->FindChild("fire"));
    EXPECT_TRUE(car->FindChild("Smoke"));

    // The chassis's own colliders are all "Player".
    int own = 0;
    // Bumpers and other parts below the car have bodies of their own, so the body found by walking
    // up from a collider tells whose it is. Wheel colliders are skipped as well. The count
    // afterwards keeps the loop from passing merely because it found nothing to check.
    for (Collider* c : car->GetBehavioursInChildren<Collider>(true)) {
        if (c->type() == ColliderType::Wheel || c->gameObject().GetBehaviourInParent<Rigidbody>() != chassis)
            continue;
        ++own;
        EXPECT_EQ(c->gameObject().tag, "Player") << c->name();
    }
    EXPECT_GE(own, 1);

    // Deformation lists: a dense shell, loose nodes, the convex body collider.
    ASSERT_FALSE(damage->DeformMeshes.empty());
    // Only the densest mesh has to reach the limit, as small parts may be coarse. A dent moves
    // vertices, so a shell with few of them could show only crude bends. The body mesh counted in
    // the shapes test has 2380.
    size_t most = 0;
    for (auto& r : damage->DeformMeshes) most = std::max(most, r->sharedMesh->vertices.size());
    EXPECT_GE(most, 2000u);
    EXPECT_GE(damage->DeformNodes.size(), 4u);
    ASSERT_EQ(damage->DeformColliders.size(), 1u);
    EXPECT_TRUE(damage->DeformColliders[0]->convex());
    EXPECT_EQ(damage->DeformColliders[0]->gameObject().tag, "Player");

    // The catalogue's picture of this car exists.
    ASSERT_GE(constants.vehicles.size(), static_cast<size_t>(n));
    // The catalogue list counts from 0 and the cars from 1, so car 1 is entry 0. The size check
    // above keeps the index in range.
    const auto& v = constants.vehicles[static_cast<size_t>(n - 1)];
    EXPECT_FALSE(v.name.empty());
    TexturePtr icon = Resources::Of(rt).FindTexture(v.image);
    ASSERT_TRUE(icon) << v.image;
    // Pixel rows count from the bottom. On a 256 by 128 picture this reads (128, 42), in the lower
    // middle where the car's body is, and the clear check reads (2, 125), in the top left corner.
    EXPECT_GT(icon->GetPixel(icon->width() / 2, icon->height() / 3).a, 0.5f)
        << "the car is drawn in the middle";
    EXPECT_LT(icon->GetPixel(2, icon->height() - 3).a, 0.1f) << "the background is clear";
}

TEST_P(EachCar, DressingShowsOneWheelPerCornerAndOneBumperPerEnd) {
    const int n = GetParam();
    struct Case {
        const char* scene;
        int wheel, front, rear;
    };
    // Index 0 means no bumper at that end, whereas wheel 0 is a real style. The cases take the
    // first, a middle and the last wheel, bumpers up to the last one, 18, and one set away from
    // the garage, where fitted bumpers come off their holders.
    const Case cases[] = {
        {"garage", 0, 0, 0}, {"garage", 7, 12, 3}, {"garage", 14, 18, 18}, {"track1", 3, 9, 10}};
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    for (const Case& c : cases) {
        rt.LoadSceneNow(c.scene);
        const std::string key = "car" + std::to_string(n);
        prefs.SetInt(key + "frontBumperIndex", c.front);
        prefs.SetInt(key + "rearBumperIndex", c.rear);
        // The stored choice is deliberately one that no case asks for (they use 0, 7, 14 and 3),
        // so the check on the shown wheel passes only if SetupWheels follows its argument and not
        // the preference.
        prefs.SetInt(key + "wheelIndex", 5);
        GameObject* car = Spawn(n);
        auto* cc = car->GetBehaviour<CarControl>();
        auto* vc = car->GetBehaviour<VehicleController>();
        cc->SetupWheels(c.wheel);
        cc->SetBumpers();
        SCOPED_TRACE(std::string(c.scene) + " wheel " + std::to_string(c.wheel));
        for (int w = 0; w < 4; ++w) {
            GameObject* t = vc->WheelTransform(static_cast<WheelPosition>(w));
            std::vector<GameObject*> shown = ActiveChildren(t);
            // Exactly one model: none would leave a bare axle, and two would mean that the wheel
            // shown before was not hidden.
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0]->name, prefixes[w] + std::to_string(c.wheel));
        }
        bool garage = std::string(c.scene) == "garage";
        for (auto [holder, prefix, index] :
             {std::tuple{cc->frontBumpers, "bf", c.front}, std::tuple{cc->rearBumpers, "br", c.rear}}) {
            std::vector<GameObject*> shown = ActiveChildren(holder);
            if (index == 0 || !garage) {
                // Away from the garage the fitted bumper leaves its holder to hang on its weld.
                EXPECT_TRUE(shown.empty());
            } else {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0]->name, prefix + std::to_string(index));
            }
            if (!garage && index != 0) {
                // Found by name among the scene's objects, because the bumper can no longer be
                // reached through its holder. Having no parent shows that it was really released
                // and not just moved within the car.
                GameObject* loose = rt.Find(prefix + std::to_string(index));
                ASSERT_TRUE(loose);
                EXPECT_EQ(loose->transform().parent(), nullptr);
            }
        }
        rt.Destroy(car);
        rt.RunFrames(1);
    }
}

// Range leaves out its end value, hence the + 1: with six cars it gives 1 to 6.
INSTANTIATE_TEST_SUITE_P(Cars, EachCar, ::testing::Range(1, kCarCount + 1));

TEST_F(CarsFixture, CarStandsOnItsWheelsWithItsPanelsHeld) {
    rt.LoadSceneNow("track1");
    GameObject* ground = rt.CreateObject("ground");
    // The box is 1 high and centred at -0.5, so its top lies at y = 0. That is why a car resting
    // on its wheels is expected at a height near 0.
    ground->transform().SetPosition(Vec3(0, -0.5f, 0));
    ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(200, 1, 200));
    for (const char* part :
         {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex", "frontBumperIndex", "rearBumperIndex"})
        for (int n = 1; n <= kCarCount; ++n) prefs.SetInt("car" + std::to_string(n) + part, 1);
    std::vector<GameObject*> cars;
    for (int n = 1; n <= kCarCount; ++n) {
        // Cars stand 6 apart, so they cannot touch, and start 0.3 above the ground. The three
        // seconds that follow let them drop and settle, and give a weak weld time to sag or break.
        cars.push_back(Spawn(n, Vec3(n * 6.0f, 0.3f, 0)));
        cars.back()->GetBehaviour<CarControl>()->SetBumpers();
    }
    rt.RunFor(3.0);
    for (GameObject* car : cars) {
        SCOPED_TRACE(car->name);
        auto* cc = car->GetBehaviour<CarControl>();
        // "car3" without its first three letters is "3", which becomes index 2 in the list of
        // builds.
        const CarBuild& build = CarBuilds()[static_cast<size_t>(std::stoi(cc->carName.substr(3)) - 1)];
        Vec3 p = car->transform().position();
        EXPECT_NEAR(p.y, 0.0f, 0.25f) << "sits on its wheels";
        // The y of the up vector is the cosine of the tilt, so 0.98 allows a lean of about 11
        // degrees.
        EXPECT_GT(car->transform().up().y, 0.98f) << "stands upright";
        EXPECT_LT(glm::length(car->GetBehaviour<Rigidbody>()->velocity()), 0.3f) << "and stays put";
        for (GameObject* panel : {cc->hood, cc->trunk, cc->LDoor, cc->RDoor}) {
            EXPECT_EQ(panel->transform().parent(), nullptr) << "away from the garage a panel is a free body";
            ASSERT_TRUE(panel->activeSelf());
            EXPECT_FALSE(panel->GetBehaviour<FixedJoint>()->broken()) << panel->name;
            const PanelPart* part = nullptr;
            for (const PanelPart& pp : GetCarModel(rt, build.number).panels)
                if (pp.name == panel->name) part = &pp;
            ASSERT_TRUE(part);
            // A freed panel has only a world position, so it is brought into the car's frame and
            // compared with the place the model gives it. Up to 5 cm of drift passes, which leaves
            // room for the joint to give a little under load.
            Vec3 local = car->transform().InverseTransformPoint(panel->transform().position());
            EXPECT_LT(glm::length(local - part->position), 0.05f) << panel->name << " held in place";
        }
        for (auto [holder, name] : {std::pair{cc->frontBumpers, "bf1"}, std::pair{cc->rearBumpers, "br1"}}) {
            GameObject* bumper = nullptr;
            // All the cars wear the same bumper here, so the scene holds several roots called
            // "bf1" and the name alone does not decide. The one within 1 of this car's holder is
            // taken; with cars 6 apart, a neighbour's bumper cannot match.
            for (GameObject* g : rt.Roots())
                if (g->name == name &&
                    glm::length(g->transform().position() - holder->transform().position()) < 1)
                    bumper = g;
            ASSERT_TRUE(bumper) << name << " hangs where its holder is";
            EXPECT_FALSE(bumper->GetBehaviour<FixedJoint>()->broken());
            Vec3 local = holder->transform().InverseTransformPoint(bumper->transform().position());
            EXPECT_LT(glm::length(local), 0.05f) << name;
        }
    }
}

// A hard crash into a wall breaks a car's panel welds and leaves the panels hanging on
// their hinges; a harder one tears panels clean off. A gentle knock, or a car standing by,
// keeps everything.
TEST_F(CarsFixture, HardCrashesKnockPanelsLooseAndOff) {
    rt.LoadSceneNow("track1");
    GameObject* ground = rt.CreateObject("ground");
    ground->transform().SetPosition(Vec3(0, -0.5f, 0));
    ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(200, 1, 200));
    GameObject* wall = rt.CreateObject("wall");
    // The wall is 1 thick and centred at z = 12, so its near face is at 11.5. Car 4's shell
    // reaches 2.35 ahead of its middle, which leaves the hard car about 9 m to cover: some 0.6 s
    // at 16 m/s, well within the 1.5 s run.
    wall->transform().SetPosition(Vec3(0, 1.5f, 12));
    wall->AddBehaviour<BoxCollider>()->SetSize(Vec3(60, 3, 1));
    for (const char* part : {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"})
        prefs.SetInt(std::string("car4") + part, 1);
    GameObject* gentle = Spawn(4, Vec3(-10, 0.1f, 0));
    GameObject* hard = Spawn(4, Vec3(0, 0.1f, 0));
    GameObject* parked = Spawn(4, Vec3(10, 0.1f, 0));
    rt.RunFor(1.0);
    auto panels = [](GameObject* g) {
        auto* cc = g->GetBehaviour<CarControl>();
        return std::vector<GameObject*>{cc->hood, cc->trunk, cc->LDoor, cc->RDoor};
    };
    // The two counts are taken separately, so a panel torn clean off adds to neither. A panel
    // whose weld is gone altogether is treated like one whose weld is broken.
    struct Count {
        int welded = 0, hanging = 0;
    };
    auto count = [&](GameObject* g) {
        Count c;
        for (GameObject* p : panels(g)) {
            auto* w = p->GetBehaviour<FixedJoint>();
            if (w && !w->broken()) ++c.welded;
            if (p->GetBehaviour<LoosePanel>()->hanging()) ++c.hanging;
        }
        return c;
    };
    // The whole car moves at the speed, panels included, as if it had driven up to it.
    auto launch = [&](GameObject* g, float speed) {
        g->GetBehaviour<Rigidbody>()->SetVelocity(Vec3(0, 0, speed));
        // Away from the garage the panels are bodies of their own. Setting only the chassis in
        // motion would put the full difference in speed on the welds at once and could break them
        // before any crash.
        for (GameObject* p : panels(g))
            if (auto* b = p->GetBehaviour<Rigidbody>()) b->SetVelocity(Vec3(0, 0, speed));
    };
    launch(gentle, 4);
    launch(hard, 16);
    rt.RunFor(1.5);
    EXPECT_EQ(count(gentle).welded, 4);
    EXPECT_EQ(count(parked).welded, 4);
    Count afterFirst = count(hard);
    EXPECT_EQ(afterFirst.welded, 0) << "a 60 km/h crash breaks the welds";
    EXPECT_EQ(afterFirst.hanging, 4) << "and the panels hang on their hinges";
    for (GameObject* p : panels(hard)) {
        Vec3 local = hard->transform().InverseTransformPoint(p->transform().position());
        // A panel on its hinge swings but cannot go far, so staying within 3 m of the car's origin
        // tells it apart from one left behind.
        EXPECT_LT(glm::length(local), 3.0f) << p->name << " stays with the car";
    }
    // Back off and hit the wall again, much harder.
    hard->transform().SetPose(Vec3(0, 0.3f, -8), Identity());
    // 35 m/s is 126 km/h, a little over twice the first crash. From z = -8 the nose has about 17 m
    // to go, roughly half a second.
    launch(hard, 35);
    rt.RunFor(1.5);
    EXPECT_LT(count(hard).hanging, 4) << "a second, harder crash tears panels off";
}

// Every car drives off under full throttle, stays on its wheels and turns when steered;
// the heavy brute, for all its torque, is not quicker off the line than its weight allows.
TEST_F(CarsFixture, EveryCarDrivesAndSteers) {
    rt.LoadSceneNow("track1");
    GameObject* ground = rt.CreateObject("ground");
    // Centred at z = 100 and 400 long, the ground runs from -100 to 300. Even at 170 km/h, about
    // 47 m/s, four seconds take a car less than 190 m, so none drives off the end.
    ground->transform().SetPosition(Vec3(0, -0.5f, 100));
    ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(300, 1, 400));
    std::vector<GameObject*> cars;
    for (int n = 1; n <= kCarCount; ++n) cars.push_back(Spawn(n, Vec3(n * 12.0f - 40, 0.1f, 0)));
    rt.RunFor(0.5);
    VehicleInput full;
    full.throttle = 1;
    // 240 frames make four seconds at 60 frames a second. The input is given again before every
    // frame, as a player's controls would be.
    for (int f = 0; f < 240; ++f) {
        for (GameObject* c : cars) c->GetBehaviour<VehicleController>()->Drive(full);
        rt.RunFrames(1);
    }
    for (GameObject* c : cars) {
        SCOPED_TRACE(c->name);
        auto* vc = c->GetBehaviour<VehicleController>();
        EXPECT_GT(vc->currentSpeed(), 40.0f) << "four seconds of full throttle";
        EXPECT_LE(vc->currentSpeed(), vc->maxSpeed * 1.05f);
        EXPECT_GT(c->transform().up().y, 0.95f);
        EXPECT_GT(c->transform().position().z, 15.0f);
        // Works out the starting lane again from the number in the name: car 3 began at 3 * 12 -
        // 40 = -4. stoi stops at the first character that is not a digit, so any text after the
        // number does no harm.
        EXPECT_LT(std::abs(c->transform().position().x - (std::stoi(c->name.substr(3)) * 12.0f - 40)), 2.0f)
            << "runs straight";
    }
    VehicleInput turn = full;
    turn.throttle = 0.5f;
    turn.steering = 1;
    std::vector<float> headingBefore;
    for (GameObject* c : cars) headingBefore.push_back(c->transform().eulerAngles().y);
    for (int f = 0; f < 60; ++f) {
        for (GameObject* c : cars) c->GetBehaviour<VehicleController>()->Drive(turn);
        rt.RunFrames(1);
    }
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(cars[i]->name);
        // Headings wrap at 360. A car going from 359 to 20 gives -339, and adding 360 yields the
        // real turn of 21 degrees to the right. A left turn stays negative and fails the check.
        float turned = cars[i]->transform().eulerAngles().y - headingBefore[i];
        if (turned < -180) turned += 360;
        if (turned > 180) turned -= 360;
        EXPECT_GT(turned, 15.0f) << "a second of full right lock turns the car right";
        EXPECT_GT(cars[i]->transform().up().y, 0.9f) << "without rolling over";
    }
}

// A dent changes only the car that was struck: cars of the same model share their meshes
// until one of them takes its own copy to dent.
TEST_F(CarsFixture, DentsStayOnTheCarThatWasStruck) {
    GameObject* a = Spawn(2, Vec3(0, 0, 0));
    GameObject* b = Spawn(2, Vec3(10, 0, 0));
    rt.RunFrames(1);
    auto* damage = a->GetBehaviour<CarDamage>();
    MeshRenderer* shellA = damage->DeformMeshes[0].Get();
    MeshRenderer* shellB = b->GetBehaviour<CarDamage>()->DeformMeshes[0].Get();
    ASSERT_TRUE(shellA && shellB);
    // A copy of the points, not a reference, taken before the hit. It serves as the undented shape
    // for both cars, since they are the same model.
    std::vector<Vec3> before = shellB->sharedMesh->vertices;
    // The collision is made by hand and passed straight to the damage code, so the result does not
    // depend on the physics. The car faces +z, so a hit on the nose comes with a velocity towards
    // -z.
    Collision hit;
    hit.relativeVelocity = Vec3(0, 0, -20);
    ContactPoint p;
    p.point = a->transform().TransformPoint(Vec3(0.5f, 0.7f, 2.1f));  // the nose
    p.thisCollider = damage->DeformColliders[0].Get();
    hit.contacts.push_back(p);
    damage->OnCollisionEnter(hit);
    // Must be read after the hit: the struck car swaps in its own copy of the mesh, and a
    // reference taken earlier would still show the shared, undented one.
    const Mesh& dented = *shellA->sharedMesh;
    ASSERT_EQ(dented.vertices.size(), before.size());
    int moved = 0;
    float furthest = 0;
    for (size_t k = 0; k < before.size(); ++k) {
        float d = glm::length(dented.vertices[k] - before[k]);
        // Movements under a tenth of a millimetre count as rounding, not as a dent.
        if (d > 1e-4f) ++moved;
        furthest = std::max(furthest, d);
    }
    EXPECT_GT(moved, 30) << "a dense shell dents over an area, not at a vertex or two";
    EXPECT_LT(moved, static_cast<int>(before.size()) / 3) << "and only near the hit";
    EXPECT_GT(furthest, 0.05f);
    EXPECT_EQ(shellB->sharedMesh->vertices, before) << "the other car keeps its shape";
}

// A dent gives the car's hull a new mesh; the physics world swaps that shape into the car's
// body in place. A body built again for each new hull starts its wheels afresh: each wheel
// snaps back to its first turn of the axle and its suspension to rest, so the wheels of a
// car in a fight would stutter at every hit. Between the dent and the next step a cast (as
// the follow camera makes every frame) still meets the hull of the last step: queries never
// rebuild shapes.
TEST_F(CarsFixture, DentsLeaveTheWheelsTurningAndTheCarAtSpeed) {
    rt.LoadSceneNow("track1");
    GameObject* ground = rt.CreateObject("ground");
    ground->transform().SetPosition(Vec3(0, -0.5f, 100));
    ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(60, 1, 400));
    GameObject* car = Spawn(3, Vec3(0, 0.1f, 0));
    auto* vc = car->GetBehaviour<VehicleController>();
    auto* damage = car->GetBehaviour<CarDamage>();
    VehicleInput gentle;
    gentle.throttle = 0.4f;
    auto drive = [&](int steps) {  // a frame per physics step
        for (int f = 0; f < steps; ++f) {
            vc->Drive(gentle);
            rt.RunFrames(1, rt.time().fixedDeltaTime);
        }
    };
    rt.RunFor(0.5);
    // One second or so under light throttle gets the wheels rolling, so that a wheel set back to
    // its start can be told from one that simply carries on.
    drive(60);
    MeshCollider* hull = damage->DeformColliders.at(0).Get();
    WheelCollider* rear = vc->wheels.at(static_cast<size_t>(WheelPosition::RearLeft)).collider.Get();
    ASSERT_TRUE(hull && rear);
    // How far the wheel has turned about its axle, in the car's frame.
    auto angle = [&] {
        Vec3 at;
        Quat q;
        rear->GetWorldPose(at, q);
        Quat rel = glm::inverse(car->transform().rotation()) * q;
        // For a turn about the x axis, x is the sine and w the cosine of half the angle, so twice
        // their arctangent gives the angle back. At a quarter turn both are 0.707, atan2 gives
        // pi/4 and the result is pi/2. Taking out the car's rotation first leaves only the wheel's
        // own.
        return 2.0f * std::atan2(rel.x, rel.w);
    };
    // The shortest way round between two angles, without its sign. From 3.0 to -3.0 the plain
    // difference is -6.0, but remainder folds it to 0.28, the small step the wheel really made
    // past half a turn.
    auto turned = [](float from, float to) { return std::fabs(std::remainder(to - from, 2.0f * kPi)); };
    for (int dent = 0; dent < 6; ++dent) {
        SCOPED_TRACE(dent);
        float a0 = angle();
        drive(1);
        float a1 = angle(), step = turned(a0, a1);
        float speed = vc->forwardSpeed(), travel = rear->compression();
        // The turn in one step has to be large enough to measure and well below half a turn,
        // beyond which the shortest way round would no longer be the way the wheel went.
        ASSERT_GT(step, 0.05f) << "rolling";
        ASSERT_LT(step, 1.5f);
        ASSERT_TRUE(rear->isGrounded());
        MeshPtr before = hull->mesh();
        Collision hit;
        // Given in the car's frame and turned into the world, because the car is moving and may no
        // longer point exactly along z.
        hit.relativeVelocity = car->transform().TransformDirection(Vec3(0, 0, -25));
        ContactPoint p;
        // dent % 3 - 1 runs through -1, 0 and 1, so the hits land at -0.3, 0 and 0.3 across the
        // nose, each place twice in six dents. Later hits therefore fall on metal that is already
        // bent.
        p.point = car->transform().TransformPoint(Vec3(0.3f * static_cast<float>(dent % 3 - 1), 0.7f, 2.1f));
        p.thisCollider = hull;
        hit.contacts.push_back(p);
        damage->OnCollisionEnter(hit);
        ASSERT_NE(hull->mesh(), before) << "the hull takes a dented mesh";
        RaycastHit seen;
        // The ray starts 8 ahead of the car and looks back at the nose. It has to be cast here,
        // after the dent and before the next drive step, while the new mesh is waiting to be taken
        // up.
        Vec3 eye = car->transform().TransformPoint(Vec3(0, 0.7f, 8));
        ASSERT_TRUE(
            PhysicsWorld::Of(rt).Raycast(eye, car->transform().TransformDirection(Vec3(0, 0, -1)), seen, 20));
        drive(1);
        // One more step at a steady speed should turn the wheel about as far as the step before
        // the dent. A wheel set back to its first position would jump by some other angle, and
        // half a step of tolerance covers the change in speed.
        EXPECT_NEAR(turned(a1, angle()), step, step * 0.5f) << "the wheel turned on from where it was";
        EXPECT_TRUE(rear->isGrounded());
        EXPECT_NEAR(rear->compression(), travel, 0.1f) << "the suspension kept its travel";
        EXPECT_GT(vc->forwardSpeed(), speed - 0.5f) << "the car kept its speed";
        // Rolls on for ten steps so that the next dent meets the wheel at another angle and the
        // car settled again.
        drive(10);
    }
}

// The cars' art as it was designed: the shell's box per car, and as many vertices in the
// shell, the hull and the selectable parts (bumpers, wheels, panels) of every car. A change
// to how the art is built that changes a car shows here.
TEST_F(CarsFixture, TheCarsKeepTheirDesignedShapes) {
    struct Shape {
        int number;
        Vec3 lo, hi;  // the shell's bounds
    };
    // Heights are measured from the car's origin near the ground, so the low y is the clearance
    // under the shell, while x and z are even about the middle. Car 1 comes out 1.6 wide and 3.6
    // long.
    const Shape shapes[] = {
        {1, {-0.8f, 0.26f, -1.8f}, {0.8f, 0.9498f, 1.8f}},
        {2, {-0.88f, 0.36f, -2.2f}, {0.88f, 1.0195f, 2.2f}},
        {3, {-0.88f, 0.22f, -2.15f}, {0.88f, 0.8798f, 2.15f}},
        {4, {-0.93f, 0.25f, -2.35f}, {0.93f, 0.9f, 2.35f}},
        {5, {-0.92f, 0.34f, -2.3f}, {0.92f, 1.0799f, 2.3f}},
        {6, {-1.0f, 0.42f, -2.45f}, {1.0f, 1.16f, 2.45f}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.number);
        const CarModel& m = GetCarModel(rt, shape.number);
        size_t parts = 0;
        // Loops over pointers to the two lists so that neither is copied. The sum lumps bumpers,
        // wheels and panels together, so a change in one part is seen but not which part it was.
        for (const auto* end : {&m.frontBumpers, &m.rearBumpers})
            for (const PartModel& p : *end) parts += p.mesh->vertices.size();
        for (const WheelStyle& w : m.wheels) parts += w.mesh->vertices.size();
        for (const PanelPart& p : m.panels) parts += p.mesh->vertices.size();
        EXPECT_EQ(m.body->vertices.size(), 2380u);
        EXPECT_EQ(m.hull->vertices.size(), 162u);
        EXPECT_EQ(parts, 19279u);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(m.body->bounds.min[a], shape.lo[a], 1e-4f) << a;
            EXPECT_NEAR(m.body->bounds.max[a], shape.hi[a], 1e-4f) << a;
        }
    }
}

TEST_F(CarsFixture, WreckShattersItsGlassAndShedsItsWheels) {
    rt.LoadSceneNow("track1");
    GameObject* car = Spawn(3, Vec3(0, 0.3f, 0));
    rt.RunFrames(2);  // the wheels are built when the car starts
    auto* cc = car->GetBehaviour<CarControl>();
    auto* vc = car->GetBehaviour<VehicleController>();
    ASSERT_EQ(vc->wheels.size(), 4u);
    // The wheel models are noted before the explosion, while the controller's wheels still lead to
    // them, so each can be followed after it has left the car.
    std::vector<GameObject*> models;
    for (const VehicleWheel& w : vc->wheels) models.push_back(w.model.Get());
    // All the panes are broken before any is checked, so breaking one must not undo another. Each
    // is then compared with its own broken material.
    for (GameObject* g : cc->shatteredParts) g->GetBehaviour<ShatterPart>()->Shatter();
    for (GameObject* g : cc->shatteredParts) {
        auto* r = g->GetBehaviour<MeshRenderer>();
        EXPECT_EQ(r->sharedMaterial(), g->GetBehaviour<ShatterPart>()->brokenMaterial);
    }
    EXPECT_TRUE(rt.Find(kGlassShardsTemplate));
    cc->DeathExplosion();
    // Which of the two explosions appears is left open, so either one passes.
    bool exploded = rt.Find("Explosion1") || rt.Find("Explosion2");
    EXPECT_TRUE(exploded);
    for (GameObject* m : models) {
        ASSERT_TRUE(m);
        EXPECT_EQ(m->transform().parent(), nullptr) << m->name;
        EXPECT_TRUE(m->GetBehaviour<Rigidbody>());
        // What flies off is the wheel's transform, with every style beneath it. Only the fitted
        // one may be showing, or the loose wheel would appear as several in one place.
        EXPECT_EQ(ActiveChildren(m).size(), 1u) << "the fitted wheel model goes with it";
    }
    rt.RunFor(kExplosionLifetime + 0.5);
    EXPECT_FALSE(rt.Find("Explosion1") || rt.Find("Explosion2"));
    EXPECT_FALSE(rt.Find(kGlassShardsTemplate));
}

TEST_F(CarsFixture, EffectsLoopOrRemoveThemselves) {
    ASSERT_TRUE(rt.HasTemplate(constants.smoke));
    ASSERT_TRUE(rt.HasTemplate(constants.fire));
    ASSERT_GE(constants.Explosion.size(), 2u);
    for (const std::string& e : constants.Explosion) ASSERT_TRUE(rt.HasTemplate(e)) << e;

    GameObject* smoke = rt.Instantiate(constants.smoke);
    GameObject* fire = rt.Instantiate(constants.fire);
    // Ref rather than a plain pointer, because these objects remove themselves during the test:
    // Get then gives null, where a plain pointer would be left dangling.
    std::vector<Ref<GameObject>> explosions;
    for (const std::string& e : constants.Explosion) {
        GameObject* g = rt.Instantiate(e);
        EXPECT_TRUE(g->GetBehaviour<AudioSource>()) << e << " has a bang";
        EXPECT_TRUE(g->GetBehaviour<AudioSource>()->isPlaying()) << e;
        EXPECT_FALSE(g->GetBehavioursInChildren<Light>().empty()) << e << " has a flash";
        EXPECT_GE(g->GetBehavioursInChildren<ParticleSystem>().size(), 3u)
            << e << ": fireball, debris, smoke";
        explosions.emplace_back(g);
    }
    rt.RunFor(1.0);
    for (GameObject* looping : {smoke, fire}) {
        auto* ps = looping->GetBehaviour<ParticleSystem>();
        ASSERT_TRUE(ps);
        EXPECT_TRUE(ps->looping);
        EXPECT_GT(ps->particleCount(), 0) << looping->name;
    }
    for (auto& e : explosions) EXPECT_TRUE(e.Get()) << "still going after a second";
    // Comes on top of the second already run, so the explosions are checked one second past their
    // lifetime.
    rt.RunFor(kExplosionLifetime);
    for (auto& e : explosions) EXPECT_FALSE(e.Get());
    EXPECT_TRUE(rt.Find("smoke") && rt.Find("fire")) << "smoke and fire burn on";

    // With the particle effects switched off the smoke shows nothing.
    VehicleSettings::Of(rt).noParticleEffects = true;
    // A new smoke is made after the switch is set, since the first one already has particles in
    // the air.
    GameObject* quiet = rt.Instantiate(constants.smoke);
    rt.RunFor(1.0);
    EXPECT_EQ(quiet->GetBehaviour<ParticleSystem>()->particleCount(), 0);
}

TEST_F(CarsFixture, FiguresRunFromTheStarterCarToTheBrute) {
    std::vector<CarControl*> cars;
    for (int n = 1; n <= kCarCount; ++n)
        cars.push_back(Spawn(n, Vec3(n * 6.0f, 0, 0))->GetBehaviour<CarControl>());
    // Starts at 1 so that each car has a predecessor. Each neighbouring pair is compared strictly,
    // which puts the whole row in order. The armour coefficient is the one figure that falls, and
    // the steering angle may stay level from one car to the next.
    for (size_t i = 1; i < cars.size(); ++i) {
        SCOPED_TRACE(cars[i]->carName);
        const CarControl& a = *cars[i - 1];
        const CarControl& b = *cars[i];
        EXPECT_GT(b.defaultTorque, a.defaultTorque);
        EXPECT_GT(b.defaultMaxSpeed, a.defaultMaxSpeed);
        EXPECT_GT(b.defaultBrakeTorque, a.defaultBrakeTorque);
        EXPECT_GT(b.defaultHitpoints, a.defaultHitpoints);
        EXPECT_LT(b.coefficientArmor, a.coefficientArmor);
        EXPECT_GE(b.defaultSteerAngle, a.defaultSteerAngle);
        // Index i holds car number i + 1, so these two calls fetch the models of the same pair.
        EXPECT_GT(GetCarModel(rt, static_cast<int>(i) + 1).build.mass,
                  GetCarModel(rt, static_cast<int>(i)).build.mass);
    }
    // The ends of the range, as the shop shows them.
    EXPECT_EQ(cars.front()->defaultTorque, 100);
    EXPECT_FLOAT_EQ(cars.front()->coefficientArmor, 1.0f);
    EXPECT_EQ(cars.back()->defaultTorque, 220);
    EXPECT_FLOAT_EQ(cars.back()->defaultHitpoints, 180);
    // The controller takes the figures: no tuning bought means the bare values.
    auto* vc = cars.back()->carControler;
    // No frame has run since the cars were spawned, so the controller must have its figures as
    // soon as the car exists.
    EXPECT_FLOAT_EQ(vc->maxEngineTorque, 220);
    EXPECT_FLOAT_EQ(vc->maxSpeed, 170);
    EXPECT_FLOAT_EQ(vc->brakeTorque, 3000);
    EXPECT_FLOAT_EQ(vc->maxSteerAngle, 26);
}

}  // namespace
}  // namespace wm
