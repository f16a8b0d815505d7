// Scenery props: a batch merges its pieces into one mesh per ground cell, all drawn with
// one palette material whose texel under each piece is that piece's colour; the blimp is
// an airship (envelope, fins, gondola, a banner clear of the envelope) flying a slow
// circle; and every track's dressing stays a few draws, with no collider a car could be
// caught on outside the named solid pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "content/tracks/Props.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "game/race/TrackBounds.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

using tracks::PropBatch;

// The colour a renderer's palette shows at a vertex.
Vec4 ColourAt(const MeshRenderer& r, size_t vertex) {
    const Texture& t = *r.sharedMaterials[0]->mainTexture;
    Vec2 uv = r.sharedMesh->uv[vertex];
    return t.GetPixel(static_cast<int>(uv.x * static_cast<float>(t.width())),
                      static_cast<int>(uv.y * static_cast<float>(t.height())));
}

// The directions the triangles of a batch's one cell face, rounded to whole numbers.
std::multiset<std::tuple<int, int, int>> Facings(PropBatch& b) {
    Runtime rt;
    std::vector<GameObject*> made = b.Finish(rt, "Props", rt.CreateObject("Props"));
    std::multiset<std::tuple<int, int, int>> facings;
    const Mesh& m = *made.at(0)->GetBehaviour<MeshRenderer>()->sharedMesh;
    for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
        const Vec3 &a = m.vertices[m.triangles[t]], &c = m.vertices[m.triangles[t + 1]],
                   &d = m.vertices[m.triangles[t + 2]];
        Vec3 n = glm::normalize(glm::cross(c - a, d - a));
        facings.insert({static_cast<int>(std::lround(n.x)), static_cast<int>(std::lround(n.y)),
                        static_cast<int>(std::lround(n.z))});
    }
    return facings;
}

// Pieces leave out the faces they are told to, and only those: a box's faces by the
// axis they face along, a cylinder's underside.
TEST(PropBatchTest, LeavesOutTheHiddenFacesAndNoOthers) {
    using tracks::BoxFace;
    const std::pair<BoxFace, std::tuple<int, int, int>> faces[] = {
        {tracks::kRightFace, {1, 0, 0}},   {tracks::kLeftFace, {-1, 0, 0}}, {tracks::kTopFace, {0, 1, 0}},
        {tracks::kBottomFace, {0, -1, 0}}, {tracks::kFrontFace, {0, 0, 1}}, {tracks::kBackFace, {0, 0, -1}}};
    for (unsigned hidden :
         {0u, unsigned(tracks::kBottomFace | tracks::kBackFace), 63u & ~unsigned(tracks::kTopFace),
          unsigned(tracks::kRightFace | tracks::kFrontFace)}) {
        PropBatch b(0);
        b.Box(Vec3(0, 1, 0), Vec3(1, 2, 3), Identity(), Vec4(1), hidden);
        std::multiset<std::tuple<int, int, int>> facings = Facings(b);
        for (auto [face, normal] : faces)
            EXPECT_EQ(facings.count(normal), hidden & face ? 0u : 2u)
                << "hidden " << hidden << " face " << face;
    }
    for (bool bottom : {true, false}) {
        PropBatch b(0);
        b.Cylinder(Vec3(0), 0.4f, 0.25f, Vec4(1), 10, bottom);
        std::multiset<std::tuple<int, int, int>> facings = Facings(b);
        EXPECT_EQ(facings.count({0, -1, 0}), bottom ? 10u : 0u);
        EXPECT_EQ(facings.count({0, 1, 0}), 10u);
        EXPECT_EQ(facings.size(), bottom ? 40u : 30u);
    }
}

