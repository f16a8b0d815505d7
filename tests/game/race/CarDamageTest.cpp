// Car body deformation: the dent of one mesh (radius edge, clamps, the random draws it
// makes), node moves and twists, and the search grid, which must dent exactly as the
// plain loop over every vertex does.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "game/race/CarDamage.h"

namespace wm {
namespace {

// A box of the given size centred on the origin, each face a grid of n x n quads with
// its own vertices (as modelled car bodies have hard edges).
MeshPtr GridBox(const Vec3& size, int n) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "body";
    Vec3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            uint32_t base = static_cast<uint32_t>(mesh->vertices.size());
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i) {
                    Vec3 p(0.0f);
                    p[axis] = h[axis] * static_cast<float>(side);
                    p[u] = -h[u] + size[u] * static_cast<float>(i) / static_cast<float>(n);
                    p[w] = -h[w] + size[w] * static_cast<float>(j) / static_cast<float>(n);
                    mesh->vertices.push_back(p);
                }
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    uint32_t a = base + static_cast<uint32_t>(j * (n + 1) + i), b = a + 1;
                    uint32_t c = a + static_cast<uint32_t>(n + 1), d = c + 1;
                    if (side > 0)
                        mesh->triangles.insert(mesh->triangles.end(), {a, b, d, a, d, c});
                    else
                        mesh->triangles.insert(mesh->triangles.end(), {a, d, b, a, c, d});
                }
        }
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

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
    Vec3 u1 = expected.OnUnitSphere(), u2 = expected.OnUnitSphere();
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
        for (int draw = 0; draw < int(c.moves) + int(c.twists); ++draw) expected.OnUnitSphere();
        EXPECT_EQ(rig.runtime.random().OnUnitSphere(), expected.OnUnitSphere()) << c.distance;
    }
}

TEST(CarDamageNode, MoveFollowsTheDentAndTheJitter) {
    NodeRig rig;
    Vec3 dent(0.04f, -0.1f, 0.02f);
    rig.Hit(Vec3(0, 0.9f, 1.5f), dent);  // 0.4 away: f = 0.6
    Random expected(7);
    Vec3 u = expected.OnUnitSphere();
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

}  // namespace
}  // namespace wm
