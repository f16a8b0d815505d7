// Mesh construction kit; see MeshBuilder.h.
#include "content/cars/MeshBuilder.h"

#include <cmath>

namespace wm {
namespace {

// Shapes append vertices to one shared pool and index triples to two parallel sets of lists, one
// for the near drawing and one for the far. Every shape ends in Triangle, which settles the
// winding and uses the current sub-mesh and detail to choose the lists. RevolveX and Grid switch
// the detail while they emit a surface twice over the same vertices, then put it back. Finish
// joins the lists into a mesh, so it comes after the shapes and any SetSubMesh calls that sort
// them by material.
constexpr float kTau = 6.28318530718f;

// Any two unit vectors perpendicular to `axis` and to each other.
void Basis(const Vec3& axis, Vec3& u, Vec3& v) {
    // An axis close to Y would make the cross product with Y nearly zero and its normalisation
    // unstable, so X stands in from 0.9 upward.
    Vec3 helper = std::abs(axis.y) < 0.9f ? Vec3(0, 1, 0) : Vec3(1, 0, 0);
    u = glm::normalize(glm::cross(axis, helper));
    // No normalising needed: the cross product of two perpendicular unit vectors already has
    // length one.
    v = glm::cross(axis, u);
}

// The unit axis from a to b, the distance between them and two unit vectors across the
// axis; false when a and b (nearly) meet, leaving nothing to build.
bool AxisFrame(const Vec3& a, const Vec3& b, Vec3& axis, float& len, Vec3& u, Vec3& v) {
    axis = b - a;
    len = glm::length(axis);
    // Leaves before the division by len; u and v are then unset, so callers must stop on false.
    if (len < 1e-6f) return false;
    axis /= len;
    Basis(axis, u, v);
    return true;
}

}  // namespace

void MeshBuilder::SetSubMesh(int index) {
    // A negative index falls back to sub-mesh 0. Skipped indices become empty lists: asking for 3
    // when only 0 exists creates 1, 2 and 3.
    if (index < 0) index = 0;
    while (static_cast<int>(subs.size()) <= index) subs.emplace_back();
    // Triangle indexes both sets with the same number, so the far set must never be shorter than
    // the near one.
    if (farSubs.size() < subs.size()) farSubs.resize(subs.size());
    current = index;
}

uint32_t MeshBuilder::Vertex(const Vec3& position, const Vec2& uv) {
    vertices.push_back(position);
    uvs.push_back(uv);
    return static_cast<uint32_t>(vertices.size() - 1);
}

// The three indices must already have come from Vertex, since positions are read back from the
// pool.
void MeshBuilder::Triangle(uint32_t a, uint32_t b, uint32_t c, const Vec3& inside) {
    const Vec3& pa = vertices[a];
    const Vec3& pb = vertices[b];
    const Vec3& pc = vertices[c];
    Vec3 face = glm::cross(pb - pa, pc - pa);
    Vec3 out = (pa + pb + pc) / 3.0f - inside;
    // A negative dot product means the face looks towards the inside point, and swapping two
    // corners flips it. For (0,0,0), (1,0,0), (0,1,0) the face is +Z; with inside at (0,0,1) the
    // dot product is -1, so b and c trade places.
    if (glm::dot(face, out) < 0) std::swap(b, c);
    if (detail != Detail::Far)
        subs[static_cast<size_t>(current)].insert(subs[static_cast<size_t>(current)].end(), {a, b, c});
    if (detail != Detail::Near)
        farSubs[static_cast<size_t>(current)].insert(farSubs[static_cast<size_t>(current)].end(), {a, b, c});
}

// Corners must run around the perimeter, in either direction; a crossed order would give two
// overlapping triangles. The split is along a-c, and each half is turned on its own.
void MeshBuilder::Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const Vec3& inside) {
    Triangle(a, b, c, inside);
    Triangle(a, c, d, inside);
}

void MeshBuilder::Box(const Vec3& center, const Vec3& size, const Quat& rotation) {
    TaperedBox(center, size, 0, 0, rotation);
}

void MeshBuilder::TaperedBox(const Vec3& center, const Vec3& size, float topInset, float topInsetZ,
                             const Quat& rotation) {
    Vec3 h = size * 0.5f;
    auto corner = [&](int i) {
        float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
        float ix = sy > 0 ? topInset : 0, iz = sy > 0 ? topInsetZ : 0;
        // Insets are taken off each side: a 2 wide box with inset 0.3 has a top 1.4 wide. The
        // 0.001 floor stops a large inset from pushing corners past the centre and turning the top
        // inside out.
        Vec3 local(sx * std::max(0.001f, h.x - ix), sy * h.y, sz * std::max(0.001f, h.z - iz));
        return center + rotation * local;
    };
    // Faces as corner indices (x, y, z bits), each with its own four vertices.
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3},
                             {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    const Vec2 uv[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& f : faces) {
        uint32_t idx[4];
        for (int k = 0; k < 4; ++k) idx[k] = Vertex(corner(f[k]), uv[k]);
        Quad(idx[0], idx[1], idx[2], idx[3], center);
    }
}

