// Scenery props; see Props.h.
#include "content/tracks/Props.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "content/tracks/TrackKit.h"

namespace wm::tracks {
namespace {

// The palette: 16 x 16 cells of 2 x 2 texels, so that a piece's colour is read at the
// middle of a cell and never bleeds from the next one.
constexpr int kPaletteCells = 16;
constexpr int kCellTexels = 2;

// `m` with only the triangles that `keep` (given a triangle's number) keeps, and the
// vertices they use.
MeshPtr Trimmed(const Mesh& m, const std::function<bool(size_t)>& keep) {
    auto out = std::make_shared<Mesh>();
    std::vector<uint32_t> moved(m.vertices.size(), ~0u);
    for (size_t t = 0; t * 3 + 2 < m.triangles.size(); ++t) {
        if (!keep(t)) continue;
        for (size_t k = 0; k < 3; ++k) {
            uint32_t v = m.triangles[t * 3 + k];
            if (moved[v] == ~0u) {
                moved[v] = static_cast<uint32_t>(out->vertices.size());
                out->vertices.push_back(m.vertices[v]);
                out->normals.push_back(m.normals[v]);
                out->uv.push_back(m.uv[v]);
            }
            out->triangles.push_back(moved[v]);
        }
    }
    return out;
}

// The unit box less the faces in `hidden` (MakeBox lays out two triangles a face, in
// BoxFace's order).
const Mesh& UnitBox(unsigned hidden = 0) {
    static std::map<unsigned, MeshPtr> cache;
    MeshPtr& m = cache[hidden];
    if (!m) m = Trimmed(*MakeBox(Vec3(1.0f)), [hidden](size_t t) { return !(hidden & (1u << (t / 2))); });
    return *m;
}
// Unit cylinders (radius 1, height 1, centred) by segment count, with or without their
// bottom cap (MakeCylinder lays out the sides, the bottom cap and the top cap, `segments`
// triangles each but the sides' two).
const Mesh& UnitCylinder(int segments, bool bottom = true) {
    static std::map<std::pair<int, bool>, MeshPtr> cache;
    MeshPtr& m = cache[{segments, bottom}];
    if (!m) {
        const size_t n = static_cast<size_t>(segments);
        m = Trimmed(*MakeCylinder(1.0f, 1.0f, segments),
                    [bottom, n](size_t t) { return bottom || t < 2 * n || t >= 3 * n; });
    }
    return *m;
}
const Mesh& UnitBall(int segments) {
    static std::map<int, MeshPtr> cache;
    MeshPtr& m = cache[segments];
    if (!m) m = MakeSphere(1.0f, segments, std::max(4, segments * 2 / 3));
    return *m;
}

// A small hash for the crowds' and piles' variety: the same seed gives the same scene.
float Noise(unsigned seed, unsigned i) {
    uint32_t h = seed * 2654435761u ^ (i + 0x9e3779b9u) * 2246822519u;
    h = (h ^ (h >> 15)) * 2246822519u;
    h ^= h >> 13;
    return static_cast<float>(h & 0xffffff) / static_cast<float>(0xffffff);
}

Vec3 Flat(Vec3 v) {
    return {v.x, 0, v.z};
}

}  // namespace

// ---- the batch ----

PropBatch::PropBatch(float cell, bool glowing) : cellSize(cell), glow(glowing) {}

Mesh& PropBatch::CellFor(const Vec3& position) {
    if (cellSize <= 0) return cells[{0, 0}];
    auto key = std::make_pair(static_cast<int>(std::floor(position.x / cellSize)),
                              static_cast<int>(std::floor(position.z / cellSize)));
    return cells[key];
}

Vec2 PropBatch::PaletteUv(const Vec4& colour) {
    size_t index = 0;
    for (; index < palette.size(); ++index)
        if (glm::distance(palette[index], colour) < 1.0f / 512) break;
    if (index == palette.size()) {
        // A full palette reuses its nearest colour rather than fail.
        if (palette.size() == static_cast<size_t>(kPaletteCells * kPaletteCells)) {
            float best = 1e9f;
            for (size_t i = 0; i < palette.size(); ++i)
                if (float d = glm::distance(palette[i], colour); d < best) best = d, index = i;
        } else {
            palette.push_back(colour);
        }
    }
    int cx = static_cast<int>(index) % kPaletteCells, cy = static_cast<int>(index) / kPaletteCells;
    return Vec2((static_cast<float>(cx) + 0.5f) / kPaletteCells,
                (static_cast<float>(cy) + 0.5f) / kPaletteCells);
}

void PropBatch::Add(const Mesh& mesh, const Vec3& position, const Quat& rotation, const Vec3& scale,
                    const Vec4& colour) {
    Mesh& m = CellFor(position);
    Vec2 uv = PaletteUv(colour);
    auto base = static_cast<uint32_t>(m.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        m.vertices.push_back(position + rotation * (mesh.vertices[i] * scale));
        Vec3 n = i < mesh.normals.size() ? mesh.normals[i] : Up();
        // Normals follow the inverse of the scale, so a flattened ball still faces the light.
        m.normals.push_back(glm::normalize(rotation * (n / glm::max(scale, Vec3(1e-4f)))));
        m.uv.push_back(uv);
    }
    for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
        m.triangles.insert(m.triangles.end(), {base + mesh.triangles[t], base + mesh.triangles[t + 1],
                                               base + mesh.triangles[t + 2]});
    }
    ++pieces;
}

