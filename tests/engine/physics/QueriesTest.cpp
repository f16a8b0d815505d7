// Casts in a cluttered yard: a bumpy ground of triangles, scattered scenery at all angles,
// loose, fast and compound bodies, a kinematic block and a trigger. The nearest-hit casts
// walk the scenery cell by cell and only as far as their nearest hit; every one, from
// inside the yard or from far outside it, must still find what the full walk (every hit
// along the ray, as RaycastAll reports them) finds first.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "support/GridBox.h"

namespace wm {
namespace {

struct Yard : ::testing::Test {
    Runtime rt;
    PhysicsWorld* world = nullptr;
    Random random;

    Vec3 Between(const Vec3& lo, const Vec3& hi) {
        return {random.Range(lo.x, hi.x), random.Range(lo.y, hi.y), random.Range(lo.z, hi.z)};
    }
    Quat Turned() {
        return glm::angleAxis(random.Range(0.0f, 6.283f),
                              glm::normalize(Between(Vec3(-1), Vec3(1)) + Vec3(0, 2, 0)));
    }

    void SetUp() override {
        InstallPhysics(rt);
        world = &PhysicsWorld::Of(rt);
        world->SetGravity(Vec3(0.0f));
        random.Seed(20261225);
        // Ground of triangles, 80 m across, its top bumped so a ray may skim it.
        MeshPtr m = testsupport::GridBox(Vec3(80, 1, 80), glm::ivec3(40, 1, 40));
        for (Vec3& v : m->vertices)
            if (v.y > 0) v.y += 0.3f * std::sin(v.x * 0.4f) + 0.2f * std::sin(v.z * 0.7f);
        auto* ground = rt.CreateObject("ground")->AddBehaviour<MeshCollider>();
        ground->SetConvex(false);
        ground->SetMesh(m);
        for (int i = 0; i < 80; ++i) {
            GameObject* g = rt.CreateObject("scenery");
            g->transform().SetPose(Between(Vec3(-35, 0, -35), Vec3(35, 3, 35)), Turned());
            if (i % 3 == 0)
                g->AddBehaviour<SphereCollider>()->SetRadius(random.Range(0.2f, 1.5f));
            else
                g->AddBehaviour<BoxCollider>()->SetSize(Between(Vec3(0.2f), Vec3(4)));
        }
        for (int i = 0; i < 40; ++i) {
            GameObject* g = rt.CreateObject("loose");
            g->transform().SetPose(Between(Vec3(-30, 1, -30), Vec3(30, 4, 30)), Turned());
            g->AddBehaviour<BoxCollider>()->SetSize(Between(Vec3(0.5f), Vec3(3)));
            if (i % 4 == 0) {  // a compound: a second shape on a child
                GameObject* c = rt.CreateObject("bumper", g);
                c->transform().SetLocalPosition(Vec3(0, 0, 2));
                c->AddBehaviour<SphereCollider>()->SetRadius(0.6f);
            }
            auto* rb = g->AddBehaviour<Rigidbody>();
            rb->SetMass(100);
            rb->SetKinematic(i == 5);
            // Moving fast: between steps the broadphase's boxes of moving bodies lag behind them.
            if (i != 5) rb->SetVelocity(Between(Vec3(-30, -5, -30), Vec3(30, 5, 30)));
        }
        GameObject* zone = rt.CreateObject("zone");
        zone->transform().SetPosition(Vec3(0, 1, 0));
        auto* trigger = zone->AddBehaviour<BoxCollider>();
        trigger->SetSize(Vec3(12, 4, 12));
        trigger->SetTrigger(true);
        rt.Frame(rt.time().fixedDeltaTime);
    }

