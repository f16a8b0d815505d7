// What the race tells the player while it runs: the health bar of the player's car, which
// follows its hit points and flashes on a big hit; "CARS LEFT n" in derbies, the cars
// still running with the player's included; and a marker over the player's car, so that
// it stands out when computer cars share its model and paint, with a ring drawn round the
// car when scenery hides it from the camera. The track scenes' race UI carries one, on
// "RaceHud", and fills in the parts below; any part may be missing.
//
// It reads the director's player car and the race controller's cars every frame, and
// changes nothing in the race. The scene builder hands it both.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"

namespace wm {

class Camera;
class Image;
class Label;
class CarControl;
class mainSceneScript;
class raceControllerScript;

class RaceHud : public Behaviour {
  public:
    GameObject* healthBar = nullptr;  // the bar's frame
    Image* healthFill = nullptr;      // anchored left inside the frame; its width is the health
    Label* healthText = nullptr;      // hit points left, whole
    Label* carsLeftText = nullptr;    // derbies only; hidden in lap races
    Image* marker = nullptr;          // over the player's car
    Image* markerRing = nullptr;      // round the car when scenery hides it
    float fullWidth = 560;            // of the fill at full health, in canvas units
    float markerHeight = 1.9f;        // metres above the car's origin
    float flashSeconds = 0.6f;        // a big hit's flash
    // A hit that costs at least this share of the car's full health is a big one.
    float bigHitShare = 0.1f;
    Ref<mainSceneScript> director;
    Ref<raceControllerScript> controller;

    void LateUpdate() override;

    // For tests and the script: the share of health the bar shows, whether it flashes, and
    // whether the marker is on screen and hidden by scenery.
    float shownHealth() const { return shown; }
    bool flashing() const { return flashLeft > 0; }
    bool markerShown() const;
    bool markerOccluded() const { return occluded; }
    // The colour of the bar at a share of health: green, through yellow, to red.
    static Vec4 HealthColour(float share);

  private:
    // The scene's camera, found once (and again if it goes).
    void FindCamera();
    CarControl* PlayerCar() const;
    void UpdateHealth(CarControl* car, float dt);
    void UpdateCarsLeft();
    void UpdateMarker(CarControl* car);

    float fullHealth = 0;
    float lastHealth = -1;
    float shown = 1;
    float flashLeft = 0;
    bool occluded = false;
    Ref<Camera> camera;
};

}  // namespace wm