void PropBatch::Box(const Vec3& centre, const Vec3& size, const Quat& rotation, const Vec4& colour,
                    unsigned hidden) {
    Add(UnitBox(hidden), centre, rotation, size, colour);
}

void PropBatch::Box(const Vec3& centre, const Vec3& size, float heading, const Vec4& colour) {
    Box(centre, size, EulerDegrees(0, heading, 0), colour);
}

void PropBatch::Cylinder(const Vec3& base, float radius, float height, const Vec4& colour, int segments,
                         bool bottom) {
    Add(UnitCylinder(segments, bottom), base + Vec3(0, height * 0.5f, 0), Identity(),
        Vec3(radius, height, radius), colour);
}

void PropBatch::Beam(const Vec3& from, const Vec3& to, float thickness, const Vec4& colour) {
    Vec3 along = to - from;
    float length = glm::length(along);
    if (length < 1e-4f) return;
    Vec3 dir = along / length;
    Vec3 up = std::abs(dir.y) > 0.95f ? Forward() : Up();
    // The box's z axis along the beam.
    Box((from + to) * 0.5f, Vec3(thickness, thickness, length), LookRotation(dir, up), colour);
}

void PropBatch::Ball(const Vec3& centre, const Vec3& radii, const Vec4& colour, int segments) {
    Add(UnitBall(segments), centre, Identity(), radii, colour);
}

void PropBatch::Sheet(const Vec3& a, const Vec3& b, const Vec3& c, const Vec4& colour) {
    Vec3 n = glm::cross(b - a, c - a);
    if (glm::length(n) < 1e-6f) return;
    n = glm::normalize(n);
    Mesh& m = CellFor((a + b + c) / 3.0f);
    Vec2 uv = PaletteUv(colour);
    for (int side = 0; side < 2; ++side) {
        auto base = static_cast<uint32_t>(m.vertices.size());
        Vec3 facing = side ? -n : n;
        m.vertices.insert(m.vertices.end(), {a, b, c});
        m.normals.insert(m.normals.end(), {facing, facing, facing});
        m.uv.insert(m.uv.end(), {uv, uv, uv});
        if (side)
            m.triangles.insert(m.triangles.end(), {base, base + 2, base + 1});
        else
            m.triangles.insert(m.triangles.end(), {base, base + 1, base + 2});
    }
    ++pieces;
}

