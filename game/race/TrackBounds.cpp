// Track bounds; see TrackBounds.h.
#include "game/race/TrackBounds.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {

int TrackBounds::Band(float z) const {
    float k = std::floor((z - lowZ) * perMetre);
    if (!(k > 0)) return 0;  // below the first band, or a point that is not a number
    return static_cast<int>(std::min(k, static_cast<float>(lastBand)));
}

void TrackBounds::SetOutlines(std::vector<std::vector<Vec2>> outlines) {
    shape = std::move(outlines);
    bandStart.clear();
    bandEdges.clear();
    std::vector<Edge> edges;
    lowZ = INFINITY;
    highZ = -INFINITY;
    for (const std::vector<Vec2>& outline : shape)
        for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            edges.push_back({outline[i], outline[j]});
            lowZ = std::min(lowZ, outline[i].y);
            highZ = std::max(highZ, outline[i].y);
        }
    if (edges.empty() || !(highZ >= lowZ) || !std::isfinite(highZ - lowZ)) return;
    // About two edges a band; an edge goes into every band its z span touches. The same
    // rounding files an edge and finds a point's band, so a point's band holds every edge
    // whose span holds the point.
    size_t bands = std::clamp<size_t>(edges.size() / 2, 1, 8192);
    lastBand = static_cast<int>(bands) - 1;
    perMetre = highZ > lowZ ? static_cast<float>(bands) / (highZ - lowZ) : 0.0f;
    std::vector<std::vector<Edge>> filed(bands);
    for (const Edge& e : edges)
        for (int k = Band(std::min(e.a.y, e.b.y)), last = Band(std::max(e.a.y, e.b.y)); k <= last; ++k)
            filed[static_cast<size_t>(k)].push_back(e);
    bandStart.push_back(0);
    for (const std::vector<Edge>& band : filed) {
        bandEdges.insert(bandEdges.end(), band.begin(), band.end());
        bandStart.push_back(bandEdges.size());
    }
}

bool TrackBounds::Contains(const Vec3& p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    if (p.y < floorHeight) return false;
    // No edge spans a z outside the outlines, so such a point crosses none and is outside.
    if (bandStart.empty() || p.z < lowZ || p.z > highZ) return false;
    int k = Band(p.z);
    bool in = false;
    for (size_t i = bandStart[static_cast<size_t>(k)], n = bandStart[static_cast<size_t>(k) + 1]; i < n;
         ++i) {
        const Vec2 &a = bandEdges[i].a, &b = bandEdges[i].b;
        if ((a.y > p.z) != (b.y > p.z) && p.x < (b.x - a.x) * (p.z - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

TrackBounds* TrackBounds::Of(Runtime& runtime) {
    GameObject* g = runtime.Find("TrackBounds");
    return g ? g->GetBehaviour<TrackBounds>() : nullptr;
}

}  // namespace wm
