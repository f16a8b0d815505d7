// Rigidbody: settings kept on the behaviour and pushed into its Bullet body by the world.
// Forces from game code are gathered here and applied over every sub-step of the next
// physics step, so a force means the same whatever the sub-step count.
#include "engine/physics/Rigidbody.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

Rigidbody::Rigidbody() = default;

Rigidbody::~Rigidbody() = default;

void Rigidbody::EnterWorld(PhysicsWorld& world) {
    world.BodyChanged(*this);
}

// Disabling and destroying take the same path, so the destroyed flag is not looked at.
void Rigidbody::LeaveWorld(PhysicsWorld& world, bool) {
    world.BodyRemoved(*this);
}

// The world reads the settings back through the getters, so each setter stores its value before
// calling this. With no entry yet, nothing is pushed and the value just stays on the behaviour.
void Rigidbody::Changed() {
    if (body) World().BodySettingsChanged(*this);
}

void Rigidbody::SetMass(float kilograms) {
    if (!Finite(kilograms, "Rigidbody mass")) return;
    // The floor keeps the mass above zero: AddForce divides by it, and Bullet treats a mass of
    // zero as a body that cannot move. SetMass(0) stores 0.0001.
    massValue = std::max(1e-4f, kilograms);
    Changed();
}

void Rigidbody::SetDrag(float value) {
    if (!Finite(value, "Rigidbody drag")) return;
    dragValue = std::max(0.0f, value);
    Changed();
}

void Rigidbody::SetAngularDrag(float value) {
    if (!Finite(value, "Rigidbody angularDrag")) return;
    angularDragValue = std::max(0.0f, value);
    Changed();
}

void Rigidbody::SetUseGravity(bool value) {
    gravityOn = value;
    Changed();
}

void Rigidbody::SetKinematic(bool value) {
    if (kinematic == value) return;
    kinematic = value;
    // Kinematic and dynamic bodies are different kinds of Bullet object: rebuild.
    if (isActiveAndEnabled()) World().BodyChanged(*this);
}

Vec3 Rigidbody::velocity() const {
    if (handle) return ToVec(handle->getLinearVelocity());
    return hasPendingVelocity ? pendingVelocity : Vec3(0.0f);
}

void Rigidbody::SetMotion(const Vec3& linear, const Vec3& angular) {
    // A kinematic body takes the pending branch even when it has a handle.
    if (handle && !kinematic) {
        handle->setLinearVelocity(ToBt(linear));
        handle->setAngularVelocity(ToBt(angular));
        handle->activate(true);
    } else {
        pendingVelocity = linear;
        pendingAngular = angular;
        hasPendingVelocity = true;
    }
}

void Rigidbody::SetVelocity(const Vec3& v) {
    // SetMotion writes both velocities, so the current spin is passed along to keep it. Before the
    // body has a handle that is the pending spin, so setting one velocity and then the other keeps
    // both.
    if (Finite(v, "Rigidbody velocity")) SetMotion(v, angularVelocity());
}

Vec3 Rigidbody::angularVelocity() const {
    if (handle) return ToVec(handle->getAngularVelocity());
    return hasPendingVelocity ? pendingAngular : Vec3(0.0f);
}

void Rigidbody::SetAngularVelocity(const Vec3& w) {
    if (Finite(w, "Rigidbody angularVelocity")) SetMotion(velocity(), w);
}

Vec3 Rigidbody::GetPointVelocity(const Vec3& worldPoint) const {
    if (!Finite(worldPoint, "Rigidbody.GetPointVelocity point")) return velocity();
    if (!handle) return velocity();
    // Bullet wants the offset from the centre of mass in world axes and returns linear velocity
    // plus spin cross offset: moving at (10, 0, 0) and spinning at (0, 2, 0), a point at offset
    // (0, 0, 1) moves at (12, 0, 0).
    btVector3 rel = ToBt(worldPoint) - handle->getCenterOfMassPosition();
    return ToVec(handle->getVelocityInLocalPoint(rel));
}

Vec3 Rigidbody::centerOfMass() const {
    // A computed centre may be waiting on collider changes, so those are brought in before it is
    // read.
    if (!comSet && body) World().Refresh();
    return comValue;
}

void Rigidbody::SetCenterOfMass(const Vec3& local) {
    if (!Finite(local, "Rigidbody centerOfMass")) return;
    // Pinning the centre where the world already has it changes nothing there, so the
    // body is not rebuilt (a rebuild would also start its wheels and joints afresh).
    bool same = body && comValue == local;
    comValue = local;
    // Set even when the value is the same, which turns a computed centre into a pinned one.
    comSet = true;
    if (!same && isActiveAndEnabled()) World().BodyChanged(*this);
}

void Rigidbody::ResetCenterOfMass() {
    comSet = false;
    if (isActiveAndEnabled()) World().BodyChanged(*this);
}

