// Effect templates named by the catalogue: "smoke" (a damaged car's engine), "fire" (a
// burning wreck), the explosions "Explosion1" and "Explosion2" that a dying car leaves
// behind, and "glassShards", the burst of a shattering window. Smoke and fire loop for as
// long as the car they are attached to lives; explosions and shards remove themselves after
// a few seconds. With the players' "no particle effects" option on, smoke and fire stay
// dark (no particles) but their objects still exist, so the game logic is the same.
#include "content/effects/Effects.h"

#include <cmath>

#include "content/SceneParts.h"
#include "content/Scenes.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Runtime.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleEffects.h"
#include "engine/render/ParticleSystem.h"
#include "engine/vehicle/VehicleSettings.h"

namespace wm {
namespace {

// Lets a point light flare and die away (an explosion's flash) or flicker (flames).
class LightPulse : public Behaviour {
  public:
    Light* light = nullptr;
    float peak = 4;
    float fadeSeconds = 0;  // > 0: fades out over this time; 0: flickers for ever
    void Update() override {
        if (!light) return;
        age += time().deltaTime;
        if (fadeSeconds > 0) {
            float k = std::max(0.0f, 1 - age / fadeSeconds);
            light->intensity = peak * k * k;
        } else {
            float f = 0.75f + 0.15f * std::sin(age * 23.0f) + 0.1f * std::sin(age * 37.0f + 1.7f);
            light->intensity = peak * f;
        }
    }

