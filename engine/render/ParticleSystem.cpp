// Particle simulation; see ParticleSystem.h. Each system draws from its own small
// generator so that effects never disturb the game's shared, seeded random sequence.
#include "engine/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {
namespace {
// Each runtime numbers its own effects, so what one runtime's effects look like does not
// depend on how many effects other runtimes of the process made before it.
struct ParticleSeeds {
    uint32_t next = 0x9e3779b9u;
};
}  // namespace

// A zero state would stay zero for good, so Awake and Emit both make sure it is nonzero before
// particles are drawn.
float ParticleSystem::Rand01() {
    // xorshift32
    uint32_t x = rngState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rngState = x;
    // Keeps the top 24 bits, which a float holds exactly, so the result can be 0 but never rounds
    // up to 1.
    return static_cast<float>(x >> 8) / static_cast<float>(1u << 24);
}

void ParticleSystem::Awake() {
    uint32_t& nextSeed = runtime().Service<ParticleSeeds>().next;
    // Unsigned arithmetic wraps, and each Awake advances the runtime's counter, so a system's
    // random sequence depends on its place in the order of Awake calls.
    nextSeed = nextSeed * 1664525u + 1013904223u;
    rngState = nextSeed | 1u;
    if (playOnAwake) Play();
}

void ParticleSystem::Play() {
    // A call while already playing must not restart the cycle. After a stop, the cycle begins
    // again from zero, and particles still alive are kept.
    if (playing) return;
    playing = true;
    cycleTime = 0;
    emitDebt = 0;
    nextBurst = 0;
}

void ParticleSystem::Stop(bool clear) {
    playing = false;
    if (clear) Clear();
}

void ParticleSystem::Clear() {
    list.clear();
}

void ParticleSystem::Emit(int count) {
    if (rngState == 0) rngState = 0x1234567u;
    // The cap is tested before each spawn; particles over it are dropped, not saved for later.
    for (int i = 0; i < count && static_cast<int>(list.size()) < maxParticles; ++i) SpawnOne();
}

void ParticleSystem::SpawnOne() {
    auto range = [&](const Vec2& r) { return r.x + (r.y - r.x) * Rand01(); };
    Particle p;
    Vec3 pos(0.0f), dir(0, 1, 0);
    switch (shape) {
        case ParticleShape::Point:
        case ParticleShape::Cone: {
            float a = Rand01() * 2 * kPi;
            // Area grows with the square of the radius, so the root spreads particles evenly over
            // the disc: a draw of 0.25 lands at half the radius.
            float rr = shape == ParticleShape::Cone ? std::sqrt(Rand01()) * shapeRadius : 0.0f;
            pos = Vec3(std::cos(a) * rr, 0, std::sin(a) * rr);
            float spread = glm::radians(std::clamp(coneAngle, 0.0f, 180.0f));
            // Drawing the cosine evenly, not the angle, avoids crowding around the axis. coneAngle
            // is measured from +Y to the edge: at 60 degrees the cosine runs from 1 down to 0.5,
            // and 180 covers every direction.
            float cosT = 1.0f - Rand01() * (1.0f - std::cos(spread));
            float sinT = std::sqrt(std::max(0.0f, 1.0f - cosT * cosT));
            float b = Rand01() * 2 * kPi;
            dir = Vec3(std::cos(b) * sinT, cosT, std::sin(b) * sinT);
            break;
        }
        case ParticleShape::Sphere: {
            Vec3 d;
            // Redraws until the point falls inside the unit ball, so the corners of the cube do
            // not skew the directions. The lower limit keeps normalize away from a zero length.
            do d = Vec3(Rand01(), Rand01(), Rand01()) * 2.0f - 1.0f;
            while (glm::dot(d, d) > 1.0f || glm::dot(d, d) < 1e-6f);
            pos = d * shapeRadius;
            dir = glm::normalize(d);
            break;
        }
        case ParticleShape::Box:
            pos = (Vec3(Rand01(), Rand01(), Rand01()) - 0.5f) * boxSize;
            dir = Vec3(0, 1, 0);
            break;
    }
    Vec3 velocity = dir * range(startSpeed);
    // Converted once at birth, so particles already in the air do not follow the object when it
    // moves.
    if (worldSpace) {
        const Transform& t = transform();
        pos = t.TransformPoint(pos);
        velocity = t.TransformDirection(velocity);
    }
    p.position = pos;
    p.velocity = velocity;
    // The floor keeps the division by lifetime in Simulate valid.
    p.lifetime = std::max(0.01f, range(startLifetime));
    p.startSize = p.size = range(startSize);
    p.rotation = range(startRotation);
    p.spin = range(angularVelocity);
    p.startColor = glm::mix(startColor, startColorAlt, Rand01());
    p.color = p.startColor;
    list.push_back(p);
}