size_t PropBatch::triangleCount() const {
    size_t n = 0;
    for (const auto& [key, mesh] : cells) n += mesh.triangles.size() / 3;
    return n;
}

std::vector<GameObject*> PropBatch::Finish(Runtime& rt, const std::string& name, GameObject* parent,
                                           bool castShadows) {
    std::vector<GameObject*> made;
    if (cells.empty()) return made;
    const int side = kPaletteCells * kCellTexels;
    auto texture = std::make_shared<Texture>(side, side, TextureFormat::RGB24, false);
    texture->name = name + " palette";
    texture->wrap = TextureWrap::Clamp;
    texture->filter = TextureFilter::Point;
    texture->Fill(Vec4(1.0f));
    for (size_t i = 0; i < palette.size(); ++i) {
        int cx = static_cast<int>(i) % kPaletteCells, cy = static_cast<int>(i) / kPaletteCells;
        for (int y = 0; y < kCellTexels; ++y)
            for (int x = 0; x < kCellTexels; ++x)
                texture->SetPixel(cx * kCellTexels + x, cy * kCellTexels + y, palette[i]);
    }
    texture->Apply();
    auto material = MakeMaterial(name, Vec4(1.0f), texture);
    material->smoothness = 0.15f;
    material->unlit = glow;
    int index = 0;
    for (auto& [key, cell] : cells) {
        auto mesh = std::make_shared<Mesh>(std::move(cell));
        mesh->name = Str(name, " ", index);
        mesh->RecalculateBounds();
        GameObject* g = rt.CreateObject(Str(name, index++), parent);
        auto* renderer = g->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{material});
        renderer->castShadows = castShadows && !glow;
        made.push_back(g);
    }
    cells.clear();
    palette.clear();
    pieces = 0;
    return made;
}

// ---- props ----

void TyreStack(PropBatch& b, const Vec3& base, int count, const Vec4& paint) {
    const Vec4 rubber(0.07f, 0.07f, 0.08f, 1);
    const float height = 0.26f;
    for (int i = 0; i < count; ++i) {
        bool top = i == count - 1;
        Vec4 c = top && paint.a > 0 ? paint : rubber;
        b.Cylinder(base + Vec3(0, static_cast<float>(i) * height, 0), 0.36f, height * 0.96f, c, 10, i > 0);
    }
}

void TyreWall(PropBatch& b, const Vec3& from, const Vec3& to, int high, const Vec4& paintA,
              const Vec4& paintB) {
    float length = glm::length(Flat(to - from));
    int stacks = std::max(1, static_cast<int>(length / 0.74f));
    for (int i = 0; i <= stacks; ++i) {
        Vec3 p = glm::mix(from, to, static_cast<float>(i) / static_cast<float>(stacks));
        TyreStack(b, p, high, i % 2 ? paintB : paintA);
    }
}

void Wreck(PropBatch& b, const Vec3& base, float heading, const Vec4& paint, float crush) {
    Quat q = EulerDegrees(0, heading, 0);
    float squash = 1.0f - 0.55f * Clamp01(crush);
    Vec4 faded = glm::mix(paint, Vec4(0.45f, 0.3f, 0.2f, 1), 0.35f);  // sun and rust
    faded.a = 1;
    const Vec4 rust(0.42f, 0.22f, 0.1f, 1), glassless(0.05f, 0.05f, 0.06f, 1);
    float body = 0.75f * squash;
    b.Box(base + q * Vec3(0, body * 0.5f + 0.12f, 0), {1.8f, body, 4.2f}, q, faded);
    // The cabin, pushed down and back; its windows are dark holes.
    float cabin = 0.6f * squash * squash;
    Quat lean = q * EulerDegrees(0, 0, 6 * crush);
    b.Box(base + q * Vec3(0.05f, body + 0.12f + cabin * 0.5f, -0.3f), {1.55f, cabin, 2.0f}, lean, faded);
    b.Box(base + q * Vec3(0.05f, body + 0.12f + cabin * 0.5f, -0.3f), {1.6f, cabin * 0.55f, 1.8f}, lean,
          glassless);
    // A rusted bonnet, a bit askew.
    b.Box(base + q * Vec3(0, body + 0.14f, 1.45f), {1.7f, 0.06f, 1.2f}, q * EulerDegrees(4, 8, 0), rust);
}

