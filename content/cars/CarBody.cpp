// The six cars' proportions, and the body art built from them: a lofted body
// shell dense enough to dent smoothly, the cabin with its breakable windows, the four
// loose body panels cut from the shell's own surface (so the paint runs on across them),
// the lamps, mirrors and trim that dent loose, and a coarse convex hull for the body's
// collider. Each car model is built once and shared by every car of that model.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

#include "content/cars/CarModel.h"
#include "content/cars/MeshBuilder.h"
#include "engine/core/Runtime.h"
#include "game/data/GameConstants.h"

namespace wm {
namespace {

constexpr int kStations = 56;       // along the body
constexpr int kRing = 40;           // around it (plus the seam's duplicate)
constexpr float kEndPanel = 0.35f;  // size of the flat nose and tail panels, of the full section

// The six cars, car number 1 first: the Rattler, a short, tall starter hatchback on small
// wheels; the Mule, a work pickup with a long flat load bed; the Vandal, a low fastback coupe
// with a wing; the Bruiser, a wide muscle car with a long hood; the Warden, a tall pursuit
// wagon with a light bar; the Juggernaut, an armoured brute on big wheels with guarded windows.
struct Look {
    const char* name;
    Vec4 paint, paint2;
    bool roofLights, windowGuards, spoiler;
};
const Look kLooks[] = {
    {"Rattler", {0.93f, 0.62f, 0.08f, 1}, {0.12f, 0.12f, 0.14f, 1}, false, false, false},
    {"Mule", {0.2f, 0.42f, 0.62f, 1}, {0.9f, 0.88f, 0.8f, 1}, false, false, false},
    {"Vandal", {0.82f, 0.07f, 0.08f, 1}, {0.98f, 0.98f, 0.98f, 1}, false, false, true},
    {"Bruiser", {0.12f, 0.16f, 0.2f, 1}, {0.95f, 0.75f, 0.1f, 1}, false, false, false},
    {"Warden", {0.92f, 0.92f, 0.9f, 1}, {0.08f, 0.1f, 0.3f, 1}, true, false, false},
    {"Juggernaut", {0.36f, 0.4f, 0.24f, 1}, {0.14f, 0.14f, 0.12f, 1}, false, true, false},
};
constexpr int kCars = static_cast<int>(std::size(kLooks));

// Their proportions, one row per measure and one column per car, so the cars compare at a
// glance (see CarBuild for what each measure is): first the sizes, then where things stand
// along the car (z, the nose towards +z).
struct Measure {
    float CarBuild::*field;
    float car[kCars];
};
const Measure kSizes[] = {
    {&CarBuild::length, {3.6f, 4.4f, 4.3f, 4.7f, 4.6f, 4.9f}},
    {&CarBuild::halfWidth, {0.8f, 0.88f, 0.88f, 0.93f, 0.92f, 1.0f}},
    {&CarBuild::clearance, {0.26f, 0.36f, 0.22f, 0.25f, 0.34f, 0.42f}},
    {&CarBuild::noseHeight, {0.7f, 0.86f, 0.6f, 0.74f, 0.86f, 1.0f}},
    {&CarBuild::hoodHeight, {0.86f, 1.02f, 0.8f, 0.9f, 1.04f, 1.16f}},
    {&CarBuild::deckHeight, {0.95f, 0.98f, 0.88f, 0.9f, 1.08f, 1.16f}},
    {&CarBuild::tailHeight, {0.92f, 0.98f, 0.86f, 0.88f, 1.05f, 1.12f}},
    {&CarBuild::roofHeight, {1.5f, 1.72f, 1.28f, 1.36f, 1.78f, 1.9f}},
    {&CarBuild::roofInset, {0.14f, 0.1f, 0.24f, 0.2f, 0.12f, 0.12f}},
    {&CarBuild::wheelRadius, {0.3f, 0.38f, 0.33f, 0.35f, 0.38f, 0.45f}},
    {&CarBuild::wheelWidth, {0.2f, 0.26f, 0.26f, 0.3f, 0.27f, 0.34f}},
    {&CarBuild::track, {0.7f, 0.8f, 0.8f, 0.83f, 0.84f, 0.9f}},
    {&CarBuild::boxiness, {4.0f, 7.0f, 3.6f, 5.5f, 6.0f, 8.0f}},
    {&CarBuild::noseRound, {0.42f, 0.3f, 0.55f, 0.35f, 0.38f, 0.28f}},
    {&CarBuild::tumblehome, {0.1f, 0.04f, 0.14f, 0.1f, 0.06f, 0.03f}},
};
const Measure kAlong[] = {
    {&CarBuild::frontAxle, {1.12f, 1.45f, 1.35f, 1.45f, 1.45f, 1.6f}},
    {&CarBuild::cabinFront, {0.55f, 0.75f, 0.4f, 0.05f, 0.55f, 0.35f}},
    {&CarBuild::roofFront, {-0.05f, 0.3f, -0.3f, -0.55f, 0.0f, -0.1f}},
    {&CarBuild::roofRear, {-1.3f, -0.3f, -0.75f, -1.2f, -1.85f, -1.35f}},
    {&CarBuild::cabinRear, {-1.45f, -0.35f, -1.55f, -1.6f, -2.0f, -1.5f}},
    {&CarBuild::rearAxle, {-1.12f, -1.35f, -1.35f, -1.45f, -1.4f, -1.5f}},
};

CarBuild MakeBuild(int number) {
    CarBuild s;
    s.number = std::clamp(number, 1, kCars);
    const size_t k = static_cast<size_t>(s.number - 1);
    for (const Measure& m : kSizes) s.*m.field = m.car[k];
    for (const Measure& m : kAlong) s.*m.field = m.car[k];
    const Look& look = kLooks[k];
    s.name = look.name;
    s.paint = look.paint, s.paint2 = look.paint2;
    s.roofLights = look.roofLights, s.windowGuards = look.windowGuards, s.spoiler = look.spoiler;
    return s;
}

float Smooth(float e0, float e1, float x) {
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float SignPow(float v, float p) {
    return (v < 0 ? -1.0f : 1.0f) * std::pow(std::abs(v), p);
}

// The body shell as a surface: station t in 0 (tail) .. 1 (nose), u around the body from
// the underside's middle (0) over the right side (0.25), the top (0.5) and the left side
// (0.75). `lift` pushes the point outwards (the panels sit on the shell).
struct Shell {
    const CarBuild& s;
    float zMin, zMax;
    explicit Shell(const CarBuild& build) : s(build), zMin(-build.length * 0.5f), zMax(build.length * 0.5f) {}

    float Z(float t) const { return zMin + s.length * t; }
    float EndFactor(float z) const {
        float d = std::min(z - zMin, zMax - z);
        float k = std::clamp(d / s.noseRound, 0.0f, 1.0f);
        return std::cbrt(1 - (1 - k) * (1 - k) * (1 - k));
    }
    // The cross-section at z: its centre height and half sizes. The ends round off to a
    // flat tail panel and nose panel a third of the full size, closed by caps.
    void Extent(float z, float& centre, float& hw, float& hh) const {
        float top = BodyTop(s, z), bottom = BodyBottom(s, z);
        float f = kEndPanel + (1 - kEndPanel) * EndFactor(z);
        centre = (top + bottom) * 0.5f;
        hh = (top - bottom) * 0.5f * f;
        hw = s.halfWidth * f;
    }
    Vec3 Point(float t, float u, float lift = 0) const {
        float z = Z(t);
        float centre, hw, hh;
        Extent(z, centre, hw, hh);
        float theta = -kPi * 0.5f + 2 * kPi * u;
        float e = 2.0f / s.boxiness;
        float nx = SignPow(std::cos(theta), e), ny = SignPow(std::sin(theta), e);
        float narrow = 1 - s.tumblehome * std::max(0.0f, ny) * std::max(0.0f, ny);
        Vec3 p(hw * nx * narrow, centre + hh * ny, z);
        if (lift != 0) {
            Vec3 out = p - Vec3(0, centre, z);
            float len = glm::length(out);
            if (len > 1e-5f) p += out / len * lift;
        }
        return p;
    }
    // Station spacing: closer at the ends, where the body rounds off.
    static float StationT(int i) {
        return 0.5f - 0.5f * std::cos(kPi * static_cast<float>(i) / (kStations - 1));
    }
    // z of the nose (front) or tail surface at height y and side offset x.
    float EndZ(float x, float y, bool front) const {
        float lo = front ? zMax - s.noseRound * 1.5f : zMin, hi = front ? zMax : zMin + s.noseRound * 1.5f;
        auto inside = [&](float z) {
            float centre, hw, hh;
            Extent(z, centre, hw, hh);
            if (hh <= 0 || hw <= 0) return false;
            float n = s.boxiness;
            return std::pow(std::abs(x) / hw, n) + std::pow(std::abs(y - centre) / hh, n) <= 1.0f;
        };
        for (int k = 0; k < 30; ++k) {
            float mid = (lo + hi) * 0.5f;
            bool in = inside(mid);
            if (front == in)
                lo = mid;
            else
                hi = mid;
        }
        return (lo + hi) * 0.5f;
    }
};

struct Patch {
    float z0, z1, u0, u1;
    bool Contains(float z, float u) const { return z > z0 && z < z1 && u > u0 && u < u1; }
};

struct PanelLayout {
    Patch hood, trunk, left, right;
};

PanelLayout Layout(const CarBuild& s) {
    Shell sh(s);
    float arch = s.wheelRadius + 0.08f;
    PanelLayout p;
    p.hood = {s.cabinFront + 0.05f, sh.zMax - s.noseRound * 0.7f, 0.5f - 0.085f, 0.5f + 0.085f};
    p.trunk = {sh.zMin + s.noseRound * 0.7f, s.cabinRear - 0.05f, 0.5f - 0.085f, 0.5f + 0.085f};
    float doorFront = s.frontAxle - arch - 0.08f;
    float doorRear = std::max(s.rearAxle + arch + 0.08f, doorFront - 1.35f);
    if (doorFront - doorRear < 0.5f) doorRear = doorFront - 0.5f;
    p.right = {doorRear, doorFront, 0.25f - 0.075f, 0.25f + 0.1f};
    p.left = {doorRear, doorFront, 0.75f - 0.1f, 0.75f + 0.075f};
    // A hood or deck that would be too short for a panel still gets a small one.
    if (p.hood.z1 - p.hood.z0 < 0.3f) p.hood.z0 = p.hood.z1 - 0.3f;
    if (p.trunk.z1 - p.trunk.z0 < 0.3f) p.trunk.z1 = p.trunk.z0 + 0.3f;
    return p;
}

MeshPtr BuildShell(const CarBuild& s, const PanelLayout& layout) {
    Shell sh(s);
    MeshBuilder b;
    auto uAt = [](int j) { return static_cast<float>(j) / kRing; };
    b.Grid(
        kStations, kRing + 1, [&](int i, int j) { return sh.Point(Shell::StationT(i), uAt(j)); },
        [&](int i, int j) { return Vec2(uAt(j), Shell::StationT(i)); },
        [&](int i, int) {
            float z = sh.Z(Shell::StationT(i));
            return Vec3(0, (BodyTop(s, z) + BodyBottom(s, z)) * 0.5f, z);
        },
        [&](int i, int j) {
            float t = (Shell::StationT(i) + Shell::StationT(i + 1)) * 0.5f;
            float u = (uAt(j) + uAt(j + 1)) * 0.5f;
            float z = sh.Z(t);
            for (const Patch* p : {&layout.hood, &layout.trunk, &layout.left, &layout.right})
                if (p->Contains(z, u)) return 1;   // bare metal under a panel
            if (u < 0.15f || u > 0.85f) return 2;  // sills and underside
            return 0;
        });
    // Nose and tail panels: flat caps over the end rings, with their own (flat) vertices.
    for (int end = 0; end < 2; ++end) {
        float t = end ? 1.0f : 0.0f;
        float z = sh.Z(t);
        Vec3 centre(0, (BodyTop(s, z) + BodyBottom(s, z)) * 0.5f, z);
        uint32_t mid = b.Vertex(centre, Vec2(0.5f, t));
        uint32_t first = static_cast<uint32_t>(b.vertexCount());
        for (int j = 0; j <= kRing; ++j) b.Vertex(sh.Point(t, uAt(j)), Vec2(uAt(j), t));
        Vec3 inside = centre + Vec3(0, 0, end ? -1.0f : 1.0f);
        for (int j = 0; j < kRing; ++j) {
            float u = (uAt(j) + uAt(j + 1)) * 0.5f;
            b.SetSubMesh(u < 0.15f || u > 0.85f ? 2 : 0);
            b.Triangle(mid, first + static_cast<uint32_t>(j), first + static_cast<uint32_t>(j) + 1, inside);
        }
    }
    return b.Finish("body");
}

float CabinFoot(const CarBuild& s, float z) {
    return BodyTop(s, z) - 0.05f;
}
float CabinTop(const CarBuild& s, float z) {
    float foot = CabinFoot(s, z);
    if (z > s.roofFront) return foot + (s.roofHeight - foot) * Smooth(s.cabinFront, s.roofFront, z);
    if (z < s.roofRear) return foot + (s.roofHeight - foot) * Smooth(s.cabinRear, s.roofRear, z);
    return s.roofHeight;
}
float CabinFootHalfWidth(const CarBuild& s) {
    return s.halfWidth * (1 - s.tumblehome) - s.cabinInset;
}
float CabinRoofHalfWidth(const CarBuild& s) {
    return CabinFootHalfWidth(s) - s.roofInset;
}

// The cabin: a loft along z whose cross-section runs from the left foot up the left wall,
// over the roof and down the right wall. Quads behind the glass are dark interior.
MeshPtr BuildCabin(const CarBuild& s) {
    const int stations = 26, across = 17;
    float hwF = CabinFootHalfWidth(s), hwR = CabinRoofHalfWidth(s);
    auto zAt = [&](int i) {
        return s.cabinRear + (s.cabinFront - s.cabinRear) * static_cast<float>(i) / (stations - 1);
    };
    auto point = [&](int i, int j) {
        float z = zAt(i);
        float foot = CabinFoot(s, z), top = CabinTop(s, z);
        float h = top - foot;
        float full = s.roofHeight - foot;
        float wTop = full > 1e-4f ? hwF + (hwR - hwF) * (h / full) : hwF;
        // j: 0..4 left wall (foot to top), 4..12 roof, 12..16 right wall.
        if (j <= 4) {
            float k = static_cast<float>(j) / 4;
            return Vec3(-(hwF + (wTop - hwF) * k), foot + h * k, z);
        }
        if (j >= 12) {
            float k = static_cast<float>(16 - j) / 4;
            return Vec3(hwF + (wTop - hwF) * k, foot + h * k, z);
        }
        float k = static_cast<float>(j - 4) / 8;
        return Vec3(-wTop + 2 * wTop * k, top, z);
    };
    MeshBuilder b;
    b.Grid(
        stations, across, point,
        [&](int i, int j) {
            // The roof continues the body's paint layout: the top of the texture.
            float t = (zAt(i) + s.length * 0.5f) / s.length;
            return Vec2(0.25f + 0.5f * static_cast<float>(j) / (across - 1), t);
        },
        [&](int i, int) {
            float z = zAt(i);
            return Vec3(0, CabinFoot(s, z) - 0.3f, z);
        },
        [&](int i, int j) {
            // Behind the glass: by height on the sloped ends (they may be short but steep).
            float z = (zAt(i) + zAt(i + 1)) * 0.5f;
            Vec3 c = (point(i, j) + point(i + 1, j + 1)) * 0.5f;
            float foot = CabinFoot(s, z);
            bool roofRow = j >= 4 && j < 12;
            if (roofRow) {
                bool slope = z > s.roofFront + 0.02f || z < s.roofRear - 0.02f;
                bool inside = c.y > foot + 0.06f && c.y < s.roofHeight - 0.03f && j >= 5 && j < 11;
                return slope && inside ? 1 : 0;
            }
            bool wallGlass = (j >= 1 && j < 4) || (j >= 12 && j < 15);
            float zFront = std::min(s.roofFront + 0.2f, s.cabinFront - 0.3f);
            float zBack = std::max(s.roofRear - 0.2f, s.cabinRear + 0.3f);
            return (wallGlass && z > zBack + 0.03f && z < zFront - 0.03f && c.y < CabinTop(s, z) - 0.05f) ? 1
                                                                                                          : 0;
        });
    return b.Finish("cabin");
}

// A flat window on the cabin: the four corners, lifted off the cabin a little.
MeshPtr WindowMesh(const std::string& name, const Vec3 (&corners)[4], const Vec3& centre,
                   const Vec3& outward) {
    MeshBuilder b;
    uint32_t idx[4];
    const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) idx[k] = b.Vertex(corners[k] - centre + outward * 0.012f, uv[k]);
    b.Quad(idx[0], idx[1], idx[2], idx[3], -outward);
    return b.Finish(name);
}

void BuildWindows(CarModel& m) {
    const CarBuild& s = m.build;
    float hwF = CabinFootHalfWidth(s), hwR = CabinRoofHalfWidth(s);
    auto add = [&](const std::string& name, const Vec3(&c)[4], const Vec3& outward) {
        Vec3 centre = (c[0] + c[1] + c[2] + c[3]) * 0.25f;
        m.windows.push_back({name, WindowMesh(name, c, centre, outward), centre});
    };
    float inset = 0.07f;
    // Windscreen and rear window on the cabin's sloped top, from the foot of the slope to
    // the roof, facing forwards (+1) or backwards (-1).
    auto sloped = [&](const std::string& name, float zFoot, float zTop, float facing) {
        float w = hwR - inset;
        Vec3 c[4] = {{-w, CabinTop(s, zFoot), zFoot},
                     {w, CabinTop(s, zFoot), zFoot},
                     {w, CabinTop(s, zTop), zTop},
                     {-w, CabinTop(s, zTop), zTop}};
        Vec3 n = glm::normalize(glm::cross(c[1] - c[0], c[3] - c[0]));
        if (n.z * facing < 0) n = -n;
        add(name, c, n);
    };
    sloped("windscreen", s.cabinFront - 0.08f, s.roofFront + 0.04f, 1);
    sloped("rearWindow", s.cabinRear + 0.08f, s.roofRear - 0.04f, -1);
    // Side windows on the walls, between the pillars.
    for (int side = -1; side <= 1; side += 2) {
        float zFront = std::min(s.roofFront + 0.2f, s.cabinFront - 0.3f);
        float zBack = std::max(s.roofRear - 0.2f, s.cabinRear + 0.3f);
        float zTopF = s.roofFront - 0.02f, zTopB = s.roofRear + 0.02f;
        auto wall = [&](float z, float fraction) {
            float foot = CabinFoot(s, z), top = CabinTop(s, z);
            float full = s.roofHeight - foot;
            float h = top - foot;
            float wTop = full > 1e-4f ? hwF + (hwR - hwF) * (h / full) : hwF;
            return Vec3(side * (hwF + (wTop - hwF) * fraction), foot + h * fraction, z);
        };
        Vec3 c[4] = {wall(zBack, 0.25f), wall(zFront, 0.25f), wall(zTopF, 0.85f), wall(zTopB, 0.85f)};
        Vec3 n = glm::normalize(
            Vec3(side * 1.0f, (hwF - hwR) / std::max(0.1f, s.roofHeight - CabinFoot(s, 0)), 0));
        add(side < 0 ? "LWindow" : "RWindow", c, n);
    }
}

// A loose panel: the patch of the shell under it, lifted off the shell, in its own frame.
PanelPart BuildPanel(const CarBuild& s, const std::string& name, const Patch& p, float mass) {
    Shell sh(s);
    const int nz = 12, nu = 9;
    auto tAt = [&](int i) {
        return (p.z0 + (p.z1 - p.z0) * static_cast<float>(i) / (nz - 1) - sh.zMin) / s.length;
    };
    auto uAt = [&](int j) { return p.u0 + (p.u1 - p.u0) * static_cast<float>(j) / (nu - 1); };
    float tc = ((p.z0 + p.z1) * 0.5f - sh.zMin) / s.length, uc = (p.u0 + p.u1) * 0.5f;
    PanelPart part;
    part.name = name;
    part.mass = mass;
    part.position = sh.Point(tc, uc, 0.02f);
    MeshBuilder b;
    b.Grid(
        nz, nu, [&](int i, int j) { return sh.Point(tAt(i), uAt(j), 0.02f) - part.position; },
        [&](int i, int j) { return Vec2(uAt(j), tAt(i)); },
        [&](int i, int) {
            float z = sh.Z(tAt(i));
            return Vec3(0, (BodyTop(s, z) + BodyBottom(s, z)) * 0.5f, z) - part.position;
        });
    part.mesh = b.Finish(name);
    Vec3 size = part.mesh->bounds.size();
    part.colliderSize = glm::max(size * 0.85f, Vec3(0.05f));
    if (name == "hood") {  // hinged at the windscreen, it flips up and flaps when torn loose
        part.hingeAnchor = sh.Point((p.z0 - sh.zMin) / s.length, uc, 0.02f) - part.position;
        part.hingeAxis = Vec3(1, 0, 0);
    } else if (name == "trunk") {
        part.hingeAnchor = sh.Point((p.z1 - sh.zMin) / s.length, uc, 0.02f) - part.position;
        part.hingeAxis = Vec3(1, 0, 0);
    } else {  // doors hang on their front edge
        part.hingeAnchor = sh.Point((p.z1 - sh.zMin) / s.length, uc, 0.02f) - part.position;
        part.hingeAxis = Vec3(0, 1, 0);
    }
    return part;
}

// Coarse body and cabin for the convex collider: the hull of these points.
MeshPtr BuildHull(const CarBuild& s) {
    Shell sh(s);
    MeshBuilder b;
    const int st = 12, ring = 12;
    // The underside is flat at clearance height: the hull spans the arches.
    CarBuild flat = s;
    flat.frontAxle = flat.rearAxle = 1e6f;
    Shell fsh(flat);
    b.Grid(
        st, ring + 1,
        [&](int i, int j) {
            float t = static_cast<float>(i) / (st - 1);
            return fsh.Point(0.02f + 0.96f * t, static_cast<float>(j) / ring);
        },
        [&](int, int) { return Vec2(0.0f); },
        [&](int i, int) {
            float z = fsh.Z(0.02f + 0.96f * static_cast<float>(i) / (st - 1));
            return Vec3(0, (BodyTop(s, z) + BodyBottom(flat, z)) * 0.5f, z);
        });
    float hwR = CabinRoofHalfWidth(s);
    for (float z : {s.roofFront, s.roofRear, (s.roofFront + s.roofRear) * 0.5f})
        for (float x : {-hwR, hwR}) b.Vertex(Vec3(x, s.roofHeight, z));
    return b.Finish("hull");
}

MaterialPtr Mat(const std::string& name, const Vec4& colour, float smoothness = 0.3f, float metallic = 0) {
    auto m = MakeMaterial(name, colour);
    m->smoothness = smoothness;
    m->metallic = metallic;
    return m;
}

void BuildDetails(CarModel& m) {
    const CarBuild& s = m.build;
    Shell sh(s);
    {
        MeshBuilder b;
        b.Box(Vec3(0), Vec3(0.2f, 0.09f, 0.05f));
        m.headLamp = b.Finish("headLamp");
    }
    {
        MeshBuilder b;
        b.Box(Vec3(0), Vec3(0.24f, 0.09f, 0.04f));
        m.tailLamp = b.Finish("tailLamp");
    }
    {
        MeshBuilder b;
        b.Box(Vec3(0.06f, 0, 0), Vec3(0.14f, 0.025f, 0.03f));
        b.TaperedBox(Vec3(0.15f, 0.03f, 0), Vec3(0.06f, 0.1f, 0.13f), 0.0f, 0.02f);
        m.mirror = b.Finish("mirror");
    }
    {
        MeshBuilder b;
        b.Cylinder(Vec3(0, 0, 0.15f), Vec3(0, 0, -0.12f), 0.045f, 10);
        m.exhaust = b.Finish("exhaust");
    }
    {
        MeshBuilder b;
        float w = CabinRoofHalfWidth(s) * 1.6f;
        b.SetSubMesh(0);
        b.Box(Vec3(0, 0.02f, 0), Vec3(w, 0.05f, 0.2f));
        b.SetSubMesh(1);
        b.Box(Vec3(-w * 0.27f, 0.08f, 0), Vec3(w * 0.44f, 0.08f, 0.16f));
        b.SetSubMesh(2);
        b.Box(Vec3(w * 0.27f, 0.08f, 0), Vec3(w * 0.44f, 0.08f, 0.16f));
        m.lightBar = b.Finish("lightBar");
    }
    {
        MeshBuilder b;
        float w = s.halfWidth * 0.95f;
        b.TaperedBox(Vec3(0, 0.22f, 0), Vec3(w * 2, 0.04f, 0.34f), 0, 0.04f, EulerDegrees(Vec3(-8, 0, 0)));
        b.Box(Vec3(-w * 0.7f, 0.1f, 0.02f), Vec3(0.05f, 0.22f, 0.14f));
        b.Box(Vec3(w * 0.7f, 0.1f, 0.02f), Vec3(0.05f, 0.22f, 0.14f));
        m.wing = b.Finish("wing");
    }
    {
        MeshBuilder b;  // bars across a side window
        for (int k = 0; k < 5; ++k) b.Box(Vec3(0, 0, -0.4f + 0.2f * k), Vec3(0.03f, 0.4f, 0.03f));
        b.Box(Vec3(0, 0.17f, 0), Vec3(0.03f, 0.03f, 0.9f));
        b.Box(Vec3(0, -0.17f, 0), Vec3(0.03f, 0.03f, 0.9f));
        m.guard = b.Finish("guard");
    }
    m.firePoint =
        Vec3(0, BodyTop(s, (s.cabinFront + sh.zMax) * 0.5f) + 0.05f, (s.cabinFront + sh.zMax) * 0.5f);
    m.smokePoint = m.firePoint + Vec3(0, 0.1f, 0.15f);
}

}  // namespace

// The driving figures live in the catalogue, beside the car's price: one home for what the
// showroom shows and the race drives.
void TakeFigures(Runtime& runtime, CarBuild& s) {
    const GameConstants* catalogue = runtime.Instance<GameConstants>();
    size_t i = static_cast<size_t>(s.number - 1);
    if (!catalogue || i >= catalogue->vehicles.size())
        throw std::runtime_error("car " + std::to_string(s.number) + " (" + s.name +
                                 ") needs its figures from the catalogue's vehicles[" + std::to_string(i) +
                                 "]");
    const GameConstants::vehicle& v = catalogue->vehicles[i];
    s.torque = v.torque, s.maxSpeed = v.maxSpeed, s.brakeTorque = v.brakeTorque;
    s.hitpoints = static_cast<float>(v.hitpoints), s.armour = v.armour;
    s.steerAngle = static_cast<float>(v.steerAngle), s.mass = v.mass;
}

const std::vector<CarBuild>& CarBuilds() {
    static const std::vector<CarBuild> builds = [] {
        std::vector<CarBuild> all;
        for (int n = 1; n <= kCars; ++n) all.push_back(MakeBuild(n));
        return all;
    }();
    return builds;
}

float BodyTop(const CarBuild& s, float z) {
    float zMax = s.length * 0.5f, zMin = -zMax;
    if (z >= s.cabinFront)
        return s.hoodHeight + (s.noseHeight - s.hoodHeight) * Smooth(s.cabinFront, zMax, z);
    if (z <= s.cabinRear) return s.deckHeight + (s.tailHeight - s.deckHeight) * Smooth(s.cabinRear, zMin, z);
    return s.deckHeight + (s.hoodHeight - s.deckHeight) * Smooth(s.cabinRear, s.cabinFront, z);
}

float BodyBottom(const CarBuild& s, float z) {
    float bottom = s.clearance;
    float r = s.wheelRadius + 0.07f;
    for (float axle : {s.frontAxle, s.rearAxle}) {
        float dz = z - axle;
        if (std::abs(dz) < r) bottom = std::max(bottom, s.wheelRadius + std::sqrt(r * r - dz * dz));
    }
    return std::min(bottom, BodyTop(s, z) - 0.1f);
}

void BuildBody(CarModel& m) {
    const CarBuild& s = m.build;
    PanelLayout layout = Layout(s);
    m.body = BuildShell(s, layout);
    m.cabin = BuildCabin(s);
    m.hull = BuildHull(s);
    BuildWindows(m);
    m.panels.push_back(BuildPanel(s, "hood", layout.hood, 14));
    m.panels.push_back(BuildPanel(s, "trunk", layout.trunk, 12));
    m.panels.push_back(BuildPanel(s, "LDoor", layout.left, 18));
    m.panels.push_back(BuildPanel(s, "RDoor", layout.right, 18));
    BuildDetails(m);

    auto skin = Mat("car" + std::to_string(s.number) + "_skin", Vec4(1), 0.55f, 0.2f);
    // Where a panel is not fitted the shell shows as bare, unpainted steel: light enough to
    // read as metal, not as a hole in the car.
    auto bare = Mat("bare_metal", Vec4(0.55f, 0.58f, 0.63f, 1), 0.35f, 0.6f);
    auto trim = Mat("trim", Vec4(0.07f, 0.07f, 0.08f, 1), 0.15f);
    auto interior = Mat("interior", Vec4(0.04f, 0.04f, 0.05f, 1), 0.05f);
    m.bodyMaterials = {skin, bare, trim};
    m.cabinMaterials = {skin, interior};
    m.panelSkin = skin->Clone();
    m.panelSkin->name = "panel_skin";
    m.panelSkin->doubleSided = true;
    m.glass = Mat("glass", Vec4(0.32f, 0.42f, 0.5f, 0.72f), 0.9f);
    m.glass->blend = BlendMode::Transparent;
    m.glass->doubleSided = true;
    m.brokenGlass = Mat("glass_broken", Vec4(0.8f, 0.9f, 0.95f, 1), 0.7f);
    m.brokenGlass->mainTexture = MakeBrokenGlassTexture();
    m.brokenGlass->blend = BlendMode::Transparent;
    m.brokenGlass->doubleSided = true;
    m.headLampMat = Mat("headlamp", Vec4(1, 0.97f, 0.85f, 1), 0.9f);
    m.headLampMat->emission = Vec3(0.9f, 0.85f, 0.6f);
    m.tailLampMat = Mat("taillamp", Vec4(1.0f, 0.15f, 0.1f, 1), 0.8f);
    m.tailLampMat->emission = Vec3(1.0f, 0.12f, 0.06f);  // lit, so they show on a red car too
    m.chrome = Mat("chrome", Vec4(0.82f, 0.84f, 0.86f, 1), 0.9f, 1.0f);
    m.blackTrim = trim;
    m.lightBarMat = Mat("lightbar_red", Vec4(0.9f, 0.1f, 0.1f, 1), 0.8f);
    m.lightBarMat->emission = Vec3(0.8f, 0.05f, 0.05f);
}

// Where the lamps go on the nose and the tail; used by the template.
Vec3 LampPoint(const CarBuild& s, float x, float y, bool front) {
    Shell sh(s);
    return Vec3(x, y, sh.EndZ(x, y, front));
}

}  // namespace wm

namespace wm {

bool SideProfile(const CarBuild& s, float z, float& bottom, float& top, float& cabinTop) {
    Shell sh(s);
    if (z < sh.zMin || z > sh.zMax) return false;
    float centre, hw, hh;
    sh.Extent(z, centre, hw, hh);
    bottom = centre - hh;
    top = centre + hh;
    cabinTop = (z > s.cabinRear && z < s.cabinFront) ? std::max(top, CabinTop(s, z)) : top;
    return true;
}

}  // namespace wm