TEST(PropBatchTest, MergesPiecesPerCellAndPaintsEachFromThePalette) {
    Runtime rt;
    PropBatch b(50);
    struct Piece {
        Vec3 at;
        Vec4 colour;
    };
    const Piece pieces[] = {
        {{5, 0, 5}, {0.8f, 0.1f, 0.1f, 1}},
        {{10, 0, 20}, {0.1f, 0.2f, 0.8f, 1}},     // the same cell as the first
        {{-30, 0, 5}, {0.9f, 0.8f, 0.1f, 1}},     // the cell to the west
        {{120, 3, -140}, {0.1f, 0.6f, 0.2f, 1}},  // far away
        {{7, 0, 7}, {0.8f, 0.1f, 0.1f, 1}},       // the first colour again
    };
    for (const Piece& p : pieces) b.Box(p.at, Vec3(1, 2, 3), 30, p.colour);
    EXPECT_EQ(b.pieceCount(), std::size(pieces));
    EXPECT_EQ(b.triangleCount(), 12 * std::size(pieces));
    GameObject* parent = rt.CreateObject("Props");
    std::vector<GameObject*> made = b.Finish(rt, "Props", parent);
    ASSERT_EQ(made.size(), 3u) << "one drawn object per occupied cell";
    EXPECT_EQ(b.pieceCount(), 0u);
    MaterialPtr material;
    for (GameObject* g : made) {
        auto* r = g->GetBehaviour<MeshRenderer>();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->sharedMaterials.size(), 1u);
        if (!material) material = r->sharedMaterials[0];
        EXPECT_EQ(r->sharedMaterials[0], material) << "one material for the whole batch";
        EXPECT_EQ(material->mainTexture->filter, TextureFilter::Point);
        EXPECT_FALSE(material->mainTexture->mipmaps());
        // Every vertex shows the colour of the piece it came from: the nearest piece.
        const Mesh& m = *r->sharedMesh;
        for (size_t v = 0; v < m.vertices.size(); ++v) {
            const Piece* nearest = &pieces[0];
            for (const Piece& p : pieces)
                if (glm::distance(p.at, m.vertices[v]) < glm::distance(nearest->at, m.vertices[v]))
                    nearest = &p;
            Vec4 c = ColourAt(*r, v);
            ASSERT_LT(glm::distance(c, nearest->colour), 0.01f) << "vertex " << v << " of " << g->name;
        }
        // Each piece keeps its shape: a box's vertices lie within its half-diagonal.
        for (const Vec3& p : m.vertices) {
            float best = 1e9f;
            for (const Piece& piece : pieces) best = std::min(best, glm::distance(piece.at, p));
            EXPECT_LE(best, glm::length(Vec3(0.5f, 1, 1.5f)) + 1e-3f);
        }
    }
}

struct BlimpTest : TrackFixture {
    GameObject* Blimp() {
        Start(0);
        GameObject* b = rt.Find("Blimp");
        EXPECT_NE(b, nullptr);
        return b;
    }
};