void WreckPile(PropBatch& b, const Vec3& base, float heading, int count, unsigned seed) {
    const Vec4 paints[] = {{0.75f, 0.12f, 0.1f, 1}, {0.15f, 0.35f, 0.7f, 1}, {0.85f, 0.85f, 0.8f, 1},
                           {0.2f, 0.55f, 0.25f, 1}, {0.9f, 0.7f, 0.1f, 1},   {0.35f, 0.35f, 0.38f, 1}};
    float y = 0;
    for (int i = 0; i < count; ++i) {
        unsigned k = static_cast<unsigned>(i);
        float turn = heading + (Noise(seed, k) - 0.5f) * 50;
        Vec3 shift(Noise(seed, k + 10) * 0.6f - 0.3f, 0, Noise(seed, k + 20) * 0.8f - 0.4f);
        Wreck(b, base + Vec3(0, y, 0) + shift, turn, paints[(seed + k * 7) % std::size(paints)], 0.9f);
        y += 0.75f * 0.5f + 0.2f;
    }
}

void Floodlight(PropBatch& b, PropBatch& lamps, const Vec3& base, const Vec3& target, float height) {
    const Vec4 steel(0.55f, 0.57f, 0.6f, 1), dark(0.16f, 0.17f, 0.19f, 1);
    b.Box(base + Vec3(0, 0.4f, 0), {1.6f, 0.8f, 1.6f}, 0, dark);  // footing
    b.Beam(base, base + Vec3(0, height, 0), 0.45f, steel);
    Vec3 top = base + Vec3(0, height, 0);
    Vec3 toward = Flat(target - top);
    float heading = glm::degrees(std::atan2(toward.x, toward.z));
    Quat q = EulerDegrees(0, heading, 0);
    Quat tilt = q * EulerDegrees(25, 0, 0);  // the bank looks down at the arena
    b.Box(top + Vec3(0, 1.0f, 0), {4.4f, 2.6f, 0.5f}, tilt, dark);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) {
            Vec3 local(-1.4f + 1.4f * static_cast<float>(col), 0.4f + 1.2f * static_cast<float>(row) - 0.6f,
                       0.3f);
            lamps.Box(top + Vec3(0, 1.0f, 0) + tilt * local, {1.1f, 0.9f, 0.12f}, tilt,
                      Vec4(1.0f, 0.97f, 0.82f, 1));
        }
}

void Flag(PropBatch& b, const Vec3& base, float height, float heading, const Vec4& cloth,
          const Vec4& stripe) {
    b.Beam(base, base + Vec3(0, height, 0), 0.12f, Vec4(0.8f, 0.8f, 0.82f, 1));
    Quat q = EulerDegrees(0, heading, 0);
    Vec3 top = base + Vec3(0, height - 0.1f, 0);
    const float w = 2.2f, h = 1.4f;
    // The cloth sags a little toward its free end; the stripe runs along its middle.
    Vec3 a = top, c = top + q * Vec3(0, -0.15f, w), d = top + Vec3(0, -h, 0),
         e = top + q * Vec3(0, -h - 0.1f, w);
    b.Sheet(a, c, e, cloth);
    b.Sheet(a, e, d, cloth);
    Vec3 s0 = glm::mix(a, d, 0.4f), s1 = glm::mix(c, e, 0.4f), s2 = glm::mix(c, e, 0.6f),
         s3 = glm::mix(a, d, 0.6f);
    Vec3 off = q * Vec3(0.02f, 0, 0);
    b.Sheet(s0 + off, s1 + off, s2 + off, stripe);
    b.Sheet(s0 + off, s2 + off, s3 + off, stripe);
}