  private:
    float age = 0;
};

bool ParticlesOff(Runtime& rt) {
    return VehicleSettings::Of(rt).noParticleEffects;
}

// A looping effect whose particles the options can switch off.
void Quiet(Runtime& rt, ParticleSystem& ps) {
    if (!ParticlesOff(rt)) return;
    ps.playOnAwake = false;
    ps.emissionRate = 0;
}

GameObject* BuildSmoke(Runtime& rt) {
    GameObject* root = rt.CreateObject("smoke");
    auto* ps = root->AddBehaviour<ParticleSystem>();
    MakeSmoke(*ps);
    Quiet(rt, *ps);
    return root;
}

GameObject* BuildFire(Runtime& rt) {
    GameObject* root = rt.CreateObject("fire");
    auto* flames = root->AddBehaviour<ParticleSystem>();
    MakeFire(*flames);
    Quiet(rt, *flames);
    // Thick black smoke above the flames, and the glow they throw on the ground.
    GameObject* soot = rt.CreateObject("soot", root);
    soot->transform().SetLocalPosition(Vec3(0, 0.6f, 0));
    auto* s = soot->AddBehaviour<ParticleSystem>();
    MakeSmoke(*s);
    s->startColor = {0.08f, 0.07f, 0.06f, 0.7f};
    s->startColorAlt = {0.15f, 0.13f, 0.12f, 0.65f};
    s->emissionRate = 10;
    s->startSpeed = {1.5f, 2.5f};
    Quiet(rt, *s);
    GameObject* glow = rt.CreateObject("glow", root);
    glow->transform().SetLocalPosition(Vec3(0, 0.5f, 0));
    auto* pulse = glow->AddBehaviour<LightPulse>();
    pulse->light = AddPointLight(*glow, Vec3(1.0f, 0.55f, 0.2f), 2.5f, 7);
    pulse->peak = 2.5f;
    return root;
}

// Shared part of both explosions: the self-removal, the bang and the flash.
GameObject* ExplosionRoot(Runtime& rt, const std::string& name, float pitch, float flashPeak,
                          float flashRange) {
    GameObject* root = rt.CreateObject(name);
    auto* sound = root->AddBehaviour<AudioSource>();
    sound->clip = Sounds::Explosion();
    sound->pitch = pitch;
    sound->playOnAwake = true;
    GameObject* flash = rt.CreateObject("flash", root);
    flash->transform().SetLocalPosition(Vec3(0, 0.8f, 0));
    auto* pulse = flash->AddBehaviour<LightPulse>();
    pulse->light = AddPointLight(*flash, Vec3(1.0f, 0.8f, 0.5f), flashPeak, flashRange);
    pulse->peak = flashPeak;
    pulse->fadeSeconds = 0.6f;
    // One big white-hot blob for the first instant.
    auto* core = flash->AddBehaviour<ParticleSystem>();
    core->looping = false;
    core->duration = 0.05f;
    core->emissionRate = 0;
    core->bursts = {{0.0f, 3}};
    core->startLifetime = {0.15f, 0.25f};
    core->startSpeed = {0.0f, 0.3f};
    core->startSize = {3.5f, 4.5f};
    core->startColor = {1, 0.97f, 0.85f, 1};
    core->startColorAlt = {1, 0.9f, 0.6f, 1};
    core->shape = ParticleShape::Point;
    core->sizeOverLifetime = {0.6f, 1.4f};
    core->colorOverLifetime = {{0, {1, 1, 1, 1}}, {1, {1, 0.6f, 0.3f, 0}}};
    core->look = ParticleLook::Flame;
    core->blend = BlendMode::Additive;
    // Removed well after the last particle has gone.
    rt.Destroy(root, kExplosionLifetime);
    return root;
}

ParticleSystem* Debris(Runtime& rt, GameObject* root, int count, float speed, const Vec4& colour,
                       ParticleLook look) {
    GameObject* g = rt.CreateObject("debris", root);
    g->transform().SetLocalPosition(Vec3(0, 0.5f, 0));
    auto* d = g->AddBehaviour<ParticleSystem>();
    d->looping = false;
    d->duration = 0.1f;
    d->emissionRate = 0;
    d->bursts = {{0.0f, count}};
    d->startLifetime = {1.2f, 2.4f};
    d->startSpeed = {speed * 0.5f, speed};
    d->startSize = {0.06f, 0.2f};
    d->angularVelocity = {-540, 540};
    d->startColor = colour;
    d->startColorAlt = Vec4(Vec3(colour) * 0.5f, 1);
    d->shape = ParticleShape::Cone;
    d->coneAngle = 60;
    d->shapeRadius = 0.5f;
    d->gravityModifier = 1.0f;
    d->drag = 0.2f;
    d->look = look;
    d->blend = look == ParticleLook::Spark ? BlendMode::Additive : BlendMode::Transparent;
    d->maxParticles = count;
    return d;
}

// Smoke of an explosion on a child of its root at a height over it, let out once for
// `duration` seconds.
ParticleSystem* SmokeOnce(Runtime& rt, GameObject* root, const char* name, float height, float duration) {
    GameObject* g = rt.CreateObject(name, root);
    g->transform().SetLocalPosition(Vec3(0, height, 0));
    auto* s = g->AddBehaviour<ParticleSystem>();
    MakeSmoke(*s);
    s->looping = false;
    s->duration = duration;
    return s;
}

ParticleSystem* SmokeCloud(Runtime& rt, GameObject* root, float size, float rise) {
    ParticleSystem* s = SmokeOnce(rt, root, "smokeCloud", 1.0f, 0.8f);
    s->emissionRate = 30;
    s->startLifetime = {1.5f, 2.6f};
    s->startSize = {size * 0.6f, size};
    s->startSpeed = {rise * 0.5f, rise};
    s->startColor = {0.12f, 0.11f, 0.1f, 0.75f};
    s->startColorAlt = {0.3f, 0.28f, 0.25f, 0.6f};
    s->shape = ParticleShape::Sphere;
    s->shapeRadius = 0.8f;
    return s;
}

// A fireball, burning debris and a pall of smoke.
GameObject* BuildExplosion1(Runtime& rt) {
    GameObject* root = ExplosionRoot(rt, "Explosion1", 1.0f, 8, 16);
    auto* fireball = root->AddBehaviour<ParticleSystem>();
    MakeExplosion(*fireball);
    fireball->destroyWhenDone = false;  // the root goes when its time is up, with the smoke
    Debris(rt, root, 40, 11, Vec4(1.0f, 0.6f, 0.2f, 1), ParticleLook::Spark);
    Debris(rt, root, 24, 8, Vec4(0.15f, 0.14f, 0.13f, 1), ParticleLook::Shard);
    SmokeCloud(rt, root, 1.6f, 2.0f);
    return root;
}

// A bigger, lower bang: a rising fireball in two bursts, a ring of dust along the ground
// and a shower of dark wreckage.
GameObject* BuildExplosion2(Runtime& rt) {
    GameObject* root = ExplosionRoot(rt, "Explosion2", 0.8f, 10, 20);
    auto* fireball = root->AddBehaviour<ParticleSystem>();
    MakeExplosion(*fireball);
    fireball->destroyWhenDone = false;
    fireball->duration = 0.5f;
    fireball->bursts = {{0.0f, 45}, {0.3f, 35}};
    fireball->gravityModifier = -0.25f;  // the hot core rises
    fireball->startSize = {1.2f, 2.6f};
    ParticleSystem* dust = SmokeOnce(rt, root, "dustRing", 0.2f, 0.1f);
    dust->emissionRate = 0;
    dust->bursts = {{0.0f, 36}};
    dust->shape = ParticleShape::Cone;
    dust->coneAngle = 88;  // nearly flat: the blast runs out along the ground
    dust->startSpeed = {5, 8};
    dust->drag = 2.0f;
    dust->startColor = {0.45f, 0.4f, 0.33f, 0.6f};
    dust->startColorAlt = {0.32f, 0.29f, 0.25f, 0.6f};
    Debris(rt, root, 50, 13, Vec4(0.12f, 0.11f, 0.1f, 1), ParticleLook::Shard);
    Debris(rt, root, 30, 9, Vec4(1.0f, 0.75f, 0.3f, 1), ParticleLook::Spark);
    SmokeCloud(rt, root, 2.2f, 3.0f);
    return root;
}

GameObject* BuildGlassShards(Runtime& rt) {
    GameObject* root = rt.CreateObject("glassShards");
    auto* ps = root->AddBehaviour<ParticleSystem>();
    MakeGlassShards(*ps);
    auto* sound = root->AddBehaviour<AudioSource>();
    sound->clip = Sounds::Glass();
    sound->playOnAwake = true;
    rt.Destroy(root, kShardsLifetime);  // even if the particles are never simulated
    return root;
}

}  // namespace

void RegisterEffectTemplates(Runtime& runtime) {
    runtime.RegisterTemplate("smoke", BuildSmoke);
    runtime.RegisterTemplate("fire", BuildFire);
    runtime.RegisterTemplate("Explosion1", BuildExplosion1);
    runtime.RegisterTemplate("Explosion2", BuildExplosion2);
    runtime.RegisterTemplate(kGlassShardsTemplate, BuildGlassShards);
}

}  // namespace wm
