// The raycast vehicle of a body with wheel colliders: its wheel rays, its set-up from the
// wheels' settings, the drive handed over before each sub-step and the wheel state read
// back after the step.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "engine/physics/PhysicsInternal.h"

namespace wm {

void WheelRaycaster::BeginSubStep(bool first) {
    next = 0;
    reuse = !first;
}

void* WheelRaycaster::castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) {
    size_t index = next++;
    if (index >= planes.size()) planes.resize(index + 1);
    GroundPlane& plane = planes[index];
    plane.last = nullptr;
    if (reuse && plane.ground) {
        // Later sub-steps meet the plane the step's first ray found on static ground.
        btVector3 ray = to - from;
        btScalar into = plane.normal.dot(ray);
        if (!(into < btScalar(-1e-6))) return nullptr;
        btScalar t = plane.normal.dot(plane.point - from) / into;
        if (t < 0 || t > 1) return nullptr;
        result.m_hitPointInWorld = from + ray * t;
        result.m_hitNormalInWorld = plane.normal;
        result.m_distFraction = t;
        plane.last = plane.ground;
        return plane.ground;
    }
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& f, const btVector3& t, PhysicsWorldImpl* i, PhysicsBody* s)
            : ClosestRayResultCallback(f, t), impl(i), self(s) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            if (o == self->co.get() || !o->hasContactResponse()) return false;
            if (!self->co->checkCollideWith(o)) return false;
            PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
            if (e && !impl->LayersCollide(e->layer(), self->layer())) return false;
            return ClosestRayResultCallback::needsCollision(proxy);
        }
        PhysicsWorldImpl* impl;
        PhysicsBody* self;
    };
    Callback cb(from, to, impl, self);
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    impl->dynamics->rayTest(from, to, cb);
    plane.ground = nullptr;
    if (!cb.hasHit()) return nullptr;
    auto* body = const_cast<btRigidBody*>(btRigidBody::upcast(cb.m_collisionObject));
    if (!body) return nullptr;
    result.m_hitPointInWorld = cb.m_hitPointWorld;
    result.m_hitNormalInWorld = cb.m_hitNormalWorld;
    result.m_hitNormalInWorld.normalize();
    result.m_distFraction = cb.m_closestHitFraction;
    // Only ground that cannot move within the step is remembered; a wheel on another car,
    // a loose block or a moving platform casts again every sub-step.
    plane.last = body;
    if (body->isStaticObject()) {
        plane.ground = body;
        plane.point = result.m_hitPointInWorld;
        plane.normal = result.m_hitNormalInWorld;
    }
    return body;
}

const btCollisionObject* WheelRaycaster::LastHit(int index) const {
    return index >= 0 && static_cast<size_t>(index) < planes.size() ? planes[static_cast<size_t>(index)].last
                                                                    : nullptr;
}

void PhysicsWorldImpl::RebuildVehicle(PhysicsBody& e) {
    if (e.wheels.empty() || !e.rigidbody || e.rigidbody->isKinematic()) return;
    e.raycaster = std::make_unique<WheelRaycaster>(this, &e);
    btRaycastVehicle::btVehicleTuning tuning;
    e.vehicle = std::make_unique<btRaycastVehicle>(tuning, e.co.get(), e.raycaster.get());
    e.vehicle->setCoordinateSystem(0, 1, 2);
    float chassisMass = std::max(1.0f, e.rigidbody->mass());
    int index = 0;
    for (WheelCollider* w : e.wheels) {
        Vec3 rel;
        Quat rq;
        RelativePose(e, w->transform(), rel, rq);
        Vec3 conn = rel - e.comOffset;
        float travel = std::max(0.01f, w->suspensionDistance);
        tuning.m_suspensionStiffness = std::max(1.0f, w->suspensionSpring) / chassisMass;
        tuning.m_suspensionCompression = std::max(0.0f, w->suspensionDamper) / chassisMass;
        tuning.m_suspensionDamping = std::max(0.0f, w->suspensionDamper) / chassisMass;
        tuning.m_maxSuspensionTravelCm = travel * 100.0f;
        tuning.m_frictionSlip = std::max(0.0f, w->grip);
        tuning.m_maxSuspensionForce = chassisMass * 9.81f * 20.0f;
        btWheelInfo& info = e.vehicle->addWheel(ToBt(conn), btVector3(0, -1, 0), btVector3(-1, 0, 0), travel,
                                                std::max(0.05f, w->radius), tuning, rel.z > e.comOffset.z);
        info.m_rollInfluence = std::clamp(w->rollInfluence, 0.0f, 1.0f);
        w->vehicleIndex = index++;
        w->body = &e;
    }
    e.vehicle->resetSuspension();
    for (int i = 0; i < e.vehicle->getNumWheels(); ++i) e.vehicle->updateWheelTransform(i, false);
}

