// Vectors, quaternions and matrices for the whole game (glm), with the few helpers
// that game code reaches for often. World units are metres; angles in degrees at the
// game's surface (as authored content gives them), radians inside glm.
#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <cmath>

namespace wm {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// The one pi of the game, as a float (every angle the game computes is a float).
inline constexpr float kPi = 3.14159265358979f;

// Rotation from Euler angles in degrees, applied Z, then X, then Y (yaw last), the
// order content authors think in for cars: heading, pitch, roll.
Quat EulerDegrees(float x, float y, float z);
inline Quat EulerDegrees(const Vec3& e) {
    return EulerDegrees(e.x, e.y, e.z);
}
// Inverse of EulerDegrees; each angle in [0, 360).
Vec3 ToEulerDegrees(const Quat& q);
inline Quat Identity() {
    return Quat(1, 0, 0, 0);
}
// Conventions: +X right, +Y up, +Z forward.
inline Vec3 Forward() {
    return {0, 0, 1};
}
inline Vec3 Up() {
    return {0, 1, 0};
}
inline Vec3 Right() {
    return {1, 0, 0};
}

inline float Clamp01(float v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}
inline float Lerp(float a, float b, float t) {
    return a + (b - a) * Clamp01(t);
}
inline bool IsFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
inline bool IsFinite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}
// Moves current toward target by at most maxDelta.
float MoveTowards(float current, float target, float maxDelta);
Vec3 MoveTowards(const Vec3& current, const Vec3& target, float maxDelta);
// Rotation that looks along forward with the given up.
Quat LookRotation(const Vec3& forward, const Vec3& up = Up());

}  // namespace wm