    struct Ray {
        Vec3 from, direction;
        float length;
    };
    Ray AnyRay() {
        if (random.Range(0, 8) == 0) {  // from far outside, across the yard
            Vec3 from = Between(Vec3(-300, 1, -300), Vec3(300, 30, 300)),
                 at = Between(Vec3(-30, 0, -30), Vec3(30, 3, 30));
            return {from, glm::normalize(at - from), 2 * glm::length(at - from)};
        }
        Vec3 d = Between(Vec3(-1, -0.4f, -1), Vec3(1, 0.3f, 1));
        if (glm::length(d) < 0.05f) d = Vec3(1, 0, 0);
        return {Between(Vec3(-38, 0.2f, -38), Vec3(38, 6, 38)), glm::normalize(d), random.Range(1.0f, 70.0f)};
    }
};

bool Scenery(const Rigidbody* b) {
    return !b || b->isKinematic();
}
bool Loose(const Rigidbody* b) {
    return b && !b->isKinematic();
}

// The first hit of every hit along the ray whose body `take` lets through.
const RaycastHit* FirstOf(const std::vector<RaycastHit>& all, bool (*take)(const Rigidbody*)) {
    for (const RaycastHit& h : all)
        if (!take || take(h.rigidbody.Get())) return &h;
    return nullptr;
}

void ExpectSame(const RaycastHit* want, bool found, const RaycastHit& got, int ray) {
    ASSERT_EQ(found, want != nullptr) << "ray " << ray;
    if (!want) return;
    EXPECT_EQ(got.collider, want->collider) << "ray " << ray;
    EXPECT_EQ(got.rigidbody, want->rigidbody) << "ray " << ray;
    EXPECT_NEAR(got.distance, want->distance, 1e-4f) << "ray " << ray;
    EXPECT_LT(glm::length(got.point - want->point), 1e-3f) << "ray " << ray;
}

TEST_F(Yard, NearestHitCastsFindWhatTheFullWalkFindsFirst) {
    int hits = 0, blocked = 0;
    for (int i = 0; i < 3000; ++i) {
        const Ray r = AnyRay();
        const QueryTriggers triggers = i % 5 == 0 ? QueryTriggers::Collide : QueryTriggers::Ignore;
        const std::vector<RaycastHit> all =
            world->RaycastAll(r.from, r.direction, r.length, AllLayers, triggers);
        RaycastHit hit;
        bool found = world->Raycast(r.from, r.direction, hit, r.length, AllLayers, triggers);
        ExpectSame(FirstOf(all, nullptr), found, hit, i);
        hits += found;
        found = world->RaycastWhere(r.from, r.direction, hit, r.length, AllLayers, triggers, Scenery);
        ExpectSame(FirstOf(all, Scenery), found, hit, i);
        bool any = world->RayBlocked(r.from, r.direction, r.length, AllLayers, triggers, Loose);
        EXPECT_EQ(any, FirstOf(all, Loose) != nullptr) << "ray " << i;
        blocked += any;
        if (HasFailure()) return;
    }
    // The yard is cluttered enough that about half the rays hit something, many a loose body.
    EXPECT_GT(hits, 1200) << hits;
    EXPECT_GT(blocked, 120) << blocked;
}

// Scenery kilometres apart: the far pieces are found where they are.
TEST(FarScenery, RaysFindPiecesKilometresApart) {
    Runtime rt;
    InstallPhysics(rt);
    PhysicsWorld& world = PhysicsWorld::Of(rt);
    std::vector<BoxCollider*> pieces;
    for (int i = 0; i < 6; ++i) {
        GameObject* g = rt.CreateObject("post");
        g->transform().SetPosition(
            Vec3(2500.0f * static_cast<float>(i), 1, 1000.0f * static_cast<float>(i % 2)));
        pieces.push_back(g->AddBehaviour<BoxCollider>());
    }
    rt.Frame(rt.time().fixedDeltaTime);
    for (int i = 0; i < 6; ++i) {
        const Vec3 at(2500.0f * static_cast<float>(i), 1, 1000.0f * static_cast<float>(i % 2));
        RaycastHit hit;
        ASSERT_TRUE(world.Raycast(at + Vec3(-20, 0, 3), glm::normalize(Vec3(20, 0, -3)), hit, 40)) << i;
        EXPECT_EQ(hit.collider, pieces[static_cast<size_t>(i)]) << i;
        EXPECT_FALSE(world.Raycast(at + Vec3(-20, 0, 3), Vec3(0, 0, 1), hit, 40)) << i;
    }
}

// A sphere sweep stops where the sphere first touches something: just short of there it
// overlaps nothing, and a sweep that finds nothing passes clear all along its way.
TEST_F(Yard, SphereSweepsStopAtTheFirstThingInTheirWay) {
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
        const Ray r = AnyRay();
        const float radius = random.Range(0.1f, 1.0f);
        RaycastHit hit;
        bool found = world->SphereCast(r.from, radius, r.direction, hit, r.length);
        if (!world->OverlapSphere(r.from, radius).empty()) continue;  // starts inside something
        float clear = found ? hit.distance : r.length;
        for (float t = 0; t < clear - 0.05f; t += radius * 0.5f)
            ASSERT_TRUE(world->OverlapSphere(r.from + r.direction * t, radius * 0.95f).empty())
                << "sweep " << i << " passed something at " << t << " of " << clear;
        if (!found) continue;
        ++hits;
        std::vector<Collider*> touching =
            world->OverlapSphere(r.from + r.direction * hit.distance, radius + 0.05f);
        EXPECT_NE(std::find(touching.begin(), touching.end(), hit.collider), touching.end()) << "sweep " << i;
    }
    EXPECT_GT(hits, 200) << hits;
}

// A sphere overlap told which bodies to keep finds just the colliders of those bodies
// that the plain overlap finds, in the same order, the rest left untested.
TEST_F(Yard, OverlapsKeepOnlyTheBodiesAskedFor) {
    int kept = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec3 at = Between(Vec3(-35, 0, -35), Vec3(35, 4, 35));
        const float radius = random.Range(0.3f, 3.0f);
        std::vector<Collider*> want;
        for (Collider* c : world->OverlapSphere(at, radius))
            if (Loose(c->attachedRigidbody())) want.push_back(c);
        EXPECT_EQ(world->OverlapSphere(at, radius, AllLayers, QueryTriggers::Ignore, Loose), want) << i;
        kept += !want.empty();
    }
    EXPECT_GT(kept, 40) << kept;
}

}  // namespace
}  // namespace wm
