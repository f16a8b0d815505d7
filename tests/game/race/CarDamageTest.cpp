// Car body deformation: the dent of one mesh (radius edge, clamps, the random draws it
// makes), node moves and twists, the search grid, which must dent exactly as the plain
// loop over every vertex does, and the hit handler on a small car: the speed threshold,
// tags that never dent, wheel contacts, nodes moved once per hit, the centre of mass.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PixelImage.h"
#include "engine/render/Renderer.h"
#include "game/race/CarDamage.h"
#include "support/GridBox.h"

namespace wm {
namespace {

using testsupport::GridBox;

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}
bool SameBits(const Bounds& a, const Bounds& b) {
    return std::memcmp(&a, &b, sizeof(Bounds)) == 0;
}

// A runtime with one car root that carries a CarDamage; no physics needed for the
// vertex and node work.
struct DamageRig {
    MemoryPreferences prefs;
    Runtime runtime;
    GameObject* root = nullptr;
    CarDamage* damage = nullptr;
    explicit DamageRig(uint64_t seed = 7) {
        runtime.SetPreferences(&prefs);
        runtime.random().Seed(seed);
        root = runtime.CreateObject("car");
        damage = root->AddBehaviour<CarDamage>();
    }
};

TEST(CarDamageAngles, AnglesAbove180BecomeNegative) {
    struct Case {
        Vec3 in, out;
    } cases[] = {
        {{0, 90, 180}, {0, 90, 180}},
        {{180.5f, 359, 270}, {-179.5f, -1, -90}},
        {{-30, 360, 181}, {-30, 0, -179}},
    };
    for (const Case& c : cases) EXPECT_EQ(CarDamage::AnglesToVector(c.in), c.out);
}

TEST(CarDamageMesh, VertexAtExactlyTheRadiusStaysAndDrawsNothing) {
    DamageRig rig(3);
    Mesh mesh;
    // Distances from the contact at the origin: exactly 1, just inside, 0.5, far.
    mesh.vertices = {{1, 0, 0}, {0, std::nextafter(1.0f, 0.0f), 0}, {0, 0, 0.5f}, {5, 0, 0}};
    mesh.triangles = {0, 1, 2, 1, 3, 2};
    VertexData rest{mesh.vertices};
    Vec3 contact(0.0f), force(0, 0.2f, 0);
    rig.damage->DentMesh(mesh, rest, &contact, force);

    Random expected(3);
    Vec3 u1 = expected.UnitVector(), u2 = expected.UnitVector();
    EXPECT_EQ(mesh.vertices[0], Vec3(1, 0, 0));
    EXPECT_EQ(mesh.vertices[3], Vec3(5, 0, 0));
    // Just inside: the push is all but zero and only the jitter remains.
    float d1 = std::nextafter(1.0f, 0.0f), d = glm::distance(Vec3(0.0f), Vec3(0, d1, 0));
    ASSERT_LT(d, 1.0f);
    EXPECT_EQ(mesh.vertices[1], Vec3(0, d1, 0) + force * ((1.0f - d) / 1.0f) + u1 * 0.1f);
    EXPECT_NEAR(glm::distance(mesh.vertices[1], Vec3(0, d1, 0)), 0.1f, 1e-6f);
    EXPECT_EQ(mesh.vertices[2], Vec3(0, 0, 0.5f) + force * 0.5f + u2 * 0.1f);
    // Exactly two draws were taken: the shared generator continues where the reference does.
    EXPECT_EQ(rig.runtime.random().OnUnitSphere(), expected.OnUnitSphere());
    // Normals and bounds follow the new shape.
    Mesh check = mesh;
    check.RecalculateNormals();
    check.RecalculateBounds();
    EXPECT_TRUE(SameBits(mesh.normals, check.normals));
    EXPECT_TRUE(SameBits(mesh.bounds, check.bounds));
}

TEST(CarDamageMesh, WithoutAContactOnlyNormalsAndBoundsAreRecomputed) {
    DamageRig rig(3);
    MeshPtr mesh = GridBox({2, 1, 1}, 4);
    std::vector<Vec3> before = mesh->vertices;
    mesh->normals.assign(mesh->vertices.size(), Vec3(1, 0, 0));
    mesh->bounds = {};
    rig.damage->DentMesh(*mesh, VertexData{before}, nullptr, Vec3(1, 1, 1));
    EXPECT_TRUE(SameBits(mesh->vertices, before));
    EXPECT_EQ(mesh->bounds.max, Vec3(1, 0.5f, 0.5f));
    EXPECT_EQ(mesh->normals[0], Vec3(-1, 0, 0));  // the first face looks along -x
    Random expected(3);
    EXPECT_EQ(rig.runtime.random().OnUnitSphere(), expected.OnUnitSphere());
}

TEST(CarDamageMesh, ManyHitsStayWithinMaxDeform) {
    DamageRig rig;
    MeshPtr mesh = GridBox({4, 1.4f, 1.8f}, 24);
    VertexData rest{mesh->vertices};
    VertexIndex index;
    Vec3 contact(2, 0.2f, 0.3f), force(-0.3f, 0.05f, 0.1f);
    for (int hit = 0; hit < 200; ++hit) rig.damage->DentMesh(*mesh, rest, &contact, force, &index);
    float farthest = 0;
    for (size_t k = 0; k < rest.permaVerts.size(); ++k)
        farthest = std::max(farthest, glm::distance(mesh->vertices[k], rest.permaVerts[k]));
    EXPECT_LE(farthest, rig.damage->maxDeform + 1e-5f);
    EXPECT_GT(farthest, rig.damage->maxDeform - 0.01f);  // the clamp was reached, not avoided
}

TEST(CarDamageMesh, MismatchedRestCopyIsRefusedWithAMessage) {
    DamageRig rig;
    MeshPtr mesh = GridBox({1, 1, 1}, 2);
    std::vector<Vec3> before = mesh->vertices;
    LogCapture log;
    Vec3 contact(0.5f, 0, 0);
    rig.damage->DentMesh(*mesh, VertexData{{Vec3(0.0f)}}, &contact, Vec3(1, 0, 0));
    EXPECT_TRUE(SameBits(mesh->vertices, before));
    EXPECT_TRUE(log.Contains("mesh 'body' has 54 vertices but its rest copy has 1"));
}

// The grid must find exactly the vertices the plain loop finds, in the same order, so both
// consume the same random draws and leave the same vertices, normals and bounds.
TEST(CarDamageMesh, IndexedDentsMatchThePlainLoopBitForBit) {
    DamageRig plain(99), indexed(99);
    MeshPtr a = GridBox({4.4f, 1.4f, 1.8f}, 20);
    MeshPtr b = std::make_shared<Mesh>(*a);
    VertexData rest{a->vertices};
    VertexIndex index;
    std::mt19937 pick(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int hit = 0; hit < 400; ++hit) {
        if (hit == 150) {
            // A settings change after the grid was built: a wider dent than it was built for.
            plain.damage->deformRadius = indexed.damage->deformRadius = 1.7f;
            plain.damage->maxDeform = indexed.damage->maxDeform = 0.8f;
        }
        if (hit == 250) {
            // Someone else edits the mesh: the index must notice and start over.
            a->vertices[10] += Vec3(0.3f, 0, 0);
            b->vertices[10] += Vec3(0.3f, 0, 0);
            b->MarkChanged();
        }
        if (hit == 300) {
            // Small dents far from where the grid saw the vertices: found only through the
            // grid's allowance for how far vertices have moved since it was built.
            plain.damage->deformRadius = indexed.damage->deformRadius = 0.3f;
            plain.damage->maxDeform = indexed.damage->maxDeform = 1.5f;
        }
        float strength = hit >= 300 ? 3.0f : 0.4f;
        Vec3 contact(unit(pick) * 2.6f, unit(pick) * 1.0f, unit(pick) * 1.2f);
        if (hit % 5 == 0) contact = a->vertices[static_cast<size_t>(hit * 37) % a->vertices.size()];
        if (hit > 300 && hit % 2 == 0) {
            size_t farthest = 0;  // the vertex that has moved farthest from where it started
            for (size_t k = 0; k < rest.permaVerts.size(); ++k)
                if (glm::distance(a->vertices[k], rest.permaVerts[k]) >
                    glm::distance(a->vertices[farthest], rest.permaVerts[farthest]))
                    farthest = k;
            contact = a->vertices[farthest];
        }
        if (hit % 7 == 0) contact = Vec3(30, 0, 0);  // reaches nothing
        Vec3 force(unit(pick) * strength, unit(pick) * strength, unit(pick) * strength);
        plain.damage->DentMesh(*a, rest, hit % 11 == 0 ? nullptr : &contact, force);
        indexed.damage->DentMesh(*b, rest, hit % 11 == 0 ? nullptr : &contact, force, &index);
        ASSERT_TRUE(SameBits(a->vertices, b->vertices)) << "hit " << hit;
        ASSERT_TRUE(SameBits(a->normals, b->normals)) << "hit " << hit;
        ASSERT_TRUE(SameBits(a->bounds, b->bounds)) << "hit " << hit;
    }
    EXPECT_EQ(plain.runtime.random().OnUnitSphere(), indexed.runtime.random().OnUnitSphere());
    float moved = 0;
    for (size_t k = 0; k < rest.permaVerts.size(); ++k)
        moved = std::max(moved, glm::distance(a->vertices[k], rest.permaVerts[k]));
    EXPECT_GT(moved, 0.5f);  // the hits did dent
}

TEST(CarDamageMesh, IndexNormalsMatchTheMeshsOwnPass) {
    // Triangles with a repeated corner and with a missing vertex are summed (or skipped)
    // exactly as Mesh::RecalculateNormals does.
    MeshPtr mesh = GridBox({1, 2, 3}, 3);
    mesh->triangles.insert(mesh->triangles.end(), {0, 0, 5, 1, 2, 9999, 7, 8});
    mesh->vertices.push_back(Vec3(9, 9, 9));  // a vertex on no face
    Mesh ours = *mesh;
    VertexIndex index;
    index.Build(ours, 0.5f);
    index.FullNormals(ours);
    mesh->RecalculateNormals();
    EXPECT_TRUE(SameBits(ours.normals, mesh->normals));
}

struct NodeRig : DamageRig {
    GameObject* node = nullptr;
    NodeRig() {
        root->transform().SetLocalPose(Vec3(10, 0, -3), EulerDegrees(0, 90, 0));
        node = runtime.CreateObject("hoodNode", root);
        node->transform().SetLocalPose(Vec3(0, 0.5f, 1.5f), EulerDegrees(5, 10, -3));
    }
    bool Hit(const Vec3& rootContact, const Vec3& dent) {
        Transform& t = node->transform();
        return damage->DeformNode(t, Vec3(0, 0.5f, 1.5f), CarDamage::AnglesToVector(Vec3(5, 10, 357)),
                                  rootContact, dent);
    }
};

TEST(CarDamageNode, DefaultsMoveWithinOneAndTwistWithinHalf) {
    struct Case {
        float distance;
        bool moves, twists;
    } cases[] = {{0.3f, true, true}, {0.7f, true, false}, {1.2f, false, false}};
    for (const Case& c : cases) {
        NodeRig rig;
        Vec3 restPos = rig.node->transform().localPosition();
        Quat restRot = rig.node->transform().localRotation();
        // The node sits at (0, 0.5, 1.5) in the car's frame; the contact lies straight above it.
        bool changed = rig.Hit(Vec3(0, 0.5f + c.distance, 1.5f), Vec3(0, -0.1f, 0));
        EXPECT_EQ(changed, c.moves || c.twists) << c.distance;
        EXPECT_EQ(rig.node->transform().localPosition() != restPos, c.moves) << c.distance;
        EXPECT_EQ(rig.node->transform().localRotation() != restRot, c.twists) << c.distance;
        // One draw per move and one per twist.
        Random expected(7);
        for (int draw = 0; draw < int(c.moves) + int(c.twists); ++draw) expected.UnitVector();
        EXPECT_EQ(rig.runtime.random().OnUnitSphere(), expected.OnUnitSphere()) << c.distance;
    }
}

TEST(CarDamageNode, MoveFollowsTheDentAndTheJitter) {
    NodeRig rig;
    Vec3 dent(0.04f, -0.1f, 0.02f);
    rig.Hit(Vec3(0, 0.9f, 1.5f), dent);  // 0.4 away: f = 0.6
    Random expected(7);
    Vec3 u = expected.UnitVector();
    float f = (1.0f - glm::distance(Vec3(0, 0.5f, 1.5f), Vec3(0, 0.9f, 1.5f))) / 1.0f;
    Vec3 want = Vec3(0, 0.5f, 1.5f) + dent * f + u * 0.1f;
    EXPECT_NEAR(glm::distance(rig.node->transform().localPosition(), want), 0.0f, 1e-5f);
}

TEST(CarDamageNode, TwistWithinTheNodeRadiusButOutsideTheDentRadiusIsNone) {
    NodeRig rig;
    rig.damage->deformRadius = 0.5f;
    rig.damage->deformNodeRadius = 1.0f;
    Quat restRot = rig.node->transform().localRotation();
    Vec3 restPos = rig.node->transform().localPosition();
    EXPECT_TRUE(rig.Hit(Vec3(0, 1.2f, 1.5f), Vec3(0, -0.1f, 0)));  // 0.7 away
    EXPECT_EQ(rig.node->transform().localPosition(), restPos);
    Vec3 angles = CarDamage::AnglesToVector(rig.node->transform().localEulerAngles());
    Vec3 restAngles = CarDamage::AnglesToVector(ToEulerDegrees(restRot));
    EXPECT_NEAR(glm::distance(angles, restAngles), 0.0f, 1e-3f);
}

TEST(CarDamageNode, ManyHitsStayWithinMaxDeformAndMaxRotation) {
    NodeRig rig;
    Vec3 restAngles = CarDamage::AnglesToVector(Vec3(5, 10, 357));
    for (int hit = 0; hit < 200; ++hit) rig.Hit(Vec3(0, 0.6f, 1.5f), Vec3(0.05f, -0.1f, 0.03f));
    EXPECT_LE(glm::distance(rig.node->transform().localPosition(), Vec3(0, 0.5f, 1.5f)), 0.5f + 1e-5f);
    Vec3 angles = CarDamage::AnglesToVector(rig.node->transform().localEulerAngles());
    for (int a = 0; a < 3; ++a) EXPECT_LE(std::abs(angles[a] - restAngles[a]), 14.0f + 1e-3f) << a;
}

// A car as the templates build one: the root with the rigid body and CarDamage, a body
// with its visual mesh, a convex collider of its own, a wheel and three body nodes. The
// car stands turned and away from the origin so that frame mix-ups show.
struct CarRig {
    MemoryPreferences prefs;
    Runtime runtime;
    GameObject* root = nullptr;
    Rigidbody* body = nullptr;
    CarDamage* damage = nullptr;
    MeshRenderer* renderer = nullptr;
    MeshPtr sharedBody = GridBox({1.8f, 1.2f, 4.0f}, 25);  // 4056 vertices
    MeshCollider* collider = nullptr;
    WheelCollider* wheel = nullptr;
    BoxCollider* other = nullptr;  // what the car runs into
    std::vector<GameObject*> nodes;