TEST_F(BlimpTest, IsAnAirshipWithFinsGondolaAndABannerClearOfItsEnvelope) {
    GameObject* blimp = Blimp();
    ASSERT_NE(blimp, nullptr);
    GameObject* body = blimp->transform().Find("BlimpBody0")
                           ? &blimp->transform().Find("BlimpBody0")->gameObject()
                           : nullptr;
    GameObject* banner = blimp->transform().Find("BlimpBanner")
                             ? &blimp->transform().Find("BlimpBanner")->gameObject()
                             : nullptr;
    ASSERT_NE(body, nullptr);
    ASSERT_NE(banner, nullptr);
    const Mesh& hull = *body->GetBehaviour<MeshRenderer>()->sharedMesh;
    // Long and slim, nose along +z: far longer than wide, with fins standing out at the tail
    // and the gondola hanging under the middle.
    Vec3 size = hull.bounds.size();
    EXPECT_GT(size.z, 2.5f * size.y);
    float finReach = 0, gondolaDepth = 0;
    for (const Vec3& v : hull.vertices) {
        if (v.z < -hull.bounds.size().z * 0.3f) finReach = std::max(finReach, std::hypot(v.x, v.y));
        if (std::abs(v.z) < 4) gondolaDepth = std::min(gondolaDepth, v.y);
    }
    // The envelope's own radius is the hull's greatest half-width at its middle.
    float girth = 0;
    for (const Vec3& v : hull.vertices)
        if (std::abs(v.z) < 0.5f && std::abs(v.y) < 0.5f) girth = std::max(girth, std::abs(v.x));
    ASSERT_GT(girth, 2.0f);
    EXPECT_GT(finReach, girth * 0.9f) << "tail fins stand out beyond the tapered tail";
    EXPECT_LT(gondolaDepth, -girth - 0.5f) << "a gondola hangs below the envelope";

    // Every corner and middle of the banner's triangles lies outside the envelope's
    // polygons: no part of the banner is buried in it.
    const Mesh& strip = *banner->GetBehaviour<MeshRenderer>()->sharedMesh;
    ASSERT_GE(strip.vertices.size(), 24u);
    std::vector<Vec3> points = strip.vertices;
    for (size_t t = 0; t + 2 < strip.triangles.size(); t += 3)
        points.push_back((strip.vertices[strip.triangles[t]] + strip.vertices[strip.triangles[t + 1]] +
                          strip.vertices[strip.triangles[t + 2]]) /
                         3.0f);
    bool leftFlank = false, rightFlank = false;
    for (const Vec3& p : points) {
        leftFlank |= p.x < 0;
        rightFlank |= p.x > 0;
        // The envelope is convex: a point is outside it when it is in front of some face.
        float ahead = -1e9f;
        for (size_t t = 0; t + 2 < hull.triangles.size(); t += 3) {
            Vec3 a = hull.vertices[hull.triangles[t]], b = hull.vertices[hull.triangles[t + 1]],
                 c = hull.vertices[hull.triangles[t + 2]];
            if (std::max({std::abs(a.y), std::abs(b.y), std::abs(c.y)}) > girth * 1.01f) continue;
            Vec3 n = glm::cross(b - a, c - a);
            if (glm::length(n) < 1e-6f) continue;
            // Only the envelope's faces near the point matter (not fins or gondola).
            if (glm::distance((a + b + c) / 3.0f, p) > 2.5f) continue;
            ahead = std::max(ahead, glm::dot(glm::normalize(n), p - a));
        }
        EXPECT_GT(ahead, 0.02f) << "banner vertex " << p.x << " " << p.y << " " << p.z;
    }
    EXPECT_TRUE(leftFlank && rightFlank) << "a banner on each flank";
}

TEST_F(BlimpTest, FliesASlowLevelCircleOutsideTheArenaNoseFirst) {
    GameObject* blimp = Blimp();
    ASSERT_NE(blimp, nullptr);
    auto* bounds = rt.Find("TrackBounds")->GetBehaviour<TrackBounds>();
    Vec3 last = blimp->transform().position();
    float travelled = 0;
    const int steps = 120;
    for (int i = 0; i < steps; ++i) {
        rt.RunFor(0.5);
        Vec3 p = blimp->transform().position();
        Vec3 step = p - last;
        travelled += glm::length(step);
        EXPECT_NEAR(p.y, last.y, 1e-3f) << "level flight";
        EXPECT_GT(p.y, 30.0f);
        EXPECT_FALSE(bounds->Contains(p - Vec3(0, p.y, 0))) << "never over the bowl's floor";
        if (glm::length(step) > 1e-3f) {
            EXPECT_GT(glm::dot(glm::normalize(step), blimp->transform().forward()), 0.98f) << "nose first";
        }
        last = p;
    }
    float speed = travelled / (0.5f * steps);
    EXPECT_GT(speed, 1.0f);
    EXPECT_LT(speed, 6.0f) << "a slow drift, not a fly-by";
}

using TrackDressing = TrackFixture;

