// The derby bowls. Each is a floor ringed by a banked slope and a thick wall (a static
// triangle mesh, so cars ride up the banking and bounce off the wall), with ramps on the
// floor, loose blocks that weld themselves to the first cars that hit them, and scenery
// that drifts by. Cars start on a ring around the middle, facing in.
#include <cmath>

#include "content/tracks/Props.h"
#include "content/tracks/TrackKit.h"
#include "content/tracks/TrackScenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "game/race/waterSplashScript.h"

namespace wm::tracks {
namespace {

// The seal round a bowl: from below the ground outside the wall to well above any jump,
// as deep as the wall and a few metres more.
constexpr float kSealBottom = -10;
constexpr float kSealTop = 40;
constexpr float kSealExtra = 3;
// How far behind the wall's face the seal stands.
constexpr float kSealBehind = 1;

// A bowl's plan: a superellipse (exponent 2 is an ellipse, higher is squarer).
struct Bowl {
    float floorX, floorZ;  // half extents of the flat floor
    float rimX, rimZ;      // half extents where the banking meets the wall
    float rimHeight;       // height of the banking's top
    float wallHeight;      // the wall above the banking
    float wallThickness;
    float exponent;
    int segments = 64;
};

Vec2 Superellipse(float a, float b, float n, float theta) {
    float c = std::cos(theta), s = std::sin(theta);
    auto p = [n](float v) { return (v < 0 ? -1.0f : 1.0f) * std::pow(std::fabs(v), 2.0f / n); };
    return {a * p(c), b * p(s)};
}

std::vector<Vec2> Ring(float a, float b, float n, int segments) {
    std::vector<Vec2> ring;
    for (int i = 0; i < segments; ++i)
        ring.push_back(Superellipse(a, b, n, 2 * kPi * static_cast<float>(i) / static_cast<float>(segments)));
    return ring;
}

Vec3 At(Vec2 p, float y) {
    return {p.x, y, p.y};
}
Vec2 Planar(Vec3 p) {
    return {p.x / 6.0f, p.z / 6.0f};
}

// Floor and banking (one drivable mesh) and the wall around them. The wall is drawn as
// a mesh but collides as a seal of solid boxes standing on the rim, taller than any car
// can jump and closed by a lid, so no car leaves the bowl at any speed, and none can end
// up inside a hollow wall. Returns the bowl's bounds: the outline just beyond the seal.
std::vector<Vec2> BuildBowl(Runtime& rt, GameObject* parent, const Bowl& b, MaterialPtr groundMaterial,
                            MaterialPtr wallMaterial) {
    std::vector<Vec2> floor = Ring(b.floorX, b.floorZ, b.exponent, b.segments);
    std::vector<Vec2> rim = Ring(b.rimX, b.rimZ, b.exponent, b.segments);
    std::vector<Vec2> outer =
        Ring(b.rimX + b.wallThickness, b.rimZ + b.wallThickness, b.exponent, b.segments);
    size_t n = floor.size();

    // The flat floor is drawn as a fan but collides as a ground plane: the contact test of
    // anything resting or landing on it is one support point, where a box top's two big
    // triangles cost a full convex test each, and nothing sinks through a plane (a thin
    // panel could fall through the old two-metre box into the yard beneath).
    MeshBuilder floorMesh, banking;
    Vec3 centre(0.0f);
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        Vec3 f0 = At(floor[i], 0), f1 = At(floor[j], 0), r0 = At(rim[i], b.rimHeight),
             r1 = At(rim[j], b.rimHeight);
        floorMesh.Triangle(centre, f0, f1, Planar(centre), Planar(f0), Planar(f1), Up());
        banking.Quad(f0, f1, r1, r0, Planar(f0), Planar(f1), Planar(r1), Planar(r0), Up());
    }
    GameObject* floorObject = rt.CreateObject("ArenaFloor", parent);
    floorObject->AddBehaviour<MeshRenderer>(floorMesh.Finish("arena floor"),
                                            std::vector<MaterialPtr>{groundMaterial});
    rt.CreateObject("ArenaFloorCollider", parent)->AddBehaviour<PlaneCollider>();
    // The banking is the top of solid ground meeting the floor and the wall in valleys: it
    // collides face by face, a cheap test each, rather than as triangles to be tested whole.
    AddStaticMesh(rt, "ArenaBanking", banking.Finish("arena banking"), std::move(groundMaterial), parent)
        ->GetBehaviour<MeshCollider>()
        ->SetSolidBeneath(true);

