// The shared random generator of one runtime, seedable from the command line so a
// play-through can be repeated. Integer ranges exclude the upper bound; float ranges
// include both ends.
#pragma once
#include <cstdint>
#include <random>

#include "engine/core/Math.h"

namespace wm {

class Random {
  public:
    explicit Random(uint64_t seed = 1) : engine(seed) {}
    void Seed(uint64_t seed) { engine.seed(seed); }
    // [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int Range(int minInclusive, int maxExclusive);
    // [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    // [0, 1].
    float Value() { return Range(0.0f, 1.0f); }
    // A uniformly distributed point on the unit sphere.
    Vec3 OnUnitSphere();
    // A uniformly distributed point on the unit sphere from a single draw of the
    // generator (24 bits of height, 24 of azimuth): half the draws of OnUnitSphere, for
    // callers that need many (a dent jitters thousands of vertices). Its own sequence.
    Vec3 UnitVector();
    // A uniformly distributed point inside the unit ball.
    Vec3 InsideUnitSphere();

  private:
    std::mt19937_64 engine;
};

}  // namespace wm
