// Grid index and incremental normals for dented meshes; see VertexIndex.h.
#include "game/race/VertexIndex.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace wm {

namespace {

// A grid of at most this many cells per vertex (and never fewer than a small floor) keeps
// the index about as large as the mesh whatever the dent radius.
constexpr size_t kCellsPerVertex = 2;
constexpr size_t kMinCells = 64;

void Set(std::vector<uint64_t>& bits, size_t i) {
    bits[i >> 6] |= uint64_t{1} << (i & 63);
}

int CellOf(float coordinate, float origin, float cell, int dim) {
    float f = std::floor((coordinate - origin) / cell);
    if (!(f >= 0.0f)) return 0;  // below the grid (or not a number)
    if (f >= static_cast<float>(dim - 1)) return dim - 1;
    return static_cast<int>(f);
}

// The normal of a vertex from the summed cross products of its faces, as Mesh does it.
Vec3 NormalOf(const Vec3& sum) {
    float len = glm::length(sum);
    return len > 1e-12f ? sum / len : Vec3(0, 1, 0);
}

}  // namespace

void VertexIndex::Build(const Mesh& mesh, float cellSize) {
    const std::vector<Vec3>& v = mesh.vertices;
    vertexCount = static_cast<uint32_t>(v.size());
    triangleIndexCount = mesh.triangles.size();
    indexed = v;
    slack = 0.0f;

    Vec3 lo(0.0f), hi(0.0f);
    if (!v.empty()) {
        lo = hi = v[0];
        for (const Vec3& p : v) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    origin = lo;
    Vec3 extent = hi - lo;
    cell = std::isfinite(cellSize) && cellSize > 0 ? cellSize : 1.0f;
    size_t limit = std::max(kMinCells, kCellsPerVertex * v.size());
    for (;;) {
        size_t total = 1;
        for (int a = 0; a < 3; ++a) {
            float n = std::ceil(extent[a] / cell);
            dims[a] = std::isfinite(n) ? std::max(1, static_cast<int>(std::min(n, 1.0e6f))) : 1;
            total *= static_cast<size_t>(dims[a]);
        }
        if (total <= limit) break;
        cell *= 1.5f;
    }

    // Counting sort of the vertices into cells, in vertex order, so each cell lists its
    // vertices ascending.
    size_t cells = static_cast<size_t>(dims[0]) * dims[1] * dims[2];
    cellStart.assign(cells + 1, 0);
    cellOf.assign(v.size(), 0);
    cellSlack.assign(cells, 0.0f);
    for (size_t k = 0; k < v.size(); ++k) {
        size_t x = CellOf(v[k].x, origin.x, cell, dims[0]);
        size_t y = CellOf(v[k].y, origin.y, cell, dims[1]);
        size_t z = CellOf(v[k].z, origin.z, cell, dims[2]);
        cellOf[k] = static_cast<uint32_t>((z * dims[1] + y) * dims[0] + x);
        ++cellStart[cellOf[k] + 1];
    }
    for (size_t c = 0; c < cells; ++c) cellStart[c + 1] += cellStart[c];
    cellItems.assign(v.size(), 0);
    std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (size_t k = 0; k < v.size(); ++k) cellItems[fill[cellOf[k]]++] = static_cast<uint32_t>(k);

    // Faces around each vertex, in face order, skipping faces that name a missing vertex
    // exactly as the normals pass skips them.
    const std::vector<uint32_t>& t = mesh.triangles;
    vertexFaceStart.assign(v.size() + 1, 0);
    auto valid = [&](size_t i) { return t[i] < v.size() && t[i + 1] < v.size() && t[i + 2] < v.size(); };
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        if (!valid(i)) continue;
        for (int corner = 0; corner < 3; ++corner) ++vertexFaceStart[t[i + corner] + 1];
    }
    for (size_t k = 0; k < v.size(); ++k) vertexFaceStart[k + 1] += vertexFaceStart[k];
    vertexFaces.assign(vertexFaceStart.back(), 0);
    fill.assign(vertexFaceStart.begin(), vertexFaceStart.end() - 1);
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        if (!valid(i)) continue;
        for (int corner = 0; corner < 3; ++corner)
            vertexFaces[fill[t[i + corner]]++] = static_cast<uint32_t>(i / 3);
    }
    faceCross.assign(t.size() / 3, Vec3(0.0f));

    candidateBits.assign((v.size() + 63) / 64, 0);
    dent = 0;
    faceStamp.assign(t.size() / 3, 0);
    vertexStamp.assign(v.size(), 0);
    // Room for every face and vertex once, and one more for the slot an entry already
    // listed is written to before it is passed over.
    dirtyFaces.assign(t.size() / 3 + 1, 0);
    dirtyVertices.assign(v.size() + 1, 0);
    moves.reserve(v.size());
    blocks.clear();
    allFinite = false;
    candidateLo = candidateHi = 0;
    moves.clear();
    tracked = nullptr;
    builtFlag = true;
}

