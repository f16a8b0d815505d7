// Where a car may be on a track. Content puts one on the scene object "TrackBounds":
// the plan of the drivable area as closed (x, z) outlines and the height below which a
// car has fallen out. A point is inside when it lies above the floor and within an odd
// number of outlines, so a derby bowl is one outline (the outside of its wall) and a
// circuit two (the outer and the inner edge of the band its barriers enclose).
//
// Every car is checked every physics step, and a circuit's edges have thousands of
// points: the edges are filed by bands across z, so a check looks only at the edges that
// span its point's z.
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"

namespace wm {

class TrackBounds : public Behaviour {
  public:
    float floorHeight = -2;  // metres; a car below this has fallen through or off the track

    TrackBounds() { receivesUpdates = false; }
    const std::vector<std::vector<Vec2>>& outlines() const { return shape; }
    void SetOutlines(std::vector<std::vector<Vec2>> outlines);
    bool Contains(const Vec3& point) const;

    // The track's bounds, or null when the scene has none.
    static TrackBounds* Of(Runtime& runtime);

  private:
    struct Edge {
        Vec2 a, b;  // as the outline runs: b is the point before a
    };
    // Band k covers z from `lowZ + k / perMetre`; its edges are bandEdges[bandStart[k], bandStart[k + 1]).
    int Band(float z) const;
    std::vector<std::vector<Vec2>> shape;
    float lowZ = 0, highZ = 0, perMetre = 0;
    int lastBand = 0;
    std::vector<size_t> bandStart;
    std::vector<Edge> bandEdges;
};

}  // namespace wm
