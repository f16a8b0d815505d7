// The race's sound director, on the track scene's "RaceSounds": it gives every car of the
// event its CarSound as the car appears (computer cars, the player's, and other players'
// cars online), beeps at each step of the start countdown and sounds a horn at "GO!!!".
// It watches the countdown label, so it follows the single-player and the shared online
// countdown alike. The scene builder hands it the director, the race controller and the
// countdown label.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"

namespace wm {

class AudioSource;
class Label;
class mainSceneScript;
class raceControllerScript;

class RaceSounds : public Behaviour {
  public:
    float beepVolume = 0.6f;
    float hornVolume = 0.8f;
    Ref<mainSceneScript> director;
    Ref<raceControllerScript> controller;
    Ref<Label> countdown;

    int beeps() const { return beepCount; }
    int horns() const { return hornCount; }

    void Start() override;
    void Update() override;

  private:
    void DressCars();
    AudioSource* source = nullptr;
    std::string lastCount;
    int beepCount = 0;
    int hornCount = 0;
};

}  // namespace wm
