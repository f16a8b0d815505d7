// A small mesh construction kit for the car content: boxes, cylinders, cones, surfaces of
// revolution and parametric grids, appended into one mesh with several sub-meshes (one per
// material). Every triangle is turned so that it faces away from a reference point or axis
// the caller gives, so shapes can be laid out without minding the winding. Vertices shared
// inside a grid or a revolved surface are smooth; separate faces (box sides, caps) stay flat.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/geometry/Mesh.h"

namespace wm {

class MeshBuilder {
  public:
    // Later shapes go into sub-mesh `index` (created as needed).
    void SetSubMesh(int index);
    int subMesh() const { return current; }

    uint32_t Vertex(const Vec3& position, const Vec2& uv = Vec2(0.0f));
    // A triangle facing away from `outside` (a point inside the shape).
    void Triangle(uint32_t a, uint32_t b, uint32_t c, const Vec3& inside);
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const Vec3& inside);

    // A box of `size` centred at `center`, turned by `rotation`; flat faces.
    void Box(const Vec3& center, const Vec3& size, const Quat& rotation = Quat(1, 0, 0, 0));
    // A box whose top face is narrowed by `topInset` on x and `topInsetZ` on z (a wedge or a plate with
    // chamfers).
    void TaperedBox(const Vec3& center, const Vec3& size, float topInset, float topInsetZ,
                    const Quat& rotation = Quat(1, 0, 0, 0));
    // A cylinder from `a` to `b`; capped ends are flat.
    void Cylinder(const Vec3& a, const Vec3& b, float radius, int segments, bool capped = true);
    // A cone with its base disc at `base` and its point at `tip`.
    void Cone(const Vec3& base, const Vec3& tip, float radius, int segments);
    // Revolves the profile (x along the axle, r the distance from it) about the X axis
    // through `center`. Each profile point is (x, r); triangles face away from the circle of
    // radius `insideRadius` in the plane x = insideX (a tyre's core), or from the axle when 0.
    void RevolveX(const Vec3& center, const std::vector<Vec2>& profile, int segments, float insideX = 0,
                  float insideRadius = 0);
    // A rows x cols grid of vertices at position(i, j) with uv(i, j); the quads face away
    // from inside(i, j). A grid of four rows or more, and a surface revolved in an even
    // number of eight segments or more, also give the mesh's far drawing (Mesh::farTriangles)
    // over about every other row or every other segment of their vertices; every other
    // shape is drawn the same near and far.
    void Grid(int rows, int cols, const std::function<Vec3(int, int)>& position,
              const std::function<Vec2(int, int)>& uv, const std::function<Vec3(int, int)>& inside,
              const std::function<int(int, int)>& subMeshOfQuad = nullptr);

    size_t vertexCount() const { return vertices.size(); }
    // The mesh, with smooth normals over shared vertices and its bounds.
    MeshPtr Finish(std::string name);

  private:
    std::vector<Vec3> vertices;
    std::vector<Vec2> uvs;
    // Which drawings a triangle goes into: both, or only the near or the far one.
    enum class Detail { Both, Near, Far };
    // The far quads of a grid of `rows` x `cols` vertices from `first`, laid out row by row.
    void FarGrid(uint32_t first, int rows, int cols, const std::function<Vec3(int, int)>& inside,
                 const std::function<int(int, int)>& subMeshOfQuad);

    std::vector<std::vector<uint32_t>> subs{std::vector<uint32_t>()};
    std::vector<std::vector<uint32_t>> farSubs{std::vector<uint32_t>()};
    int current = 0;
    Detail detail = Detail::Both;
    bool coarsened = false;  // some shape's far drawing differs from its near one
};

}  // namespace wm