bool VertexIndex::Tracks(const Mesh& mesh) const {
    return builtFlag && tracked == &mesh && trackedVersion == mesh.version &&
           mesh.vertices.size() == vertexCount && mesh.triangles.size() == triangleIndexCount &&
           mesh.normals.size() == vertexCount;
}

void VertexIndex::MarkCandidates(const Vec3& p, float radius) {
    candidateLo = candidateBits.size();
    candidateHi = 0;
    if (vertexCount == 0 || !IsFinite(p) || !(radius > 0.0f)) {
        candidateLo = candidateHi = 0;
        return;
    }
    // A vertex within `radius` of p now lies within radius + slack of p where it was indexed,
    // slack being the farthest any vertex of its cell has moved since. The margins keep
    // rounding from cutting off a vertex on the edge.
    auto widen = [](float r) { return r * 1.001f + 1e-5f; };
    float reach = widen(radius + std::sqrt(slack));
    int lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = CellOf(p[a] - reach, origin[a], cell, dims[a]);
        hi[a] = CellOf(p[a] + reach, origin[a], cell, dims[a]);
    }
    // Squared distance from p to the slab of cell index i along axis a.
    auto gap = [&](int a, int i) {
        float below = origin[a] + cell * static_cast<float>(i) - p[a];
        float above = p[a] - (origin[a] + cell * static_cast<float>(i + 1));
        float g = std::max(0.0f, std::max(below, above));
        return g * g;
    };
    for (int z = lo[2]; z <= hi[2]; ++z) {
        float gz = gap(2, z);
        for (int y = lo[1]; y <= hi[1]; ++y) {
            float gzy = gz + gap(1, y);
            size_t row = (static_cast<size_t>(z) * dims[1] + y) * dims[0];
            for (int x = lo[0]; x <= hi[0]; ++x) {
                size_t c = row + static_cast<size_t>(x);
                uint32_t first = cellStart[c], last = cellStart[c + 1];
                if (first == last) continue;
                float r = widen(radius + std::sqrt(cellSlack[c]));
                if (gzy + gap(0, x) >= r * r * 1.001f) continue;
                for (uint32_t i = first; i < last; ++i) Set(candidateBits, cellItems[i]);
                // A cell lists its vertices ascending.
                candidateLo = std::min<size_t>(candidateLo, cellItems[first] >> 6);
                candidateHi = std::max<size_t>(candidateHi, (cellItems[last - 1] >> 6) + 1);
            }
        }
    }
    if (candidateHi < candidateLo) candidateLo = candidateHi = 0;
}

void VertexIndex::FullNormals(Mesh& mesh) {
    const std::vector<Vec3>& v = mesh.vertices;
    const std::vector<uint32_t>& t = mesh.triangles;
    mesh.normals.assign(v.size(), Vec3(0.0f));
    if (faceCross.size() != t.size() / 3) faceCross.assign(t.size() / 3, Vec3(0.0f));
    for (size_t i = 0; i + 2 < t.size(); i += 3) {
        uint32_t a = t[i], b = t[i + 1], c = t[i + 2];
        if (a >= v.size() || b >= v.size() || c >= v.size()) continue;
        Vec3 n = glm::cross(v[b] - v[a], v[c] - v[a]);
        faceCross[i / 3] = n;
        mesh.normals[a] += n;
        mesh.normals[b] += n;
        mesh.normals[c] += n;
    }
    for (Vec3& n : mesh.normals) n = NormalOf(n);
}

