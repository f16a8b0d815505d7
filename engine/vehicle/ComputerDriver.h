// The computer driver: drives its car through the same VehicleInput a player fills.
// Chase mode drives at a target car and rams it, and steers around obstacles it sees with
// rays on its obstacle layers. Waypoint mode follows a track's path of waypoints, moving
// on to the next one inside the pass radius and slowing down before sharp turns. In both
// modes a car that stops getting anywhere while it pushes (wedged against scenery or
// another car) works itself free: it backs out turning away, and if that does not free
// it, pulls forward on the other lock, longer at each try. Its DriverSkill says how well
// it does all this.
#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/vehicle/DriverSkill.h"
#include "engine/vehicle/VehicleInput.h"

namespace wm {

class VehicleController;

enum class DriverMode {
    ChaseTarget,      // drive at `target` and ram it
    FollowWaypoints,  // lap the waypoint path
};

class ComputerDriver : public Behaviour {
  public:
    DriverMode mode = DriverMode::ChaseTarget;
    // Chase mode: the car (or any object) to ram. Set on its own car (a draw that fell on
    // itself once the car it would fall back on is gone), it goes for the nearest other
    // car still driving until it is given another target.
    Ref<GameObject> target;
    void SetTarget(GameObject* object) { target = object; }
    // The car this driver goes easy on by its skill's `mercy` while chasing it.
    Ref<GameObject> spared;
    // Chase mode: when set, the driver steers for this point instead of its target (a
    // driver on top of this one that picks its own line, such as swerving or fleeing).
    std::optional<Vec3> aimOverride;
    // How well it drives; going for any car but the spared one it drives by
    // AgainstRivals(skill).
    DriverSkill skill;
    // Layers whose colliders the driver steers around (the "Default" layer unless set).
    LayerMask obstacleLayers = LayerBit(0);

    // Waypoint mode: the path, as world points. When empty at start, the children of
    // `waypointPath` (in order) are used, or else those of the scene object named
    // `waypointPathName`.
    std::vector<Vec3> waypoints;
    Ref<GameObject> waypointPath;
    std::string waypointPathName = "Waypoints";
    float nextWaypointPassRadius = 10;
    int currentWaypoint() const { return waypointIndex; }
    int lapsCompleted() const { return laps; }

    // How far ahead the obstacle rays look at standstill and at full speed.
    float lookAheadMin = 6;
    float lookAheadMax = 22;
    // Seconds of pushing without getting anywhere before the car works itself free, and
    // how long its first try lasts.
    float stuckTime = 1.2f;
    float reverseTime = 1.3f;
    // Tries at getting free since the car last got anywhere.
    int recoveryAttempts() const { return attempts; }

    // The inputs the driver wants now (FixedUpdate hands them to the car).
    VehicleInput Think();
    VehicleController* controller() const { return car.Get(); }

    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const Collision& collision) override;

  private:
    float AvoidObstacles(float steer, float speedKmh, float& throttleScale);
    Vec3 AimPoint();
    Vec3 ChaseAim();
    GameObject* ChaseObject();
    float ChaseTopSpeed(GameObject* chased, const Vec3& to, float dist, float angle);
    // The other cars of the scene, gathered again once a second.
    void GatherOtherCars(float dt);
    // A car about to run into this one, and how it meets it: nose first at speed when it
    // comes from ahead, stepping off its line at full throttle when it comes from behind.
    struct Incoming {
        VehicleController* car = nullptr;
        Vec3 offset{0.0f};  // where it is, from this car
        float seconds = 0;  // until it arrives at the speed it closes
    };
    bool FindIncoming(float warnSeconds, Incoming& out) const;
    bool Defend(VehicleInput& in);
    bool RayClear(const Vec3& from, const Vec3& dir, float length, float& hitDistance) const;
    void WatchProgress(const VehicleInput& in, float dt);

    struct Sighting {
        double time = 0;
        Vec3 position{0.0f};
        Vec3 velocity{0.0f};
    };

    Ref<VehicleController> car;
    int waypointIndex = 0;
    int laps = 0;
    // Getting free: where the car last got to, how long it has pushed since, the try.
    Vec3 anchor{0.0f};
    float stuckTimer = 0;
    float recoverTimer = 0;
    float recoverThrottle = 0;
    float recoverSteer = 0;
    int attempts = 0;
    float lastWantedSide = 1;
    // What the driver has seen of its target, and its current line.
    std::deque<Sighting> sightings;
    GameObject* sightedTarget = nullptr;
    float reaimTimer = 0;
    Vec3 aimSeen{0.0f};
    float aimSide = 0;
    float missTimer = 0;
    bool targetBehind = false;
    // Told to chase its own car: the other car it goes for meanwhile, looked for again
    // now and then.
    Ref<GameObject> standIn;
    float standInTimer = 0;
    std::vector<Ref<VehicleController>> otherCars;
    float otherCarsTimer = 0;
    // A chase getting nowhere (circling its target, or running beside it): the closest it
    // has come since it last got closer, how long ago that was, and how long it still
    // breaks off straight ahead to come back at the target from further out.
    GameObject* closingOn = nullptr;
    float closest = 1e30f;
    float noProgress = 0;
    float breakOff = 0;
    // What it goes for this step (its target or the stand-in), and the skill it does so with.
    GameObject* chased = nullptr;
    DriverSkill driving;
};

}  // namespace wm
