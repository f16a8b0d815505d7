// What one physics step of a derby costs: five cars circling and ploughing through 100
// loose props in a walled 100 m arena, stepped through the runtime (the physics world
// with its transform sync, contact tracking and vehicle controllers), beside a raw
// Bullet world stepping the same bodies the same way. The runtime's figure also reports
// simulated seconds per wall-clock second.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"

namespace {

using namespace wm;

// Cars start 15 m apart from x = -30, so a sixth would still stand inside the walls (x = 45) but a
// seventh would not (x = 60).
constexpr int kCars = 5;
constexpr int kProps = 100;
constexpr float kStep = 0.02f;
// Sub-steps per physics step: the world's default (3), and fewer for comparison.
int subSteps = 3;

// A grid of 10 columns, 5 rows and 2 layers: prop 73 is column 3, row 2, upper layer, at (-14.5,
// 1.0, -2). The lower 0.6 m cubes start resting on the floor; the upper ones start 0.1 m above
// them and drop.
Vec3 PropSpot(int i) {
    return Vec3(-40.0f + static_cast<float>(i % 10) * 8.5f, 0.3f + static_cast<float>(i / 50) * 0.7f,
                -30.0f + static_cast<float>((i / 10) % 5) * 14.0f);
}
Vec3 CarSpot(int i) {
    return Vec3(-30.0f + static_cast<float>(i) * 15.0f, 0.05f, -42.0f);
}
struct Wall {
    Vec3 center, size;
};
// The first entry is the floor, its top at y = 0; the other four have their inner faces 50 m from
// the middle. Sizes are full lengths, not half extents.
const Wall kWalls[] = {{{0, -0.5f, 0}, {100, 1, 100}},
                       {{-50.5f, 1.5f, 0}, {1, 3, 102}},
                       {{50.5f, 1.5f, 0}, {1, 3, 102}},
                       {{0, 1.5f, -50.5f}, {102, 3, 1}},
                       {{0, 1.5f, 50.5f}, {102, 3, 1}}};
// Front left, rear left, front right, rear right, with +z forward. The order matters: the
// runtime's wheel slots follow it, and the raw Step takes 1 and 3 as the rear wheels.
const Vec3 kWheelSpots[4] = {
    {-0.8f, 0.35f, 1.3f}, {-0.8f, 0.35f, -1.3f}, {0.8f, 0.35f, 1.3f}, {0.8f, 0.35f, -1.3f}};

// ---------------------------------------------------------------- through the runtime

struct RuntimeArena {
    Runtime rt;
    MemoryPreferences prefs;
    std::vector<VehicleController*> cars;

