// Mesh helpers; see Mesh.h.
#include "engine/geometry/Mesh.h"

#include <algorithm>

namespace wm {

// With no sub-mesh list the whole index array is the one sub-mesh, whatever `index` is. Otherwise
// `at` throws for an index outside the list; a negative one becomes a huge size_t and throws too.
SubMesh Mesh::GetSubMesh(int index) const {
    if (subMeshes.empty()) return {0, static_cast<uint32_t>(triangles.size())};
    return subMeshes.at(static_cast<size_t>(index));
}

SubMesh Mesh::GetFarSubMesh(int index) const {
    if (farSubMeshes.empty()) return {0, static_cast<uint32_t>(farTriangles.size())};
    return farSubMeshes.at(static_cast<size_t>(index));
}

void Mesh::RecalculateNormals() {
    normals.assign(vertices.size(), Vec3(0.0f));
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        // A triangle naming a vertex that doesn't exist is skipped whole, so it can't write past
        // `normals`.
        if (a >= vertices.size() || b >= vertices.size() || c >= vertices.size()) continue;
        // The cross product's length is twice the triangle's area: larger faces weigh more.
        Vec3 n = glm::cross(vertices[b] - vertices[a], vertices[c] - vertices[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    }
    for (Vec3& n : normals) {
        float len = glm::length(n);
        // A vertex in no triangle, or whose faces cancel out, sums to about zero. Dividing by that
        // length would give NaN, so it gets straight up.
        n = len > 1e-12f ? n / len : Vec3(0, 1, 0);
    }
    MarkChanged();
}

void Mesh::RecalculateBounds() {
    if (vertices.empty()) {
        bounds = {};
    } else {
        // Starting from a real vertex keeps the origin out of the box.
        Vec3 lo = vertices[0], hi = vertices[0];
        for (const Vec3& v : vertices) {
            lo = glm::min(lo, v);
            hi = glm::max(hi, v);
        }
        bounds = {lo, hi};
    }
    MarkChanged();
}

}  // namespace wm
