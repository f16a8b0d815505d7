// Paint jobs, broken glass and the catalogue's car pictures, drawn pixel by pixel at run
// time. A paint texture is laid out like the body shell's texture coordinates: x runs
// round the body (0 underside, 0.25 right side, 0.5 top, 0.75 left side) and y along it
// (0 tail, 1 nose), so stripes run over the top and flames lick back from the nose along
// both flanks. Every car has five jobs: solid, racing stripes, flames, camouflage and a
// numbered two-tone showroom finish (the last, which computer drivers never draw).
#include <algorithm>
#include <cmath>
#include <functional>

#include "content/cars/CarModel.h"

namespace wm {
namespace {

constexpr int kPaintSize = 256;

float Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return static_cast<float>(h & 0xffffff) / static_cast<float>(0xffffff);
}

// Smooth value noise in 0..1, tiling every `period` cells in x (the body's seam).
float Noise(float x, float y, int period, int seed) {
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - x0, fy = y - y0;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto h = [&](int i, int j) { return Hash(((i % period) + period) % period, j, seed); };
    float a = h(x0, y0), b = h(x0 + 1, y0), c = h(x0, y0 + 1), d = h(x0 + 1, y0 + 1);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

Vec4 Mix(const Vec4& a, const Vec4& b, float t) {
    return a + (b - a) * std::clamp(t, 0.0f, 1.0f);
}

// Seven-segment digits for the door numbers: is (x, y) in 0..1 on a lit segment of `digit`?
bool DigitPixel(int digit, float x, float y) {
    static const int segs[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};
    int m = segs[digit % 10];
    float t = 0.16f;
    bool top = y > 1 - t, mid = std::abs(y - 0.5f) < t * 0.5f, bot = y < t;
    bool left = x<t, right = x> 1 - t;
    bool upper = y > 0.5f, lower = y < 0.5f;
    return ((m & 1) && top) || ((m & 2) && right && upper) || ((m & 4) && right && lower) ||
           ((m & 8) && bot) || ((m & 16) && left && lower) || ((m & 32) && left && upper) ||
           ((m & 64) && mid);
}

TexturePtr Paint(const std::string& name, const std::function<Vec4(float, float)>& colour) {
    auto tex = std::make_shared<Texture>(kPaintSize, kPaintSize, TextureFormat::RGB24, true);
    tex->name = name;
    std::vector<uint8_t> px(static_cast<size_t>(kPaintSize * kPaintSize * 4));
    for (int y = 0; y < kPaintSize; ++y)
        for (int x = 0; x < kPaintSize; ++x) {
            Vec4 c =
                glm::clamp(colour((x + 0.5f) / kPaintSize, (y + 0.5f) / kPaintSize), Vec4(0.0f), Vec4(1.0f));
            size_t i = static_cast<size_t>((y * kPaintSize + x) * 4);
            px[i] = static_cast<uint8_t>(c.r * 255 + 0.5f);
            px[i + 1] = static_cast<uint8_t>(c.g * 255 + 0.5f);
            px[i + 2] = static_cast<uint8_t>(c.b * 255 + 0.5f);
            px[i + 3] = 255;
        }
    tex->SetPixels32(px);
    tex->Apply();
    return tex;
}

// Road grime: darker towards the underside, with a faint mottle everywhere.
Vec4 Grime(const Vec4& c, float u, float v, int seed) {
    float low = (u < 0.2f || u > 0.8f) ? 1.0f : 0.0f;
    float n = Noise(u * 64, v * 64, 64, seed);
    float dirt = low * 0.35f + (n - 0.5f) * 0.06f;
    return Vec4(Vec3(c) * (1 - dirt), 1);
}

}  // namespace

std::vector<TexturePtr> BuildPaintJobs(const CarBuild& s) {
    std::vector<TexturePtr> jobs;
    const std::string base = "car" + std::to_string(s.number) + "_paint";
    Vec4 main = s.paint, second = s.paint2;
    int seed = s.number * 17;
    jobs.push_back(Paint(base + "_solid", [&](float u, float v) { return Grime(main, u, v, seed); }));
    jobs.push_back(Paint(base + "_stripes", [&](float u, float v) {
        float d = std::abs(u - 0.5f);
        bool stripe = (d > 0.012f && d < 0.04f);
        float side = std::min(std::abs(u - 0.25f), std::abs(u - 0.75f));
        bool sideStripe = side > 0.02f && side < 0.032f;
        return Grime(stripe || sideStripe ? second : main, u, v, seed);
    }));
    jobs.push_back(Paint(base + "_flames", [&](float u, float v) {
        Vec4 body = Vec4(Vec3(main) * 0.35f, 1);
        // Tongues lick back from the nose; their length wavers round the body.
        float a = u * 6.28318f;
        float len =
            0.28f + 0.12f * std::sin(a * 9) + 0.08f * std::sin(a * 23 + 1.3f) + 0.05f * std::sin(a * 41);
        float depth = 1 - v;
        if (u < 0.14f || u > 0.86f) len *= 0.4f;
        if (depth > len) return Grime(body, u, v, seed);
        float k = depth / len;
        Vec4 flame = Mix(Vec4(1, 0.95f, 0.4f, 1), Vec4(1, 0.45f, 0.05f, 1), k * 1.4f);
        flame = Mix(flame, Vec4(0.85f, 0.1f, 0.05f, 1), (k - 0.6f) * 2.5f);
        if (len - depth < 0.012f) flame = Vec4(0.1f, 0.05f, 0.02f, 1);  // dark outline
        return Grime(flame, u, v, seed);
    }));
    jobs.push_back(Paint(base + "_camo", [&](float u, float v) {
        const Vec4 camo[4] = {{0.33f, 0.37f, 0.2f, 1},
                              {0.5f, 0.44f, 0.3f, 1},
                              {0.18f, 0.2f, 0.12f, 1},
                              {0.62f, 0.58f, 0.45f, 1}};
        float n = Noise(u * 16, v * 10, 16, seed + 3) * 0.65f + Noise(u * 40, v * 25, 40, seed + 4) * 0.35f;
        int band = std::clamp(static_cast<int>(n * 4.4f - 0.2f), 0, 3);
        return Grime(camo[band], u, v, seed);
    }));
    jobs.push_back(Paint(base + "_showroom", [&](float u, float v) {
        bool upper = u > 0.36f && u < 0.64f;
        Vec4 c = upper ? second : main;
        if (std::abs(std::abs(u - 0.5f) - 0.14f) < 0.006f) c = Vec4(0.95f, 0.8f, 0.2f, 1);  // gold pinstripe
        // A white roundel with the car's number on each flank, at the doors.
        float doorV = 0.5f + ((s.frontAxle + s.rearAxle) * 0.5f) / s.length;
        for (float side : {0.25f, 0.75f}) {
            float du = (u - side) * 6.28318f * s.halfWidth, dv = (v - doorV) * s.length;
            float r = std::sqrt(du * du + dv * dv);
            if (r < 0.3f) {
                c = Vec4(0.96f, 0.96f, 0.94f, 1);
                // Digit box: along the car is the glyph's x, round the body its y.
                float gx = (side < 0.5f ? -dv : dv) / 0.32f + 0.5f,
                      gy = (side < 0.5f ? du : -du) / 0.4f + 0.5f;
                if (gx > 0 && gx < 1 && gy > 0 && gy < 1 && DigitPixel(s.number, gx, gy))
                    c = Vec4(0.05f, 0.05f, 0.05f, 1);
            } else if (r < 0.33f) {
                c = Vec4(0.05f, 0.05f, 0.05f, 1);
            }
        }
        return Grime(c, u, v, seed);
    }));
    return jobs;
}

TexturePtr MakeBrokenGlassTexture() {
    const int n = 128;
    auto tex = std::make_shared<Texture>(n, n, TextureFormat::ARGB32, true);
    tex->name = "glass_broken";
    tex->wrap = TextureWrap::Clamp;
    // What is left in the frame: jagged shards along the edges and cracks running inwards.
    const Vec2 impact(0.56f, 0.47f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            float u = (x + 0.5f) / n, v = (y + 0.5f) / n;
            float edge = std::min(std::min(u, 1 - u), std::min(v, 1 - v));
            Vec2 d = Vec2(u, v) - impact;
            float ang = std::atan2(d.y, d.x);
            float jag = 0.07f + 0.09f * Noise(ang * 6 + 20, 0.5f, 1000, 7) + 0.04f * std::sin(ang * 17);
            float alpha = 0;
            if (edge < jag) alpha = 0.7f;
            // Radial cracks from the impact and a ring around it.
            float rays = std::abs(std::sin(ang * 7 + 0.4f));
            float dist = glm::length(d);
            if (rays < 0.03f && dist > 0.08f) alpha = std::max(alpha, 0.85f);
            if (std::abs(dist - 0.1f) < 0.006f) alpha = std::max(alpha, 0.8f);
            if (edge < 0.015f) alpha = 0.9f;
            tex->SetPixel(x, y, Vec4(0.85f, 0.93f, 0.97f, alpha));
        }
    tex->Apply();
    return tex;
}

TexturePtr DrawCarIcon(const CarBuild& s) {
    const int w = 256, h = 128;
    auto tex = std::make_shared<Texture>(w, h, TextureFormat::ARGB32, true);
    tex->name = "car" + std::to_string(s.number) + "icon";
    tex->wrap = TextureWrap::Clamp;
    tex->Fill(Vec4(0, 0, 0, 0));
    // Side view, nose to the right, scaled so the longest car fills the picture.
    const float scale = w / 5.4f;
    const float groundY = 14;
    auto toPixel = [&](float z, float y) { return Vec2(w * 0.5f + z * scale, groundY + y * scale); };
    auto blend = [&](int x, int y, const Vec4& c) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        Vec4 old = tex->GetPixel(x, y);
        float a = c.a + old.a * (1 - c.a);
        Vec3 rgb = a > 0 ? (Vec3(c) * c.a + Vec3(old) * old.a * (1 - c.a)) / a : Vec3(0.0f);
        tex->SetPixel(x, y, Vec4(rgb, a));
    };
    // Shadow on the ground.
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < static_cast<int>(groundY) + 3; ++y) {
            float z = (x - w * 0.5f) / scale;
            float e = 1 - std::pow(std::abs(z) / (s.length * 0.55f), 2.0f);
            float dy = std::abs(y - groundY) / 4.0f;
            if (e > 0 && dy < 1) blend(x, y, Vec4(0, 0, 0, 0.35f * e * (1 - dy)));
        }
    for (int x = 0; x < w; ++x) {
        float z = (x - w * 0.5f) / scale;
        float bottom, top, cabin;
        if (!SideProfile(s, z, bottom, top, cabin)) continue;
        int y0 = static_cast<int>(toPixel(z, bottom).y), y1 = static_cast<int>(toPixel(z, top).y);
        int y2 = static_cast<int>(toPixel(z, cabin).y);
        for (int y = y0; y <= y1; ++y) {
            float k = static_cast<float>(y - y0) / std::max(1, y1 - y0);
            Vec4 c = Vec4(Vec3(s.paint) * (0.55f + 0.45f * k), 1);
            if (y == y1 || y == y0) c = Vec4(Vec3(s.paint) * 0.3f, 1);
            blend(x, y, c);
        }
        for (int y = y1 + 1; y <= y2; ++y) {
            float k = static_cast<float>(y - y1) / std::max(1, y2 - y1);
            bool window = k > 0.18f && k < 0.85f && z > s.cabinRear + 0.25f && z < s.cabinFront - 0.2f;
            Vec4 c = window ? Vec4(0.45f + 0.3f * k, 0.6f + 0.25f * k, 0.72f + 0.2f * k, 1)
                            : Vec4(Vec3(s.paint) * 0.8f, 1);
            if (y == y2) c = Vec4(Vec3(s.paint) * 0.35f, 1);
            blend(x, y, c);
        }
    }
    // Wheels: tyre, rim and hub.
    for (float axle : {s.frontAxle, s.rearAxle}) {
        Vec2 c = toPixel(axle, s.wheelRadius);
        float R = s.wheelRadius * scale;
        for (int y = static_cast<int>(c.y - R - 1); y <= static_cast<int>(c.y + R + 1); ++y)
            for (int x = static_cast<int>(c.x - R - 1); x <= static_cast<int>(c.x + R + 1); ++x) {
                float d = glm::length(Vec2(x + 0.5f, y + 0.5f) - c);
                if (d > R) continue;
                Vec4 col(0.07f, 0.07f, 0.08f, 1);
                if (d < R * 0.6f) col = Vec4(0.75f, 0.77f, 0.8f, 1);
                if (d < R * 0.2f) col = Vec4(0.35f, 0.36f, 0.38f, 1);
                blend(x, y, col);
            }
    }
    tex->Apply();
    return tex;
}

}  // namespace wm
