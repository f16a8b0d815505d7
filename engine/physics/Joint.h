// Joints hold the body on their object to another body (or to the world when no body is
// connected). Body panels hang on hinges, prop blocks weld themselves to cars with fixed
// joints. A joint whose force or torque goes over its break limit breaks: the world
// removes it, tells every JointBreakListener on its object, and destroys the behaviour.
#pragma once
#include <limits>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsBehaviour.h"
#include "engine/core/Ref.h"

namespace wm {

class Joint;
class Rigidbody;
class PhysicsWorld;
struct JointEntry;

// Behaviours that want to hear that a joint on their object broke implement this too.
class JointBreakListener {
  public:
    virtual ~JointBreakListener() = default;
    // `force` is the force (or torque) that broke it.
    virtual void OnJointBreak(float force, Joint& joint) = 0;
};

class Joint : public PhysicsBehaviour {
  public:
    ~Joint() override;

    Rigidbody* connectedBody() const { return connected.Get(); }
    void SetConnectedBody(Rigidbody* body);
    // Limits in newtons and newton-metres; infinity never breaks.
    float breakForce() const { return breakForceValue; }
    void SetBreakForce(float value);
    float breakTorque() const { return breakTorqueValue; }
    void SetBreakTorque(float value);
    // Whether the two joined bodies still collide with each other (off by default).
    bool enableCollision() const { return collide; }
    void SetEnableCollision(bool value);
    // Anchor in this object's local frame.
    Vec3 anchor() const { return anchorValue; }
    void SetAnchor(const Vec3& local);

    bool broken() const { return isBroken; }
    // Force and torque the joint carried in the last physics step.
    Vec3 currentForce() const { return lastForce; }
    Vec3 currentTorque() const { return lastTorque; }

  protected:
    Joint();
    void SettingsChanged();
    JointEntry* entry = nullptr;  // the world's record of this joint

  private:
    void EnterWorld(PhysicsWorld& world) override;
    void LeaveWorld(PhysicsWorld& world, bool destroyed) override;
    friend class PhysicsWorld;
    friend struct PhysicsWorldImpl;
    Ref<Rigidbody> connected;
    float breakForceValue = std::numeric_limits<float>::infinity();
    float breakTorqueValue = std::numeric_limits<float>::infinity();
    bool collide = false;
    Vec3 anchorValue{0.0f};
    bool isBroken = false;
    Vec3 lastForce{0.0f};
    Vec3 lastTorque{0.0f};
};

// Holds the two bodies in the relative pose they had when the joint was made.
class FixedJoint : public Joint {};

// Lets the body turn about one axis through the anchor, optionally between two angles.
class HingeJoint : public Joint {
  public:
    Vec3 axis() const { return axisValue; }  // local to this object
    void SetAxis(const Vec3& local);
    bool useLimits() const { return limited; }
    // Angles in degrees from the pose at creation.
    float minAngle() const { return minDeg; }
    float maxAngle() const { return maxDeg; }
    void SetLimits(float minDegrees, float maxDegrees);  // also turns limits on
    void SetUseLimits(bool value);
    float angle() const;  // current angle in degrees

  private:
    friend class PhysicsWorld;
    friend struct PhysicsWorldImpl;
    Vec3 axisValue{0, 1, 0};
    bool limited = false;
    float minDeg = 0;
    float maxDeg = 0;
};

}  // namespace wm
