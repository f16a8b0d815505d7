// Random generator; see Random.h.
#include "engine/core/Random.h"

#include <cmath>

namespace wm {

int Random::Range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(engine);
}

float Random::Range(float minInclusive, float maxInclusive) {
    if (maxInclusive <= minInclusive) return minInclusive;
    // Draw on the closed interval: uniform_real_distribution is half-open, so widen by
    // one ulp and clamp.
    std::uniform_real_distribution<float> d(minInclusive, std::nextafter(maxInclusive, INFINITY));
    float v = d(engine);
    return v > maxInclusive ? maxInclusive : v;
}

Vec3 Random::OnUnitSphere() {
    // Uniform z and azimuth give a uniform point on the sphere (Archimedes).
    std::uniform_real_distribution<float> dz(-1.0f, 1.0f);
    std::uniform_real_distribution<float> da(0.0f, 6.28318530718f);
    float z = dz(engine);
    float a = da(engine);
    float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

Vec3 Random::InsideUnitSphere() {
    std::uniform_real_distribution<float> du(0.0f, 1.0f);
    return OnUnitSphere() * std::cbrt(du(engine));
}

}  // namespace wm
