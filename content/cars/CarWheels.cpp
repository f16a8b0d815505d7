// The fifteen wheel styles a car can be fitted with ("fl0".."fl14" and so on): tyres of
// different widths and treads on rims with different spoke counts, shapes and colours, from
// the plain five-spoke of a new car to beadlocked off-road wheels and a gold showroom dish.
// Each mesh has its axle along X with the outer face towards +X (left wheels are turned
// round), sized to the car's wheel radius. Sub-meshes: tyre, rim, accent.
#include <cmath>

#include "content/cars/CarModel.h"
#include "content/cars/MeshBuilder.h"

namespace wm {
namespace {

constexpr float kTau = 6.28318530718f;

enum class RimKind {
    Spokes,   // straight spokes
    Steel,    // a pressed disc with round holes
    Dish,     // deep dish with a wide lip and short spokes
    Turbine,  // many twisted fan blades
    Aero,     // a flat cover
    Split,    // spokes in pairs
    Wire,     // many thin spokes
};

struct Style {
    RimKind kind;
    int spokes;
    float rimFraction;  // rim radius over tyre radius
    float width;        // tyre width over the car's
    Vec4 rim;
    Vec4 accent;
    bool offroad;  // chunky tread lugs and a beadlock ring
    bool spike;    // a spike on the hub
    float twist;   // degrees the spokes are turned about their own length
};

const Style kStyles[15] = {
    {RimKind::Spokes, 5, 0.62f, 1.0f, {0.72f, 0.74f, 0.76f, 1}, {0.3f, 0.3f, 0.32f, 1}, false, false, 0},
    {RimKind::Steel, 6, 0.6f, 0.9f, {0.1f, 0.1f, 0.1f, 1}, {0.45f, 0.45f, 0.45f, 1}, false, false, 0},
    {RimKind::Spokes, 10, 0.66f, 1.15f, {0.85f, 0.68f, 0.2f, 1}, {0.2f, 0.2f, 0.2f, 1}, false, false, 0},
    {RimKind::Dish, 8, 0.64f, 1.2f, {0.88f, 0.9f, 0.92f, 1}, {0.6f, 0.6f, 0.62f, 1}, false, false, 0},
    {RimKind::Spokes, 6, 0.55f, 1.3f, {0.28f, 0.3f, 0.32f, 1}, {0.08f, 0.08f, 0.08f, 1}, true, false, 0},
    {RimKind::Spokes, 3, 0.64f, 0.9f, {0.8f, 0.1f, 0.08f, 1}, {0.9f, 0.9f, 0.9f, 1}, false, false, 0},
    {RimKind::Turbine, 12, 0.62f, 1.0f, {0.92f, 0.92f, 0.9f, 1}, {0.25f, 0.25f, 0.28f, 1}, false, false, 35},
    {RimKind::Aero, 0, 0.62f, 1.0f, {0.9f, 0.9f, 0.95f, 1}, {0.1f, 0.3f, 0.8f, 1}, false, false, 0},
    {RimKind::Spokes, 6, 0.63f, 1.1f, {0.6f, 0.4f, 0.22f, 1}, {0.15f, 0.12f, 0.1f, 1}, false, false, 25},
    {RimKind::Spokes, 4, 0.62f, 1.05f, {0.08f, 0.08f, 0.09f, 1}, {0.85f, 0.1f, 0.1f, 1}, false, false, 0},
    {RimKind::Split, 7, 0.65f, 1.1f, {0.78f, 0.8f, 0.82f, 1}, {0.2f, 0.2f, 0.22f, 1}, false, false, 0},
    {RimKind::Spokes, 5, 0.58f, 1.15f, {0.12f, 0.12f, 0.12f, 1}, {0.75f, 0.76f, 0.78f, 1}, false, true, 0},
    {RimKind::Wire, 18, 0.64f, 0.95f, {0.9f, 0.91f, 0.93f, 1}, {0.7f, 0.6f, 0.3f, 1}, false, false, 0},
    {RimKind::Spokes, 5, 0.52f, 1.4f, {0.95f, 0.95f, 0.95f, 1}, {0.1f, 0.1f, 0.1f, 1}, true, false, 0},
    {RimKind::Dish, 5, 0.66f, 1.2f, {0.95f, 0.78f, 0.25f, 1}, {0.95f, 0.9f, 0.6f, 1}, false, true, 0},
};

MeshPtr BuildWheel(const Style& st, float R, float baseWidth, int index) {
    float W = baseWidth * st.width;
    float r = R * st.rimFraction;
    MeshBuilder b;
    // Tyre: a rounded ring revolved about the axle.
    b.SetSubMesh(0);
    float side = r + (R - r) * 0.35f;
    std::vector<Vec2> profile = {{-W * 0.45f, r},  {-W * 0.5f, side}, {-W * 0.46f, R * 0.96f},
                                 {-W * 0.3f, R},   {W * 0.3f, R},     {W * 0.46f, R * 0.96f},
                                 {W * 0.5f, side}, {W * 0.45f, r}};
    b.RevolveX(Vec3(0), profile, 20, 0, (R + r) * 0.5f);
    if (st.offroad) {
        for (int k = 0; k < 16; ++k) {
            float a = kTau * k / 16;
            float off = (k % 2 ? 0.22f : -0.22f) * W;
            Quat q = glm::angleAxis(a, Vec3(1, 0, 0));
            b.Box(q * Vec3(off, R + 0.015f, 0), Vec3(W * 0.45f, 0.05f, R * 0.22f), q);
        }
    }
    // Rim barrel and the dark inner disc that closes the wheel from behind.
    b.SetSubMesh(1);
    b.Cylinder(Vec3(-W * 0.44f, 0, 0), Vec3(W * 0.44f, 0, 0), r * 0.99f, 20, false);
    b.SetSubMesh(2);
    b.Cylinder(Vec3(-W * 0.3f, 0, 0), Vec3(-W * 0.26f, 0, 0), r * 0.98f, 20, true);
    float face = W * 0.34f;
    b.SetSubMesh(1);
    // The lip: a ring on the rim's outer edge, wide on a dish.
    float lipInner = st.kind == RimKind::Dish ? r * 0.74f : r * 0.88f;
    b.RevolveX(Vec3(0), {{face + 0.02f, r}, {face + 0.03f, r * 0.97f}, {face + 0.01f, lipInner}}, 20,
               face - 0.05f, 0);
    float hub = r * 0.26f;
    float spokeOuter = lipInner * 1.02f;
    auto spoke = [&](float angleRad, float thickness, float x, float twistDeg, float inner) {
        Quat q =
            glm::angleAxis(angleRad, Vec3(1, 0, 0)) * glm::angleAxis(glm::radians(twistDeg), Vec3(0, 1, 0));
        float len = spokeOuter - inner;
        b.Box(glm::angleAxis(angleRad, Vec3(1, 0, 0)) * Vec3(x, inner + len * 0.5f, 0),
              Vec3(0.03f, len, thickness), q);
    };
    switch (st.kind) {
        case RimKind::Spokes:
        case RimKind::Dish:
            for (int k = 0; k < st.spokes; ++k)
                spoke(kTau * k / st.spokes, r * (st.spokes <= 4 ? 0.28f : 0.9f / st.spokes + 0.06f), face,
                      st.twist, hub * 0.8f);
            break;
        case RimKind::Split:
            for (int k = 0; k < st.spokes; ++k) {
                float a = kTau * k / st.spokes;
                spoke(a - 0.09f, r * 0.07f, face, 0, hub);
                spoke(a + 0.09f, r * 0.07f, face, 0, hub);
            }
            break;
        case RimKind::Turbine:
            for (int k = 0; k < st.spokes; ++k) spoke(kTau * k / st.spokes, r * 0.2f, face, st.twist, hub);
            break;
        case RimKind::Wire:
            for (int k = 0; k < st.spokes; ++k) {
                float a = kTau * k / st.spokes;
                Quat q = glm::angleAxis(a, Vec3(1, 0, 0));
                // Laced: alternate spokes lean in and out.
                Vec3 in = q * Vec3(face + (k % 2 ? 0.02f : -0.03f), hub, 0);
                Vec3 out = q * Vec3(face - 0.01f, spokeOuter, 0);
                b.Cylinder(in, out, 0.006f + R * 0.01f, 4, false);
            }
            break;
        case RimKind::Steel:
        case RimKind::Aero: {
            b.Cylinder(Vec3(face - 0.015f, 0, 0), Vec3(face, 0, 0), spokeOuter, 20, true);
            if (st.kind == RimKind::Steel) {
                b.SetSubMesh(2);
                for (int k = 0; k < st.spokes; ++k) {
                    float a = kTau * k / st.spokes;
                    Vec3 c = glm::angleAxis(a, Vec3(1, 0, 0)) * Vec3(face + 0.002f, r * 0.6f, 0);
                    b.Cylinder(c, c + Vec3(0.004f, 0, 0), r * 0.12f, 8, true);
                }
            } else {
                b.SetSubMesh(2);
                b.RevolveX(Vec3(0), {{face + 0.004f, spokeOuter * 0.75f}, {face + 0.006f, spokeOuter * 0.6f}},
                           20, face - 0.05f, 0);
            }
            b.SetSubMesh(1);
            break;
        }
    }
    // Hub, with a centre cap in the accent colour.
    b.Cylinder(Vec3(face - 0.03f, 0, 0), Vec3(face + 0.035f, 0, 0), hub, 12, true);
    b.SetSubMesh(2);
    b.Cylinder(Vec3(face + 0.035f, 0, 0), Vec3(face + 0.045f, 0, 0), hub * 0.6f, 10, true);
    if (st.offroad) {  // beadlock ring bolts
        for (int k = 0; k < 12; ++k) {
            Vec3 c = glm::angleAxis(kTau * k / 12, Vec3(1, 0, 0)) * Vec3(face + 0.03f, r * 0.93f, 0);
            b.Cylinder(c - Vec3(0.01f, 0, 0), c + Vec3(0.012f, 0, 0), 0.014f, 6, true);
        }
    }
    if (st.spike) b.Cone(Vec3(face + 0.04f, 0, 0), Vec3(face + 0.04f + R * 0.55f, 0, 0), hub * 0.55f, 8);
    return b.Finish("wheel" + std::to_string(index));
}

}  // namespace

std::vector<WheelStyle> BuildWheelStyles(const CarBuild& build) {
    std::vector<WheelStyle> out;
    auto tyre = MakeMaterial("tyre", Vec4(0.06f, 0.06f, 0.065f, 1));
    tyre->smoothness = 0.05f;
    for (int i = 0; i < 15; ++i) {
        const Style& st = kStyles[i];
        auto rim = MakeMaterial("rim" + std::to_string(i), st.rim);
        rim->smoothness = 0.8f;
        rim->metallic = 0.8f;
        rim->doubleSided = true;
        auto accent = MakeMaterial("rim_accent" + std::to_string(i), st.accent);
        accent->smoothness = 0.6f;
        accent->metallic = 0.5f;
        out.push_back({BuildWheel(st, build.wheelRadius, build.wheelWidth, i), {tyre, rim, accent}});
    }
    return out;
}

}  // namespace wm
