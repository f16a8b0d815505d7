// A rigid body: makes its object (and the colliders in its subtree, down to any child
// that has a Rigidbody of its own) move under forces, gravity and contacts. The physics
// world moves the object's transform after every physics step; game code that moves the
// transform itself teleports the body. Values that are not finite are refused (and
// logged once) so that nothing poisons the simulation.
#pragma once
#include "engine/core/Math.h"
#include "engine/physics/PhysicsBehaviour.h"

class btRigidBody;

namespace wm {
struct PhysicsBody;
struct PhysicsWorldImpl;
}  // namespace wm

namespace wm {

enum class ForceMode {
    Force,           // newtons, applied over the physics step (mass matters)
    Acceleration,    // m/s², applied over the physics step (mass ignored)
    Impulse,         // N·s, applied at once
    VelocityChange,  // m/s, applied at once (mass ignored)
};

enum class RigidbodyInterpolation {
    None,         // the transform shows the pose of the last physics step
    Interpolate,  // the transform eases between the last two physics poses every frame
};

class Rigidbody : public PhysicsBehaviour {
  public:
    Rigidbody();
    ~Rigidbody() override;

    float mass() const { return massValue; }
    void SetMass(float kilograms);
    // Linear and angular damping per second (0 = none).
    float drag() const { return dragValue; }
    void SetDrag(float value);
    float angularDrag() const { return angularDragValue; }
    void SetAngularDrag(float value);
    bool useGravity() const { return gravityOn; }
    void SetUseGravity(bool value);
    // A kinematic body is moved only by game code (its transform or MovePosition) and
    // pushes dynamic bodies without being pushed back.
    bool isKinematic() const { return kinematic; }
    void SetKinematic(bool value);
    RigidbodyInterpolation interpolation = RigidbodyInterpolation::None;

    Vec3 velocity() const;
    void SetVelocity(const Vec3& v);
    Vec3 angularVelocity() const;  // radians per second, world axes
    void SetAngularVelocity(const Vec3& w);
    // Velocity of a world point fixed to the body.
    Vec3 GetPointVelocity(const Vec3& worldPoint) const;

    // Centre of mass in the object's local frame. Computed from the colliders until it is
    // set; once set it stays where it was put, whatever the colliders do later.
    Vec3 centerOfMass() const;
    void SetCenterOfMass(const Vec3& local);
    void ResetCenterOfMass();
    Vec3 worldCenterOfMass() const;

    // The body's pose as the physics world has it (the transform may be interpolated).
    Vec3 position() const;
    Quat rotation() const;
    // Moves the body to the pose: a kinematic body sweeps there during the next step
    // (pushing what is in the way); a dynamic one is placed there.
    void MovePosition(const Vec3& p);
    void MoveRotation(const Quat& q);

    void AddForce(const Vec3& force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(const Vec3& localForce, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(const Vec3& force, const Vec3& worldPoint, ForceMode mode = ForceMode::Force);
    void AddTorque(const Vec3& torque, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void Sleep();
    void WakeUp();

  private:
    void EnterWorld(PhysicsWorld& world) override;
    void LeaveWorld(PhysicsWorld& world, bool destroyed) override;
    friend class PhysicsWorld;
    friend struct PhysicsBody;
    friend struct PhysicsWorldImpl;
    // Both velocities at once: straight into a body in the world, or kept until it enters.
    void SetMotion(const Vec3& linear, const Vec3& angular);
    void Changed();  // a setting that the world must push into the simulation changed

    float massValue = 1;
    float dragValue = 0;
    float angularDragValue = 0.05f;
    bool gravityOn = true;
    bool kinematic = false;
    bool comSet = false;
    Vec3 comValue{0.0f};         // local centre of mass (set or computed)
    Vec3 pendingVelocity{0.0f};  // velocity asked for before the body entered the world
    Vec3 pendingAngular{0.0f};
    bool hasPendingVelocity = false;
    // Forces gathered from game code, applied over every sub-step of the next physics step.
    Vec3 force{0.0f};
    Vec3 torque{0.0f};
    PhysicsBody* body = nullptr;  // the world's entry
    btRigidBody* handle = nullptr;
};

}  // namespace wm