    MeshBuilder wall;
    float top = b.rimHeight + b.wallHeight;
    float arc = 0;
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        float step = glm::length(rim[j] - rim[i]) / 4.0f;
        Vec2 mid = (rim[i] + rim[j]) * 0.5f;
        Vec3 inward = glm::normalize(Vec3(-mid.x, 0, -mid.y));
        Vec3 a0 = At(rim[i], b.rimHeight - 0.5f), a1 = At(rim[j], b.rimHeight - 0.5f);
        Vec3 t0 = At(rim[i], top), t1 = At(rim[j], top);
        Vec3 o0 = At(outer[i], top), o1 = At(outer[j], top);
        Vec3 g0 = At(outer[i], -3), g1 = At(outer[j], -3);
        float u0 = arc, u1 = arc + step;
        wall.Quad(a0, a1, t1, t0, {u0, 0}, {u1, 0}, {u1, b.wallHeight / 4}, {u0, b.wallHeight / 4}, inward);
        wall.Quad(t0, t1, o1, o0, {u0, 0}, {u1, 0}, {u1, 0.2f}, {u0, 0.2f}, Up());
        wall.Quad(o0, o1, g1, g0, {u0, 0}, {u1, 0}, {u1, (top + 3) / 4}, {u0, (top + 3) / 4}, -inward);
        arc = u1;
    }
    AddMeshOnly(rt, "ArenaWall", wall.Finish("arena wall"), std::move(wallMaterial), parent);
    // The wall's inner face collides as solid ground standing on the banking's top edge, a
    // cheap test a face like the banking's; the seal stands a metre behind it, met only by
    // a car driven deep into the face.
    MeshBuilder wallFace;
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        Vec2 mid = (rim[i] + rim[j]) * 0.5f;
        wallFace.Quad(At(rim[i], b.rimHeight - 0.5f), At(rim[j], b.rimHeight - 0.5f), At(rim[j], kSealTop),
                      At(rim[i], kSealTop), {0, 0}, {1, 0}, {1, 1}, {0, 1}, Vec3(-mid.x, 0, -mid.y));
    }
    auto* face = rt.CreateObject("ArenaWallFace", parent)->AddBehaviour<MeshCollider>();
    face->SetConvex(false);
    face->SetSolidBeneath(true);
    face->SetMesh(wallFace.Finish("arena wall face"));
    AddSeal(rt, parent, Ring(b.rimX + kSealBehind, b.rimZ + kSealBehind, b.exponent, b.segments), {0, 0},
            kSealBottom, kSealTop, b.wallThickness + kSealExtra - kSealBehind);
    return Ring(b.rimX + b.wallThickness + kSealExtra + 1, b.rimZ + b.wallThickness + kSealExtra + 1,
                b.exponent, b.segments);
}

// Start positions on a ring around the middle, every car facing the centre.
std::vector<StartPoint> StartRing(float radiusX, float radiusZ, int count, float turn) {
    std::vector<StartPoint> starts;
    for (int i = 0; i < count; ++i) {
        float theta = turn + 2 * kPi * static_cast<float>(i) / static_cast<float>(count);
        Vec3 p(radiusX * std::cos(theta), 0.6f, radiusZ * std::sin(theta));
        starts.push_back({p, glm::degrees(std::atan2(-p.x, -p.z))});
    }
    return starts;
}