Vec3 Rigidbody::worldCenterOfMass() const {
    // Called first even when the handle answers, because its refresh can change the body read
    // below.
    Vec3 c = centerOfMass();
    if (handle) return ToVec(handle->getCenterOfMassPosition());
    return transform().TransformPoint(c);
}

Vec3 Rigidbody::position() const {
    if (!handle) return transform().position();
    const btTransform& t = handle->getWorldTransform();
    btQuaternion q = t.getRotation();
    Quat r(q.w(), q.x(), q.y(), q.z());
    // Bullet's origin is the centre of mass, so the scaled and rotated local centre is taken off
    // to get the object's origin. Unrotated at scale 2 with centre (0, -0.5, 0), a Bullet origin
    // at height 4 gives height 5.
    return ToVec(t.getOrigin()) - r * (comValue * transform().lossyScale());
}

Quat Rigidbody::rotation() const {
    if (!handle) return transform().rotation();
    btQuaternion q = handle->getWorldTransform().getRotation();
    return Quat(q.w(), q.x(), q.y(), q.z());
}

void Rigidbody::MovePosition(const Vec3& p) {
    if (!Finite(p, "Rigidbody.MovePosition")) return;
    transform().SetPosition(p);
}

void Rigidbody::MoveRotation(const Quat& q) {
    // This check also refuses a quaternion of nearly zero length, which describes no rotation.
    if (!World().CheckFinite(q, "Rigidbody.MoveRotation", gameObject())) return;
    transform().SetRotation(q);
}

// Force and Acceleration gather until the next step; the other two change the velocity now. At
// 1200 kg an Acceleration of 3 gathers 3600 N, and an Impulse of 2400 adds 2 m/s.
void Rigidbody::AddForce(const Vec3& f, ForceMode mode) {
    if (!Finite(f, "Rigidbody.AddForce")) return;
    if (kinematic || f == Vec3(0.0f)) return;
    Vec3 added(0.0f);
    switch (mode) {
        case ForceMode::Force:
            added = f;
            break;
        case ForceMode::Acceleration:
            added = f * massValue;
            break;
        case ForceMode::Impulse:
            SetVelocity(velocity() + f / massValue);
            return;
        case ForceMode::VelocityChange:
            SetVelocity(velocity() + f);
            return;
    }
    // Gathered even if the body stays asleep. The waking test below weighs this push alone, not
    // the sum.
    force += added;
    // A push too weak to move the body wakes nothing: a wreck at rest, still handed its
    // downforce for the speed it jitters at, goes to sleep.
    if (handle && glm::length(added) > kWakingAcceleration * massValue) handle->activate(true);
}

void Rigidbody::AddRelativeForce(const Vec3& localForce, ForceMode mode) {
    if (!Finite(localForce, "Rigidbody.AddRelativeForce")) return;
    // Turned by the simulated pose, not the transform, which may be interpolated.
    AddForce(rotation() * localForce, mode);
}

void Rigidbody::AddForceAtPosition(const Vec3& f, const Vec3& worldPoint, ForceMode mode) {
    if (!Finite(f, "Rigidbody.AddForceAtPosition") ||
        !Finite(worldPoint, "Rigidbody.AddForceAtPosition point"))
        return;
    if (kinematic) return;
    // An off-centre push is the same push at the centre of mass plus a torque of arm cross force:
    // 100 N upwards, 2 m along z, gives (-200, 0, 0).
    Vec3 arm = worldPoint - worldCenterOfMass();
    Vec3 t = glm::cross(arm, f);
    AddForce(f, mode);
    AddTorque(t, mode);
}

void Rigidbody::AddTorque(const Vec3& t, ForceMode mode) {
    if (!Finite(t, "Rigidbody.AddTorque")) return;
    if (kinematic || t == Vec3(0.0f)) return;
    bool instant = mode == ForceMode::Impulse || mode == ForceMode::VelocityChange;
    if (!instant) {
        torque += t;
        // Unlike in AddForce, no threshold applies here.
        if (handle) handle->activate(true);
        return;
    }
    if (!handle) return;
    // An impulse is divided by the body's inertia, while VelocityChange adds radians per second
    // directly.
    if (mode == ForceMode::Impulse) {
        handle->applyTorqueImpulse(ToBt(t));
    } else {
        handle->setAngularVelocity(handle->getAngularVelocity() + ToBt(t));
    }
    handle->activate(true);
}

bool Rigidbody::IsSleeping() const {
    return handle && !handle->isActive();
}

void Rigidbody::Sleep() {
    if (!handle || kinematic) return;
    // Clearing the velocities first keeps the body from resuming its old motion when it is woken.
    handle->setLinearVelocity(btVector3(0, 0, 0));
    handle->setAngularVelocity(btVector3(0, 0, 0));
    handle->setActivationState(ISLAND_SLEEPING);
}

void Rigidbody::WakeUp() {
    if (handle) handle->activate(true);
}

}  // namespace wm
