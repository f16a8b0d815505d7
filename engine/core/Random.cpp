// Random generator; see Random.h.
#include "engine/core/Random.h"

#include <bit>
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

namespace {

// Cosine and sine of a quarter turn times f, f in [0, 1), by their series to the 12th
// and 11th power: within 1e-7 of the library's, and several times faster.
void QuarterSinCos(float f, float& c, float& s) {
    float x = f * 1.57079632679f, x2 = x * x;
    s = x * (1.0f +
             x2 * (-1.0f / 6 +
                   x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 + x2 * (-1.0f / 39916800))))));
    c = 1.0f +
        x2 * (-0.5f + x2 * (1.0f / 24 +
                            x2 * (-1.0f / 720 +
                                  x2 * (1.0f / 40320 + x2 * (-1.0f / 3628800 + x2 * (1.0f / 479001600))))));
}

}  // namespace

Vec3 Random::UnitVector() {
    uint64_t bits = engine();
    // Height uniform on [-1, 1) from the top 24 bits; azimuth from the next 24, as a
    // quarter of the turn (2 bits) and a place within it (22 bits).
    float z = static_cast<float>(bits >> 40) * 0x1p-23f - 1.0f;
    uint32_t azimuth = static_cast<uint32_t>(bits >> 16) & 0xffffffu;
    float c, s;
    QuarterSinCos(static_cast<float>(azimuth & 0x3fffffu) * 0x1p-22f, c, s);
    // The quarter turns (c, s), (-s, c), (-c, -s), (s, -c) by selects and sign flips rather
    // than a branch, which a random quarter would mispredict three times in four.
    uint32_t quarter = azimuth >> 22;
    bool odd = quarter & 1u;
    float x = odd ? s : c, y = odd ? c : s;
    x = std::bit_cast<float>(std::bit_cast<uint32_t>(x) ^ (((quarter + 1u) & 2u) << 30));
    y = std::bit_cast<float>(std::bit_cast<uint32_t>(y) ^ ((quarter & 2u) << 30));
    float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
    return {r * x, r * y, z};
}

Vec3 Random::InsideUnitSphere() {
    std::uniform_real_distribution<float> du(0.0f, 1.0f);
    return OnUnitSphere() * std::cbrt(du(engine));
}

}  // namespace wm
