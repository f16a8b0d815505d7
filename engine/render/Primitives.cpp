// Mesh builders; see Primitives.h. Each builder lays out vertices and normals and lets
// FinishMesh orient every triangle so that its face normal agrees with its vertex normals.
#include "engine/render/Primitives.h"

#include <cmath>

namespace wm {
namespace {

// Needs a normal for every vertex used. Builders can list a triangle's corners in either
// direction, because this compares the face with the sum of its vertex normals and corrects the
// order. It runs last, once all vertices and triangles are in place.
void FinishMesh(Mesh& m) {
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        uint32_t a = m.triangles[i], b = m.triangles[i + 1], c = m.triangles[i + 2];
        Vec3 face = glm::cross(m.vertices[b] - m.vertices[a], m.vertices[c] - m.vertices[a]);
        Vec3 n = m.normals[a] + m.normals[b] + m.normals[c];
        // Swapping two corners reverses the cross product and so turns the face round.
        if (glm::dot(face, n) < 0) std::swap(m.triangles[i + 1], m.triangles[i + 2]);
    }
    m.RecalculateBounds();
    m.MarkChanged();
}

// c is the centre, and u and v reach from it to the edges, so they are half the quad's sides. Each
// quad adds four vertices of its own, which lets neighbouring box faces keep separate normals at a
// shared corner.
void AddQuad(Mesh& m, const Vec3& c, const Vec3& u, const Vec3& v, const Vec3& n, Vec2 uvScale = Vec2(1)) {
    uint32_t base = static_cast<uint32_t>(m.vertices.size());
    const Vec2 corners[4] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Vec2& k : corners) {
        m.vertices.push_back(c + u * k.x + v * k.y);
        m.normals.push_back(n);
        m.uv.push_back(Vec2((k.x + 1) * 0.5f, (k.y + 1) * 0.5f) * uvScale);
    }
    for (uint32_t idx : {0u, 1u, 2u, 0u, 2u, 3u}) m.triangles.push_back(base + idx);
}

// The two triangles of each cell of a grid of (across + 1) x (down + 1) vertices laid out
// row by row; with `poles`, the triangles that collapse to a point in the first and last
// rows (a sphere's poles) are left out.
void AddGrid(Mesh& m, int across, int down, bool poles) {
    // Indices count from 0, so the grid must be the first thing in the mesh. With across = 2 a row
    // has 3 vertices, and the cell at j = 1, i = 0 uses a = 3, b = 4, c = 6, d = 7.
    const uint32_t row = static_cast<uint32_t>(across + 1), rows = static_cast<uint32_t>(down);
    for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i + 1 < row; ++i) {
            uint32_t a = j * row + i, b = a + 1, c = a + row, d = c + 1;
            // In a sphere's first row a and b are the same point, so this triangle would have no
            // area; in the last row the same holds for c and d in the other one.
            if (!poles || j != 0)
                for (uint32_t idx : {a, b, d}) m.triangles.push_back(idx);
            if (!poles || j + 1 != rows)
                for (uint32_t idx : {a, d, c}) m.triangles.push_back(idx);
        }
}

// Point `s` of `segments` around the unit circle, from +X towards +Z.
Vec2 Around(int s, int segments) {
    // s = segments comes back to the start. Builders include that extra point so the seam has one
    // vertex with texture u = 0 and another with u = 1.
    float t = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    return {std::cos(t), std::sin(t)};
}

}  // namespace

MeshPtr MakeBox(const Vec3& size) {
    auto m = std::make_shared<Mesh>();
    m->name = "Box";
    Vec3 h = size * 0.5f;
    const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : axes) {
        // The faces along Y need another up vector, since the cross product of parallel vectors is
        // zero.
        Vec3 up = std::abs(n.y) > 0.5f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
        Vec3 u = glm::cross(n, up);
        Vec3 c = n * h;
        // The dot products pick the half size along each edge direction. For size (2, 4, 6) the +X
        // face reaches 3 along Z and 2 along Y.
        AddQuad(*m, c, u * glm::abs(glm::dot(u, h)), up * glm::abs(glm::dot(up, h)), n);
    }
    FinishMesh(*m);
    return m;
}

