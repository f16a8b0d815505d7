// The reference player: the yardstick of the game's balance. It sits on top of the
// autopilot's computer driver and plays a derby as a decent human does.
//
// A car hurts what it hits by its own speed, so a fight is won by arriving fast at a car
// that is slow. The reference player goes for the rival it can best hurt (near, in front
// of its nose, slow, side-on or turned away, visibly worn), and hits it nose first at
// speed, backing off for a run-up when it is too close to build any. It steps out of the
// way of a car about to hit it faster than it can hit back, never takes a head-on with a
// heavier car, keeps clear of the fight once badly hurt (only hitting what cannot hit
// back) and steers away from walls instead of sitting against them.
//
// Human limits: it knows of a rival only once it has seen it (in front of it, or close
// enough to hear, and not behind scenery), remembers it where it last saw it, reads wear
// only as dents and smoke show it, acts on what it saw a reaction time ago, and drives
// through the driver's aim and target, so with the same inputs as the player's car.
#pragma once
#include <deque>
#include <optional>
#include <vector>

#include "engine/core/Math.h"
#include "engine/vehicle/DriverSkill.h"
#include "engine/vehicle/VehicleInput.h"

namespace wm {

class ComputerDriver;
class GameObject;

// The driving skill the reference player's car is driven with.
DriverSkill ReferenceSkill();

class ReferencePlayer {
  public:
    // Seconds between seeing something and acting on it.
    float reaction = 0.25f;
    // What it is doing, in a word, for traces: "look", "attack", "back" (for a run-up),
    // "dodge", "wait" (for a better chance) or "clear" (hurt).
    const char* doing = "look";
    // The worst fight it takes (a score: farther, more turned away, faster and tougher
    // rivals score higher), fit and badly hurt.
    float fight = 12;
    float hurtFight = 10;
    // The share of top speed it holds while it waits or looks: fast enough to get out of
    // the way, slow enough to turn away from a wreck or a wall.
    float cruisePace = 0.45f;

    // One fixed step: chooses the fight among `cars` (the race's running cars, its own
    // among them or not) and sets the driver's target and line for it. Returns the inputs
    // itself when it drives the car directly (backing off for a run-up).
    std::optional<VehicleInput> Play(ComputerDriver& driver, const std::vector<GameObject*>& cars, float dt);

    // One fixed step of a lap race: true when a player would ask for the rescue (the R
    // key) now, wedged or on its roof for a few seconds.
    bool WantsRescue(ComputerDriver& driver, float dt);

  private:
    // What the player saw of one rival at one moment.
    struct Sighting {
        double time = 0;
        Vec3 position{0.0f};
        Vec3 velocity{0.0f};
        Vec3 forward{0.0f, 0.0f, 1.0f};
        float wear = 0;  // hit points lost, as dents and smoke show them
        float toughness = 0;
        float mass = 0;
    };
    struct Memory {
        GameObject* car = nullptr;
        std::deque<Sighting> seen;  // oldest first, back to the reaction time
    };

    Memory& Remember(GameObject* car);
    const Sighting* Recall(const Memory& m, double now) const;

    std::vector<Memory> memory;
    Vec3 arenaMiddle{0.0f};
    float arenaRadius = 0;
    float fullHitPoints = 0;
    float chooseTimer = 0;
    float stuckFor = 0;    // lap races: seconds wedged or upside down
    float runUpTimer = 0;  // backing off for a run-up
    Vec3 runUpFrom{0.0f};
};

}  // namespace wm