// Every track is dressed (many pieces in many colours) in a few draws; the dressing has no
// colliders; the scene as a whole stays within a draw budget; and the solid tyre islands
// of the Scrapyard stand on open floor with room all round them.
TEST_F(TrackDressing, EveryTrackIsDressedInAFewDrawsWithNothingToCatchACar) {
    struct Case {
        int track;
        size_t renderers;  // the whole scene's, the cars' own left out
    };
    const Case cases[] = {{0, 90}, {1, 110}, {2, 90}, {3, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE("track" + std::to_string(c.track + 1));
        Build(c.track);
        rt.RunFrames(1);
        GameObject* dressing = rt.Find("Dressing");
        ASSERT_NE(dressing, nullptr);
        std::vector<MeshRenderer*> drawn = dressing->GetBehavioursInChildren<MeshRenderer>(true);
        size_t triangles = 0;
        std::set<uint32_t> colours;
        for (MeshRenderer* r : drawn) {
            triangles += r->sharedMesh->triangles.size() / 3;
            const Texture& palette = *r->sharedMaterials[0]->mainTexture;
            for (const Vec2& uv : r->sharedMesh->uv) {
                Vec4 px = palette.GetPixel(static_cast<int>(uv.x * static_cast<float>(palette.width())),
                                           static_cast<int>(uv.y * static_cast<float>(palette.height())));
                colours.insert(static_cast<uint32_t>(px.r * 255) << 16 |
                               static_cast<uint32_t>(px.g * 255) << 8 | static_cast<uint32_t>(px.b * 255));
            }
        }
        EXPECT_GE(drawn.size(), 1u);
        EXPECT_LE(drawn.size(), 20u) << "the dressing is merged into a few draws";
        EXPECT_GT(triangles, 5000u) << "and there is plenty of it";
        EXPECT_GE(colours.size(), 12u) << "in many colours";
        EXPECT_TRUE(dressing->GetBehavioursInChildren<Collider>(true).empty()) << "props are only drawn";
        size_t cars = 0;
        for (GameObject* car : Cars()) cars += car->GetBehavioursInChildren<MeshRenderer>(true).size();
        EXPECT_LE(rt.FindBehaviours<MeshRenderer>().size() - cars, c.renderers);
    }

    Start(0);
    rt.RunFrames(3);  // the islands are in the physics world
    std::vector<Vec3> starts;
    for (Transform* t : director().respawns) starts.push_back(t->position());
    int islands = 0;
    for (Collider* collider : rt.FindBehaviours<Collider>()) {
        const std::string& name = collider->gameObject().name;
        if (name.rfind("TyreIsland", 0) != 0) continue;
        ++islands;
        Vec3 at = collider->transform().position();
        EXPECT_TRUE(rt.Find("TrackBounds")->GetBehaviour<TrackBounds>()->Contains(at)) << name;
        for (const Vec3& start : starts) EXPECT_GT(glm::distance(at, start), 12.0f) << name;
        // Flat, open floor all round: a ring of rays finds no scenery but the floor.
        for (int k = 0; k < 16; ++k) {
            float a = glm::radians(22.5f * static_cast<float>(k));
            for (float reach : {3.0f, 5.5f}) {
                Vec3 above = Vec3(at.x, 6, at.z) + Vec3(std::cos(a), 0, std::sin(a)) * reach;
                for (const RaycastHit& hit : PhysicsWorld::Of(rt).RaycastAll(above, Vec3(0, -1, 0), 8)) {
                    if (hit.rigidbody && !hit.rigidbody->isKinematic()) continue;  // a car or a loose block
                    EXPECT_LT(hit.point.y, 0.05f) << name << " has " << hit.collider->gameObject().name
                                                  << " beside it, " << reach << " m out";
                }
            }
        }
    }
    EXPECT_EQ(islands, 2);
}

}  // namespace
}  // namespace wm::tracktest