// Emits first and then moves the whole list, so particles born in this step also age and move by
// the full dt.
void ParticleSystem::Simulate(float dt) {
    if (dt < 0) dt = 0;
    if (playing) {
        float before = cycleTime;
        cycleTime += dt;
        if (looping || before < duration) {
            // A one-shot cycle emits only up to its end: with duration 0.2, a step from 0.15 to
            // 0.25 counts as 0.05 seconds.
            float activeEnd = looping ? cycleTime : std::min(cycleTime, duration);
            float activeDt = std::max(0.0f, activeEnd - before);
            emitDebt += emissionRate * activeDt;
            // The fraction is carried over to the next step. At 10 per second and 60 steps per
            // second each step adds about 0.17, so a particle appears roughly every sixth step.
            int n = static_cast<int>(emitDebt);
            emitDebt -= static_cast<float>(n);
            Emit(n);
            // The walk stops at the first burst that is not due, so bursts must be sorted by time.
            for (; nextBurst < bursts.size() && bursts[nextBurst].time <= activeEnd; ++nextBurst)
                Emit(bursts[nextBurst].count);
        }
        if (looping && duration > 0 && cycleTime >= duration) {
            // Keeps the overshoot: with duration 5, a time of 5.1 becomes 0.1, and bursts due
            // within that first 0.1 are emitted in this same step.
            cycleTime = std::fmod(cycleTime, duration);
            nextBurst = 0;
            for (; nextBurst < bursts.size() && bursts[nextBurst].time <= cycleTime; ++nextBurst)
                Emit(bursts[nextBurst].count);
        }
        if (!looping && cycleTime >= duration) playing = false;
    }
    const Vec3 gravity(0, -9.81f * gravityModifier, 0);
    // Drag 2.5 over 0.1 seconds keeps 0.75 of the velocity. The floor stops a long step from
    // reversing it.
    float keep = std::max(0.0f, 1.0f - drag * dt);
    for (Particle& p : list) {
        p.age += dt;
        p.velocity = p.velocity * keep + gravity * dt;
        p.position += p.velocity * dt;
        p.rotation += p.spin * dt;
        float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        p.size = p.startSize * (sizeOverLifetime.x + (sizeOverLifetime.y - sizeOverLifetime.x) * t);
        Vec4 tint(1.0f);
        if (!colorOverLifetime.empty()) {
            const auto& keys = colorOverLifetime;
            if (t <= keys.front().t) {
                tint = keys.front().color;
            } else if (t >= keys.back().t) {
                tint = keys.back().color;
            } else {
                // Finds the first key at or after t and blends from the one before. With keys at
                // 0.8 and 1.0, t = 0.9 gives an even mix. The floor on span avoids dividing by
                // zero.
                for (size_t k = 1; k < keys.size(); ++k)
                    if (t <= keys[k].t) {
                        float span = std::max(1e-6f, keys[k].t - keys[k - 1].t);
                        tint = glm::mix(keys[k - 1].color, keys[k].color, (t - keys[k - 1].t) / span);
                        break;
                    }
            }
        }
        p.color = p.startColor * tint;
    }
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const Particle& p) { return p.age >= p.lifetime; }),
        list.end());
}

void ParticleSystem::Update() {
    Simulate(Behaviour::time().deltaTime);
    if (destroyWhenDone && !IsAlive() && !gameObject().destroyed()) Destroy(&gameObject());
}

}  // namespace wm
