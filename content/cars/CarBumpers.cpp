// The eighteen bumpers of each end of a car ("bf1".."bf18", "br1".."br18"). Numbers 1 to 9
// are road bumpers (plain bars, chrome, fog lamps, push bars, over-riders); 10 to 18 are
// the heavy armour the derby is fought with: spiked plates, wedge rams, cow catchers,
// spiked rollers, sawtooth blades, tyre stacks and ram horns, and they weigh accordingly.
// Each is built facing +Z in front of its holder and mirrored for the rear. The collider is
// a box around the part.
#include <cmath>

#include "content/cars/CarModel.h"
#include "content/cars/MeshBuilder.h"

namespace wm {
namespace {

MaterialPtr Mat(const std::string& name, const Vec4& c, float smooth, float metal) {
    auto m = MakeMaterial(name, c);
    m->smoothness = smooth;
    m->metallic = metal;
    return m;
}

// BuildBumpers makes one set per call and Build puts its pointers into the parts, so bumpers of
// that call naming the same entry refer to the same material.
struct BumperMaterials {
    MaterialPtr black = Mat("bumper_black", {0.08f, 0.08f, 0.09f, 1}, 0.25f, 0.1f);
    MaterialPtr chrome = Mat("bumper_chrome", {0.85f, 0.86f, 0.88f, 1}, 0.92f, 1.0f);
    MaterialPtr grey = Mat("bumper_grey", {0.42f, 0.43f, 0.45f, 1}, 0.35f, 0.2f);
    MaterialPtr steel = Mat("armour_steel", {0.36f, 0.37f, 0.38f, 1}, 0.45f, 0.8f);
    MaterialPtr rust = Mat("armour_rust", {0.45f, 0.24f, 0.12f, 1}, 0.1f, 0.3f);
    MaterialPtr spike = Mat("armour_spike", {0.78f, 0.78f, 0.76f, 1}, 0.8f, 1.0f);
    MaterialPtr gold = Mat("armour_gold", {0.95f, 0.75f, 0.2f, 1}, 0.85f, 1.0f);
    MaterialPtr rubber = Mat("bumper_rubber", {0.05f, 0.05f, 0.05f, 1}, 0.05f, 0);
    MaterialPtr lamp = [] {
        auto m = Mat("foglamp", {1, 0.9f, 0.5f, 1}, 0.9f, 0);
        m->emission = Vec3(0.9f, 0.75f, 0.3f);
        return m;
    }();
    MaterialPtr plate = Mat("number_plate", {0.95f, 0.95f, 0.9f, 1}, 0.3f, 0);
};

// Mirrors a front part into a rear one: z negated, winding reversed.
void MirrorZ(Mesh& m) {
    for (Vec3& v : m.vertices) v.z = -v.z;
    // Negating one axis turns a triangle inside out; swapping its last two corners, (0,1,2) to
    // (0,2,1), makes it face outwards again. Swaps stay within a triple, so the order of the
    // triangles is kept.
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) std::swap(m.triangles[i + 1], m.triangles[i + 2]);
    // Normals follow from positions and winding, so this has to come after both loops.
    // BuildBumpers then reads the bounds for the collider.
    m.RecalculateNormals();
    m.RecalculateBounds();
}

// One bumper, in sub-meshes that take `mats` in order.
PartModel Build(int index, float hw, const BumperMaterials& bm) {
    // Shapes go into the current sub-mesh, the first until SetSubMesh moves on. A case must list
    // one material per sub-mesh it fills, in the same order.
    MeshBuilder b;
    PartModel p;
    const float H = 0.2f, D = 0.14f;
    // w is half the width, while h and d are full sizes; y is the bar's middle but z is its back
    // face. With z = 0 and d = 0.14 the bar fills z 0 to 0.14.
    auto bar = [&](float w, float h, float d, float y, float z) {
        b.Box(Vec3(0, y, z + d * 0.5f), Vec3(w * 2, h, d));
        // Corner pieces angled back round the body's rounded ends.
        Quat l = EulerDegrees(Vec3(0, -35, 0)), r = EulerDegrees(Vec3(0, 35, 0));
        // The piece is 0.2 long and centred 0.05 past the bar's end, so it still overlaps the bar
        // after turning 35 degrees.
        b.Box(Vec3(-w - 0.05f, y, z - 0.02f), Vec3(0.2f, h * 0.95f, d * 0.9f), l);
        b.Box(Vec3(w + 0.05f, y, z - 0.02f), Vec3(0.2f, h * 0.95f, d * 0.9f), r);
    };
    // Calls place(x) for `count` places spread evenly from -w to w (the middle for one).
    auto across = [](int count, float w, auto&& place) {
        // A single place would divide by zero, hence the separate case. Five places with w = 0.6
        // give x = -0.6, -0.3, 0, 0.3 and 0.6.
        for (int k = 0; k < count; ++k) place(count == 1 ? 0 : -w + 2 * w * k / (count - 1));
    };
    auto spikeRow = [&](int count, float w, float y, float z, float len, float radius) {
        across(count, w, [&](float x) { b.Cone(Vec3(x, y, z), Vec3(x, y, z + len), radius, 6); });
    };
    // Widths below scale from this, so parts follow the car: halfWidth 0.85 gives w = 0.765, and a
    // box of w * 2.1 is 1.61 wide against the body's 1.7.
    float w = hw * 0.9f;
    // A bar, then nine teeth across it in the second material.
    auto toothed = [&](const Vec3& barAt, const Vec3& barSize, auto&& tooth) {
        b.Box(barAt, barSize);
        // The builder stays on sub-mesh 1 afterwards, so anything a case adds after toothed also
        // takes the second material.
        b.SetSubMesh(1);
        across(9, w, tooth);
    };
    // Starting weight; some heavy cases set their own, and the armour minimum after the switch
    // raises the rest of the armoured ones.
    p.mass = 25;
    switch (index) {
        case 1:
            p.materials = {bm.black};
            bar(w, H, D, 0, 0);
            break;
        case 2:
            p.materials = {bm.chrome};
            bar(w, H * 0.8f, D * 0.8f, 0, 0);
            break;
        case 3:
            p.materials = {bm.grey, bm.black};
            bar(w, H, D, 0, 0);
            b.SetSubMesh(1);
            // The lip spans y -0.14 to -0.10, just touching the bar's underside, and sticks out
            // 0.06 beyond its front.
            b.TaperedBox(Vec3(0, -H * 0.6f, 0.1f), Vec3(w * 2.1f, 0.04f, 0.2f), 0.05f, 0.05f);
            break;
        case 4:
            p.materials = {bm.black, bm.lamp};
            bar(w, H, D, 0, 0);
            b.SetSubMesh(1);
            for (float x : {-w * 0.7f, w * 0.7f}) b.Cylinder(Vec3(x, 0, D), Vec3(x, 0, D + 0.03f), 0.06f, 12);
            break;
        case 5:
            p.materials = {bm.chrome};
            for (float y : {-0.06f, 0.08f}) b.Cylinder(Vec3(-w, y, 0.08f), Vec3(w, y, 0.08f), 0.04f, 10);
            for (float x : {-w * 0.6f, w * 0.6f}) b.Box(Vec3(x, 0, 0.03f), Vec3(0.05f, 0.2f, 0.1f));
            break;
        case 6:
            p.materials = {bm.black, bm.plate, bm.chrome};
            bar(w, H, D, 0, 0);
            b.SetSubMesh(1);
            // The plate's back lies 1 mm in front of the bar's face, so the two surfaces don't
            // coincide and flicker.
            b.Box(Vec3(0, 0, D + 0.006f), Vec3(0.5f, 0.11f, 0.01f));
            b.SetSubMesh(2);
            // A single off-centre pipe. MirrorZ leaves x alone, so the rear version has it at the
            // same x.
            b.Cylinder(Vec3(w * 0.55f, -0.06f, D), Vec3(w * 0.55f, -0.06f, D + 0.09f), 0.02f, 8);
            break;
        case 7:
            p.materials = {bm.black};
            b.Cylinder(Vec3(-w * 0.8f, 0.2f, 0.14f), Vec3(w * 0.8f, 0.2f, 0.14f), 0.035f, 10);
            b.Cylinder(Vec3(-w * 0.8f, -0.05f, 0.12f), Vec3(w * 0.8f, -0.05f, 0.12f), 0.035f, 10);
            for (float x : {-w * 0.35f, w * 0.35f})
                b.Cylinder(Vec3(x, -0.1f, 0.12f), Vec3(x, 0.3f, 0.15f), 0.035f, 10);
            b.Box(Vec3(0, -0.05f, 0.05f), Vec3(w * 1.2f, 0.08f, 0.1f));
            break;
        case 8:
            p.materials = {bm.grey, bm.rubber};
            bar(w, H * 1.1f, D * 1.2f, 0, 0);
            b.SetSubMesh(1);
            for (float x : {-w * 0.6f, 0.0f, w * 0.6f})
                b.Box(Vec3(x, 0, D * 1.2f + 0.03f), Vec3(0.18f, 0.16f, 0.07f));
            break;
        case 9:
            p.materials = {bm.chrome, bm.black};
            bar(w, H * 0.7f, D * 0.8f, 0, 0);
            b.SetSubMesh(1);
            for (float x : {-w * 0.45f, w * 0.45f})
                b.TaperedBox(Vec3(x, 0.02f, 0.15f), Vec3(0.09f, 0.3f, 0.1f), 0, 0.03f);
            break;
        case 10:
            p.materials = {bm.steel, bm.spike};
            b.TaperedBox(Vec3(0, 0.04f, 0.09f), Vec3(w * 2.1f, 0.32f, 0.18f), 0, 0.05f);
            b.SetSubMesh(1);
            spikeRow(5, w * 0.85f, 0.06f, 0.18f, 0.32f, 0.05f);
            break;
        case 11:
            p.materials = {bm.rust, bm.spike};
            // A wedge ram: the face leans back so it lifts what it hits.
            b.TaperedBox(Vec3(0, 0.05f, 0.18f), Vec3(w * 2.2f, 0.38f, 0.36f), 0, 0.16f);
            b.SetSubMesh(1);
            across(7, w, [&](float x) { b.Box(Vec3(x, 0.22f, 0.12f), Vec3(0.03f, 0.03f, 0.03f)); });
            break;
        case 12:
            p.materials = {bm.steel, bm.rust};
            // Teeth raked back and splayed out towards the ends.
            toothed(Vec3(0, 0.22f, 0.05f), Vec3(w * 2.1f, 0.06f, 0.1f), [&](float x) {
                // Yaw grows with distance from the middle, 14 degrees per metre: 0 for the centre
                // tooth, about 10.7 at x = 0.765. The pitch is the same for the whole row.
                b.Box(Vec3(x, 0.02f, 0.2f), Vec3(0.05f, 0.05f, 0.5f),
                      EulerDegrees(Vec3(-32, x * 0.35f * 40, 0)));
            });
            break;
        case 13:
            p.materials = {bm.steel, bm.spike};
            b.Cylinder(Vec3(-w, 0, 0.16f), Vec3(w, 0, 0.16f), 0.13f, 14);
            b.Box(Vec3(0, 0, 0.03f), Vec3(w * 2.1f, 0.08f, 0.08f));
            b.SetSubMesh(1);
            for (int k = 0; k < 7; ++k)
                for (int a = 0; a < 5; ++a) {
                    float x = -w * 0.9f + 1.8f * w * k / 6;
                    // Angle round the roller, 0 being straight ahead and positive upwards. Even
                    // columns run from -1.2 to 1.2 radians; odd ones shift by half a step, to -0.9
                    // to 1.5, which staggers the spikes and still keeps them off the back half.
                    float ang = -1.2f + 0.6f * a + (k % 2) * 0.3f;
                    Vec3 dir(0, std::sin(ang), std::cos(ang));
                    // Spikes start 0.12 from the axis, inside the 0.13 roller, so their bases stay
                    // buried even at the middle of its flat facets.
                    Vec3 c = Vec3(x, 0, 0.16f) + dir * 0.12f;
                    b.Cone(c, c + dir * 0.14f, 0.03f, 5);
                }
            break;
        case 14:
            p.materials = {bm.steel, bm.spike};
            b.Box(Vec3(0, 0.05f, 0.08f), Vec3(w * 2.1f, 0.06f, 0.16f));
            b.Box(Vec3(0, -0.1f, 0.08f), Vec3(w * 2.1f, 0.06f, 0.16f));
            // This upright web reaches 0.015 into both flanges, joining them into one girder.
            b.Box(Vec3(0, -0.025f, 0.08f), Vec3(w * 2.1f, 0.12f, 0.04f));
            b.SetSubMesh(1);
            for (float x : {-w * 0.35f, w * 0.35f})
                b.Cone(Vec3(x, -0.02f, 0.15f), Vec3(x, -0.02f, 0.6f), 0.08f, 8);
            p.mass = 40;
            break;
        case 15:
            p.materials = {bm.rust, bm.spike};
            // Flat teeth: cones squashed into blades.
            toothed(Vec3(0, 0.02f, 0.06f), Vec3(w * 2.1f, 0.3f, 0.1f), [&](float x) {
                // A flat box turned 45 degrees, so one corner points forward as the tooth's tip,
                // at about z = 0.31.
                b.TaperedBox(Vec3(x, -0.08f, 0.18f), Vec3(0.2f, 0.04f, 0.18f), 0.0f, 0.0f,
                             EulerDegrees(Vec3(0, 45, 0)));
            });
            // Comes after toothed, so this strip shares the teeth's spike material and joins their
            // rear halves into one blade.
            b.Box(Vec3(0, -0.08f, 0.12f), Vec3(w * 2.1f, 0.04f, 0.12f));
            break;
        case 16:
            p.materials = {bm.black, bm.rubber};
            b.Box(Vec3(0, 0, 0.04f), Vec3(w * 2.1f, 0.1f, 0.08f));
            b.SetSubMesh(1);
            // Each disc is 0.4 across and they sit 0.62 * w apart, so they would overlap once w
            // fell below about 0.645.
            for (float x : {-w * 0.62f, 0.0f, w * 0.62f})
                b.Cylinder(Vec3(x, 0, 0.08f), Vec3(x, 0, 0.36f), 0.2f, 14);
            break;
        case 17:
            p.materials = {bm.steel, bm.spike};
            b.TaperedBox(Vec3(0, 0.05f, 0.08f), Vec3(w * 2.1f, 0.3f, 0.16f), 0.06f, 0.03f);
            b.SetSubMesh(1);
            // s mirrors both the root and the sideways lean, so each horn splays outwards.
            for (float s : {-1.0f, 1.0f}) {
                Vec3 base(s * w * 0.65f, 0.08f, 0.15f);
                b.Cone(base, base + Vec3(s * 0.25f, 0.18f, 0.55f), 0.09f, 8);
            }
            spikeRow(3, w * 0.3f, -0.02f, 0.16f, 0.2f, 0.04f);
            p.mass = 40;
            break;
        // Catches every index outside 1 to 17, so a new bumper needs its own case as well as a
        // higher loop limit in BuildBumpers.
        default:  // 18: the gold-trimmed armour plate
            p.materials = {bm.steel, bm.gold, bm.spike};
            b.TaperedBox(Vec3(0, 0.05f, 0.1f), Vec3(w * 2.15f, 0.36f, 0.2f), 0.04f, 0.06f);
            b.SetSubMesh(1);
            b.Box(Vec3(0, 0.25f, 0.1f), Vec3(w * 2.2f, 0.04f, 0.22f));
            b.Box(Vec3(0, -0.14f, 0.1f), Vec3(w * 2.2f, 0.04f, 0.22f));
            b.SetSubMesh(2);
            spikeRow(7, w * 0.9f, 0.06f, 0.2f, 0.3f, 0.045f);
            p.mass = 45;
            break;
    }
    p.armoured = index >= 10;
    // Lifts armour left at 25 to 35, while the 40 and 45 set above stand. Needs armoured to be set
    // first.
    if (p.armoured && p.mass < 35) p.mass = 35;
    p.mesh = b.Finish("bumper" + std::to_string(index));
    return p;
}

}  // namespace

std::vector<PartModel> BuildBumpers(const CarBuild& build, bool front) {
    BumperMaterials materials;  // shared by both ends and every car of the model
    std::vector<PartModel> out;
    for (int i = 1; i <= 18; ++i) {
        PartModel p = Build(i, build.halfWidth, materials);
        // Must precede the collider lines: a part filling z 0 to 0.2 has its centre at 0.1 in
        // front but at -0.1 when mirrored.
        if (!front) MirrorZ(*p.mesh);
        p.colliderCenter = p.mesh->bounds.center();
        // The bounds include spikes and horns, so case 14's box reaches out to z = 0.6. The
        // minimum of 0.05 per axis keeps a very thin part from getting a flat collider.
        p.colliderSize = glm::max(p.mesh->bounds.size(), Vec3(0.05f));
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace wm