MeshPtr CloudMesh() {
    auto mesh = MakeSphere(1.0f, 12, 8);
    for (Vec3& v : mesh->vertices) v *= Vec3(14, 3.5f, 9);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

void AddClouds(Runtime& rt, GameObject* parent, unsigned seed, Vec3 wind) {
    auto white = MakeMaterial("cloud", Vec4(0.97f, 0.97f, 1.0f, 0.85f));
    white->blend = BlendMode::Transparent;
    white->unlit = true;
    MeshPtr mesh = CloudMesh();
    for (int i = 0; i < 7; ++i) {
        float a = static_cast<float>((seed * 37 + static_cast<unsigned>(i) * 71) % 360);
        float r = 60.0f + static_cast<float>((seed + static_cast<unsigned>(i) * 53) % 90);
        Vec3 p(r * std::cos(glm::radians(a)), 70.0f + static_cast<float>(i % 3) * 12,
               r * std::sin(glm::radians(a)));
        AddMover(rt, Str("Cloud", i), mesh, white, p, wind * (0.8f + 0.1f * static_cast<float>(i % 4)),
                 parent);
    }
}

const Vec4 kRed{0.82f, 0.14f, 0.1f, 1}, kYellow{0.96f, 0.78f, 0.12f, 1}, kWhite{0.93f, 0.93f, 0.9f, 1},
    kBlue{0.14f, 0.32f, 0.72f, 1}, kGreen{0.16f, 0.55f, 0.26f, 1}, kOrange{0.95f, 0.48f, 0.1f, 1},
    kBlack{0.08f, 0.08f, 0.09f, 1};

float HeadingOf(Vec2 along) {
    return glm::degrees(std::atan2(along.x, along.y));
}
// The way from a point toward the middle of the arena, as a heading.
float FacingCentre(Vec2 p) {
    return HeadingOf(-p);
}

// Boards of colour on the wall's inner face, a colour every `run` stretches of wall, each
// with a stripe of `stripe` across it; and a ring of tyre stacks along the wall's top.
void DressWall(PropBatch& props, const Bowl& b, const std::vector<Vec4>& colours, int run, const Vec4& stripe,
               int tyreEvery) {
    std::vector<Vec2> rim = Ring(b.rimX, b.rimZ, b.exponent, b.segments);
    float top = b.rimHeight + b.wallHeight;
    float boardLow = b.rimHeight + 0.25f, boardHigh = top - 0.5f;
    size_t n = rim.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = rim[i], c = rim[(i + 1) % n];
        Vec2 along = c - a;
        float length = glm::length(along);
        Vec2 mid = (a + c) * 0.5f;
        Vec2 inward = glm::normalize(-mid);
        Vec2 at = mid + inward * 0.07f;
        float heading = HeadingOf(along);
        Vec4 colour = colours[(i / static_cast<size_t>(run)) % colours.size()];
        props.Box(At(at, (boardLow + boardHigh) * 0.5f), {0.1f, boardHigh - boardLow, length - 0.3f}, heading,
                  colour);
        props.Box(At(at + inward * 0.02f, boardLow + (boardHigh - boardLow) * 0.3f),
                  {0.1f, (boardHigh - boardLow) * 0.16f, length - 0.3f}, heading, stripe);
        if (tyreEvery > 0 && i % static_cast<size_t>(tyreEvery) == 0) {
            Vec2 p = a - glm::normalize(-a) * (b.wallThickness * 0.5f);
            TyreStack(props, At(p, top), 2 + static_cast<int>(i % 3 == 0), i % 2 ? kWhite : kRed);
        }
    }
}

// Flag poles on the wall's top every `every` stretches, hung with bunting from pole to pole.
void DressBunting(PropBatch& props, const Bowl& b, int every, const std::vector<Vec4>& colours) {
    std::vector<Vec2> rim = Ring(b.rimX, b.rimZ, b.exponent, b.segments);
    float top = b.rimHeight + b.wallHeight;
    std::vector<Vec3> poles;
    for (size_t i = 0; i < rim.size(); i += static_cast<size_t>(every)) {
        Vec2 p = rim[i] - glm::normalize(-rim[i]) * (b.wallThickness * 0.5f);
        poles.push_back(At(p, top));
    }
    for (size_t k = 0; k < poles.size(); ++k) {
        Flag(props, poles[k], 6, FacingCentre({poles[k].x, poles[k].z}) + 90, colours[k % colours.size()],
             kWhite);
        Bunting(props, poles[k] + Vec3(0, 4.6f, 0), poles[(k + 1) % poles.size()] + Vec3(0, 4.6f, 0), 22,
                colours);
    }
}

