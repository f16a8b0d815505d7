// A spatial index over the vertices of one dentable mesh, and the bookkeeping that keeps
// that mesh's normals and bounds current after a dent without walking the whole mesh.
//
// Car body deformation pushes only the vertices near a contact, but a car body has tens of
// thousands of vertices. The index finds the few that can be near the contact through a
// uniform grid, and hands them out in ascending vertex order, so the caller visits exactly
// the vertices a plain loop would visit, in the same order, drawing the same random numbers.
// After the dent only the faces around moved vertices are recomputed, with the sums taken
// in the same order as Mesh::RecalculateNormals, and only the boxes of the short runs of
// vertices that moved, so the normals and bounds come out bit for bit as a full recompute
// would give them.
//
// The index remembers which mesh it last finished (object and version). When the mesh has
// been changed by anyone else since, it is rebuilt and the normals and bounds are recomputed
// in full.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/geometry/Mesh.h"

namespace wm {

class VertexIndex {
  public:
    // Indexes the current positions and triangles of `mesh`; `cellSize` is the edge of one
    // grid cell in the mesh's units (a quarter of the dent radius serves well).
    void Build(const Mesh& mesh, float cellSize);
    bool built() const { return builtFlag; }
    // True when `mesh` is the mesh this index last finished and nobody changed it since:
    // its normals and bounds are then the recomputed ones and the index matches its positions.
    bool Tracks(const Mesh& mesh) const;
    // Moves the tracking to `copy`, which holds the same vertices, triangles, normals and
    // bounds as the mesh tracked so far (a collider's next mesh, built from its current one).
    void Follow(const Mesh& copy) {
        tracked = &copy;
        trackedVersion = copy.version;
    }

    // Calls visit(k) in ascending k for every vertex that may lie within `radius` of p: every
    // vertex that does lie within it, and some that do not (the caller tests each exactly).
    template <class Visit>
    void ForEachCandidate(const Vec3& p, float radius, Visit&& visit);

    // Records that vertex k moved to `newPosition` during the current dent.
    void Moved(uint32_t k, const Vec3& newPosition) {
        moves.push_back(k);
        Vec3 d = newPosition - indexed[k];
        float away = glm::dot(d, d);       // squared: the root is taken once per cell, when asked
        if (!std::isfinite(away)) return;  // a vertex that is not a number is never near anything
        float& mine = cellSlack[cellOf[k]];
        mine = std::max(mine, away);
        slack = std::max(slack, away);
    }
    // Ends a dent of `mesh`, whose vertices are written: recomputes its normals and bounds,
    // around the moved vertices when `incremental` (the mesh was tracked before the dent),
    // in full otherwise; then tracks the mesh.
    void Finish(Mesh& mesh, bool incremental);

    // Normals exactly as Mesh::RecalculateNormals computes them, keeping each face's cross
    // product for later incremental passes.
    void FullNormals(Mesh& mesh);

  private:
    void MarkCandidates(const Vec3& p, float radius);
    void IncrementalNormals(Mesh& mesh);
    void UpdateBounds(Mesh& mesh);
    void FullBounds(Mesh& mesh);

    bool builtFlag = false;
    uint32_t vertexCount = 0;
    size_t triangleIndexCount = 0;

    // Grid over the positions the vertices had when indexed.
    Vec3 origin{0.0f};
    float cell = 1.0f;
    int dims[3] = {1, 1, 1};
    std::vector<uint32_t> cellStart;  // per cell, into cellItems; one extra at the end
    std::vector<uint32_t> cellItems;  // vertex indices, ascending within each cell
    std::vector<Vec3> indexed;        // position of each vertex when indexed
    std::vector<uint32_t> cellOf;     // cell of each vertex
    std::vector<float> cellSlack;     // per cell: farthest any of its vertices has moved since, squared
    float slack = 0.0f;               // the largest of those

    // Faces around each vertex, ascending, a face listed once per corner it has there.
    std::vector<uint32_t> vertexFaceStart;
    std::vector<uint32_t> vertexFaces;
    std::vector<Vec3> faceCross;  // cross product of each face, as the normals sum it

    // Scratch of one query and one dent.
    std::vector<uint64_t> candidateBits;
    size_t candidateLo = 0, candidateHi = 0;  // word range holding set bits
    std::vector<uint32_t> moves;              // vertices moved by this dent, ascending
    // Faces and vertices whose cross product or normal this dent recomputes, each listed
    // once: an entry is listed when its stamp is the dent's.
    uint32_t dent = 0;
    std::vector<uint32_t> faceStamp, vertexStamp;
    std::vector<uint32_t> dirtyFaces, dirtyVertices;  // sized once, filled up to a count

    // The box of each run of kBlock vertices, as the full bounds pass would find it over
    // that run; the mesh's box is the box of these. A dent recomputes only the runs it moved.
    static constexpr uint32_t kBlock = 16;
    std::vector<Bounds> blocks;
    bool allFinite = false;  // every vertex a number when the blocks were last made in full

    const Mesh* tracked = nullptr;
    uint64_t trackedVersion = 0;
};

template <class Visit>
void VertexIndex::ForEachCandidate(const Vec3& p, float radius, Visit&& visit) {
    MarkCandidates(p, radius);
    for (size_t w = candidateLo; w < candidateHi; ++w) {
        uint64_t bits = candidateBits[w];
        candidateBits[w] = 0;
        while (bits) {
            int b = __builtin_ctzll(bits);
            bits &= bits - 1;
            visit(static_cast<uint32_t>(w * 64 + static_cast<size_t>(b)));
        }
    }
    candidateLo = candidateHi = 0;
}

}  // namespace wm
