// A wheel: a collider type of its own that is not a solid shape but a ray cast down from
// its mount point along the body's down axis, carrying a spring and damper and the
// tyre's grip. It must sit in the subtree of a Rigidbody (the chassis); every wheel of
// one chassis forms that body's raycast vehicle in the physics world. Motor torque,
// brake torque and steering are set by the vehicle controller (or any game code); the
// world reports back spin, grounding and the wheel's pose for its visible model.
#pragma once
#include "engine/physics/Collider.h"

namespace wm {

struct WheelHit {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    // What the wheel stands on; null once that is destroyed, though the wheel keeps the
    // rest of its last reading until the next physics step.
    Ref<Collider> collider;
    float force = 0;  // suspension force, newtons
};

class WheelCollider : public Collider {
  public:
    WheelCollider() : Collider(ColliderType::Wheel) {}

    // Geometry: the mount is this object's position; the wheel hangs up to
    // `suspensionDistance` below it along the chassis's down axis.
    float radius = 0.35f;
    float suspensionDistance = 0.3f;
    // Spring (N/m) and damper (N·s/m) of the suspension.
    float suspensionSpring = 35000;
    float suspensionDamper = 4500;
    // Tyre grip: the friction coefficient against the ground (also limits braking and drive).
    float grip = 1.6f;
    // How much side forces roll the chassis (0 = not at all, 1 = physically).
    float rollInfluence = 0.1f;

    // Drive inputs (values that are not finite are refused).
    float motorTorque() const { return motor; }
    void SetMotorTorque(float newtonMetres);
    float brakeTorque() const { return brake; }
    void SetBrakeTorque(float newtonMetres);
    float steerAngle() const { return steer; }  // degrees, positive to the right
    void SetSteerAngle(float degrees);

    // State after the last physics step.
    bool isGrounded() const { return grounded; }
    float rpm() const { return rpmValue; }
    float compression() const { return compressionValue; }  // 0 = fully extended, 1 = fully compressed
    bool GetGroundHit(WheelHit& hit) const;
    // Where the visible wheel belongs: centre and rotation including steering and spin.
    void GetWorldPose(Vec3& position, Quat& rotation) const;

    // A change of the geometry or suspension settings above after the wheel has started
    // is taken up when this is called.
    void SettingsChanged() { ShapeChanged(); }

  private:
    friend class PhysicsWorld;
    friend struct PhysicsWorldImpl;
    BuiltShape BuildShape(const Vec3&) const override { return {}; }
    float Volume(const Vec3&) const override { return 0; }
    Vec3 LocalCenter() const override { return Vec3(0.0f); }

    float motor = 0;
    float brake = 0;
    float steer = 0;
    bool grounded = false;
    float rpmValue = 0;
    float compressionValue = 0;
    WheelHit hitInfo;
    Vec3 posePosition{0.0f};
    Quat poseRotation{1, 0, 0, 0};
    bool hasPose = false;
    int vehicleIndex = -1;  // index in the chassis's raycast vehicle
};

}  // namespace wm