// A flat ring of ground drawn round the bowl, from just inside the wall's outer face to
// far out: the yard or quay the bowl is sunk into. Only drawn; the seal holds the cars.
void AddSurround(Runtime& rt, GameObject* parent, const Bowl& b, float y, float reach, MaterialPtr material,
                 const std::string& name) {
    std::vector<Vec2> inner =
        Ring(b.rimX + b.wallThickness * 0.5f, b.rimZ + b.wallThickness * 0.5f, b.exponent, b.segments);
    MeshBuilder ring;
    size_t n = inner.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = inner[i], c = inner[(i + 1) % n];
        Vec2 fa = glm::normalize(a) * reach, fc = glm::normalize(c) * reach;
        ring.Quad(At(a, y), At(c, y), At(fc, y), At(fa, y), a / 6.0f, c / 6.0f, fc / 6.0f, fa / 6.0f, Up());
    }
    AddMeshOnly(rt, name, ring.Finish(name), std::move(material), parent)
        ->GetBehaviour<MeshRenderer>()
        ->castShadows = false;
}

// Solid clusters of tyre stacks standing on the open floor, far from the banking and
// every start, so that a car knocks against them but is never caught behind one.
void AddTyreIslands(Runtime& rt, GameObject* parent, PropBatch& props, const std::vector<Vec2>& places) {
    MeshPtr hull = MakeCylinder(1.15f, 1.1f, 12);
    for (size_t i = 0; i < places.size(); ++i) {
        Vec3 base = At(places[i], 0);
        TyreStack(props, base, 4, kYellow);
        for (int k = 0; k < 6; ++k) {
            float a = glm::radians(60.0f * static_cast<float>(k));
            TyreStack(props, base + Vec3(std::cos(a), 0, std::sin(a)) * 0.74f, 3 + k % 2,
                      k % 2 ? kWhite : kRed);
        }
        GameObject* g = rt.CreateObject(Str("TyreIsland", i), parent);
        g->transform().SetPosition(base + Vec3(0, 0.55f, 0));
        auto* collider = g->AddBehaviour<MeshCollider>();
        collider->SetConvex(true);
        collider->SetMesh(hull);
    }
}