void VertexIndex::IncrementalNormals(Mesh& mesh) {
    if (++dent == 0) {  // the stamps went round: start them again
        std::fill(faceStamp.begin(), faceStamp.end(), 0);
        std::fill(vertexStamp.begin(), vertexStamp.end(), 0);
        dent = 1;
    }
    // Plain pointers held in registers: the loops below write through some of them, and
    // members would be read again after every write.
    const Vec3* v = mesh.vertices.data();
    const uint32_t* t = mesh.triangles.data();
    Vec3* normals = mesh.normals.data();
    const uint32_t* faceStart = vertexFaceStart.data();
    const uint32_t* aroundVertex = vertexFaces.data();
    Vec3* cross = faceCross.data();
    uint32_t* __restrict__ faceMark = faceStamp.data();
    uint32_t* __restrict__ vertexMark = vertexStamp.data();
    uint32_t* __restrict__ faces = dirtyFaces.data();
    uint32_t* __restrict__ corners = dirtyVertices.data();
    const uint32_t stamp = dent;
    // Each face and vertex is listed once, without a branch to mispredict: the entry is
    // written to the next free slot, which is taken only when its stamp was not the dent's.
    size_t faceCount = 0, cornerCount = 0;
    for (uint32_t k : moves)
        for (uint32_t f = faceStart[k]; f < faceStart[k + 1]; ++f) {
            uint32_t face = aroundVertex[f];
            faces[faceCount] = face;
            faceCount += faceMark[face] != stamp;
            faceMark[face] = stamp;
        }
    for (size_t i = 0; i < faceCount; ++i) {
        const uint32_t* c = t + static_cast<size_t>(faces[i]) * 3;
        cross[faces[i]] = glm::cross(v[c[1]] - v[c[0]], v[c[2]] - v[c[0]]);
        for (int corner = 0; corner < 3; ++corner) {
            uint32_t k = c[corner];
            corners[cornerCount] = k;
            cornerCount += vertexMark[k] != stamp;
            vertexMark[k] = stamp;
        }
    }
    // Each normal sums its faces in face order, whatever order the vertices come in.
    for (size_t i = 0; i < cornerCount; ++i) {
        uint32_t k = corners[i];
        Vec3 sum(0.0f);
        for (uint32_t f = faceStart[k]; f < faceStart[k + 1]; ++f) sum += cross[aroundVertex[f]];
        normals[k] = NormalOf(sum);
    }
}

namespace {

// The box of vertices [first, last) as Mesh::RecalculateBounds finds it over them.
Bounds BoxOf(const std::vector<Vec3>& v, size_t first, size_t last) {
    Vec3 lo = v[first], hi = v[first];
    for (size_t k = first; k < last; ++k) {
        lo = glm::min(lo, v[k]);
        hi = glm::max(hi, v[k]);
    }
    return {lo, hi};
}

}  // namespace

void VertexIndex::FullBounds(Mesh& mesh) {
    mesh.RecalculateBounds();
    const std::vector<Vec3>& v = mesh.vertices;
    allFinite = std::all_of(v.begin(), v.end(), [](const Vec3& p) { return IsFinite(p); });
    blocks.resize((v.size() + kBlock - 1) / kBlock);
    for (size_t b = 0; b < blocks.size(); ++b)
        blocks[b] = BoxOf(v, b * kBlock, std::min(v.size(), (b + 1) * kBlock));
}

void VertexIndex::UpdateBounds(Mesh& mesh) {
    // With every vertex a number the smallest and largest coordinates do not depend on the
    // order they are met in, so the box of the runs' boxes is the full pass's box; only
    // which zero a face at zero keeps does, and that is left to the full pass.
    const std::vector<Vec3>& v = mesh.vertices;
    if (!allFinite || blocks.empty()) return FullBounds(mesh);
    for (size_t i = 0; i < moves.size();) {
        size_t b = moves[i] / kBlock;
        blocks[b] = BoxOf(v, b * kBlock, std::min(v.size(), (b + 1) * kBlock));
        for (; i < moves.size() && moves[i] / kBlock == b; ++i)
            if (!IsFinite(v[moves[i]])) return FullBounds(mesh);
    }
    Bounds box = blocks[0];
    for (const Bounds& b : blocks) {
        box.min = glm::min(box.min, b.min);
        box.max = glm::max(box.max, b.max);
    }
    for (int a = 0; a < 3; ++a)
        if (box.min[a] == 0.0f || box.max[a] == 0.0f) return FullBounds(mesh);
    mesh.bounds = box;
}

void VertexIndex::Finish(Mesh& mesh, bool incremental) {
    assert(builtFlag && mesh.vertices.size() == vertexCount);
    if (incremental) {
        IncrementalNormals(mesh);
        UpdateBounds(mesh);
    } else {
        FullNormals(mesh);
        FullBounds(mesh);
    }
    moves.clear();
    mesh.MarkChanged();
    tracked = &mesh;
    trackedVersion = mesh.version;
}

}  // namespace wm
