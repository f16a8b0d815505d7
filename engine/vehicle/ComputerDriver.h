// The computer driver: drives its car through the same VehicleInput a player fills.
// Chase mode drives at a target car and rams it, backs out when it is stuck against
// something, and steers around obstacles it sees with rays on its obstacle layers.
// Waypoint mode follows a track's path of waypoints, moving on to the next one inside
// the pass radius and slowing down before sharp turns.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/PhysicsWorld.h"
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
    // Chase mode: the car (or any object) to ram.
    Ref<GameObject> target;
    void SetTarget(GameObject* object) { target = object; }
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
    // Seconds of pushing without moving before the car backs out.
    float stuckTime = 1.2f;
    float reverseTime = 1.3f;

    // The inputs the driver wants now (FixedUpdate hands them to the car).
    VehicleInput Think();
    VehicleController* controller() const { return car.Get(); }

    void Start() override;
    void FixedUpdate() override;

  private:
    float AvoidObstacles(float steer, float speedKmh, float& throttleScale);
    Vec3 AimPoint();
    bool RayClear(const Vec3& from, const Vec3& dir, float length, float& hitDistance) const;

    Ref<VehicleController> car;
    int waypointIndex = 0;
    int laps = 0;
    float stuckTimer = 0;
    float reverseTimer = 0;
    float reverseSteer = 0;
};

}  // namespace wm