// The harbour round the Dockside Pit: high quays to the south and west stacked with
// containers, two gantry cranes over the water, bollards, floodlights, a lighthouse out
// on the breakwater; on the pit itself hazard stripes along the wall's top, boards on
// its face and yellow lines painted on the floor.
void DressDocks(Runtime& rt, GameObject* arena, const Bowl& b) {
    const float quay = 3.5f;
    auto quayMaterial =
        MakeSurfaceMaterial("quay", Surface::Concrete, 38, {20, 6}, Vec4(0.82f, 0.8f, 0.76f, 1));
    AddBox(rt, "QuaySouth", {0, quay - 2.5f, -68}, {200, 5, 54}, 0, quayMaterial, arena, 0, false);
    AddBox(rt, "QuayWest", {-73.5f, quay - 2.5f, 29.5f}, {53, 5, 141}, 0, quayMaterial, arena, 0, false);

    PropBatch props(100), lamps(0, true), paint(0);
    DressWall(props, b, {kBlue, kWhite, kOrange, kWhite, kRed, kWhite}, 3, kBlue, 0);
    // Hazard stripes along the inner edge of the wall's top.
    std::vector<Vec2> rim = Ring(b.rimX, b.rimZ, b.exponent, b.segments);
    float top = b.rimHeight + b.wallHeight;
    for (size_t i = 0; i < rim.size(); ++i) {
        Vec2 a = rim[i], c = rim[(i + 1) % rim.size()];
        Vec2 out = glm::normalize((a + c) * 0.5f);
        for (int k = 0; k < 4; ++k) {
            Vec2 p = glm::mix(a, c, (static_cast<float>(k) + 0.5f) / 4) + out * 0.3f;
            props.Box(At(p, top + 0.08f), {0.6f, 0.16f, glm::length(c - a) / 4}, HeadingOf(c - a),
                      (i * 4 + static_cast<size_t>(k)) % 2 ? kBlack : kYellow);
        }
    }
    // Containers in stacks on the quays, with lanes between the blocks.
    const Vec4 boxes[] = {
        kRed, kBlue, kGreen, kOrange, kWhite, {0.55f, 0.12f, 0.12f, 1}, {0.1f, 0.5f, 0.55f, 1}, kYellow};
    unsigned k = 0;
    auto stack = [&](Vec2 p, float heading, int high) {
        for (int t = 0; t < high; ++t, ++k) {
            Vec4 c = boxes[(k * 5 + static_cast<unsigned>(t) * 3) % std::size(boxes)];
            props.Box(At(p, quay + 1.3f + 2.62f * static_cast<float>(t)), {2.5f, 2.6f, 12.1f}, heading, c);
            props.Box(At(p, quay + 1.3f + 2.62f * static_cast<float>(t)), {2.56f, 0.3f, 12.16f}, heading,
                      c * Vec4(0.6f, 0.6f, 0.6f, 1));
        }
    };
    for (int block = 0; block < 4; ++block)
        for (int col = 0; col < 5; ++col)
            for (int row = 0; row < 2; ++row) {
                float x = -80 + 42.0f * static_cast<float>(block) + 2.7f * static_cast<float>(col);
                stack({x, -54 - 14.0f * static_cast<float>(row)}, 0, 1 + (block + col * 3 + row) % 4);
            }
    for (int block = 0; block < 3; ++block)
        for (int col = 0; col < 4; ++col)
            stack({-58 - 13.0f * static_cast<float>(block % 2),
                   -10 + 38.0f * static_cast<float>(block) + 2.7f * static_cast<float>(col)},
                  90, 1 + (block * 2 + col) % 3);
    Crane(props, {-40, quay, -86}, 180, 24, kOrange);
    Crane(props, {34, quay, -86}, 180, 24, kRed);
    Bunting(props, {-40, quay + 27, -86}, {34, quay + 27, -86}, 40, {kRed, kYellow, kBlue, kWhite, kGreen});
    for (float x = -96; x <= 96; x += 8) {
        props.Cylinder({x, quay, -94.3f}, 0.35f, 0.8f, kBlack, 8);
        props.Cylinder({x, quay + 0.8f, -94.3f}, 0.42f, 0.12f, kYellow, 8);
    }
    for (Vec3 at : {Vec3(-56, quay, -48), Vec3(56, quay, -48), Vec3(-56, quay, 44)})
        Floodlight(props, lamps, at, Vec3(0.0f), 22);
    // The fourth mast stands in the water on a footing of its own.
    props.Box({56, 1, 46}, {4, 5, 4}, 0, Vec4(0.6f, 0.6f, 0.58f, 1));
    Floodlight(props, lamps, {56, quay, 46}, Vec3(0.0f), 22);
    // The lighthouse at the end of the breakwater.
    props.Box({135, 0, 120}, {10, 3, 60}, 20, Vec4(0.5f, 0.5f, 0.48f, 1));
    for (int band = 0; band < 6; ++band)
        props.Cylinder({138, 1.5f + 3.2f * static_cast<float>(band), 142},
                       2.4f - 0.15f * static_cast<float>(band), 3.2f, band % 2 ? kWhite : kRed, 14);
    lamps.Cylinder({138, 20.7f, 142}, 1.3f, 1.6f, Vec4(1.0f, 0.95f, 0.7f, 1), 10);
    props.Cylinder({138, 22.3f, 142}, 1.6f, 0.6f, kRed, 10);

    // Painted lines on the pit's floor: a box round the middle jumps and bays along the walls.
    const Vec4 line(0.95f, 0.78f, 0.1f, 1);
    auto stroke = [&](Vec2 from, Vec2 to) {
        Vec2 d = to - from;
        paint.Box(At((from + to) * 0.5f, 0.012f), {0.3f, 0.02f, glm::length(d)}, HeadingOf(d), line);
    };
    Vec2 box[] = {{-7, -13}, {7, -13}, {7, 13}, {-7, 13}};
    for (int i = 0; i < 4; ++i) stroke(box[i], box[(i + 1) % 4]);
    for (float x = -30; x <= 30; x += 6) {
        stroke({x, 22}, {x, 27});
        stroke({x, -22}, {x, -27});
    }
    stroke({-30, 22}, {30, 22});
    stroke({-30, -22}, {30, -22});

    GameObject* dressing = rt.CreateObject("Dressing", arena);
    props.Finish(rt, "Props", dressing);
    lamps.Finish(rt, "Lamps", dressing);
    paint.Finish(rt, "FloorPaint", dressing, false);
}
}  // namespace

std::vector<Vec2> ScrapyardOutline() {
    return Ring(52, 52, 2, 48);
}
std::vector<Vec2> DocksideOutline() {
    return Ring(44, 38, 4, 48);
}

