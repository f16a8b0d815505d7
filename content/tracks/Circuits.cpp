// The lap circuits. A circuit is a closed centreline, smoothed through a few control
// points and sampled every two metres: from it come the road ribbon with its markings,
// concrete barriers on both sides (static triangle meshes), the ring of checkpoint
// triggers (element 0 the start and finish line, on a straight), the waypoint path the
// computer drivers follow, the starting grid just behind the line (so the first crossing
// starts lap 1) and the scenery around it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "content/tracks/Props.h"
#include "content/tracks/TrackKit.h"
#include "content/tracks/TrackScenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"

namespace wm::tracks {
namespace {

constexpr int kCheckpoints = 12;
constexpr float kSampleSpacing = 2.0f;
constexpr float kWaypointSpacing = 8.0f;
// The barriers' solid part: depth behind the road-side face, and its bottom and top.
constexpr float kBarrierDepth = 2.0f;
constexpr float kBarrierBottom = -1.0f;
constexpr float kBarrierTop = 3.5f;

struct Circuit {
    std::vector<Vec2> controls;  // closed loop, driving order; the line sits at controls[0]
    float width = 14;            // road
    float barrierGap = 2.5f;     // run-off between the road's edge and the barrier
    unsigned seed = 1;
    Surface ground = Surface::Grass;
    Vec4 groundTint{1.0f};
    Vec4 barrierTint{1.0f};
    Vec4 barrierStripe{1.0f};  // every other stretch of barrier
    // What stands round the road besides the stand, gantry and trees.
    enum class Country {
        Quarry,  // terraced rock faces, dump trucks, gravel heaps, few trees
        Moor,    // hills, heather, dry-stone walls, sheep, a farmhouse, hay bales
    } country = Country::Moor;
};

struct Sampled {
    std::vector<Vec2> points;    // every kSampleSpacing metres
    std::vector<Vec2> tangents;  // unit, driving direction
    float length = 0;
    Vec2 Right(size_t i) const { return {tangents[i].y, -tangents[i].x}; }
};

Vec2 CatmullRom(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float t) {
    float t2 = t * t, t3 = t2 * t;
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// The smoothed loop, resampled at even spacing along its length.
Sampled Sample(const std::vector<Vec2>& controls) {
    std::vector<Vec2> dense;
    size_t n = controls.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 p0 = controls[(i + n - 1) % n], p1 = controls[i], p2 = controls[(i + 1) % n],
             p3 = controls[(i + 2) % n];
        for (int k = 0; k < 40; ++k)
            dense.push_back(CatmullRom(p0, p1, p2, p3, static_cast<float>(k) / 40.0f));
    }
    std::vector<float> along(dense.size() + 1, 0);
    for (size_t i = 0; i < dense.size(); ++i)
        along[i + 1] = along[i] + glm::length(dense[(i + 1) % dense.size()] - dense[i]);
    Sampled s;
    s.length = along.back();
    int count = std::max(8, static_cast<int>(std::round(s.length / kSampleSpacing)));
    float step = s.length / static_cast<float>(count);
    size_t seg = 0;
    for (int k = 0; k < count; ++k) {
        float d = step * static_cast<float>(k);
        while (seg + 1 < along.size() - 1 && along[seg + 1] < d) ++seg;
        float t = (d - along[seg]) / std::max(1e-6f, along[seg + 1] - along[seg]);
        s.points.push_back(glm::mix(dense[seg], dense[(seg + 1) % dense.size()], t));
    }
    size_t m = s.points.size();
    for (size_t i = 0; i < m; ++i)
        s.tangents.push_back(glm::normalize(s.points[(i + 1) % m] - s.points[(i + m - 1) % m]));
    return s;
}

Vec3 At(Vec2 p, float y) {
    return {p.x, y, p.y};
}
float Heading(Vec2 tangent) {
    return glm::degrees(std::atan2(tangent.x, tangent.y));
}

// A flat strip along the loop between two offsets from the centreline; `dash` > 0 draws
// only every other stretch of that many samples.
MeshPtr Strip(const Sampled& s, float from, float to, float y, float vScale, int dash = 0) {
    MeshBuilder b;
    size_t m = s.points.size();
    float v = 0;
    for (size_t i = 0; i < m; ++i) {
        size_t j = (i + 1) % m;
        float dv = glm::length(s.points[j] - s.points[i]) / vScale;
        if (dash == 0 || (i / static_cast<size_t>(dash)) % 2 == 0) {
            Vec3 a = At(s.points[i] + s.Right(i) * from, y), bb = At(s.points[i] + s.Right(i) * to, y);
            Vec3 c = At(s.points[j] + s.Right(j) * to, y), d = At(s.points[j] + s.Right(j) * from, y);
            b.Quad(a, bb, c, d, {0, v}, {1, v}, {1, v + dv}, {0, v + dv}, Up());
        }
        v += dv;
    }
    return b.Finish("strip");
}

// A stretch of barrier on one side, samples [from, to): inner face, top and outer face,
// `offset` from the centreline.
MeshPtr Barrier(const Sampled& s, size_t from, size_t to, float offset, float thickness, float height) {
    MeshBuilder b;
    size_t m = s.points.size();
    float side = offset > 0 ? 1.0f : -1.0f;
    float u = 0;
    for (size_t i = from; i < to; ++i) {
        size_t j = (i + 1) % m;
        float du = glm::length(s.points[j] - s.points[i]) / 3.0f;
        Vec2 ri = s.Right(i), rj = s.Right(j);
        Vec2 in0 = s.points[i] + ri * offset, in1 = s.points[j] + rj * offset;
        Vec2 out0 = s.points[i] + ri * (offset + side * thickness),
             out1 = s.points[j] + rj * (offset + side * thickness);
        Vec3 towardRoad = At(-ri * side, 0);
        b.Quad(At(in0, -0.2f), At(in1, -0.2f), At(in1, height), At(in0, height), {u, 0}, {u + du, 0},
               {u + du, height / 3}, {u, height / 3}, towardRoad);
        b.Quad(At(in0, height), At(in1, height), At(out1, height), At(out0, height), {u, 0}, {u + du, 0},
               {u + du, 0.2f}, {u, 0.2f}, Up());
        b.Quad(At(out0, height), At(out1, height), At(out1, -0.2f), At(out0, -0.2f), {u, 0}, {u + du, 0},
               {u + du, height / 3}, {u, height / 3}, -towardRoad);
        u += du;
    }
    return b.Finish("barrier");
}

// What a barrier collides as: solid boxes (a car cannot end up inside one, or behind it
// through it), each over two samples and a little more so that they close up at bends,
// their road-side face on the barrier's, deeper and taller than the barrier looks.
void BarrierBoxes(Runtime& rt, GameObject* parent, const Sampled& s, size_t from, size_t to, float offset,
                  const std::string& name) {
    GameObject* group = rt.CreateObject(name, parent);
    size_t m = s.points.size();
    float side = offset > 0 ? 1.0f : -1.0f;
    for (size_t i = from; i < to; i += 2) {
        size_t j = std::min(i + 2, to) % m;
        Vec2 a = s.points[i] + s.Right(i) * offset, b = s.points[j] + s.Right(j) * offset;
        Vec2 along = b - a;
        float length = glm::length(along);
        if (length < 1e-3f) continue;
        along /= length;
        Vec2 away = Vec2(along.y, -along.x) * side;  // from the road toward the barrier's back
        Vec2 centre = (a + b) * 0.5f + away * (kBarrierDepth * 0.5f);
        GameObject* g = rt.CreateObject(Str("Box", i), group);
        g->transform().SetPose(At(centre, (kBarrierTop + kBarrierBottom) * 0.5f),
                               EulerDegrees(0, Heading(along), 0));
        g->AddBehaviour<BoxCollider>()->SetSize(
            {kBarrierDepth, kBarrierTop - kBarrierBottom, length + kBarrierDepth * 0.5f});
    }
}

float DistanceToLine(const Sampled& s, Vec2 p) {
    float best = 1e9f;
    for (Vec2 q : s.points) best = std::min(best, glm::length(q - p));
    return best;
}

const Vec4 kRed{0.82f, 0.14f, 0.1f, 1}, kYellow{0.96f, 0.78f, 0.12f, 1}, kWhite{0.93f, 0.93f, 0.9f, 1},
    kBlue{0.14f, 0.32f, 0.72f, 1}, kGreen{0.16f, 0.55f, 0.26f, 1}, kOrange{0.95f, 0.48f, 0.1f, 1},
    kBlack{0.08f, 0.08f, 0.09f, 1};

// A steady stream of numbers in 0..1 from a seed, for placing scenery the same way each time.
struct Scatter {
    unsigned h;
    float Next() {
        h = h * 1664525u + 1013904223u;
        return static_cast<float>((h >> 8) % 10000) / 10000.0f;
    }
    float Range(float a, float b) { return a + (b - a) * Next(); }
};

// Whether the stretch from a to b keeps `clearance` metres from the centreline throughout.
bool ClearOfRoad(const Sampled& s, Vec2 a, Vec2 b, float clearance) {
    int steps = std::max(1, static_cast<int>(glm::length(b - a) / 4));
    for (int i = 0; i <= steps; ++i)
        if (DistanceToLine(s, glm::mix(a, b, static_cast<float>(i) / static_cast<float>(steps))) < clearance)
            return false;
    return true;
}

// Everything round the road that is only looked at: a stand full of people by the line,
// flags along the straight, tyre walls behind the barriers on the outside of the bends,
// marshals' posts, trees, and the country of the circuit. One batch: a few draws.
void DressCircuit(Runtime& rt, GameObject* track, const Sampled& s, const Circuit& c, float offset, Vec2 lo,
                  Vec2 hi) {
    size_t m = s.points.size();
    PropBatch props(150);
    Scatter rnd{c.seed * 2654435761u};
    const float clear = offset + 7;

    // The stand beside the line, facing the road across the barrier.
    size_t at = m / 40;
    Vec2 right = s.Right(at);
    Stand(props, At(s.points[at] - right * (offset + 4), 0), Heading(right), 36, 10,
          c.country == Circuit::Country::Quarry ? kBlue : kRed, c.seed);
    // Flags on both gantry posts, and a row of them along the straight opposite the stand.
    for (float side : {-1.0f, 1.0f})
        Flag(props, At(s.points[0] + s.Right(0) * side * (offset + 1.5f), 7), 3, Heading(s.tangents[0]) + 180,
             kWhite, kBlack);
    const Vec4 flags[] = {kRed, kYellow, kBlue, kGreen, kOrange, kWhite};
    for (int k = 0; k < 12; ++k) {
        size_t i = (m - 10 + static_cast<size_t>(k) * 3) % m;
        Flag(props, At(s.points[i] + s.Right(i) * (offset + 3), 0), 7, Heading(s.tangents[i]) + 200,
             flags[k % 6], flags[(k + 3) % 6]);
    }

    // Tyre walls behind the barrier on the outside of every bend, tall enough to show over it.
    const int look = 5;
    for (size_t i = 0; i < m; i += 2) {
        Vec2 bend = s.tangents[(i + look) % m] - s.tangents[(i + m - look) % m];
        if (glm::length(bend) < 0.45f) continue;
        float outside = glm::dot(bend, s.Right(i)) > 0 ? -1.0f : 1.0f;
        Vec2 p = s.points[i] + s.Right(i) * outside * (offset + 1.05f);
        TyreStack(props, At(p, 0), 6, (i / 2) % 2 ? kWhite : kRed);
        TyreStack(props, At(p + s.tangents[i] * 0.74f, 0), 6, (i / 2) % 2 ? kRed : kWhite);
    }
    // Marshals' posts round the lap: a hut with a flag, behind the outer barrier.
    for (int k = 1; k < 6; ++k) {
        size_t i = static_cast<size_t>(k) * m / 6;
        Vec2 p = s.points[i] - s.Right(i) * (offset + 4);
        props.Box(At(p, 1.2f), {2.2f, 2.4f, 2.2f}, Heading(s.tangents[i]), kWhite);
        props.Box(At(p, 2.5f), {2.6f, 0.2f, 2.6f}, Heading(s.tangents[i]), kOrange);
        Flag(props, At(p + s.tangents[i] * 1.8f, 0), 4.5f, Heading(s.tangents[i]) + 90, kYellow, kYellow);
    }

    // Trees, boulders and the circuit's own country, all clear of the road.
    auto place = [&](float margin) {
        for (int tries = 0; tries < 40; ++tries) {
            Vec2 p(rnd.Range(lo.x - margin, hi.x + margin), rnd.Range(lo.y - margin, hi.y + margin));
            if (DistanceToLine(s, p) >= clear) return std::optional<Vec2>(p);
        }
        return std::optional<Vec2>();
    };
    bool quarry = c.country == Circuit::Country::Quarry;
    const Vec4 bark(0.35f, 0.25f, 0.16f, 1);
    const Vec4 leaves[] = {
        {0.2f, 0.42f, 0.16f, 1}, {0.26f, 0.5f, 0.2f, 1}, {0.16f, 0.34f, 0.14f, 1}, {0.36f, 0.5f, 0.18f, 1}};
    int trees = quarry ? 30 : 70;
    for (int k = 0; k < trees; ++k) {
        auto p = place(60);
        if (!p) continue;
        float size = rnd.Range(0.8f, 1.3f);
        if (k % 5 == 4) {
            props.Ball(At(*p, 0.4f), Vec3(1.9f, 1.3f, 1.6f) * size, Vec4(0.58f, 0.55f, 0.5f, 1), 8);
            continue;
        }
        props.Cylinder(At(*p, 0), 0.35f * size, 4 * size, bark, 8);
        props.Ball(At(*p, 5 * size), Vec3(2.6f, 2.4f, 2.6f) * size, leaves[k % 4], 10);
    }

    Vec2 middle = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
    if (quarry) {
        // The quarry's terraced faces stand round the floor, far out, tiers stepping back.
        const Vec4 rock[] = {{0.78f, 0.66f, 0.5f, 1}, {0.72f, 0.6f, 0.45f, 1}, {0.84f, 0.74f, 0.58f, 1}};
        for (int side = 0; side < 4; ++side) {
            bool alongX = side % 2 == 0;
            float sign = side < 2 ? -1.0f : 1.0f;
            float reach = (alongX ? half.y : half.x) + 105;
            float span = (alongX ? half.x : half.y) + 120;
            for (float t = -span; t < span; t += 32) {
                for (int tier = 0; tier < 3; ++tier) {
                    float back = reach + 12.0f * static_cast<float>(tier);
                    float height = 9.0f + 8.0f * static_cast<float>(tier) + rnd.Range(-2, 2);
                    Vec2 p = alongX ? Vec2(middle.x + t, middle.y + sign * back)
                                    : Vec2(middle.x + sign * back, middle.y + t);
                    props.Box(At(p, height * 0.5f), alongX ? Vec3(33, height, 12) : Vec3(12, height, 33), 0,
                              rock[(tier + static_cast<int>(t / 32 + 100)) % 3]);
                }
            }
        }
        // Dump trucks parked about the floor, and heaps of gravel.
        for (int k = 0; k < 3; ++k) {
            auto p = place(40);
            if (!p) continue;
            float h = rnd.Range(0, 360);
            Quat q = EulerDegrees(0, h, 0);
            Vec3 base = At(*p, 0);
            props.Box(base + q * Vec3(0, 2.6f, -1), {4.6f, 2.4f, 6}, h, kYellow);       // the tipper
            props.Box(base + q * Vec3(0, 2.0f, 3.2f), {4.0f, 2.2f, 2.4f}, h, kYellow);  // the cab
            props.Box(base + q * Vec3(0, 2.5f, 4.45f), {3.2f, 0.9f, 0.1f}, h, kBlack);  // its window
            for (float x : {-2.0f, 2.0f})
                for (float z : {-2.6f, 3.0f})
                    props.Add(*MakeCylinder(1.0f, 1.0f, 12), base + q * Vec3(x, 1.1f, z),
                              q * EulerDegrees(0, 0, 90), {1.1f, 0.9f, 1.1f}, kBlack);
        }
        for (int k = 0; k < 8; ++k) {
            auto p = place(50);
            if (!p) continue;
            float r = rnd.Range(4, 8);
            props.Ball(At(*p, 0), {r, r * 0.55f, r * 1.2f},
                       k % 2 ? Vec4(0.6f, 0.58f, 0.55f, 1) : Vec4(0.82f, 0.72f, 0.55f, 1), 10);
        }
    } else {
        // Hills on the horizon in heather and grass.
        const Vec4 hills[] = {{0.34f, 0.4f, 0.2f, 1}, {0.42f, 0.3f, 0.32f, 1}, {0.3f, 0.36f, 0.18f, 1}};
        for (int k = 0; k < 14; ++k) {
            float a = 6.2831853f * static_cast<float>(k) / 14 + rnd.Range(-0.1f, 0.1f);
            Vec2 p = middle + Vec2(std::cos(a) * (half.x + 120), std::sin(a) * (half.y + 120));
            float r = rnd.Range(45, 80);
            props.Ball(At(p, 0), {r, rnd.Range(16, 30), r * 0.8f}, hills[k % 3], 14);
        }
        // Heather in patches on the ground.
        for (int k = 0; k < 40; ++k) {
            auto p = place(70);
            if (!p) continue;
            props.Ball(At(*p, 0), {rnd.Range(3, 7), 0.25f, rnd.Range(2, 5)},
                       k % 3 ? Vec4(0.5f, 0.28f, 0.5f, 1) : Vec4(0.6f, 0.36f, 0.55f, 1), 8);
        }
        // Dry-stone walls across the fields, each kept clear of the road along its length.
        for (int k = 0, made = 0; k < 40 && made < 10; ++k) {
            auto p = place(70);
            if (!p) continue;
            float h = rnd.Range(0, 180), length = rnd.Range(25, 60);
            Vec2 dir(std::sin(glm::radians(h)), std::cos(glm::radians(h)));
            Vec2 a = *p - dir * length * 0.5f, b = *p + dir * length * 0.5f;
            if (!ClearOfRoad(s, a, b, clear)) continue;
            props.Box(At(*p, 0.55f), {0.8f, 1.1f, length}, h, Vec4(0.55f, 0.54f, 0.5f, 1));
            props.Box(At(*p, 1.15f), {0.9f, 0.15f, length}, h, Vec4(0.42f, 0.42f, 0.4f, 1));
            ++made;
        }
        // Sheep grazing, in a few flocks.
        for (int flock = 0; flock < 4; ++flock) {
            auto p = place(50);
            if (!p) continue;
            for (int k = 0; k < 6; ++k) {
                Vec2 q = *p + Vec2(rnd.Range(-8, 8), rnd.Range(-8, 8));
                if (DistanceToLine(s, q) < clear) continue;
                float h = rnd.Range(0, 6.28f);
                Vec2 nose(std::sin(h), std::cos(h));
                props.Ball(At(q, 0.75f), {0.55f, 0.45f, 0.8f}, Vec4(0.92f, 0.9f, 0.84f, 1), 8);
                props.Ball(At(q + nose * 0.85f, 0.85f), {0.2f, 0.22f, 0.28f}, kBlack, 6);
            }
        }
        // A farmhouse with its chimney, and hay bales in the yard.
        if (auto p = place(50)) {
            float h = rnd.Range(0, 360);
            Quat q = EulerDegrees(0, h, 0);
            Vec3 base = At(*p, 0);
            props.Box(base + Vec3(0, 2.5f, 0), {8, 5, 12}, h, Vec4(0.6f, 0.58f, 0.52f, 1));
            for (float side : {-1.0f, 1.0f})
                props.Box(base + q * Vec3(side * 2.1f, 6.1f, 0), {4.9f, 0.3f, 12.6f},
                          q * EulerDegrees(0, 0, -side * 35), Vec4(0.24f, 0.24f, 0.28f, 1));
            props.Box(base + q * Vec3(2, 7.5f, 4.5f), {0.9f, 2.5f, 0.9f}, h, Vec4(0.5f, 0.48f, 0.44f, 1));
            props.Box(base + q * Vec3(0, 1.1f, 6.05f), {1.2f, 2.2f, 0.1f}, h, kRed);  // the door
            for (int k = 0; k < 5; ++k)
                props.Add(*MakeCylinder(1.0f, 1.0f, 12),
                          base + q * Vec3(-7 - 1.7f * static_cast<float>(k % 3), 0.75f,
                                          -4 + 2.4f * static_cast<float>(k / 3)),
                          q * EulerDegrees(90, 0, 0), {0.75f, 1.4f, 0.75f}, Vec4(0.85f, 0.74f, 0.4f, 1));
        }
    }
    props.Finish(rt, "Props", rt.CreateObject("Dressing", track));
}

void BuildCircuit(Runtime& rt, const Circuit& c, RaceSetup setup) {
    Sampled s = Sample(c.controls);
    size_t m = s.points.size();
    GameObject* track = rt.CreateObject("Circuit");

    Vec2 lo(1e9f), hi(-1e9f);
    for (Vec2 p : s.points) lo = glm::min(lo, p), hi = glm::max(hi, p);
    Vec2 centre = (lo + hi) * 0.5f;
    Vec2 extent = hi - lo + Vec2(260.0f);

    // The ground is one flat box, so wheels never catch on a seam; the road is drawn on it.
    AddBox(rt, "Ground", At(centre, -1), {extent.x, 2, extent.y}, 0,
           MakeSurfaceMaterial("ground", c.ground, c.seed, extent / 12.0f, c.groundTint), track);

    float half = c.width * 0.5f;
    auto asphalt = MakeSurfaceMaterial("asphalt", Surface::Asphalt, c.seed + 1, {3, 3});
    GameObject* road = rt.CreateObject("Road", track);
    road->AddBehaviour<MeshRenderer>(Strip(s, -half, half, 0.02f, c.width), std::vector<MaterialPtr>{asphalt})
        ->castShadows = false;
    auto paint = MakeMaterial("line paint", Vec4(0.95f, 0.95f, 0.9f, 1));
    auto kerbPaint = MakeMaterial("kerb", Vec4(0.85f, 0.15f, 0.12f, 1));
    struct Marking {
        const char* name;
        float from, to;
        int dash;
        MaterialPtr material;
    };
    const Marking markings[] = {
        {"EdgeLineLeft", -half + 0.4f, -half + 0.7f, 0, paint},
        {"EdgeLineRight", half - 0.7f, half - 0.4f, 0, paint},
        {"CentreLine", -0.15f, 0.15f, 2, paint},
        {"KerbLeft", -half - 1.2f, -half, 1, kerbPaint},
        {"KerbRight", half, half + 1.2f, 1, kerbPaint},
    };
    for (const Marking& mk : markings) {
        GameObject* g = rt.CreateObject(mk.name, road);
        g->AddBehaviour<MeshRenderer>(Strip(s, mk.from, mk.to, 0.04f, 4, mk.dash),
                                      std::vector<MaterialPtr>{mk.material})
            ->castShadows = false;
    }

    // Stretches of barrier in two colours by turns, as a circuit paints them.
    auto barrier = MakeSurfaceMaterial("barrier", Surface::Concrete, c.seed + 2, {1, 1}, c.barrierTint);
    auto barrierStriped =
        MakeSurfaceMaterial("barrier stripe", Surface::Concrete, c.seed + 2, {1, 1}, c.barrierStripe);
    float offset = half + c.barrierGap;
    // In short stretches, so a wheel's or a driver's ray only searches the barriers near it.
    GameObject* barriers = rt.CreateObject("Barriers", track);
    const size_t stretches = 24;
    for (size_t k = 0; k < stretches; ++k) {
        size_t from = k * m / stretches, to = (k + 1) * m / stretches;
        const MaterialPtr& coat = k % 2 ? barrierStriped : barrier;
        AddMeshOnly(rt, Str("BarrierLeft", k), Barrier(s, from, to, -offset, 0.6f, 1.2f), coat, barriers);
        AddMeshOnly(rt, Str("BarrierRight", k), Barrier(s, from, to, offset, 0.6f, 1.2f), coat, barriers);
        BarrierBoxes(rt, barriers, s, from, to, -offset, Str("BarrierLeftSolid", k));
        BarrierBoxes(rt, barriers, s, from, to, offset, Str("BarrierRightSolid", k));
    }
    // Beyond the scenery, the edge of the ground is sealed too, walls and lid, so that even
    // a car that got past a barrier stays on the ground until it is put back on the road.
    Vec2 half2 = extent * 0.5f;
    AddSeal(rt, track,
            {centre + Vec2(-half2.x, -half2.y), centre + Vec2(half2.x, -half2.y),
             centre + Vec2(half2.x, half2.y), centre + Vec2(-half2.x, half2.y)},
            centre, -10, 40, 5);
    // A car belongs on the band between the barriers' outer faces.
    float reach = offset + kBarrierDepth + 1.5f;
    std::vector<Vec2> outerEdge, innerEdge;
    for (size_t i = 0; i < m; ++i) {
        outerEdge.push_back(s.points[i] + s.Right(i) * reach);
        innerEdge.push_back(s.points[i] - s.Right(i) * reach);
    }
    setup.bounds = {outerEdge, innerEdge};

    // Checkpoints: triggers across the road at even distances; 0 is the start and finish line.
    GameObject* ring = rt.CreateObject("Checkpoints", track);
    for (int k = 0; k < kCheckpoints; ++k) {
        size_t i = static_cast<size_t>(k) * m / kCheckpoints;
        GameObject* cp = rt.CreateObject(Str("Checkpoint", k), ring);
        cp->tag = "checkpoint";
        cp->transform().SetPose(At(s.points[i], 2), EulerDegrees(0, Heading(s.tangents[i]), 0));
        auto* box = cp->AddBehaviour<BoxCollider>();
        box->SetSize({2 * offset + 2, 5, 4});
        box->SetTrigger(true);
        setup.checkpoints.push_back(cp);
    }

    // The computer drivers' path: the centreline every few metres, in driving order.
    GameObject* waypoints = rt.CreateObject("Waypoints", track);
    int every = std::max(1, static_cast<int>(kWaypointSpacing / kSampleSpacing));
    for (size_t i = 0, k = 0; i < m; i += static_cast<size_t>(every), ++k)
        rt.CreateObject(Str("Waypoint", k), waypoints)->transform().SetPosition(At(s.points[i], 0.5f));

    // The grid: two lanes, staggered, behind the line.
    setup.starts.clear();
    for (int slot = 0; slot < 6; ++slot) {
        float back = 10.0f + static_cast<float>(slot) * 6.5f;
        size_t i = (m - static_cast<size_t>(std::round(back / kSampleSpacing)) % m) % m;
        float lane = (slot % 2 ? 1.0f : -1.0f) * c.width * 0.22f;
        Vec2 p = s.points[i] + s.Right(i) * lane;
        setup.starts.push_back({At(p, 0.6f), Heading(s.tangents[i])});
    }
    setup.cameraStart = At(s.points[(m - 22) % m] - s.Right(m - 22) * 4.0f, 6);

    // A gantry over the line, chequered black and white.
    auto steel = MakeMaterial("gantry", Vec4(0.2f, 0.22f, 0.25f, 1));
    auto squares = std::make_shared<Texture>(16, 4, TextureFormat::RGB24, false);
    squares->filter = TextureFilter::Point;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            squares->SetPixel(x, y, (x / 2 + y / 2) % 2 ? Vec4(0.05f, 0.05f, 0.05f, 1) : Vec4(0.95f));
    squares->Apply();
    auto chequer = MakeMaterial("chequer", Vec4(1.0f), squares);
    chequer->mainTextureScale = {3, 1};
    float heading = Heading(s.tangents[0]);
    for (float side : {-1.0f, 1.0f}) {
        Vec2 p = s.points[0] + s.Right(0) * side * (offset + 1.5f);
        AddBox(rt, side < 0 ? "GantryLeft" : "GantryRight", At(p, 3.5f), {0.6f, 7, 0.6f}, heading, steel,
               track);
    }
    AddBox(rt, "GantryBeam", At(s.points[0], 7.2f), {2 * offset + 4, 1.2f, 0.8f}, heading, chequer, track, 0,
           false);
    DressCircuit(rt, track, s, c, offset, lo, hi);

    BuildRaceScene(rt, setup);
}

Circuit QuarryRing() {
    Circuit c;
    c.controls = {{0, -90},  {60, -86}, {100, -55}, {108, 5},    {84, 58},   {34, 76},
                  {-12, 60}, {-40, 24}, {-84, 14},  {-106, -28}, {-86, -74}, {-44, -92}};
    c.seed = 21;
    c.ground = Surface::Sand;
    c.groundTint = {0.95f, 0.88f, 0.8f, 1};
    c.barrierTint = {0.95f, 0.95f, 0.95f, 1};
    c.barrierStripe = {0.9f, 0.25f, 0.18f, 1};
    c.country = Circuit::Country::Quarry;
    return c;
}

Circuit MoorlandLoop() {
    Circuit c;
    c.controls = {{0, -120}, {70, -116}, {122, -84}, {132, -22}, {104, 22},   {112, 74},  {72, 112},
                  {12, 104}, {-28, 64},  {-80, 82},  {-126, 44}, {-124, -30}, {-84, -74}, {-42, -112}};
    c.seed = 41;
    c.ground = Surface::Grass;
    c.barrierTint = {0.85f, 0.85f, 0.8f, 1};
    c.barrierStripe = {0.3f, 0.45f, 0.85f, 1};
    c.country = Circuit::Country::Moor;
    return c;
}

std::vector<Vec2> Centreline(const Circuit& c) {
    return Sample(c.controls).points;
}

}  // namespace

std::vector<Vec2> QuarryRingLine() {
    return Centreline(QuarryRing());
}
std::vector<Vec2> MoorlandLoopLine() {
    return Centreline(MoorlandLoop());
}

// track2: a sandy quarry floor, pale barriers, a bright dry day.
void BuildQuarryRing(Runtime& rt) {
    RaceSetup setup;
    setup.atmosphere.skyTop = {0.25f, 0.5f, 0.85f};
    setup.atmosphere.skyHorizon = {0.85f, 0.86f, 0.84f};
    setup.atmosphere.sunEuler = {58, 30, 0};
    setup.atmosphere.sunIntensity = 1.2f;
    BuildCircuit(rt, QuarryRing(), setup);
}

// track4: a long grassy loop over the moor under a low, hazy sun.
void BuildMoorlandLoop(Runtime& rt) {
    RaceSetup setup;
    setup.atmosphere.skyTop = {0.32f, 0.42f, 0.6f};
    setup.atmosphere.skyHorizon = {0.78f, 0.76f, 0.72f};
    setup.atmosphere.ambient = {0.4f, 0.4f, 0.42f};
    setup.atmosphere.sunColour = {1.0f, 0.84f, 0.66f};
    setup.atmosphere.sunEuler = {28, 120, 0};
    setup.atmosphere.fog = true;
    setup.atmosphere.fogColour = {0.74f, 0.74f, 0.72f};
    setup.atmosphere.fogStart = 140;
    setup.atmosphere.fogEnd = 520;
    BuildCircuit(rt, MoorlandLoop(), setup);
}

}  // namespace wm::tracks
