// Where a car may be on a track. Content puts one on the scene object "TrackBounds":
// the plan of the drivable area as closed (x, z) outlines and the height below which a
// car has fallen out. A point is inside when it lies above the floor and within an odd
// number of outlines, so a derby bowl is one outline (the outside of its wall) and a
// circuit two (the outer and the inner edge of the band its barriers enclose).
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"

namespace wm {

class TrackBounds : public Behaviour {
  public:
    std::vector<std::vector<Vec2>> outlines;
    float floorHeight = -2;  // metres; a car below this has fallen through or off the track

    TrackBounds() { receivesUpdates = false; }
    bool Contains(const Vec3& point) const;

    // The track's bounds, or null when the scene has none.
    static TrackBounds* Of(Runtime& runtime);
};

}  // namespace wm
