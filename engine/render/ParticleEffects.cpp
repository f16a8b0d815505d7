// The game's standard particle looks; see ParticleEffects.h.
#include "engine/render/ParticleEffects.h"

#include "engine/render/ParticleSystem.h"

namespace wm {

void MakeSmoke(ParticleSystem& ps) {
    ps.looping = true;
    ps.duration = 4.0f;
    ps.emissionRate = 14.0f;
    ps.startLifetime = {1.8f, 2.8f};
    ps.startSpeed = {0.8f, 1.6f};
    ps.startSize = {0.5f, 0.9f};
    ps.angularVelocity = {-40.0f, 40.0f};
    ps.startColor = {0.32f, 0.32f, 0.32f, 0.55f};
    ps.startColorAlt = {0.18f, 0.18f, 0.18f, 0.6f};
    ps.shape = ParticleShape::Cone;
    ps.shapeRadius = 0.2f;
    ps.coneAngle = 15.0f;
    ps.gravityModifier = -0.05f;  // warm smoke rises a little faster
    ps.drag = 0.3f;
    ps.sizeOverLifetime = {0.6f, 2.8f};
    ps.colorOverLifetime = {{0.0f, {1, 1, 1, 0}}, {0.1f, {1, 1, 1, 1}}, {1.0f, {1.3f, 1.3f, 1.3f, 0}}};
    ps.look = ParticleLook::Puff;
    ps.blend = BlendMode::Transparent;
    ps.maxParticles = 200;
}

void MakeFire(ParticleSystem& ps) {
    ps.looping = true;
    ps.duration = 2.0f;
    ps.emissionRate = 40.0f;
    ps.startLifetime = {0.5f, 0.9f};
    ps.startSpeed = {1.0f, 2.2f};
    ps.startSize = {0.4f, 0.8f};
    ps.angularVelocity = {-90.0f, 90.0f};
    ps.startColor = {1.0f, 0.75f, 0.3f, 0.9f};
    ps.startColorAlt = {1.0f, 0.45f, 0.1f, 0.9f};
    ps.shape = ParticleShape::Cone;
    ps.shapeRadius = 0.35f;
    ps.coneAngle = 10.0f;
    ps.drag = 0.5f;
    ps.sizeOverLifetime = {1.0f, 0.3f};
    ps.colorOverLifetime = {{0.0f, {1, 1, 1, 0.3f}}, {0.2f, {1, 1, 1, 1}}, {1.0f, {0.8f, 0.2f, 0.05f, 0}}};
    ps.look = ParticleLook::Flame;
    ps.blend = BlendMode::Additive;
    ps.maxParticles = 200;
}

void MakeExplosion(ParticleSystem& ps) {
    ps.looping = false;
    ps.duration = 0.2f;
    ps.emissionRate = 0.0f;
    ps.bursts = {{0.0f, 60}};
    ps.startLifetime = {0.6f, 1.4f};
    ps.startSpeed = {3.0f, 9.0f};
    ps.startSize = {0.8f, 2.0f};
    ps.angularVelocity = {-120.0f, 120.0f};
    ps.startColor = {1.0f, 0.85f, 0.4f, 1.0f};
    ps.startColorAlt = {1.0f, 0.35f, 0.05f, 1.0f};
    ps.shape = ParticleShape::Sphere;
    ps.shapeRadius = 0.8f;
    ps.gravityModifier = 0.15f;
    ps.drag = 2.5f;
    ps.sizeOverLifetime = {0.7f, 2.2f};
    ps.colorOverLifetime = {
        {0.0f, {1, 1, 1, 1}}, {0.4f, {0.9f, 0.4f, 0.15f, 0.8f}}, {1.0f, {0.15f, 0.12f, 0.1f, 0}}};
    ps.look = ParticleLook::Flame;
    ps.blend = BlendMode::Additive;
    ps.destroyWhenDone = true;
    ps.maxParticles = 120;
}

void MakeGlassShards(ParticleSystem& ps) {
    ps.looping = false;
    ps.duration = 0.1f;
    ps.emissionRate = 0.0f;
    ps.bursts = {{0.0f, 40}};
    ps.startLifetime = {0.8f, 1.6f};
    ps.startSpeed = {2.0f, 5.0f};
    ps.startSize = {0.05f, 0.14f};
    ps.angularVelocity = {-720.0f, 720.0f};
    ps.startColor = {0.75f, 0.88f, 0.95f, 0.85f};
    ps.startColorAlt = {0.95f, 1.0f, 1.0f, 0.95f};
    ps.shape = ParticleShape::Sphere;
    ps.shapeRadius = 0.3f;
    ps.gravityModifier = 1.0f;
    ps.colorOverLifetime = {{0.0f, {1, 1, 1, 1}}, {0.8f, {1, 1, 1, 1}}, {1.0f, {1, 1, 1, 0}}};
    ps.look = ParticleLook::Shard;
    ps.blend = BlendMode::Transparent;
    ps.destroyWhenDone = true;
    ps.maxParticles = 60;
}

}  // namespace wm
