// Joint settings. The world builds the Bullet constraint from them and watches the
// break limits; a change of settings rebuilds the constraint, keeping the relative pose
// that the two bodies had when the joint was first made.
#include "engine/physics/Joint.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

Joint::Joint() {
    receivesUpdates = false;
}

Joint::~Joint() = default;

void Joint::Awake() {
    PhysicsWorld::Of(runtime());
}

void Joint::OnEnable() {
    PhysicsWorld::Of(runtime()).JointChanged(*this);
}

void Joint::OnDisable() {
    PhysicsWorld::Of(runtime()).JointChanged(*this);
}

void Joint::OnDestroy() {
    PhysicsWorld::Of(runtime()).JointRemoved(*this);
}

void Joint::SettingsChanged() {
    PhysicsWorld::Of(runtime()).JointChanged(*this, true);
}

void Joint::SetConnectedBody(Rigidbody* body) {
    if (body == connected.Get()) return;
    connected = body;
    SettingsChanged();
}

void Joint::SetBreakForce(float value) {
    if (std::isnan(value)) {
        PhysicsWorld::Of(runtime()).CheckFinite(value, "Joint breakForce", gameObject());
        return;
    }
    breakForceValue = std::max(0.0f, value);
}

void Joint::SetBreakTorque(float value) {
    if (std::isnan(value)) {
        PhysicsWorld::Of(runtime()).CheckFinite(value, "Joint breakTorque", gameObject());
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
    if (!PhysicsWorld::Of(runtime()).CheckFinite(local, "Joint anchor", gameObject())) return;
    anchorValue = local;
    SettingsChanged();
}

void HingeJoint::SetAxis(const Vec3& local) {
    if (!PhysicsWorld::Of(runtime()).CheckFinite(local, "HingeJoint axis", gameObject())) return;
    if (glm::length(local) < 1e-6f) return;
    axisValue = glm::normalize(local);
    SettingsChanged();
}

void HingeJoint::SetLimits(float minDegrees, float maxDegrees) {
    PhysicsWorld& w = PhysicsWorld::Of(runtime());
    if (!w.CheckFinite(minDegrees, "HingeJoint limits", gameObject()) ||
        !w.CheckFinite(maxDegrees, "HingeJoint limits", gameObject()))
        return;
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