    explicit CarRig(uint64_t seed = 11) {
        runtime.SetPreferences(&prefs);
        runtime.random().Seed(seed);
        PhysicsWorld::Of(runtime).SetGravity(Vec3(0.0f));
        root = runtime.CreateObject("car3");
        root->transform().SetLocalPose(Vec3(20, 1, -5), EulerDegrees(0, 30, 0));
        body = root->AddBehaviour<Rigidbody>();
        body->SetMass(1200);
        GameObject* bodyObject = runtime.CreateObject("body", root);
        bodyObject->transform().SetLocalPosition(Vec3(0, 0.4f, 0));
        renderer = bodyObject->AddBehaviour<MeshRenderer>(sharedBody);
        GameObject* hull = runtime.CreateObject("hull", root);
        hull->tag = "Player";
        hull->transform().SetLocalPosition(Vec3(0, 0.4f, 0));
        collider = hull->AddBehaviour<MeshCollider>();
        collider->SetMesh(GridBox({1.8f, 1.2f, 4.0f}, 3));
        GameObject* wheelObject = runtime.CreateObject("wheelFL", root);
        wheelObject->transform().SetLocalPosition(Vec3(-0.8f, 0, 1.3f));
        wheel = wheelObject->AddBehaviour<WheelCollider>();
        // The nose, the right tail corner and the left flank.
        std::pair<Vec3, Vec3> placed[] = {
            {{0, 0.9f, 1.9f}, {0, 0, 4}}, {{0.8f, 0.6f, -1.9f}, {0, 0, -4}}, {{-0.9f, 0.5f, 0}, {3, -6, 0}}};
        for (auto& [at, angles] : placed) {
            GameObject* node = runtime.CreateObject("node", root);
            node->transform().SetLocalPose(at, EulerDegrees(angles));
            nodes.push_back(node);
        }
        damage = root->AddBehaviour<CarDamage>();
        damage->DeformMeshes = {renderer};
        damage->DeformColliders = {collider};
        for (GameObject* n : nodes) damage->DeformNodes.push_back(n);
        GameObject* wall = runtime.CreateObject("wall");
        wall->transform().SetLocalPosition(Vec3(0, -50, 0));  // far away: only its records matter
        other = wall->AddBehaviour<BoxCollider>();
        runtime.RunFrames(1);  // Start takes the rest copies
    }

