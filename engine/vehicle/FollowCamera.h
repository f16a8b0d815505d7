// The race's follow camera: sits behind and above the car it follows, eases after it so
// the view does not shake, and pulls in closer when a wall is in the way so that it never
// looks through one. When it starts it takes its far clipping distance from the saved
// "cameraDistance" and hands pose and far clip to the Camera on its own object.
#pragma once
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
    float positionDamping = 6;  // per second; higher follows more tightly
    float rotationDamping = 4;  // per second
    float wallMargin = 0.3f;    // kept between the camera and a wall in the way
    LayerMask wallLayers = AllLayers;
    float farClip = 800;  // from "cameraDistance" when it starts

    // Puts the camera straight at its place behind the car (a new target, a respawn).
    void SnapToTarget();

    void Start() override;
    void LateUpdate() override;

  private:
    void Place(float dt, bool snap);
    Vec3 smoothedPosition{0.0f};
    Vec3 smoothedForward{0, 0, 1};
    bool placed = false;
};

}  // namespace wm