void Bunting(PropBatch& b, const Vec3& from, const Vec3& to, int pennants, const std::vector<Vec4>& colours) {
    if (pennants < 1 || colours.empty()) return;
    const Vec4 cord(0.15f, 0.15f, 0.15f, 1);
    float length = glm::length(to - from);
    float sag = std::min(2.0f, length * 0.06f);
    auto at = [&](float t) { return glm::mix(from, to, t) - Vec3(0, sag * 4 * t * (1 - t), 0); };
    const int pieces = 8;
    for (int i = 0; i < pieces; ++i)
        b.Beam(at(static_cast<float>(i) / pieces), at(static_cast<float>(i + 1) / pieces), 0.05f, cord);
    float width = std::min(0.8f, length / static_cast<float>(pennants) * 0.8f);
    Vec3 along = glm::normalize(to - from);
    for (int i = 0; i < pennants; ++i) {
        float t = (static_cast<float>(i) + 0.5f) / static_cast<float>(pennants);
        Vec3 p = at(t);
        b.Sheet(p - along * (width * 0.5f), p + along * (width * 0.5f), p - Vec3(0, width * 1.2f, 0),
                colours[static_cast<size_t>(i) % colours.size()]);
    }
}

void Stand(PropBatch& b, const Vec3& frontCentre, float heading, float length, int rows, const Vec4& seats,
           unsigned seed) {
    Quat q = EulerDegrees(0, heading, 0);
    // Local axes: x along the stand, z toward the track it faces, y up.
    auto at = [&](float x, float y, float z) { return frontCentre + q * Vec3(x, y, z); };
    const Vec4 concrete(0.62f, 0.6f, 0.56f, 1), roof(0.85f, 0.86f, 0.88f, 1), steel(0.3f, 0.32f, 0.36f, 1);
    const float step = 0.9f, rise = 0.55f;
    const Vec4 shirts[] = {{0.85f, 0.15f, 0.12f, 1}, {0.95f, 0.85f, 0.2f, 1}, {0.2f, 0.4f, 0.85f, 1},
                           {0.95f, 0.95f, 0.95f, 1}, {0.15f, 0.6f, 0.3f, 1},  {0.95f, 0.5f, 0.1f, 1},
                           {0.1f, 0.1f, 0.12f, 1}};
    const Vec4 skin[] = {{0.93f, 0.76f, 0.62f, 1}, {0.72f, 0.5f, 0.36f, 1}, {0.45f, 0.3f, 0.2f, 1}};
    unsigned k = 0;
    for (int r = 0; r < rows; ++r) {
        float y = rise * static_cast<float>(r + 1), z = -step * static_cast<float>(r);
        // Each row's tier: its riser down to the ground, so the stand reads solid from the side;
        // its back lies on the next tier's front (the last one's on the back wall). Nobody's
        // back can be seen: the tiers and the back wall hide them (their undersides show
        // through the slits above the tier and the shirt to a camera below them).
        b.Box(at(0, y * 0.5f, z - step * 0.5f), {length, y, step}, q, r % 2 ? seats : concrete,
              kBottomFace | kBackFace);
        for (float x = -length * 0.5f + 0.5f; x < length * 0.5f - 0.4f; x += 0.7f) {
            ++k;
            if (Noise(seed, k) < 0.22f) continue;  // an empty seat
            float jitter = (Noise(seed, k + 5000) - 0.5f) * 0.2f;
            Vec4 shirt = shirts[static_cast<size_t>(Noise(seed, k + 9000) * 6.99f)];
            b.Box(at(x + jitter, y + 0.3f, z - step * 0.45f), {0.42f, 0.55f, 0.3f}, q, shirt, kBackFace);
            b.Box(at(x + jitter, y + 0.7f, z - step * 0.45f), {0.22f, 0.24f, 0.22f}, q,
                  skin[static_cast<size_t>(Noise(seed, k + 700) * 2.99f)], kBackFace);
        }
    }
    float back = -step * static_cast<float>(rows), topY = rise * static_cast<float>(rows) + 2.6f;
    b.Box(at(0, topY * 0.5f, back - 0.15f), {length, topY, 0.3f}, q, concrete, kBottomFace);  // back wall
    for (float x : {-length * 0.5f + 0.2f, length * 0.5f - 0.2f, 0.0f}) {
        b.Beam(at(x, 0, 0.6f), at(x, topY + 0.3f, 0.6f), 0.2f, steel);
    }
    // The roof slopes down toward the track.
    b.Box(at(0, topY + 0.2f, back * 0.5f + 0.3f), {length + 1, 0.2f, -back + 1.6f},
          q * EulerDegrees(-6, 0, 0), roof);
}