MeshPtr MakePlane(float width, float depth, int cells, float uvRepeat) {
    auto m = std::make_shared<Mesh>();
    m->name = "Plane";
    // At least one cell, since the count is a divisor below.
    cells = std::max(1, cells);
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i) {
            float fx = static_cast<float>(i) / cells, fz = static_cast<float>(j) / cells;
            m->vertices.emplace_back((fx - 0.5f) * width, 0.0f, (fz - 0.5f) * depth);
            m->normals.emplace_back(0, 1, 0);
            m->uv.emplace_back(fx * uvRepeat, fz * uvRepeat);
        }
    AddGrid(*m, cells, cells, false);
    FinishMesh(*m);
    return m;
}

MeshPtr MakeSphere(float radius, int segments, int rings) {
    auto m = std::make_shared<Mesh>();
    m->name = "Sphere";
    segments = std::max(3, segments);
    rings = std::max(2, rings);
    for (int r = 0; r <= rings; ++r) {
        // Runs from 0 at the +Y pole to pi at the -Y pole. The normal has unit length, so scaling
        // it by the radius gives the position.
        float phi = kPi * static_cast<float>(r) / rings;
        for (int s = 0; s <= segments; ++s) {
            Vec2 c = Around(s, segments);
            Vec3 n(std::sin(phi) * c.x, std::cos(phi), std::sin(phi) * c.y);
            m->vertices.push_back(n * radius);
            m->normals.push_back(n);
            m->uv.emplace_back(static_cast<float>(s) / segments, 1.0f - static_cast<float>(r) / rings);
        }
    }
    AddGrid(*m, segments, rings, true);
    FinishMesh(*m);
    return m;
}

MeshPtr MakeCylinder(float radius, float height, int segments) {
    auto m = std::make_shared<Mesh>();
    m->name = "Cylinder";
    segments = std::max(3, segments);
    float hh = height * 0.5f;
    for (int s = 0; s <= segments; ++s) {
        Vec2 c = Around(s, segments);
        Vec3 n(c.x, 0, c.y);
        // Wall vertices come in pairs, the lower at index 2s and the upper at 2s + 1; the triangle
        // loop below relies on this order.
        for (float y : {-hh, hh}) {
            m->vertices.push_back(n * radius + Vec3(0, y, 0));
            m->normals.push_back(n);
            m->uv.emplace_back(static_cast<float>(s) / segments, y > 0 ? 1.0f : 0.0f);
        }
    }
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
        uint32_t a = s * 2, b = a + 1, c = a + 2, d = a + 3;
        for (uint32_t idx : {a, c, d, a, d, b}) m->triangles.push_back(idx);
    }
    // The caps repeat the rim vertices because their normals point along Y, while the wall's point
    // outwards.
    for (float side : {-1.0f, 1.0f}) {
        uint32_t centre = static_cast<uint32_t>(m->vertices.size());
        m->vertices.emplace_back(0, side * hh, 0);
        m->normals.emplace_back(0, side, 0);
        m->uv.emplace_back(0.5f, 0.5f);
        for (int s = 0; s <= segments; ++s) {
            Vec2 c = Around(s, segments);
            m->vertices.emplace_back(c.x * radius, side * hh, c.y * radius);
            m->normals.emplace_back(0, side, 0);
            m->uv.push_back(Vec2(0.5f) + 0.5f * c);
        }
        // A fan around the centre: with 3 segments the ring has 4 points, and the last triangle
        // uses centre + 3 and centre + 4. Both caps use the same order, so FinishMesh has to turn
        // the upper one round.
        for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s)
            for (uint32_t idx : {centre, centre + 1 + s, centre + 2 + s}) m->triangles.push_back(idx);
    }
    FinishMesh(*m);
    return m;
}

MeshPtr MakeQuad(float width, float height) {
    auto m = std::make_shared<Mesh>();
    m->name = "Quad";
    // Width and height are halved because AddQuad measures from the centre. The corners run round
    // towards +Z, so FinishMesh swaps them to match the -Z normal.
    AddQuad(*m, Vec3(0), Vec3(width * 0.5f, 0, 0), Vec3(0, height * 0.5f, 0), Vec3(0, 0, -1));
    FinishMesh(*m);
    return m;
}

}  // namespace wm
