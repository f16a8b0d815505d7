// Particle effects: smoke from damaged cars, flames, explosions and glass shards. The
// system is simulated in Update on scaled game time, headless too, so game logic and
// tests can ask how many particles are alive; the renderer draws the particles as
// camera-facing quads. ParticleEffects.h configures the game's standard looks.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/render/Material.h"

namespace wm {

struct Particle {
    Vec3 position{0.0f};  // world space, or the object's local space when !worldSpace
    Vec3 velocity{0.0f};
    float age = 0;
    float lifetime = 1;
    float startSize = 1;
    float size = 1;
    float rotation = 0;  // degrees around the view axis
    float spin = 0;      // degrees per second
    Vec4 startColor{1.0f};
    Vec4 color{1.0f};
};

struct ParticleBurst {
    float time = 0;  // seconds into the cycle
    int count = 10;
};

// A colour over a particle's life: keys sorted by `t` in 0..1, linearly blended.
struct ParticleColorKey {
    float t = 0;
    Vec4 color{1.0f};
};

enum class ParticleShape {
    Point,   // every particle starts at the origin, direction random in the cone
    Sphere,  // random points in a ball of shapeRadius, moving outwards
    Cone,    // from a disc of shapeRadius, along +Y of the object, spread by coneAngle
    Box,     // random points in boxSize, moving along +Y of the object
};

enum class ParticleLook {
    Puff,   // soft round blob (smoke, dust)
    Flame,  // bright soft tongue (fire, explosion core)
    Spark,  // small hard dot
    Shard,  // sharp-edged splinter (glass)
};

class ParticleSystem : public Behaviour {
  public:
    // Cycle
    float duration = 5.0f;
    bool looping = true;
    bool playOnAwake = true;
    // A one-shot effect that has stopped and has no particles left destroys its object.
    bool destroyWhenDone = false;
    // Birth values, drawn uniformly between x and y.
    Vec2 startLifetime{1.0f, 1.0f};
    Vec2 startSpeed{1.0f, 1.0f};
    Vec2 startSize{0.5f, 0.5f};
    Vec2 startRotation{0.0f, 360.0f};
    Vec2 angularVelocity{0.0f, 0.0f};
    Vec4 startColor{1.0f};
    Vec4 startColorAlt{1.0f};  // each particle's colour is a random blend of the two
    // Emission
    float emissionRate = 10.0f;  // particles per second while playing
    std::vector<ParticleBurst> bursts;
    int maxParticles = 500;
    ParticleShape shape = ParticleShape::Cone;
    float shapeRadius = 0.1f;
    float coneAngle = 25.0f;
    Vec3 boxSize{1.0f};
    // Over life
    float gravityModifier = 0.0f;                     // multiples of 9.81 m/s² downwards
    float drag = 0.0f;                                // fraction of velocity lost per second
    std::vector<ParticleColorKey> colorOverLifetime;  // multiplies the birth colour; empty: none
    Vec2 sizeOverLifetime{1.0f, 1.0f};                // size multiplier at birth and at death
    bool worldSpace = true;
    // Look
    ParticleLook look = ParticleLook::Puff;
    BlendMode blend = BlendMode::Transparent;

    void Play();
    // Stops emitting; particles alive finish their lives unless `clear`.
    void Stop(bool clear = false);
    void Clear();
    // Emits `count` particles at once (even when stopped).
    void Emit(int count);
    // Advances the simulation by `seconds` (Update calls it with the frame's scaled time).
    void Simulate(float seconds);

    bool isPlaying() const { return playing; }
    bool isEmitting() const { return playing && (looping || cycleTime < duration); }
    // Playing, or still showing particles.
    bool IsAlive() const { return playing || !list.empty(); }
    int particleCount() const { return static_cast<int>(list.size()); }
    const std::vector<Particle>& particles() const { return list; }
    float time() const { return cycleTime; }

    void Awake() override;
    void Update() override;

  private:
    void SpawnOne();
    float Rand01();
    std::vector<Particle> list;
    bool playing = false;
    float cycleTime = 0;
    float emitDebt = 0;
    size_t nextBurst = 0;
    uint32_t rngState = 0;
};

}  // namespace wm