void Crane(PropBatch& b, const Vec3& base, float heading, float height, const Vec4& paint) {
    Quat q = EulerDegrees(0, heading, 0);
    auto at = [&](float x, float y, float z) { return base + q * Vec3(x, y, z); };
    const Vec4 dark(0.2f, 0.2f, 0.22f, 1), white(0.92f, 0.92f, 0.9f, 1);
    const float span = 8, depth = 6;
    for (float x : {-span * 0.5f, span * 0.5f})
        for (float z : {-depth * 0.5f, depth * 0.5f}) b.Beam(at(x, 0, z), at(x, height, z), 0.8f, paint);
    for (float z : {-depth * 0.5f, depth * 0.5f})
        b.Beam(at(-span * 0.5f, height, z), at(span * 0.5f, height, z), 0.8f, paint);
    for (float x : {-span * 0.5f, span * 0.5f}) {
        b.Beam(at(x, height, -depth * 0.5f), at(x, height, depth * 0.5f), 0.8f, paint);
        b.Beam(at(x, 2, -depth * 0.5f), at(x, height * 0.6f, depth * 0.5f), 0.35f, paint);  // bracing
    }
    // The machinery house on top and the jib reaching out along +z, with its back stay.
    b.Box(at(0, height + 1.6f, 0), {6, 3.2f, 5}, q, white);
    b.Box(at(0, height + 1.2f, 2.6f), {2.2f, 1.4f, 0.2f}, q, dark);  // cab window
    float jib = height * 1.1f;
    b.Box(at(0, height + 0.6f, jib * 0.5f), {1.4f, 1.2f, jib}, q, paint);
    b.Box(at(0, height + 0.6f, -7), {1.4f, 1.2f, 8}, q, paint);
    b.Beam(at(0, height + 7, 0), at(0, height + 1.2f, jib), 0.18f, dark);
    b.Beam(at(0, height + 7, 0), at(0, height + 1.2f, -10), 0.18f, dark);
    b.Beam(at(0, height + 3.2f, 0), at(0, height + 7, 0), 0.5f, paint);
    // A hook hanging from the jib's end.
    b.Beam(at(0, height, jib - 2), at(0, height - 8, jib - 2), 0.06f, dark);
    b.Box(at(0, height - 8.4f, jib - 2), {0.8f, 0.8f, 0.5f}, q, Vec4(0.95f, 0.75f, 0.1f, 1));
}

// ---- the blimp ----

void CircleFlight::Place() {
    Vec3 p = centre + Vec3(std::cos(angle), 0, std::sin(angle)) * radius;
    // Counter-clockwise seen from above: the way along the circle is (-sin, 0, cos).
    Vec3 way(-std::sin(angle), 0, std::cos(angle));
    if (speed < 0) way = -way;
    transform().SetPose(p, LookRotation(way, Up()));
}

