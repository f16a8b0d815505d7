// Track bounds; see TrackBounds.h.
#include "game/race/TrackBounds.h"

#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {

bool TrackBounds::Contains(const Vec3& p) const {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
    if (p.y < floorHeight) return false;
    bool in = false;
    for (const std::vector<Vec2>& outline : outlines) {
        size_t n = outline.size();
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const Vec2 &a = outline[i], &b = outline[j];
            if ((a.y > p.z) != (b.y > p.z) && p.x < (b.x - a.x) * (p.z - a.y) / (b.y - a.y) + a.x) in = !in;
        }
    }
    return in;
}

TrackBounds* TrackBounds::Of(Runtime& runtime) {
    GameObject* g = runtime.Find("TrackBounds");
    return g ? g->GetBehaviour<TrackBounds>() : nullptr;
}

}  // namespace wm
