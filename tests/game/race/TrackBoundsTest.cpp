// Track bounds answer from edges filed by bands across z; every answer must be the one a
// walk over every edge of every outline gives, for a bowl, a circuit's band, a jagged
// outline with runs along z and points exactly on corners and edges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/Random.h"
#include "game/race/TrackBounds.h"

namespace wm {
namespace {

// Inside an odd number of outlines, over every edge.
bool InsideByEveryEdge(const std::vector<std::vector<Vec2>>& outlines, const Vec3& p) {
    bool in = false;
    for (const std::vector<Vec2>& o : outlines)
        for (size_t i = 0, j = o.size() - 1; i < o.size(); j = i++)
            if ((o[i].y > p.z) != (o[j].y > p.z) &&
                p.x < (o[j].x - o[i].x) * (p.z - o[i].y) / (o[j].y - o[i].y) + o[i].x)
                in = !in;
    return in;
}

std::vector<Vec2> Ring(Vec2 centre, float radius, int points, float wobble) {
    std::vector<Vec2> out;
    for (int i = 0; i < points; ++i) {
        float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(points);
        float r = radius * (1 + wobble * std::sin(7 * a));
        out.push_back(centre + Vec2(std::cos(a), std::sin(a)) * r);
    }
    return out;
}

struct Shape {
    const char* name;
    std::vector<std::vector<Vec2>> outlines;
    int inside;  // at least this many of the points are inside
};

std::vector<Shape> Shapes() {
    // A comb: teeth along z, so many edges share a z, and runs exactly along x and z.
    std::vector<Vec2> comb = {{0, 0}, {40, 0}, {40, 30}};
    for (int t = 9; t >= 0; --t) {
        float x = 4.0f * static_cast<float>(t);
        comb.insert(comb.end(), {{x + 3, 30}, {x + 3, 10}, {x + 1, 10}, {x + 1, 30}});
    }
    comb.push_back({0, 30});
    return {
        {"bowl", {Ring({5, -3}, 45, 600, 0.05f)}, 2000},
        {"circuit_band", {Ring({0, 0}, 160, 1500, 0.2f), Ring({0, 0}, 130, 1500, 0.2f)}, 1000},
        {"comb", {comb}, 1000},
        {"triangle", {{{0, 0}, {1, 0}, {0, 1}}}, 5},
        {"flat", {{{0, 2}, {5, 2}, {9, 2}}}, 0},  // no area: nothing is inside
        // A corner that is not a number, and an empty outline beside it.
        {"broken", {{{0, 0}, {NAN, 1}, {1, 2}}, {}}, 5},
    };
}

TEST(TrackBounds, FiledEdgesAnswerAsEveryEdgeDoes) {
    Random random;
    random.Seed(7);
    for (const Shape& s : Shapes()) {
        TrackBounds bounds;
        bounds.SetOutlines(s.outlines);
        ASSERT_EQ(bounds.outlines().size(), s.outlines.size()) << s.name;
        std::vector<Vec3> points;
        Vec2 lo(1e9f), hi(-1e9f);
        for (const auto& o : s.outlines)
            for (const Vec2& v : o) {
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
                // On every corner, and level with it to either side.
                points.insert(points.end(), {{v.x, 0, v.y}, {v.x - 0.5f, 0, v.y}, {v.x + 0.5f, 0, v.y}});
            }
        for (int i = 0; i < 4000; ++i)
            points.push_back({random.Range(lo.x - 5, hi.x + 5), 0, random.Range(lo.y - 5, hi.y + 5)});
        int inside = 0;
        for (const Vec3& p : points) {
            bool want = InsideByEveryEdge(s.outlines, p);
            ASSERT_EQ(bounds.Contains(p), want) << s.name << " at " << p.x << ", " << p.z;
            inside += want;
        }
        EXPECT_GE(inside, s.inside) << s.name;
    }
}

TEST(TrackBounds, BelowTheFloorOrNotANumberIsOutAndNewOutlinesReplaceTheOld) {
    TrackBounds bounds;
    EXPECT_FALSE(bounds.Contains(Vec3(0.0f))) << "no outlines yet";
    bounds.SetOutlines({Ring({0, 0}, 10, 40, 0)});
    EXPECT_TRUE(bounds.Contains(Vec3(0, 0, 0)));
    EXPECT_FALSE(bounds.Contains(Vec3(0, -2.5f, 0))) << "under the floor";
    EXPECT_FALSE(bounds.Contains(Vec3(NAN, 0, 0)));
    EXPECT_FALSE(bounds.Contains(Vec3(0, 0, INFINITY)));
    bounds.SetOutlines({Ring({100, 0}, 10, 40, 0)});
    EXPECT_FALSE(bounds.Contains(Vec3(0, 0, 0)));
    EXPECT_TRUE(bounds.Contains(Vec3(100, 0, 0)));
}

}  // namespace
}  // namespace wm