void PhysicsWorldImpl::DriveWheels(PhysicsBody& e, float subDt, bool firstSubStep) {
    e.raycaster->BeginSubStep(firstSubStep);
    bool drive = false;
    for (WheelCollider* w : e.wheels) {
        if (w->vehicleIndex < 0 || w->vehicleIndex >= e.vehicle->getNumWheels()) continue;
        btWheelInfo& info = e.vehicle->getWheelInfo(w->vehicleIndex);
        float r = std::max(0.05f, w->radius);
        float brakeForce = w->brakeTorque() / r;
        info.m_brake = brakeForce * subDt;  // the vehicle takes braking as an impulse
        info.m_engineForce = brakeForce > 0 ? 0.0f : w->motorTorque() / r;
        float steer = glm::radians(w->steerAngle());
        if (std::fabs(info.m_steering - steer) > 1e-6f) drive = true;
        info.m_steering = steer;
        info.m_frictionSlip = std::max(0.0f, w->grip);
        info.m_rollInfluence = std::clamp(w->rollInfluence, 0.0f, 1.0f);
        if (info.m_engineForce != 0) drive = true;
    }
    if (drive) e.co->activate(true);
}

void PhysicsWorldImpl::ReadWheels(float subDt) {
    for (auto& up : entries) {
        PhysicsBody& e = *up;
        if (!e.vehicle) continue;
        for (WheelCollider* w : e.wheels) {
            if (w->vehicleIndex < 0 || w->vehicleIndex >= e.vehicle->getNumWheels()) continue;
            const btWheelInfo& info = e.vehicle->getWheelInfo(w->vehicleIndex);
            w->grounded = info.m_raycastInfo.m_isInContact;
            float travel = std::max(0.01f, w->suspensionDistance);
            w->compressionValue =
                w->grounded
                    ? std::clamp(
                          (info.m_suspensionRestLength1 - info.m_raycastInfo.m_suspensionLength) / travel,
                          0.0f, 1.0f)
                    : 0.0f;
            w->rpmValue = info.m_deltaRotation / subDt * 60.0f / (2.0f * kPi);
            w->hitInfo = WheelHit();
            if (w->grounded) {
                w->hitInfo.point = ToVec(info.m_raycastInfo.m_contactPointWS);
                w->hitInfo.normal = ToVec(info.m_raycastInfo.m_contactNormalWS);
                PhysicsBody* ge = EntryOf(e.raycaster->LastHit(w->vehicleIndex));
                w->hitInfo.collider = ge ? ge->FirstCollider() : nullptr;
                w->hitInfo.force = info.m_wheelsSuspensionForce;
            }
            // Placing the wheel clears its contact flag, so it comes after the reading.
            bool contact = info.m_raycastInfo.m_isInContact;
            e.vehicle->updateWheelTransform(w->vehicleIndex, false);
            e.vehicle->getWheelInfo(w->vehicleIndex).m_raycastInfo.m_isInContact = contact;
            const btTransform& wt = info.m_worldTransform;
            w->posePosition = ToVec(wt.getOrigin());
            w->poseRotation = ToQuat(wt.getRotation());
            w->hasPose = true;
        }
    }
}

}  // namespace wm
