// The reference player: the yardstick of the game's balance. It sits on top of the
// autopilot's computer driver and plays as a decent human does: it goes for the rival it
// can best hurt (near, in front of its nose, slow or turned away, worn down) rather than
// the nearest, swerves past a head-on with a heavier or healthier car and comes back at
// its side, and once badly hurt it keeps clear of cars coming at it and only hits what
// cannot hit back. It steers through the driver's aim and target, so it drives with the
// same inputs as the player's car.
#pragma once
#include <vector>

#include "engine/vehicle/DriverSkill.h"

namespace wm {

class ComputerDriver;
class GameObject;

// The driving skill the reference player's car is driven with.
DriverSkill ReferenceSkill();

class ReferencePlayer {
  public:
    // One fixed step: chooses the fight among `cars` (the race's running cars, its own
    // among them or not) and sets the driver's target and line for it.
    void Play(ComputerDriver& driver, const std::vector<GameObject*>& cars, float dt);

  private:
    float fullHitPoints = 0;
    float chooseTimer = 0;
};

}  // namespace wm
