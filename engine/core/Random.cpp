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
    // Marsaglia's method: a uniform point in the unit disc maps to a uniform point on the
    // sphere without trigonometry. Car dents draw one per pushed vertex, so this is hot.
    constexpr float scale = 1.0f / 8388608.0f;  // 2^-23: 24 random bits to [0, 2)
    for (;;) {
        float a = static_cast<float>(engine() >> 40) * scale - 1.0f;
        float b = static_cast<float>(engine() >> 40) * scale - 1.0f;
        float s = a * a + b * b;
        if (s >= 1.0f || s == 0.0f) continue;
        float k = 2.0f * std::sqrt(1.0f - s);
        return {a * k, b * k, 1.0f - 2.0f * s};
    }
}

Vec3 Random::InsideUnitSphere() {
    std::uniform_real_distribution<float> du(0.0f, 1.0f);
    return OnUnitSphere() * std::cbrt(du(engine));
}

}  // namespace wm
