// The game's standard particle looks; see ParticleEffects.h.
#include "engine/render/ParticleEffects.h"

#include <vector>

#include "engine/render/ParticleSystem.h"

namespace wm {

namespace {

// Every setting a standard look chooses, in the groups a look is thought of in. What a
// look leaves out keeps the value a fresh ParticleSystem has.
struct Preset {
    struct Cycle {
        bool looping = true;
        float duration = 5.0f;
        float rate = 10.0f;  // particles per second
        std::vector<ParticleBurst> bursts;
        bool destroyWhenDone = false;
    } cycle;
    struct Birth {
        Vec2 lifetime{1.0f, 1.0f};
        Vec2 speed{1.0f, 1.0f};
        Vec2 size{0.5f, 0.5f};
        Vec2 spin{0.0f, 0.0f};  // degrees per second
    } birth;
    struct Life {
        float gravity = 0.0f;   // multiples of 9.81 m/s² downwards
        float drag = 0.0f;      // fraction of velocity lost per second
        Vec2 size{1.0f, 1.0f};  // size multiplier at birth and at death
    } life;
    struct Tint {
        Vec4 start{1.0f};
        Vec4 alt{1.0f};  // each particle's colour is a random blend of the two
    } tint;
    std::vector<ParticleColorKey> fade;  // multiplies the birth colour over life
    struct Emitter {
        ParticleShape shape = ParticleShape::Cone;
        float radius = 0.1f;
        float cone = 25.0f;
    } emitter;
    struct Draw {
        ParticleLook look = ParticleLook::Puff;
        BlendMode blend = BlendMode::Transparent;
        int maxParticles = 500;
    } draw;
};

// One burst of `count` particles at the start of `seconds`; the effect's object goes
// once the last of them has.
Preset::Cycle Burst(float seconds, int count) {
    return {.looping = false,
            .duration = seconds,
            .rate = 0.0f,
            .bursts = {{0.0f, count}},
            .destroyWhenDone = true};
}

void Apply(const Preset& p, ParticleSystem& ps) {
    ps.looping = p.cycle.looping;
    ps.duration = p.cycle.duration;
    ps.emissionRate = p.cycle.rate;
    ps.bursts = p.cycle.bursts;
    ps.destroyWhenDone = p.cycle.destroyWhenDone;
    ps.startLifetime = p.birth.lifetime;
    ps.startSpeed = p.birth.speed;
    ps.startSize = p.birth.size;
    ps.angularVelocity = p.birth.spin;
    ps.gravityModifier = p.life.gravity;
    ps.drag = p.life.drag;
    ps.sizeOverLifetime = p.life.size;
    ps.startColor = p.tint.start;
    ps.startColorAlt = p.tint.alt;
    ps.colorOverLifetime = p.fade;
    ps.shape = p.emitter.shape;
    ps.shapeRadius = p.emitter.radius;
    ps.coneAngle = p.emitter.cone;
    ps.look = p.draw.look;
    ps.blend = p.draw.blend;
    ps.maxParticles = p.draw.maxParticles;
}

}  // namespace

void MakeSmoke(ParticleSystem& ps) {
    Preset p;
    p.cycle = {.duration = 4.0f, .rate = 14.0f};
    // Warm smoke rises a little faster.
    p.life = {.gravity = -0.05f, .drag = 0.3f, .size = {0.6f, 2.8f}};
    p.birth = {
        .lifetime = {1.8f, 2.8f}, .speed = {0.8f, 1.6f}, .size = {0.5f, 0.9f}, .spin = {-40.0f, 40.0f}};
    p.tint = {.start = {0.32f, 0.32f, 0.32f, 0.55f}, .alt = {0.18f, 0.18f, 0.18f, 0.6f}};
    p.fade = {{0.0f, {1, 1, 1, 0}}, {0.1f, {1, 1, 1, 1}}, {1.0f, {1.3f, 1.3f, 1.3f, 0}}};
    p.emitter = {.radius = 0.2f, .cone = 15.0f};
    p.draw = {.maxParticles = 200};
    Apply(p, ps);
}

void MakeFire(ParticleSystem& ps) {
    Preset p;
    p.cycle = {.duration = 2.0f, .rate = 40.0f};
    p.life = {.drag = 0.5f, .size = {1.0f, 0.3f}};
    p.birth = {
        .lifetime = {0.5f, 0.9f}, .speed = {1.0f, 2.2f}, .size = {0.4f, 0.8f}, .spin = {-90.0f, 90.0f}};
    p.tint = {.start = {1.0f, 0.75f, 0.3f, 0.9f}, .alt = {1.0f, 0.45f, 0.1f, 0.9f}};
    p.fade = {{0.0f, {1, 1, 1, 0.3f}}, {0.2f, {1, 1, 1, 1}}, {1.0f, {0.8f, 0.2f, 0.05f, 0}}};
    p.emitter = {.radius = 0.35f, .cone = 10.0f};
    p.draw = {.look = ParticleLook::Flame, .blend = BlendMode::Additive, .maxParticles = 200};
    Apply(p, ps);
}

void MakeExplosion(ParticleSystem& ps) {
    Preset p;
    p.cycle = Burst(0.2f, 60);
    p.life = {.gravity = 0.15f, .drag = 2.5f, .size = {0.7f, 2.2f}};
    p.birth = {
        .lifetime = {0.6f, 1.4f}, .speed = {3.0f, 9.0f}, .size = {0.8f, 2.0f}, .spin = {-120.0f, 120.0f}};
    p.tint = {.start = {1.0f, 0.85f, 0.4f, 1.0f}, .alt = {1.0f, 0.35f, 0.05f, 1.0f}};
    p.fade = {{0.0f, {1, 1, 1, 1}}, {0.4f, {0.9f, 0.4f, 0.15f, 0.8f}}, {1.0f, {0.15f, 0.12f, 0.1f, 0}}};
    p.emitter = {.shape = ParticleShape::Sphere, .radius = 0.8f};
    p.draw = {.look = ParticleLook::Flame, .blend = BlendMode::Additive, .maxParticles = 120};
    Apply(p, ps);
}

void MakeGlassShards(ParticleSystem& ps) {
    Preset p;
    p.cycle = Burst(0.1f, 40);
    p.life = {.gravity = 1.0f};
    p.birth = {
        .lifetime = {0.8f, 1.6f}, .speed = {2.0f, 5.0f}, .size = {0.05f, 0.14f}, .spin = {-720.0f, 720.0f}};
    p.tint = {.start = {0.75f, 0.88f, 0.95f, 0.85f}, .alt = {0.95f, 1.0f, 1.0f, 0.95f}};
    p.fade = {{0.0f, {1, 1, 1, 1}}, {0.8f, {1, 1, 1, 1}}, {1.0f, {1, 1, 1, 0}}};
    p.emitter = {.shape = ParticleShape::Sphere, .radius = 0.3f};
    p.draw = {.look = ParticleLook::Shard, .maxParticles = 60};
    Apply(p, ps);
}

}  // namespace wm