void MeshBuilder::Cylinder(const Vec3& a, const Vec3& b, float radius, int segments, bool capped) {
    Vec3 axis, u, v;
    float len;
    if (!AxisFrame(a, b, axis, len, u, v)) return;
    Vec3 mid = (a + b) * 0.5f;
    uint32_t first = static_cast<uint32_t>(vertices.size());
    // One pair more than there are segments: the last lies on the first but carries u = 1, so the
    // texture doesn't run backwards across the closing quad.
    for (int s = 0; s <= segments; ++s) {
        float t = kTau * static_cast<float>(s) / static_cast<float>(segments);
        Vec3 d = u * std::cos(t) + v * std::sin(t);
        float fu = static_cast<float>(s) / static_cast<float>(segments);
        Vertex(a + d * radius, Vec2(fu, 0));
        Vertex(b + d * radius, Vec2(fu, 1));
    }
    for (int s = 0; s < segments; ++s) {
        // Pairs are laid out as a-end then b-end, so segment s starts at first + 2s and its
        // neighbour two further on.
        uint32_t i0 = first + static_cast<uint32_t>(s) * 2;
        Vec3 inside = a + axis * (len * 0.5f);
        Quad(i0, i0 + 1, i0 + 3, i0 + 2, inside);
    }
    if (!capped) return;
    for (int end = 0; end < 2; ++end) {
        Vec3 c = end ? b : a;
        uint32_t centre = Vertex(c, Vec2(0.5f));
        // The caps get their own rings instead of reusing the side's vertices, which would smooth
        // the rim.
        uint32_t ring = static_cast<uint32_t>(vertices.size());
        for (int s = 0; s <= segments; ++s) {
            float t = kTau * static_cast<float>(s) / static_cast<float>(segments);
            Vec3 d = u * std::cos(t) + v * std::sin(t);
            Vertex(c + d * radius, Vec2(0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t)));
        }
        for (int s = 0; s < segments; ++s)
            Triangle(centre, ring + static_cast<uint32_t>(s), ring + static_cast<uint32_t>(s) + 1, mid);
    }
}

void MeshBuilder::Cone(const Vec3& base, const Vec3& tip, float radius, int segments) {
    Vec3 axis, u, v;
    float len;
    if (!AxisFrame(base, tip, axis, len, u, v)) return;
    Vec3 inside = base + axis * (len * 0.25f);
    uint32_t centre = Vertex(base, Vec2(0.5f));
    for (int s = 0; s < segments; ++s) {
        float t0 = kTau * static_cast<float>(s) / static_cast<float>(segments);
        float t1 = kTau * static_cast<float>(s + 1) / static_cast<float>(segments);
        Vec3 p0 = base + (u * std::cos(t0) + v * std::sin(t0)) * radius;
        Vec3 p1 = base + (u * std::cos(t1) + v * std::sin(t1)) * radius;
        // Flat facets: a faceted spike reads better than a smooth one at this size.
        uint32_t a = Vertex(p0, Vec2(0, 0)), b = Vertex(p1, Vec2(1, 0)), c = Vertex(tip, Vec2(0.5f, 1));
        Triangle(a, b, c, inside);
        uint32_t d = Vertex(p0, Vec2(0, 0)), e = Vertex(p1, Vec2(1, 0));
        // The base must face away from the tip, so its reference point is moved to 1.25 lengths
        // along the axis; any point on the tip's side of the disc would do.
        Triangle(centre, d, e, inside + axis * len);
    }
}

void MeshBuilder::RevolveX(const Vec3& center, const std::vector<Vec2>& profile, int segments, float insideX,
                           float insideRadius) {
    // Besides having no surface, a single point would make the rows - 1 divisor below zero.
    if (profile.size() < 2) return;
    uint32_t first = static_cast<uint32_t>(vertices.size());
    uint32_t rows = static_cast<uint32_t>(profile.size());
    for (int s = 0; s <= segments; ++s) {
        float t = kTau * static_cast<float>(s) / static_cast<float>(segments);
        float c = std::cos(t), sn = std::sin(t);
        for (uint32_t k = 0; k < rows; ++k) {
            const Vec2& p = profile[k];
            Vertex(center + Vec3(p.x, p.y * c, p.y * sn),
                   Vec2(static_cast<float>(s) / static_cast<float>(segments),
                        static_cast<float>(k) / (rows - 1)));
        }
    }
    // Far away, every other segment (an odd or small count is drawn the same near and far).
    const bool coarse = segments % 2 == 0 && segments >= 8;
    Detail keep = detail;
    // Span 1 draws every segment and span 2 every other one, so 12 segments give 12 near strips
    // and 6 far ones. Without a coarse version the single pass keeps the current detail and feeds
    // both drawings.
    for (int span : {1, 2}) {
        if (span == 2 && !coarse) break;
        if (coarse) detail = span == 1 ? Detail::Near : Detail::Far;
        for (int s = 0; s < segments; s += span) {
            float t = kTau * (static_cast<float>(s) + 0.5f * static_cast<float>(span)) /
                      static_cast<float>(segments);
            // Taken at the middle angle of the strip, so the reference point sits squarely behind
            // the quad.
            Vec3 inside = center + Vec3(insideX, insideRadius * std::cos(t), insideRadius * std::sin(t));
            for (uint32_t k = 0; k + 1 < rows; ++k) {
                uint32_t a = first + static_cast<uint32_t>(s) * rows + k;
                uint32_t b = a + rows * static_cast<uint32_t>(span);
                Quad(a, a + 1, b + 1, b, inside);
            }
        }
    }
    detail = keep;
    coarsened = coarsened || coarse;
}

