// The race's follow camera: sits behind and above the car it follows and turns after it
// smoothly so the view does not shake. Its place is kept relative to the car, so the car
// stays the same size on screen at any speed, and the view is always level with the
// horizon, however the car leans on a banking. It pulls in closer when a wall is in the
// way so that it never looks through one, and rises over another car that comes between
// it and the player (or stands where it would be) instead of sitting inside it. When it
// starts it takes its far clipping distance from the saved float the game names in
// `farClipKey` (the player's view distance option) and hands pose and far clip to the
// Camera on its own object.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/physics/PhysicsWorld.h"

namespace wm {

class VehicleController;

class FollowCamera : public Behaviour {
  public:
    // The car to follow (the director hands it the player's vehicle controller).
    Ref<VehicleController> target;
    void SetTarget(VehicleController* car);

    float distance = 6.5f;      // behind the car
    float height = 2.4f;        // above the car's origin
    float lookHeight = 1.0f;    // the point looked at, above the car's origin
    float positionDamping = 6;  // per second, how fast the offset from the car settles
    float rotationDamping = 4;  // per second
    float wallMargin = 0.3f;    // kept between the camera and a wall in the way
    float carClearance = 0.8f;  // kept between the camera and another car
    float maxLift = 5;          // highest the camera climbs over a car in the way
    LayerMask wallLayers = AllLayers;
    float farClip = 800;
    // A saved float that replaces farClip when the camera starts, if it holds a positive
    // number; empty: farClip stays as set.
    std::string farClipKey;

    // Puts the camera straight at its place behind the car (a new target, a respawn).
    void SnapToTarget();
    // How far the camera is lifted now to clear another car.
    float lift() const { return smoothedLift; }

    void Start() override;
    void LateUpdate() override;

  private:
    void Place(float dt, bool snap);
    // True when another car is on the sight line from `look` to `at`, or around `at`.
    bool CarInTheWay(const Vec3& look, const Vec3& at, const VehicleController& car) const;
    Vec3 smoothedOffset{0.0f};
    Vec3 smoothedForward{0, 0, 1};
    float smoothedLift = 0;
    bool placed = false;
};

}  // namespace wm
