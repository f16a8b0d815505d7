// Mesh data: positions, normals, texture coordinates and triangles, with sub-meshes for
// objects drawn with several materials (a car body's paint and trim). Pure data with no
// GPU state: physics builds colliders from it and body deformation edits it; the
// renderer uploads it again whenever `version` changes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

struct Bounds {
    Vec3 min{0.0f};
    Vec3 max{0.0f};
    Vec3 center() const { return (min + max) * 0.5f; }
    Vec3 size() const { return max - min; }
    Vec3 extents() const { return (max - min) * 0.5f; }
    bool Contains(const Vec3& p) const {
        return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y && p.z <= max.z;
    }
};

struct SubMesh {
    uint32_t indexStart = 0;  // first index in `triangles`
    uint32_t indexCount = 0;  // a multiple of 3
};

class Mesh {
  public:
    std::string name;
    std::vector<Vec3> vertices;
    std::vector<Vec3> normals;
    std::vector<Vec2> uv;
    std::vector<uint32_t> triangles;  // three indices per triangle, counter-clockwise front faces
    std::vector<SubMesh> subMeshes;   // empty: one sub-mesh of all triangles
    // A coarser drawing of the same vertices for far away, which the renderer picks when the
    // finer triangles would be under a pixel apart: three indices per triangle, and one
    // sub-mesh for each of the mesh's (empty: one of all far triangles). Physics and denting
    // never read it; a dent moves its vertices with the mesh's. Empty: drawn in full always.
    std::vector<uint32_t> farTriangles;
    std::vector<SubMesh> farSubMeshes;
    Bounds bounds;

    // Bumped by every change that the GPU copy or a collider built from it must follow.
    uint64_t version = 0;
    void MarkChanged() { ++version; }

    int subMeshCount() const { return subMeshes.empty() ? 1 : static_cast<int>(subMeshes.size()); }
    SubMesh GetSubMesh(int index) const;
    // Whether the mesh has a far drawing that fits its sub-meshes, and its sub-mesh `index`
    // (into `farTriangles`).
    bool hasFarDrawing() const { return !farTriangles.empty() && farSubMeshes.size() == subMeshes.size(); }
    SubMesh GetFarSubMesh(int index) const;
    // Area-weighted vertex normals from the triangles.
    void RecalculateNormals();
    void RecalculateBounds();
    // A deep copy, for objects whose mesh is changed on its own (dented car bodies).
    std::shared_ptr<Mesh> Clone() const { return std::make_shared<Mesh>(*this); }
};

using MeshPtr = std::shared_ptr<Mesh>;

}  // namespace wm
