// Ground of flat faces, each the top of solid ground: a bowl's floor edge, banking and the
// valleys between them. Bodies meet it through a contact test of its own (points of the
// body under a face, within the face's column), one cheap test a face where Bullet would
// run a full convex test per triangle; rays and sweeps meet its triangles exactly, as they
// meet a triangle mesh. Only engine/physics includes this.
#pragma once
#include <btBulletCollisionCommon.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace wm {

class GroundFacesShape : public btConcaveShape {
  public:
    struct Face {
        btVector3 corner[3];
        btVector3 normal;   // out of the ground, the side bodies are on
        btVector3 side[3];  // across the face, inward from edge k (corner k to k + 1)
        btVector3 lo, hi;   // box round the triangle and the solid `depth` beneath it
        int cell[4];        // first and last column and row of the grid it lies across
    };
    // Triangles three corners each; each faces the way its corners turn counter-clockwise.
    // Solid `depth` metres beneath each face, measured across it.
    GroundFacesShape(const std::vector<btVector3>& corners, btScalar depth);

    const std::vector<Face>& faces() const { return faceList; }
    btScalar depth() const { return solidDepth; }
    // Calls `visit` once with each face whose box overlaps the box `lo`..`hi` (shape frame).
    template <class Visit>
    void ForFacesIn(const btVector3& lo, const btVector3& hi, Visit&& visit) const;

    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override;
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override;
    // Built at its final size: the collider scales the corners.
    void setLocalScaling(const btVector3& scaling) override { scale = scaling; }
    const btVector3& getLocalScaling() const override { return scale; }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setZero(); }
    const char* getName() const override { return "GroundFaces"; }

  private:
    // The faces filed in a grid across x and z, so a small box looks at the few faces near
    // it: the faces of cell (column c, row r) are cellFaces[cellStart[r * columns + c] ..].
    void File();
    int Column(btScalar x) const;
    int Row(btScalar z) const;
    std::vector<Face> faceList;
    btScalar cellSize = 1;
    int columns = 1, rows = 1;
    std::vector<uint32_t> cellStart, cellFaces;
    btScalar solidDepth;
    btVector3 localLo, localHi;
    btVector3 scale{1, 1, 1};
};

template <class Visit>
void GroundFacesShape::ForFacesIn(const btVector3& lo, const btVector3& hi, Visit&& visit) const {
    if (faceList.empty() || lo.x() > localHi.x() || lo.z() > localHi.z() || hi.x() < localLo.x() ||
        hi.z() < localLo.z())
        return;
    const int c0 = Column(lo.x()), c1 = Column(hi.x()), r0 = Row(lo.z()), r1 = Row(hi.z());
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const size_t cell = static_cast<size_t>(r * columns + c);
            for (uint32_t k = cellStart[cell]; k < cellStart[cell + 1]; ++k) {
                const Face& f = faceList[cellFaces[k]];
                // A face across several cells is taken in the first of them the box reaches.
                if (c != std::max(c0, f.cell[0]) || r != std::max(r0, f.cell[2])) continue;
                if (lo.x() <= f.hi.x() && f.lo.x() <= hi.x() && lo.y() <= f.hi.y() && f.lo.y() <= hi.y() &&
                    lo.z() <= f.hi.z() && f.lo.z() <= hi.z())
                    visit(f, cellFaces[k]);
            }
        }
}

// Gives the dispatcher the contact test of every convex shape against ground faces.
void RegisterGroundFaces(btCollisionDispatcher& dispatcher);

}  // namespace wm
