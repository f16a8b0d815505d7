// The sound of one car in a race: its engine loop, pitched and swelled by speed and
// throttle; a crash on every hard contact, louder the faster the impact; and a grinding
// scrape while it drags along a wall or another car at speed. Every sound is quieter the
// further the car is from the camera, so the player's own engine leads and a fight across
// the arena is heard from afar. A wreck's engine falls silent.
//
// The race's RaceSounds puts one on every car of the event; it needs the car's vehicle
// controller on the same object.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace wm {

class AudioSource;
class Camera;
class VehicleController;

class CarSound : public Behaviour {
  public:
    float engineVolume = 0.45f;  // at full throttle and top speed, next to the camera
    float crashVolume = 0.7f;    // of the hardest hit
    float scrapeVolume = 0.5f;   // at speed
    float minImpact = 4;         // closing speed (m/s) below which a contact makes no crash
    float fullImpact = 22;       // closing speed of the loudest crash
    float nearDistance = 4;      // metres within which nothing is attenuated
    float halfDistance = 10;     // further metres at which a sound is at half volume
    float crashGap = 0.2f;       // seconds within which contacts are one crash

    // How loud a sound at `distance` metres from the listener is, 0..1.
    float Attenuation(float distance) const;
    // The engine's pitch and volume at a share of top speed and a throttle (0..1).
    static float EnginePitch(float speedShare, float throttle);
    float EngineLevel(float speedShare, float throttle) const;
    // The crash volume of an impact at a closing speed, before attenuation; 0 below minImpact.
    float CrashLevel(float closingSpeed) const;

    // State, for tests.
    AudioSource* engine() const { return engineSource; }
    AudioSource* scrape() const { return scrapeSource; }
    int crashes() const { return crashCount; }
    float lastCrashVolume() const { return lastCrash; }

    void Start() override;
    void Update() override;
    void OnCollisionEnter(const Collision& collision) override;
    void OnCollisionExit(const Collision& collision) override;

  private:
    float ListenerDistance();
    Ref<Camera> listener;  // the camera heard from; looked up again only when it goes
    AudioSource* engineSource = nullptr;
    AudioSource* scrapeSource = nullptr;
    AudioSource* oneShots = nullptr;
    VehicleController* car = nullptr;
    int touching = 0;  // contacts open now (walls and cars)
    int crashCount = 0;
    float lastCrash = 0;
    double lastCrashTime = 0;
};

}  // namespace wm
