// Cost of denting a car body. A car with a 20,000-vertex body is struck over and over at a
// few places around it (front, side, rear corner, roof edge):
//   BM_Hit/N         one whole denting hit: the car's hit handler on the body, its convex
//                    collider of about N vertices (swapped into the body by the physics
//                    world before the next step; hulls above 64 points keep their extreme
//                    points only) and six body nodes;
//   BM_GameCarHit    the same on a car of the game made from its template: its visual
//                    meshes, loose nodes and its hull of 162 points;
//   BM_DentBody      the vertex work of one dent on the body: the search, the pushes with
//                    their random jitter, normals and bounds (through the vertex grid);
//   BM_DentBodyPlain the same without the grid: a walk over every vertex and full
//                    normals and bounds passes, as a yardstick for the grid;
//   BM_Draws         only the random unit vectors one dent draws (one per pushed vertex,
//                    as many as BM_DentBody pushes), which no search can save;
//   BM_PlainPass     one pass that reads and writes the body's positions and normals once,
//                    the floor that the dent's vertex work is measured against.
// BM_DentBody and BM_PlainPass run a fixed number of times, so that an instruction count
// (exact on a busy machine, where times are not) compares builds: scripts/dent_instructions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "content/Content.h"
#include "content/cars/CarTemplates.h"
#include "game/data/GameConstants.h"
#include "engine/render/MeshRenderer.h"
#include "game/race/CarDamage.h"
#include "support/GridBox.h"