void MeshBuilder::Grid(int rows, int cols, const std::function<Vec3(int, int)>& position,
                       const std::function<Vec2(int, int)>& uv, const std::function<Vec3(int, int)>& inside,
                       const std::function<int(int, int)>& subMeshOfQuad) {
    uint32_t first = static_cast<uint32_t>(vertices.size());
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) Vertex(position(i, j), uv(i, j));
    int keep = current;
    Detail keepDetail = detail;
    // Four rows is the least accepted here: rows 0, 2 and 3 remain, two far strips against three
    // near ones.
    bool coarse = rows >= 4;
    if (coarse) detail = Detail::Near;
    for (int i = 0; i + 1 < rows; ++i)
        for (int j = 0; j + 1 < cols; ++j) {
            if (subMeshOfQuad) SetSubMesh(subMeshOfQuad(i, j));
            uint32_t a = first + static_cast<uint32_t>(i * cols + j);
            uint32_t b = a + 1, c = a + static_cast<uint32_t>(cols), d = c + 1;
            Quad(a, b, d, c, inside(i, j));
        }
    if (coarse) {
        detail = Detail::Far;
        FarGrid(first, rows, cols, inside, subMeshOfQuad);
        coarsened = true;
    }
    detail = keepDetail;
    // The per-quad choice moved the current sub-mesh; later shapes must land in the caller's.
    SetSubMesh(keep);
}

void MeshBuilder::FarGrid(uint32_t first, int rows, int cols, const std::function<Vec3(int, int)>& inside,
                          const std::function<int(int, int)>& subMeshOfQuad) {
    // Every other row of vertices, the last one, and every row where the sub-mesh of the
    // quads changes, so each far quad spans near quads of one sub-mesh and the far drawing
    // shows every material where the near one does. Across, every column: the grids curve
    // most that way, where a coarser drawing would shade differently.
    auto boundary = [&](int i) {
        // The first and last rows have quads on one side only, so there is nothing to compare, and
        // the callback isn't asked about quads outside the grid.
        if (!subMeshOfQuad || i == 0 || i == rows - 1) return false;
        for (int j = 0; j + 1 < cols; ++j)
            if (subMeshOfQuad(i - 1, j) != subMeshOfQuad(i, j)) return true;
        return false;
    };
    std::vector<int> kept;
    // With 6 rows and a material change at row 3, rows 0, 2, 3, 4 and 5 are kept.
    for (int i = 0; i < rows; ++i)
        if (i % 2 == 0 || i == rows - 1 || boundary(i)) kept.push_back(i);
    for (size_t p = 0; p + 1 < kept.size(); ++p)
        for (int j = 0; j + 1 < cols; ++j) {
            int i = kept[p];
            // The first near quad spanned speaks for the whole far quad, which holds because
            // boundary rows are always kept.
            if (subMeshOfQuad) SetSubMesh(subMeshOfQuad(i, j));
            uint32_t a = first + static_cast<uint32_t>(i * cols + j);
            uint32_t c = first + static_cast<uint32_t>(kept[p + 1] * cols + j);
            Quad(a, a + 1, c + 1, c, inside(i, j));
        }
}

MeshPtr MeshBuilder::Finish(std::string name) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = std::move(name);
    // Copied, not moved, so the builder keeps its contents after Finish.
    mesh->vertices = vertices;
    mesh->uv = uvs;
    // One index list of the sub-meshes' lists in turn (a single sub-mesh needs no ranges).
    auto join = [](const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& triangles,
                   std::vector<SubMesh>& ranges) {
        for (const auto& list : lists) {
            // Each range is a start and a count of indices: lists of 36 and 12 give {0, 36} and
            // {36, 12}. Empty lists still get a range, so range numbers match sub-mesh indices.
            ranges.push_back({static_cast<uint32_t>(triangles.size()), static_cast<uint32_t>(list.size())});
            triangles.insert(triangles.end(), list.begin(), list.end());
        }
        if (ranges.size() == 1) ranges.clear();
    };
    join(subs, mesh->triangles, mesh->subMeshes);
    // If no shape was coarsened the far lists equal the near ones, and the far fields are left
    // unfilled.
    if (coarsened) join(farSubs, mesh->farTriangles, mesh->farSubMeshes);
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    mesh->MarkChanged();
    return mesh;
}

}  // namespace wm
