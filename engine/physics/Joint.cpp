// Joint settings. The world builds the Bullet constraint from them and watches the
// break limits; a change of settings rebuilds the constraint, keeping the relative pose
// that the two bodies had when the joint was first made.
#include "engine/physics/Joint.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

Joint::Joint() = default;

Joint::~Joint() = default;

void Joint::EnterWorld(PhysicsWorld& world) {
    world.JointChanged(*this);
}

// A disabled joint is rebuilt as holding nothing, but the world keeps its record and the
// pose the two bodies had when it was made; only destroying it drops the record.
void Joint::LeaveWorld(PhysicsWorld& world, bool destroyed) {
    if (destroyed)
        world.JointRemoved(*this);
    else
        world.JointChanged(*this);
}

void Joint::SettingsChanged() {
    World().JointChanged(*this, true);
}

void Joint::SetConnectedBody(Rigidbody* body) {
    if (body == connected.Get()) return;
    connected = body;
    SettingsChanged();
}

void Joint::SetBreakForce(float value) {
    if (std::isnan(value)) {
        Finite(value, "Joint breakForce");
        return;
    }
    breakForceValue = std::max(0.0f, value);
}

void Joint::SetBreakTorque(float value) {
    if (std::isnan(value)) {
        Finite(value, "Joint breakTorque");
        return;
    }
    breakTorqueValue = std::max(0.0f, value);
}

void Joint::SetEnableCollision(bool value) {
    if (collide == value) return;
    collide = value;
    SettingsChanged();
}

void Joint::SetAnchor(const Vec3& local) {
    if (!Finite(local, "Joint anchor")) return;
    anchorValue = local;
    SettingsChanged();
}

void HingeJoint::SetAxis(const Vec3& local) {
    if (!Finite(local, "HingeJoint axis")) return;
    if (glm::length(local) < 1e-6f) return;
    axisValue = glm::normalize(local);
    SettingsChanged();
}

void HingeJoint::SetLimits(float minDegrees, float maxDegrees) {
    if (!Finite(minDegrees, "HingeJoint limits") || !Finite(maxDegrees, "HingeJoint limits")) return;
    minDeg = std::min(minDegrees, maxDegrees);
    maxDeg = std::max(minDegrees, maxDegrees);
    limited = true;
    SettingsChanged();
}

void HingeJoint::SetUseLimits(bool value) {
    limited = value;
    SettingsChanged();
}

float HingeJoint::angle() const {
    if (!entry || !entry->constraint || entry->constraint->getConstraintType() != HINGE_CONSTRAINT_TYPE)
        return 0;
    return glm::degrees(static_cast<btHingeConstraint*>(entry->constraint.get())->getHingeAngle());
}

}  // namespace wm