namespace wm {
namespace {

// The body: a closed box of about N vertices spread evenly over its surface, each face
// its own grid (hard edges, as modelled bodies have).
using testsupport::GridBoxOfAbout;

const Vec3 kCarSize(1.8f, 1.4f, 4.4f);  // width, height, length
// Where the car is struck, in the body's frame: front, left side, rear corner, roof edge.
const Vec3 kHits[] = {{0.2f, 0.1f, 2.2f}, {-0.9f, 0.0f, 0.6f}, {0.8f, -0.2f, -2.1f}, {0.5f, 0.7f, -0.8f}};
const Vec3 kDent(0.02f, -0.01f, -0.12f);  // a 12 m/s hit with the default settings

struct Rig {
    MemoryPreferences prefs;
    Runtime runtime;
    CarDamage* damage = nullptr;
    MeshPtr body = GridBoxOfAbout(kCarSize, 20000);
    VertexData rest{body->vertices};
    Rig() {
        runtime.SetPreferences(&prefs);
        damage = runtime.CreateObject("car")->AddBehaviour<CarDamage>();
    }
};

// Strikes the car's collider `hull` at the places of kHits in turn (each mapped into the
// hull's frame by `place`), once per iteration, as a wall would; the physics world swaps
// the dented hull in before the next step, so that swap is part of every hit.
template <class Place>
void StrikeOverAndOver(benchmark::State& state, CarDamage& damage, MeshCollider& hull, BoxCollider& wall,
                       Place&& place) {
    PhysicsWorld& world = PhysicsWorld::Of(damage.runtime());
    const Transform& car = damage.transform();
    Collision hit;
    hit.collider = &wall;
    hit.gameObject = &wall.gameObject();
    hit.contacts.resize(1);
    hit.contacts[0].thisCollider = &hull;
    hit.contacts[0].otherCollider = &wall;
    size_t n = 0;
    for (auto _ : state) {
        hit.contacts[0].point = hull.transform().TransformPoint(place(kHits[n++ % 4]));
        hit.relativeVelocity = car.TransformDirection(kDent * 100.0f);
        damage.OnCollisionEnter(hit);
        world.Refresh();
    }
}

void BM_Hit(benchmark::State& state) {
    MemoryPreferences prefs;
    Runtime runtime;
    runtime.SetPreferences(&prefs);
    PhysicsWorld& world = PhysicsWorld::Of(runtime);
    world.SetGravity(Vec3(0.0f));
    GameObject* root = runtime.CreateObject("car");
    root->AddBehaviour<Rigidbody>()->SetMass(1200);
    GameObject* bodyObject = runtime.CreateObject("body", root);
    auto* renderer = bodyObject->AddBehaviour<MeshRenderer>(GridBoxOfAbout(kCarSize, 20000));
    GameObject* hull = runtime.CreateObject("hull", root);
    auto* collider = hull->AddBehaviour<MeshCollider>();
    collider->SetMesh(GridBoxOfAbout(kCarSize, static_cast<int>(state.range(0))));
    auto* damage = root->AddBehaviour<CarDamage>();
    damage->DeformMeshes = {renderer};
    damage->DeformColliders = {collider};
    for (const Vec3& at : {Vec3(0, 0.6f, 2.0f), Vec3(0, 0.7f, -2.0f), Vec3(-0.8f, 0.4f, 1.2f),
                           Vec3(0.8f, 0.4f, 1.2f), Vec3(-0.8f, 0.4f, -1.2f), Vec3(0.8f, 0.4f, -1.2f)}) {
        GameObject* node = runtime.CreateObject("node", root);
        node->transform().SetLocalPosition(at);
        damage->DeformNodes.push_back(node);
    }
    GameObject* wall = runtime.CreateObject("wall");
    wall->transform().SetLocalPosition(Vec3(0, -50, 0));
    auto* other = wall->AddBehaviour<BoxCollider>();
    runtime.RunFrames(1);

    StrikeOverAndOver(state, *damage, *collider, *other, [&](const Vec3& at) { return at; });
    state.counters["vertices"] = static_cast<double>(renderer->sharedMesh->vertices.size());
    state.counters["hullVertices"] = static_cast<double>(collider->mesh()->vertices.size());
}
BENCHMARK(BM_Hit)->Arg(30)->Arg(250)->Unit(benchmark::kMicrosecond);

void BM_GameCarHit(benchmark::State& state) {
    MemoryPreferences prefs;
    GameConstants constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    Runtime runtime;
    PrepareForCars(runtime, prefs, constants);
    PhysicsWorld& world = PhysicsWorld::Of(runtime);
    world.SetGravity(Vec3(0.0f));
    GameObject* car = runtime.Instantiate("car3prefab");
    runtime.RunFrames(1);
    auto* damage = car->GetBehaviour<CarDamage>();
    MeshCollider* hull = damage->DeformColliders.at(0).Get();
    GameObject* wall = runtime.CreateObject("wall");
    wall->transform().SetLocalPosition(Vec3(0, -50, 0));
    auto* other = wall->AddBehaviour<BoxCollider>();
    runtime.RunFrames(1);
    // Places struck, scaled from the benchmark body to this car's hull.
    Bounds b = hull->mesh()->bounds;
    StrikeOverAndOver(state, *damage, *hull, *other,
                      [&](const Vec3& at) { return b.center() + at / (kCarSize * 0.5f) * b.extents(); });
    size_t vertices = 0;
    for (auto& r : damage->DeformMeshes)
        if (r.Get()) vertices += r.Get()->sharedMesh->vertices.size();
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["hullVertices"] = static_cast<double>(hull->mesh()->vertices.size());
    state.counters["nodes"] = static_cast<double>(damage->DeformNodes.size());
}
BENCHMARK(BM_GameCarHit)->Unit(benchmark::kMicrosecond);

// Out of line, like PlainPass below, so that an instruction count of it is one dent's work.
[[gnu::noinline]] void DentOnce(Rig& rig, size_t hit, VertexIndex* index) {
    rig.damage->DentMesh(*rig.body, rig.rest, &kHits[hit % 4], kDent, index);
}

constexpr int kCountedRuns = 1000;

void BM_DentBody(benchmark::State& state) {
    Rig rig;
    VertexIndex index;
    rig.damage->DentMesh(*rig.body, rig.rest, nullptr, kDent, &index);  // builds the grid
    size_t hit = 0;
    for (auto _ : state) {
        DentOnce(rig, hit++, &index);
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = static_cast<double>(rig.body->vertices.size());
    size_t reached = 0;  // vertices within the dent radius of each place struck, at rest
    for (const Vec3& p : kHits)
        for (const Vec3& v : rig.rest.permaVerts) reached += glm::distance(p, v) < rig.damage->deformRadius;
    state.counters["pushedPerHit"] = static_cast<double>(reached) / 4.0;
}
BENCHMARK(BM_DentBody)->Iterations(kCountedRuns)->Unit(benchmark::kMicrosecond);

void BM_DentBodyPlain(benchmark::State& state) {
    Rig rig;
    size_t hit = 0;
    for (auto _ : state) {
        DentOnce(rig, hit++, nullptr);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DentBodyPlain)->Unit(benchmark::kMicrosecond);

void BM_Draws(benchmark::State& state) {
    Rig rig;
    size_t reached = 0;
    for (const Vec3& p : kHits)
        for (const Vec3& v : rig.rest.permaVerts) reached += glm::distance(p, v) < rig.damage->deformRadius;
    reached /= 4;
    Random& random = rig.runtime.random();
    for (auto _ : state)
        for (size_t k = 0; k < reached; ++k) benchmark::DoNotOptimize(random.UnitVector());
    state.counters["draws"] = static_cast<double>(reached);
}
BENCHMARK(BM_Draws)->Unit(benchmark::kMicrosecond);

[[gnu::noinline]] void PlainPass(Mesh& mesh, float s) {
    Vec3* vertices = mesh.vertices.data();
    Vec3* normals = mesh.normals.data();
    size_t count = mesh.vertices.size();
    for (size_t k = 0; k < count; ++k) {
        vertices[k] += normals[k] * s;
        normals[k] = -normals[k];
    }
}

void BM_PlainPass(benchmark::State& state) {
    Rig rig;
    float s = 1e-7f;
    for (auto _ : state) {
        PlainPass(*rig.body, s);
        benchmark::ClobberMemory();
        s = -s;
    }
}
BENCHMARK(BM_PlainPass)->Iterations(kCountedRuns)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace wm

BENCHMARK_MAIN();