    RuntimeArena() {
        rt.SetPreferences(&prefs);
        InstallVehicles(rt);
        for (const Wall& w : kWalls) {
            GameObject* g = rt.CreateObject("wall");
            g->transform().SetPosition(w.center);
            g->AddBehaviour<BoxCollider>()->SetSize(w.size);
        }
        for (int i = 0; i < kProps; ++i) {
            GameObject* g = rt.CreateObject("prop");
            g->transform().SetPosition(PropSpot(i));
            g->AddBehaviour<BoxCollider>()->SetSize(Vec3(0.6f));
            g->AddBehaviour<Rigidbody>()->SetMass(20);
        }
        for (int i = 0; i < kCars; ++i) {
            GameObject* car = rt.CreateObject("car");
            car->transform().SetPosition(CarSpot(i));
            car->AddBehaviour<Rigidbody>()->SetMass(1200);
            // The box hangs on a child, centred 0.75 m above the car's origin; the raw arena gets
            // the same height by raising the body itself.
            GameObject* shell = rt.CreateObject("body", car);
            auto* box = shell->AddBehaviour<BoxCollider>();
            box->SetCenter(Vec3(0, 0.75f, 0));
            box->SetSize(Vec3(1.8f, 0.6f, 4.0f));
            auto* vc = car->AddBehaviour<VehicleController>();
            Ref<GameObject>* slots[4] = {&vc->frontLeftWheel, &vc->rearLeftWheel, &vc->frontRightWheel,
                                         &vc->rearRightWheel};
            for (int k = 0; k < 4; ++k) {
                GameObject* w = rt.CreateObject("wheel", car);
                w->transform().SetLocalPosition(kWheelSpots[k]);
                *slots[k] = w;
            }
            VehicleInput in;
            in.throttle = 0.6f;
            in.steering = i % 2 ? 0.5f : -0.5f;
            vc->Drive(in);
            cars.push_back(vc);
        }
        // Set before the run-in, so that it already uses the sub-step count being measured.
        PhysicsWorld::Of(rt).SetSubSteps(subSteps);
        rt.RunFor(2.0, kStep);  // settle and get going
    }
};

void BM_RuntimePhysicsStep(benchmark::State& state) {
    // The arena's constructor reads this global, so it must be set first.
    subSteps = static_cast<int>(state.range(0));
    RuntimeArena arena;
    // Setup and run-in stay outside the timing. The arena carries over between iterations, so each
    // one times the next 0.02 s of a continuing derby, not the same moment again.
    for (auto _ : state) arena.rt.Frame(kStep);
    state.counters["sim_seconds_per_wall_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStep, benchmark::Counter::kIsRate);
    // A snapshot after the last step, not an average over the run.
    state.counters["contact_pairs"] = static_cast<double>(PhysicsWorld::Of(arena.rt).ContactPairCount());
}
BENCHMARK(BM_RuntimePhysicsStep)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- raw Bullet

struct RawArena {
    btDefaultCollisionConfiguration config;
    // Members are built in the order declared, and the dispatcher and world take the addresses of
    // those above them, so keep this order.
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    // Bullet keeps plain pointers to shapes, meshes and bodies; these vectors own them. Growing a
    // vector moves only the owning pointers, so addresses already handed out stay valid.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btTriangleMesh>> meshes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::unique_ptr<btDefaultVehicleRaycaster> raycaster;
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;

    // Mass 0 makes a static body. With no motion state, the start position comes from the
    // construction info and must be set before the body is made from it.
    btRigidBody* Add(btCollisionShape* shape, float mass, const btVector3& at) {
        btVector3 inertia(0, 0, 0);
        // Static bodies need no inertia, and Bullet's static triangle mesh does not support
        // computing one.
        if (mass > 0) shape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        info.m_startWorldTransform.setOrigin(at);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        world.addRigidBody(bodies.back().get());
        return bodies.back().get();
    }

    RawArena() {
        world.setGravity(btVector3(0, -9.81f, 0));
        for (const Wall& w : kWalls) {
            btVector3 h(w.size.x / 2, w.size.y / 2, w.size.z / 2);
            btCollisionShape* s;
            // Every arena piece has a half extent of 50 or 51, so all five take the mesh branch.
            if (std::max({h.x(), h.y(), h.z()}) > 20) {  // as the runtime builds large static boxes
                auto tri = std::make_unique<btTriangleMesh>();
                // Bits 0, 1 and 2 of the index choose the sign of x, y and z: corner 5 is (+x, -y,
                // +z).
                btVector3 c[8];
                for (int i = 0; i < 8; ++i)
                    c[i] = btVector3(i & 1 ? h.x() : -h.x(), i & 2 ? h.y() : -h.y(), i & 4 ? h.z() : -h.z());
                // Two triangles a face, wound so that their normals point out of the box; the
                // first pair is the -z face.
                const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                          {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
                for (auto& f : faces) tri->addTriangle(c[f[0]], c[f[1]], c[f[2]]);
                // The shape builds its search tree here, so all triangles must be in the mesh
                // already.
                s = new btBvhTriangleMeshShape(tri.get(), true);
                meshes.push_back(std::move(tri));
            } else {
                s = new btBoxShape(h);
            }
            shapes.emplace_back(s);
            Add(s, 0, btVector3(w.center.x, w.center.y, w.center.z));
        }
        // One shape serves all the props; it takes half extents, so this is the runtime's 0.6 m
        // cube.
        shapes.emplace_back(new btBoxShape(btVector3(0.3f, 0.3f, 0.3f)));
        btCollisionShape* prop = shapes.back().get();
        for (int i = 0; i < kProps; ++i) {
            Vec3 p = PropSpot(i);
            Add(prop, 20, btVector3(p.x, p.y, p.z));
        }
        raycaster = std::make_unique<btDefaultVehicleRaycaster>(&world);
        for (int i = 0; i < kCars; ++i) {
            auto* comp = new btCompoundShape();
            // A compound shape does not own its children, so the box gets its own entry in the
            // vector.
            shapes.emplace_back(comp);
            shapes.emplace_back(new btBoxShape(btVector3(0.9f, 0.3f, 2.0f)));
            comp->addChildShape(btTransform::getIdentity(), shapes.back().get());
            Vec3 p = CarSpot(i) + Vec3(0, 0.75f, 0);  // the body sits at its centre of mass
            btRigidBody* chassis = Add(comp, 1200, btVector3(p.x, p.y, p.z));
            // Keeps Bullet from putting the chassis to sleep, whatever its speed.
            chassis->setActivationState(DISABLE_DEACTIVATION);
            btRaycastVehicle::btVehicleTuning tuning;
            auto v = std::make_unique<btRaycastVehicle>(tuning, chassis, raycaster.get());
            v->setCoordinateSystem(0, 1, 2);
            // Each wheel carries 2943 N, a quarter of the weight; sinking 0.15 m under it gives
            // 19620 N/m.
            float spring = 1200 * 9.81f / 4 / 0.15f;
            // Bullet multiplies suspension stiffness and damping by the chassis mass, hence the
            // division: 19620 / 1200 = 16.35. Each addWheel below reads the tuning, so it must be
            // filled in before that loop.
            tuning.m_suspensionStiffness = spring / 1200;
            // 0.35 of critical damping for the 300 kg on one wheel, about 1.42 after the division.
            tuning.m_suspensionDamping = tuning.m_suspensionCompression =
                2 * 0.35f * std::sqrt(spring * 300) / 1200;
            tuning.m_maxSuspensionTravelCm = 30;
            tuning.m_frictionSlip = 1.6f;
            tuning.m_maxSuspensionForce = 1200 * 9.81f * 20;
            for (int k = 0; k < 4; ++k) {
                // The suspension's upper end, relative to the centre of mass: y = 0.35 + 0.15 -
                // 0.75 = -0.25. Sunk 0.15 m from its 0.3 m rest length, the spring brings the
                // wheel centre back to its listed spot.
                Vec3 c = kWheelSpots[k] + Vec3(0, 0.15f, 0) - Vec3(0, 0.75f, 0);
                btWheelInfo& w = v->addWheel(btVector3(c.x, c.y, c.z), btVector3(0, -1, 0),
                                             btVector3(-1, 0, 0), 0.3f, 0.35f, tuning, c.z > 0);
                w.m_rollInfluence = 0.1f;
            }
            world.addAction(v.get());
            vehicles.push_back(std::move(v));
        }
        // 100 steps of 0.02 s match the runtime arena's two-second run-in.
        for (int i = 0; i < 100; ++i) Step();
    }
    void Step() {
        for (size_t i = 0; i < vehicles.size(); ++i) {
            btRaycastVehicle& v = *vehicles[i];
            for (int k = 0; k < 4; ++k) {
                bool rear = k == 1 || k == 3;
                // Rear-wheel drive at the runtime's 0.6 throttle: about 823 N on each rear wheel.
                // The wheels keep force and steering, so setting them once serves all the
                // sub-steps below.
                v.applyEngineForce(rear ? 0.6f * 100 * 32 / 0.35f / 2 * 0.3f : 0, k);
                if (!rear) v.setSteeringValue((i % 2 ? 0.5f : -0.5f) * glm::radians(15.0f), k);
            }
        }
        // With a maximum of 0 sub-steps, Bullet advances by exactly the time given, with no
        // accumulator or interpolation; this loop does the dividing, at 3 into steps of about 6.7
        // ms.
        for (int s = 0; s < subSteps; ++s) world.stepSimulation(kStep / subSteps, 0, kStep / subSteps);
    }
};

void BM_RawBulletStep(benchmark::State& state) {
    subSteps = static_cast<int>(state.range(0));
    RawArena arena;
    for (auto _ : state) arena.Step();
    state.counters["sim_seconds_per_wall_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kStep, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawBulletStep)->Arg(3)->Arg(2)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