// track1: a round dirt bowl in a scrapyard, rusted steel walls, four ramps around a
// central jump, car-sized crates and drifting clouds over a warm afternoon.
void BuildScrapyardBowl(Runtime& rt) {
    GameObject* arena = rt.CreateObject("Arena");
    Bowl bowl{42, 42, 52, 52, 4, 3, 1.5f, 2};
    std::vector<Vec2> bounds =
        BuildBowl(rt, arena, bowl, MakeSurfaceMaterial("dirt", Surface::Dirt, 11, {1, 1}),
                  MakeSurfaceMaterial("rusted steel", Surface::Rust, 12, {1, 1}));

    // The bowl is sunk in the yard, whose ground comes up to two metres under the wall's
    // top, with heaps of scrap, piles of wrecks, a crane and a stand on it. The old
    // ground stays under everything as a collider only.
    const float yard = 5;
    GameObject* yardBody = rt.CreateObject("Yard", arena);
    yardBody->transform().SetPosition({0, -3.5f, 0});
    yardBody->AddBehaviour<BoxCollider>()->SetSize({400, 1, 400});
    AddSurround(rt, arena, bowl, yard, 260, MakeSurfaceMaterial("yard", Surface::Dirt, 13, {1, 1}),
                "YardGround");
    auto scrap = MakeSurfaceMaterial("scrap", Surface::Rust, 14, {2, 2}, Vec4(0.8f, 0.8f, 0.85f, 1));
    for (int i = 0; i < 14; ++i) {
        float a = glm::radians(static_cast<float>(i) * 360.0f / 14 + 7);
        float r = 70.0f + static_cast<float>((i * 17) % 25);
        Vec3 size(6 + static_cast<float>(i % 4) * 2, 3 + static_cast<float>(i % 3) * 2.5f,
                  5 + static_cast<float>(i % 5));
        AddBox(rt, Str("ScrapHeap", i), {r * std::cos(a), yard + size.y * 0.5f - 0.5f, r * std::sin(a)}, size,
               static_cast<float>(i * 29), scrap, arena, 0, false);
    }

    PropBatch props(100), lamps(0, true);
    DressWall(props, bowl, {kRed, kYellow, kWhite, kBlue, kYellow, kGreen}, 2, kBlack, 2);
    DressBunting(props, bowl, 8, {kRed, kYellow, kBlue, kWhite, kGreen, kOrange});
    for (int i = 0; i < 4; ++i) {
        float a = glm::radians(45.0f + 90.0f * static_cast<float>(i));
        Floodlight(props, lamps, {62 * std::cos(a), yard, 62 * std::sin(a)}, Vec3(0.0f), 24);
    }
    // Piles of crushed cars round the yard, clear of the stand behind the far wall.
    for (int i = 0; i < 10; ++i) {
        float deg = 20.0f + 36.0f * static_cast<float>(i);
        if (std::abs(deg - 180.0f) < 26) continue;
        float a = glm::radians(deg), r = 61.0f + static_cast<float>(i % 3) * 6;
        WreckPile(props, {r * std::cos(a), yard, r * std::sin(a)}, deg * 2, 5 + i % 4,
                  static_cast<unsigned>(i));
    }
    Vec2 craneAt(78 * std::cos(glm::radians(250.0f)), 78 * std::sin(glm::radians(250.0f)));
    Crane(props, At(craneAt, yard), FacingCentre(craneAt), 18, kYellow);
    // The stand behind the far wall, where the camera looks at "GO!!!".
    Stand(props, {-57, yard, 0}, 90, 30, 12, kRed, 11);
    AddTyreIslands(rt, arena, props, {{27.7f, 16}, {-27.7f, -16}});
    GameObject* dressing = rt.CreateObject("Dressing", arena);
    props.Finish(rt, "Props", dressing);
    lamps.Finish(rt, "Lamps", dressing);

    auto rampMaterial =
        MakeSurfaceMaterial("ramp", Surface::Concrete, 15, {1, 1}, Vec4(0.9f, 0.85f, 0.7f, 1));
    for (int i = 0; i < 4; ++i) {
        float a = glm::radians(45.0f + 90.0f * static_cast<float>(i));
        Vec3 p(24 * std::cos(a), 0, 24 * std::sin(a));
        // Each ramp climbs around the ring, so a car circling the bowl takes it.
        AddRamp(rt, Str("Ramp", i), p, {6, 1.6f, 9}, glm::degrees(-a), rampMaterial, arena);
    }
    AddRamp(rt, "JumpEast", {6, 0, 0}, {7, 1.2f, 7}, 90, rampMaterial, arena);
    AddRamp(rt, "JumpWest", {-6, 0, 0}, {7, 1.2f, 7}, -90, rampMaterial, arena);

    auto crate = MakeSurfaceMaterial("crate", Surface::Rust, 16, {1, 1}, Vec4(0.7f, 0.8f, 1.0f, 1));
    GameObject* blocks = rt.CreateObject("Blocks", arena);
    for (int i = 0; i < 10; ++i) {
        float a = glm::radians(static_cast<float>(i) * 36.0f + 18);
        float r = i % 2 ? 14.0f : 33.0f;
        AddLooseBlock(rt, Str("Block", i), {r * std::cos(a), 0.61f, r * std::sin(a)}, 1.2f,
                      static_cast<float>(i * 23), crate, blocks);
    }

    GameObject* movers = rt.CreateObject("Movers", arena);
    AddClouds(rt, movers, 3, {1.6f, 0, 0.6f});
    // The scrapyard's advertising blimp, circling slowly over the bowl.
    AddBlimp(rt, movers, Vec3(0.0f), 115, 50, 3.5f, kYellow, kRed, "WRECKMOOR")
        ->GetBehaviour<CircleFlight>()
        ->angle = 2.75f;

    RaceSetup setup;
    setup.starts = StartRing(26, 26, 6, 0);
    setup.bounds = {bounds};
    setup.atmosphere.skyTop = {0.3f, 0.45f, 0.72f};
    setup.atmosphere.skyHorizon = {0.9f, 0.78f, 0.6f};
    setup.atmosphere.sunColour = {1.0f, 0.88f, 0.7f};
    setup.atmosphere.sunEuler = {38, -40, 0};
    setup.cameraStart = {0, 30, -60};
    BuildRaceScene(rt, setup);
}