void CircleFlight::Update() {
    if (radius > 0) angle += speed * time().deltaTime / radius;
    angle = std::fmod(angle, 2 * kPi);
    Place();
}

namespace {

// Block capitals, five columns by seven rows, a row a string from the top.
const std::map<char, std::array<const char*, 7>>& Glyphs() {
    static const std::map<char, std::array<const char*, 7>> glyphs = {
        {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
        {'C', {".####", "#....", "#....", "#....", "#....", "#....", ".####"}},
        {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
        {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
        {'G', {".####", "#....", "#....", "#..##", "#...#", "#...#", ".####"}},
        {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
        {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
        {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
        {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
        {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
        {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
        {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
        {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
        {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
        {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
        {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"}},
        {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
        {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
    };
    return glyphs;
}

}  // namespace

TexturePtr MakeBannerTexture(const std::string& text, const Vec4& ink, const Vec4& paper) {
    const int cell = 4, margin = 3;  // texels per glyph dot; dots of border round the text
    int columns = 0;
    for (char ch : text) columns += ch == ' ' ? 3 : 6;
    columns = std::max(1, columns - 1);
    int w = (columns + 2 * margin) * cell, h = (7 + 2 * margin) * cell;
    auto t = std::make_shared<Texture>(w, h, TextureFormat::RGB24, true);
    t->wrap = TextureWrap::Clamp;
    t->Fill(paper);
    // A border in the ink's colour.
    for (int x = 0; x < w; ++x)
        for (int y : {cell, cell + 1, h - cell - 2, h - cell - 1}) t->SetPixel(x, y, ink);
    int cx = margin;
    for (char ch : text) {
        auto it = Glyphs().find(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
        if (ch == ' ' || it == Glyphs().end()) {
            cx += 3;
            continue;
        }
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (it->second[static_cast<size_t>(row)][col] != '#') continue;
                for (int y = 0; y < cell; ++y)
                    for (int x = 0; x < cell; ++x)
                        t->SetPixel((cx + col) * cell + x, (margin + 6 - row) * cell + y, ink);
            }
        cx += 6;
    }
    t->Apply();
    return t;
}

GameObject* AddBlimp(Runtime& rt, GameObject* parent, const Vec3& centre, float radius, float altitude,
                     float speed, const Vec4& envelope, const Vec4& trim, const std::string& banner) {
    GameObject* root = rt.CreateObject("Blimp", parent);
    auto* flight = root->AddBehaviour<CircleFlight>();
    flight->centre = centre + Vec3(0, altitude, 0);
    flight->radius = radius;
    flight->speed = speed;
    flight->Place();

    // The airship is built along +z (its nose), about its own origin, in one batch.
    PropBatch body(0);
    const float length = 26, girth = 4.2f;
    // The envelope: a ball stretched along z and tapered toward the tail.
    auto envelopeMesh = MakeSphere(1.0f, 18, 12);
    for (Vec3& v : envelopeMesh->vertices) {
        float taper = v.z < 0 ? 1.0f - 0.35f * v.z * v.z : 1.0f;
        v = Vec3(v.x * girth * taper, v.y * girth * taper, v.z * length * 0.5f);
    }
    envelopeMesh->RecalculateNormals();
    body.Add(*envelopeMesh, Vec3(0.0f), Identity(), Vec3(1.0f), envelope);
    // A band of trim round the nose.
    body.Ball({0, 0, length * 0.5f - 1.3f}, {girth * 0.55f, girth * 0.55f, 1.2f}, trim, 12);
    // Four fins at the tail, a cross seen from behind.
    for (int i = 0; i < 4; ++i) {
        Quat roll = EulerDegrees(0, 0, 45.0f + 90.0f * static_cast<float>(i));
        Vec3 out = roll * Vec3(0, 1, 0);
        Vec3 root0 = Vec3(0, 0, -length * 0.5f + 1.0f) + out * 1.0f,
             root1 = Vec3(0, 0, -length * 0.5f + 5.5f) + out * 2.2f;
        Vec3 tip0 = Vec3(0, 0, -length * 0.5f - 0.4f) + out * 4.6f,
             tip1 = Vec3(0, 0, -length * 0.5f + 2.0f) + out * 4.4f;
        body.Sheet(root0, root1, tip1, trim);
        body.Sheet(root0, tip1, tip0, trim);
    }
    // The gondola under the front half, with a row of windows.
    body.Box({0, -girth - 0.45f, 2.5f}, {1.6f, 1.3f, 5.0f}, 0, Vec4(0.92f, 0.92f, 0.9f, 1));
    body.Box({0, -girth - 0.35f, 2.5f}, {1.65f, 0.45f, 4.0f}, 0, Vec4(0.08f, 0.1f, 0.14f, 1));
    body.Box({0, -girth + 0.25f, 2.5f}, {0.8f, 0.4f, 3.0f}, 0, trim);
    for (float x : {-1.0f, 1.0f})  // the engine pods either side of the gondola
        body.Add(UnitCylinder(10), {x * 1.6f, -girth - 0.2f, 1.0f}, EulerDegrees(90, 0, 0),
                 {0.35f, 1.2f, 0.35f}, Vec4(0.25f, 0.25f, 0.28f, 1));
    body.Finish(rt, "BlimpBody", root, false);

    // The banner on both flanks, laid on the envelope a hand's width out from it. Its
    // text reads left to right for whoever looks at either flank.
    auto picture = MakeBannerTexture(banner, trim, Vec4(0.97f, 0.96f, 0.92f, 1));
    auto material = MakeMaterial("blimp banner", Vec4(1.0f), picture);
    const float half = length * 0.5f, bannerHeight = 2.8f;
    float bannerLength =
        std::min(bannerHeight * static_cast<float>(picture->width()) / static_cast<float>(picture->height()),
                 length * 0.62f);
    auto radiusAt = [&](float z) {
        float u = std::clamp(z / half, -1.0f, 1.0f);
        float taper = u < 0 ? 1.0f - 0.35f * u * u : 1.0f;
        return girth * taper * std::sqrt(1 - u * u) + 0.08f;
    };
    MeshBuilder banners;
    const int along = 12, across = 4;  // enough rows that the envelope never bulges through
    for (float side : {-1.0f, 1.0f}) {
        for (int i = 0; i < along; ++i) {
            float t0 = static_cast<float>(i) / along, t1 = static_cast<float>(i + 1) / along;
            float z0 = 1 + bannerLength * (t0 - 0.5f), z1 = 1 + bannerLength * (t1 - 0.5f);
            float r0 = radiusAt(z0), r1 = radiusAt(z1);
            // The right flank (+x) starts its text at the tail, the left one at the nose.
            float u0 = side > 0 ? t0 : 1 - t0, u1 = side > 0 ? t1 : 1 - t1;
            for (int k = 0; k < across; ++k) {
                float v0 = static_cast<float>(k) / across, v1 = static_cast<float>(k + 1) / across;
                // Up and down the flank by the banner's height over the envelope's curve.
                auto on = [&](float r, float z, float v) {
                    float a = (v - 0.5f) * bannerHeight / r;
                    return Vec3(side * r * std::cos(a), r * std::sin(a), z);
                };
                banners.Quad(on(r0, z0, v0), on(r1, z1, v0), on(r1, z1, v1), on(r0, z0, v1), {u0, v0},
                             {u1, v0}, {u1, v1}, {u0, v1}, Vec3(side, 0, 0));
            }
        }
    }
    MeshPtr mesh = banners.Finish("blimp banner");
    GameObject* bannerObject = rt.CreateObject("BlimpBanner", root);
    bannerObject->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{material})->castShadows = false;
    return root;
}

}  // namespace wm::tracks