    // A point given in the car's frame, in the world.
    Vec3 World(const Vec3& carLocal) const { return root->transform().TransformPoint(carLocal); }
    // A hit by `other` with the given relative velocity (world) at car-frame points, each
    // made by the car's body collider unless a wheel is named.
    Collision Hit(const Vec3& relativeVelocity, std::vector<std::pair<Vec3, Collider*>> points) const {
        Collision hit;
        hit.collider = other;
        hit.gameObject = &other->gameObject();
        hit.relativeVelocity = relativeVelocity;
        for (auto& [at, own] : points)
            hit.contacts.push_back({World(at), Vec3(0, 0, -1), own ? own : collider, other, -0.01f});
        return hit;
    }
    Collision FrontHit(float speed) const {
        return Hit(root->transform().forward() * -speed, {{{0, 0.9f, 2.0f}, nullptr}});
    }

    struct Shape {
        std::vector<Vec3> body, hull, nodePositions;
        std::vector<Quat> nodeRotations;
        MeshPtr hullMesh;
        uint64_t bodyVersion;
    };
    Shape Snapshot() const {
        Shape s{renderer->sharedMesh->vertices, collider->mesh()->vertices, {}, {}, collider->mesh(),
                renderer->sharedMesh->version};
        for (GameObject* n : nodes) {
            s.nodePositions.push_back(n->transform().localPosition());
            s.nodeRotations.push_back(n->transform().localRotation());
        }
        return s;
    }
    // True when no mesh, collider or node changed since the snapshot and no random draw was taken.
    bool Untouched(const Shape& s, uint64_t seed) {
        bool same = SameBits(renderer->sharedMesh->vertices, s.body) &&
                    renderer->sharedMesh->version == s.bodyVersion && collider->mesh() == s.hullMesh;
        for (size_t k = 0; k < nodes.size(); ++k)
            same = same && nodes[k]->transform().localPosition() == s.nodePositions[k] &&
                   nodes[k]->transform().localRotation() == s.nodeRotations[k];
        Random fresh(seed);
        return same && runtime.random().OnUnitSphere() == fresh.OnUnitSphere();
    }
};

TEST(CarDamageHit, StartTakesRestCopiesOnTheCarsOwnMesh) {
    CarRig rig;
    EXPECT_TRUE(rig.renderer->ownsMesh());
    EXPECT_NE(rig.renderer->sharedMesh, rig.sharedBody);
    ASSERT_EQ(rig.damage->meshData().size(), 1u);
    EXPECT_TRUE(SameBits(rig.damage->meshData()[0].permaVerts, rig.sharedBody->vertices));
    EXPECT_TRUE(SameBits(rig.damage->colliderData()[0].permaVerts, rig.collider->mesh()->vertices));
    ASSERT_EQ(rig.damage->permaNodes().size(), 3u);
    EXPECT_EQ(rig.damage->permaNodes()[1], Vec3(0.8f, 0.6f, -1.9f));
    // Rest angles read back near 360 are kept small and negative.
    EXPECT_GT(rig.nodes[1]->transform().localEulerAngles().z, 350.0f);
    EXPECT_NEAR(glm::distance(rig.damage->permaNodeAngles()[0], Vec3(0, 0, 4)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(rig.damage->permaNodeAngles()[1], Vec3(0, 0, -4)), 0.0f, 1e-3f);
    EXPECT_NEAR(glm::distance(rig.damage->permaNodeAngles()[2], Vec3(3, -6, 0)), 0.0f, 1e-3f);
    EXPECT_EQ(rig.damage->nodeModified(), std::vector<bool>(3, false));
    EXPECT_TRUE(rig.damage->sleep());
}

TEST(CarDamageHit, MinForceIsTheLeastSpeedThatDents) {
    {
        CarRig rig;
        CarRig::Shape before = rig.Snapshot();
        // A speed whose length is exactly the float below 1.
        rig.damage->OnCollisionEnter(
            rig.Hit(Vec3(0, 0, -std::nextafter(1.0f, 0.0f)), {{{0, 0.9f, 2.0f}, nullptr}}));
        EXPECT_TRUE(rig.Untouched(before, 11));
        EXPECT_TRUE(rig.damage->sleep());
    }
    {
        CarRig rig;
        CarRig::Shape before = rig.Snapshot();
        rig.damage->OnCollisionEnter(rig.Hit(Vec3(0, 0, -1), {{{0, 0.9f, 2.0f}, nullptr}}));
        EXPECT_FALSE(rig.damage->sleep());
        EXPECT_FALSE(SameBits(rig.renderer->sharedMesh->vertices, before.body));
        EXPECT_NE(rig.collider->mesh(), before.hullMesh);
        EXPECT_NE(rig.nodes[0]->transform().localPosition(), before.nodePositions[0]);
        // The shared model the car was built from keeps its shape.
        EXPECT_TRUE(SameBits(rig.sharedBody->vertices, before.body));
    }
}

TEST(CarDamageHit, BulletsAndRocketsNeverDent) {
    for (const char* tag : {"bullet", "rocket", "Player"}) {
        CarRig rig;
        rig.other->gameObject().tag = tag;
        CarRig::Shape before = rig.Snapshot();
        rig.damage->OnCollisionEnter(rig.FrontHit(40.0f));
        EXPECT_EQ(rig.Untouched(before, 11), std::string(tag) != "Player") << tag;
        EXPECT_EQ(rig.damage->sleep(), std::string(tag) != "Player") << tag;
    }
}

TEST(CarDamageHit, DentFollowsTheImpactInTheCarsFrame) {
    CarRig rig;
    // Struck head-on at 12 m/s: the dent vector is (0, 0, -0.12) in the car's frame, so the
    // nose vertex straight ahead of the contact moves back by about that, give or take the jitter.
    Vec3 nose(0, 0.5f, 2.0f);  // in the body mesh's frame (the body sits 0.4 up)
    const std::vector<Vec3>& rest = rig.damage->meshData()[0].permaVerts;
    size_t k = 0;
    for (size_t j = 0; j < rest.size(); ++j)
        if (glm::distance(rest[j], nose) < glm::distance(rest[k], nose)) k = j;
    ASSERT_LT(glm::distance(rest[k], nose), 0.05f);
    rig.damage->OnCollisionEnter(
        rig.Hit(rig.root->transform().forward() * -12.0f, {{{0, 0.9f, 2.0f}, nullptr}}));
    Vec3 moved = rig.renderer->sharedMesh->vertices[k] - rest[k];
    float f = (1.0f - glm::distance(rest[k], nose)) / 1.0f;
    EXPECT_LE(glm::distance(moved, Vec3(0, 0, -0.12f * f)), 0.1f + 1e-4f);
    // Normals follow the dented shape.
    Mesh check = *rig.renderer->sharedMesh;
    check.RecalculateNormals();
    check.RecalculateBounds();
    EXPECT_TRUE(SameBits(check.normals, rig.renderer->sharedMesh->normals));
    EXPECT_TRUE(SameBits(check.bounds, rig.renderer->sharedMesh->bounds));
}

TEST(CarDamageHit, TwoHundredHitsStayWithinTheLimits) {
    CarRig rig;
    for (int hit = 0; hit < 200; ++hit) rig.damage->OnCollisionEnter(rig.FrontHit(30.0f));
    auto farthest = [](const std::vector<Vec3>& now, const std::vector<Vec3>& rest) {
        float d = 0;
        for (size_t k = 0; k < rest.size(); ++k) d = std::max(d, glm::distance(now[k], rest[k]));
        return d;
    };
    float bodyDent = farthest(rig.renderer->sharedMesh->vertices, rig.damage->meshData()[0].permaVerts);
    EXPECT_LE(bodyDent, 0.5f + 1e-5f);
    EXPECT_GT(bodyDent, 0.45f);
    EXPECT_LE(farthest(rig.collider->mesh()->vertices, rig.damage->colliderData()[0].permaVerts),
              0.5f + 1e-5f);
    for (size_t n = 0; n < rig.nodes.size(); ++n) {
        Transform& t = rig.nodes[n]->transform();
        EXPECT_LE(glm::distance(t.localPosition(), rig.damage->permaNodes()[n]), 0.5f + 1e-5f) << n;
        Vec3 angles = CarDamage::AnglesToVector(t.localEulerAngles());
        for (int a = 0; a < 3; ++a)
            EXPECT_LE(std::abs(angles[a] - rig.damage->permaNodeAngles()[n][a]), 14.0f + 1e-3f)
                << n << " " << a;
    }
    // The nose node took the hits.
    Vec3 noseAngles = CarDamage::AnglesToVector(rig.nodes[0]->transform().localEulerAngles());
    EXPECT_GT(glm::distance(noseAngles, rig.damage->permaNodeAngles()[0]), 1.0f);
    EXPECT_GT(glm::distance(rig.nodes[0]->transform().localPosition(), rig.damage->permaNodes()[0]), 0.45f);
}

TEST(CarDamageHit, FirstContactOnAWheelLeavesTheMeshesButMovesNodes) {
    CarRig rig;
    CarRig::Shape before = rig.Snapshot();
    Collision hit = rig.Hit(rig.root->transform().right() * 20.0f,
                            {{{-0.3f, 0.6f, 1.7f}, rig.wheel}, {{-0.9f, 0.5f, 0.1f}, nullptr}});
    rig.damage->OnCollisionEnter(hit);
    EXPECT_TRUE(SameBits(rig.renderer->sharedMesh->vertices, before.body));
    EXPECT_EQ(rig.renderer->sharedMesh->version, before.bodyVersion);  // not even recomputed
    // The collider still gets a new mesh, the same as the old one.
    ASSERT_NE(rig.collider->mesh(), before.hullMesh);
    EXPECT_TRUE(SameBits(rig.collider->mesh()->vertices, before.hull));
    EXPECT_TRUE(SameBits(rig.collider->mesh()->triangles, before.hullMesh->triangles));
    // The flank node by the second contact moved; the nose node, near the wheel's contact
    // only, and the tail node did not.
    EXPECT_EQ(rig.damage->nodeModified(), (std::vector<bool>{false, false, true}));
    EXPECT_NE(rig.nodes[2]->transform().localPosition(), before.nodePositions[2]);
    EXPECT_EQ(rig.nodes[0]->transform().localPosition(), before.nodePositions[0]);
}

TEST(CarDamageHit, ThreeContactsNearOneNodeMoveItOnce) {
    // The same hit with one contact and with three near the nose node leaves that node in
    // the same place and the generator at the same draw: it moved once.
    Vec3 speed(0, 0, -15);
    CarRig one, three;
    one.damage->OnCollisionEnter(one.Hit(speed, {{{0, 0.9f, 2.0f}, nullptr}}));
    three.damage->OnCollisionEnter(three.Hit(
        speed,
        {{{0, 0.9f, 2.0f}, nullptr}, {{0.1f, 0.95f, 2.0f}, nullptr}, {{-0.1f, 0.85f, 2.0f}, nullptr}}));
    EXPECT_EQ(three.damage->nodeModified(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(one.nodes[0]->transform().localPosition(), three.nodes[0]->transform().localPosition());
    EXPECT_EQ(one.nodes[0]->transform().localRotation(), three.nodes[0]->transform().localRotation());
    EXPECT_EQ(one.runtime.random().OnUnitSphere(), three.runtime.random().OnUnitSphere());
    // A later hit moves it again: the marks are cleared per hit.
    Vec3 was = three.nodes[0]->transform().localPosition();
    three.damage->OnCollisionEnter(three.Hit(speed, {{{0, 0.9f, 2.0f}, nullptr}}));
    EXPECT_NE(three.nodes[0]->transform().localPosition(), was);
}

TEST(CarDamageHit, CentreOfMassStaysWhereItWas) {
    CarRig rig;
    Vec3 before = rig.body->centerOfMass();
    for (int hit = 0; hit < 5; ++hit) rig.damage->OnCollisionEnter(rig.FrontHit(25.0f));
    rig.runtime.RunFrames(2);  // the world rebuilds the dented collider
    EXPECT_EQ(rig.body->centerOfMass(), before);
}

TEST(CarDamageHit, EmptyContactListMovesNoNode) {
    CarRig rig;
    CarRig::Shape before = rig.Snapshot();
    rig.damage->OnCollisionEnter(rig.Hit(Vec3(0, 0, -20), {}));
    EXPECT_FALSE(rig.damage->sleep());
    EXPECT_TRUE(SameBits(rig.renderer->sharedMesh->vertices, before.body));
    EXPECT_TRUE(SameBits(rig.collider->mesh()->vertices, before.hull));
    EXPECT_FALSE(rig.collider->mesh()->normals.empty());  // recomputed for the new mesh
    EXPECT_EQ(rig.damage->nodeModified(), std::vector<bool>(3, false));
}

// The handler's grid-backed dents, collider meshes rebuilt hit after hit, give what the
// plain DeformMesh gives on the same meshes.
TEST(CarDamageHit, HandlerDentsMatchPlainDeformMesh) {
    CarRig rig(21), plainRig(21);
    Mesh plainBody = *plainRig.renderer->sharedMesh;
    Mesh plainHull = *plainRig.collider->mesh();
    std::mt19937 pick(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int hit = 0; hit < 60; ++hit) {
        Vec3 at(unit(pick) * 0.9f, 0.4f + unit(pick) * 0.6f, unit(pick) * 2.0f);
        Vec3 speed(unit(pick) * 20, unit(pick) * 5, unit(pick) * 20);
        if (glm::length(speed) < 1.5f) speed.z -= 2.0f;
        Collision c = rig.Hit(speed, {{at, nullptr}});
        rig.damage->OnCollisionEnter(c);
        Collision same = plainRig.Hit(speed, {{at, nullptr}});
        Vec3 dent = plainRig.root->transform().InverseTransformDirection(speed) * 0.1f * 0.1f;
        plainRig.damage->DeformMesh(plainBody, plainRig.damage->meshData()[0], plainRig.renderer->transform(),
                                    same.contacts, dent);
        plainRig.damage->DeformMesh(plainHull, plainRig.damage->colliderData()[0],
                                    plainRig.collider->transform(), same.contacts, dent);
        for (size_t n = 0; n < plainRig.nodes.size(); ++n)
            plainRig.damage->DeformNode(
                plainRig.nodes[n]->transform(), plainRig.damage->permaNodes()[n],
                plainRig.damage->permaNodeAngles()[n],
                plainRig.root->transform().InverseTransformPoint(same.contacts[0].point), dent);
        ASSERT_TRUE(SameBits(rig.renderer->sharedMesh->vertices, plainBody.vertices)) << hit;
        ASSERT_TRUE(SameBits(rig.renderer->sharedMesh->normals, plainBody.normals)) << hit;
        ASSERT_TRUE(SameBits(rig.collider->mesh()->vertices, plainHull.vertices)) << hit;
        ASSERT_TRUE(SameBits(rig.collider->mesh()->normals, plainHull.normals)) << hit;
        ASSERT_TRUE(SameBits(rig.collider->mesh()->bounds, plainHull.bounds)) << hit;
    }
}

// With the physics world running: a car driven into a wall dents where it struck.
TEST(CarDamageHit, RammingAWallDentsTheNose) {
    CarRig rig;
    GameObject* wall = rig.runtime.CreateObject("barrier");
    Vec3 ahead = rig.root->transform().position() + rig.root->transform().forward() * 4.0f;
    wall->transform().SetPose(ahead, rig.root->transform().rotation());
    wall->AddBehaviour<BoxCollider>()->SetSize(Vec3(6, 4, 1));
    rig.body->SetVelocity(rig.root->transform().forward() * 15.0f);
    CarRig::Shape before = rig.Snapshot();
    rig.runtime.RunFor(0.5);
    EXPECT_FALSE(rig.damage->sleep());
    // The nose moved back; the tail kept its shape.
    const std::vector<Vec3>& now = rig.renderer->sharedMesh->vertices;
    float nose = 0, tail = 0;
    for (size_t k = 0; k < now.size(); ++k) {
        float d = glm::distance(now[k], before.body[k]);
        if (before.body[k].z > 1.5f) nose = std::max(nose, d);
        if (before.body[k].z < 0.5f) tail = std::max(tail, d);
    }
    EXPECT_GT(nose, 0.05f);
    EXPECT_EQ(tail, 0.0f);
}

// Drawn: a car rammed from the front and from the side shows both dents lit by their new
// normals, while the rest of the body looks as before. The two pictures are kept in the
// build folder (car_damage/before.png, after.png) for a look.
TEST(CarDamageHit, RammedCarShowsItsDentsWhenDrawn) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    CarRig rig;
    rig.renderer->sharedMaterials = {MakeMaterial("paint", Vec4(0.8f, 0.15f, 0.1f, 1))};
    GameObject* sun = rig.runtime.CreateObject("Sun");
    sun->transform().SetRotation(EulerDegrees(50, -30, 0));
    sun->AddBehaviour<Light>();
    GameObject* cam = rig.runtime.CreateObject("MainCamera");
    Vec3 eye = rig.World(Vec3(-4.5f, 2.5f, 5.5f));
    cam->transform().SetPose(eye, LookRotation(rig.World(Vec3(0, 0.4f, 0.5f)) - eye));
    Camera* camera = cam->AddBehaviour<Camera>();
    rig.runtime.RunFrames(1);

    std::string dir = std::string(WM_TEST_BINARY_DIR) + "/car_damage/";
    std::string error;
    ASSERT_TRUE(SaveScreenshot(rig.runtime, dir + "before.png", error)) << error;
    ASSERT_TRUE(Renderer::Of(rig.runtime));
    PixelImage before = Renderer::Of(rig.runtime)->CaptureFrame();

    rig.damage->OnCollisionEnter(
        rig.Hit(rig.root->transform().forward() * -35.0f, {{{-0.3f, 0.7f, 2.0f}, nullptr}}));
    rig.damage->OnCollisionEnter(
        rig.Hit(rig.root->transform().right() * 35.0f, {{{-0.9f, 0.5f, 0.2f}, nullptr}}));
    rig.runtime.RunFrames(1);
    ASSERT_TRUE(SaveScreenshot(rig.runtime, dir + "after.png", error)) << error;
    PixelImage after = Renderer::Of(rig.runtime)->CaptureFrame();

    auto changed = [&](const Vec3& carLocal) {
        Vec3 s = camera->WorldToScreenPoint(rig.World(carLocal), static_cast<float>(before.width),
                                            static_cast<float>(before.height));
        int x = static_cast<int>(s.x), y = before.height - static_cast<int>(s.y);
        float most = 0;  // the largest change in a small patch around the point
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx) {
                Vec4 a = before.Pixel(x + dx, y + dy), b = after.Pixel(x + dx, y + dy);
                most = std::max(most, std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b));
            }
        return most;
    };
    EXPECT_GT(changed(Vec3(-0.3f, 0.7f, 2.0f)), 0.1f);    // the nose
    EXPECT_GT(changed(Vec3(-0.9f, 0.5f, 0.2f)), 0.1f);    // the flank
    EXPECT_LT(changed(Vec3(-0.9f, 0.4f, -1.7f)), 0.02f);  // the rear flank, out of reach of both
}

}  // namespace
}  // namespace wm