// track3: a squared concrete pit on a pier, water all around, shipping containers to
// hide behind, a jump in the middle, crates to weld and a barge drifting past.
void BuildDocksidePit(Runtime& rt) {
    GameObject* arena = rt.CreateObject("Arena");
    Bowl bowl{36, 30, 44, 38, 3, 2.5f, 2, 4};
    std::vector<Vec2> bounds = BuildBowl(
        rt, arena, bowl, MakeSurfaceMaterial("pier", Surface::Concrete, 31, {1, 1}),
        MakeSurfaceMaterial("quay wall", Surface::Concrete, 32, {1, 1}, Vec4(0.75f, 0.78f, 0.82f, 1)));

    GameObject* water = rt.CreateObject("Water", arena);
    water->transform().SetPosition({0, -1.5f, 0});
    auto waterMaterial = MakeSurfaceMaterial("harbour water", Surface::Water, 33, {30, 30});
    water->AddBehaviour<MeshRenderer>(MakePlane(600, 600, 4, 1), std::vector<MaterialPtr>{waterMaterial})
        ->castShadows = false;
    water->AddBehaviour<waterSplashScript>();
    // The harbour bed stops anything that falls off the pier.
    AddBox(rt, "HarbourBed", {0, -8, 0}, {600, 2, 600}, 0,
           MakeSurfaceMaterial("silt", Surface::Sand, 34, {40, 40}), arena);

    const Vec4 containerTints[] = {{0.8f, 0.25f, 0.2f, 1}, {0.2f, 0.45f, 0.75f, 1}, {0.25f, 0.6f, 0.3f, 1}};
    auto steel = MakeSurfaceTexture(Surface::Rust, 35);
    const Vec3 containers[] = {{-20, 0, 14}, {20, 0, -14}, {-22, 0, -16}, {22, 0, 16}};
    for (int i = 0; i < 4; ++i) {
        auto m = MakeMaterial(Str("container", i), containerTints[i % 3], steel);
        AddBox(rt, Str("Container", i), containers[i] + Vec3(0, 1.3f, 0), {2.5f, 2.6f, 9},
               i % 2 ? 90.0f : 0.0f, m, arena);
    }

    auto rampMaterial =
        MakeSurfaceMaterial("steel plate", Surface::Concrete, 36, {1, 1}, Vec4(0.7f, 0.7f, 0.75f, 1));
    AddRamp(rt, "JumpNorth", {0, 0, 6}, {8, 1.4f, 8}, 0, rampMaterial, arena);
    AddRamp(rt, "JumpSouth", {0, 0, -6}, {8, 1.4f, 8}, 180, rampMaterial, arena);
    AddRamp(rt, "RampEast", {26, 0, 0}, {6, 1.5f, 9}, 0, rampMaterial, arena);
    AddRamp(rt, "RampWest", {-26, 0, 0}, {6, 1.5f, 9}, 180, rampMaterial, arena);

    auto crate = MakeSurfaceMaterial("crate", Surface::Sand, 37, {1, 1}, Vec4(0.8f, 0.6f, 0.35f, 1));
    GameObject* blocks = rt.CreateObject("Blocks", arena);
    for (int i = 0; i < 12; ++i) {
        const float columns[] = {-18, -7, 7, 18};
        float x = columns[i % 4];
        float z = -24.0f + static_cast<float>(i / 4) * 24 + (i % 2 ? 3.0f : -3.0f);
        AddLooseBlock(rt, Str("Block", i), {x, 0.51f, z}, 1.0f, static_cast<float>(i * 31), crate, blocks);
    }

    DressDocks(rt, arena, bowl);

    GameObject* movers = rt.CreateObject("Movers", arena);
    auto hull = MakeMaterial("barge", Vec4(0.3f, 0.32f, 0.35f, 1), steel);
    GameObject* barge =
        AddMover(rt, "Barge", MakeBox({12, 3, 40}), hull, {95, -0.5f, -160}, {0, 0, 1.1f}, movers);
    GameObject* tug =
        AddMover(rt, "Tug", MakeBox({5, 3, 11}), MakeMaterial("tug", Vec4(0.85f, 0.3f, 0.15f, 1), steel),
                 {-110, -0.5f, 120}, {0.5f, 0, -1.4f}, movers);
    tug->transform().SetRotation(EulerDegrees(0, glm::degrees(std::atan2(0.5f, -1.4f)), 0));
    {
        // The barge carries a deck of containers and a wheelhouse at its stern; the tug a
        // cabin and a funnel. Each is one draw riding on its hull.
        PropBatch deck(0);
        const Vec4 boxes[] = {kRed, kBlue, kGreen, kOrange, kWhite, kYellow};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                for (int tier = 0; tier < 1 + (row + col) % 2; ++tier)
                    deck.Box({-2.8f + 5.6f * static_cast<float>(col), 2.8f + 2.6f * static_cast<float>(tier),
                              8.0f - 12.6f * static_cast<float>(row)},
                             {2.5f, 2.55f, 12.1f}, 0, boxes[(row * 2 + col + tier) % 6]);
        deck.Box({0, 3.5f, -17}, {8, 4, 4}, 0, kWhite);
        deck.Box({0, 4.6f, -15.2f}, {7, 0.8f, 0.3f}, 0, kBlack);
        deck.Finish(rt, "BargeDeck", barge, false);
        PropBatch cabin(0);
        cabin.Box({0, 2.6f, -0.5f}, {3.6f, 2.2f, 4}, 0, kWhite);
        cabin.Box({0, 3.1f, 1.55f}, {3.2f, 0.7f, 0.1f}, 0, kBlack);
        cabin.Cylinder({0, 3.5f, -2.5f}, 0.6f, 2.4f, kRed, 10);
        cabin.Cylinder({0, 5.9f, -2.5f}, 0.62f, 0.5f, kBlack, 10);
        cabin.Finish(rt, "TugCabin", tug, false);
    }
    AddClouds(rt, movers, 9, {-1.2f, 0, 1.0f});

    RaceSetup setup;
    setup.starts = StartRing(24, 20, 6, kPi / 6);
    setup.bounds = {bounds};
    setup.atmosphere.skyTop = {0.18f, 0.32f, 0.55f};
    setup.atmosphere.skyHorizon = {0.62f, 0.7f, 0.78f};
    setup.atmosphere.ambient = {0.38f, 0.41f, 0.46f};
    setup.atmosphere.sunEuler = {55, 20, 0};
    setup.atmosphere.fog = true;
    setup.atmosphere.fogColour = {0.62f, 0.7f, 0.78f};
    setup.atmosphere.fogStart = 120;
    setup.atmosphere.fogEnd = 420;
    setup.cameraStart = {0, 28, -55};
    BuildRaceScene(rt, setup);
}

}  // namespace wm::tracks
