// The driver's inputs of one car: the one plain struct that every kind of driver fills,
// so that the player's controls, the computer driver, the script's autopilot and the
// network are interchangeable sources for a VehicleController.
#pragma once

namespace wm {

struct VehicleInput {
    float throttle = 0;   // -1..1; below 0 brakes while rolling forward, then reverses
    float brake = 0;      // 0..1
    float steering = 0;   // -1 full left .. 1 full right
    float handbrake = 0;  // 0 = off; 1 holds the car; up to 10 holds it hard (on a slope too)
    bool nos = false;     // boost while held (when the car has NOS and its tank is not empty)
};

}  // namespace wm
