// A car's sounds; see CarSound.h. The sources sit on child objects of the car so that
// each keeps its own clip and volume; they follow the car, and go with it.
#include "game/race/CarSound.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioSource.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/vehicle/VehicleController.h"

namespace wm {

float CarSound::Attenuation(float distance) const {
    float beyond = std::max(0.0f, distance - nearDistance);
    return 1.0f / (1.0f + beyond / std::max(0.1f, halfDistance));
}

float CarSound::EnginePitch(float speedShare, float throttle) {
    speedShare = std::clamp(speedShare, 0.0f, 1.3f);
    return 0.55f + 1.15f * speedShare + 0.12f * std::clamp(throttle, 0.0f, 1.0f);
}

float CarSound::EngineLevel(float speedShare, float throttle) const {
    speedShare = std::clamp(speedShare, 0.0f, 1.0f);
    return engineVolume * (0.2f + 0.25f * std::clamp(throttle, 0.0f, 1.0f) + 0.55f * speedShare);
}

float CarSound::CrashLevel(float closingSpeed) const {
    if (closingSpeed < minImpact) return 0;
    float share = (closingSpeed - minImpact) / std::max(0.1f, fullImpact - minImpact);
    return crashVolume * std::clamp(0.15f + 0.85f * share, 0.15f, 1.0f);
}

float CarSound::ListenerDistance() {
    if (!listener || !listener->isActiveAndEnabled()) listener = Camera::Main(runtime());
    Camera* cam = listener.Get();
    return cam ? glm::length(cam->transform().position() - transform().position()) : nearDistance;
}

void CarSound::Start() {
    car = gameObject().GetBehaviour<VehicleController>();
    auto source = [this](const char* name) {
        GameObject* g = runtime().CreateObject(name, &gameObject());
        return g->AddBehaviour<AudioSource>();
    };
    engineSource = source("EngineSound");
    engineSource->clip = Sounds::EngineLoop();
    engineSource->loop = true;
    engineSource->volume = 0;
    engineSource->Play();
    scrapeSource = source("ScrapeSound");
    scrapeSource->clip = Sounds::Scrape();
    scrapeSource->loop = true;
    scrapeSource->volume = 0;
    oneShots = source("CrashSound");
}

void CarSound::Update() {
    if (!car || !engineSource) return;
    float near = Attenuation(ListenerDistance());
    float speed = car->currentSpeed();
    float share = car->maxSpeed > 0 ? speed / car->maxSpeed : 0;
    float throttle = std::max(0.0f, car->input.throttle);
    if (car->engineRunning()) {
        engineSource->pitch = EnginePitch(share, throttle);
        engineSource->volume = EngineLevel(share, throttle) * near;
        if (!engineSource->isPlaying()) engineSource->Play();
    } else if (engineSource->isPlaying()) {
        engineSource->Stop();  // a wreck is silent
    }
    // Grinding only while something is touching and the car is moving along it.
    float grind = touching > 0 ? std::clamp((speed / 3.6f - 2.0f) / 12.0f, 0.0f, 1.0f) : 0.0f;
    scrapeSource->volume = scrapeVolume * grind * near;
    scrapeSource->pitch = 0.8f + 0.4f * grind;
    if (grind > 0 && !scrapeSource->isPlaying()) scrapeSource->Play();
    if (grind == 0 && scrapeSource->isPlaying()) scrapeSource->Stop();
}

void CarSound::OnCollisionEnter(const Collision& collision) {
    ++touching;
    float level = CrashLevel(glm::length(collision.relativeVelocity));
    if (level <= 0 || !oneShots) return;
    // Two cars meeting would each play the same crash: the one whose object comes first
    // plays it, so a hit sounds once.
    if (collision.rigidbody)
        if (CarSound* other = collision.rigidbody->gameObject().GetBehaviour<CarSound>())
            if (other != this && &other->gameObject() < &gameObject()) return;
    // One impact touches with several colliders at once: it is one crash, not a pile of
    // them (which would also clip the mix).
    double now = time().time;
    if (crashCount > 0 && now - lastCrashTime < crashGap) return;
    lastCrashTime = now;
    lastCrash = level * Attenuation(ListenerDistance());
    ++crashCount;
    oneShots->PlayOneShot(Sounds::Crash(), lastCrash);
}

void CarSound::OnCollisionExit(const Collision&) {
    touching = std::max(0, touching - 1);
}

}  // namespace wm
