// The raycast vehicle of a body with wheel colliders: its wheel rays, its set-up from the
// wheels' settings, the drive handed over before each sub-step and the wheel state read
// back after the step.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "engine/physics/PhysicsInternal.h"

namespace wm {

namespace {

// The closest hit of one wheel ray, and the filter of what wheel rays may hit.
struct WheelRay : btCollisionWorld::ClosestRayResultCallback {
    WheelRay(const btVector3& f, const btVector3& t, PhysicsWorldImpl* i, PhysicsBody* s)
        : ClosestRayResultCallback(f, t), impl(i), self(s) {
        m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (o == self->co.get() || !o->hasContactResponse()) return false;
        if (!self->co->checkCollideWith(o)) return false;
        PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
        if (e && !impl->LayersCollide(e->layer(), self->layer())) return false;
        return ClosestRayResultCallback::needsCollision(proxy);
    }
    // Bullet's cast of the ray at one object, as a cast through the world makes it.
    void Cast(const btCollisionObject* o) {
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), m_rayFromWorld),
                                        btTransform(btQuaternion::getIdentity(), m_rayToWorld),
                                        const_cast<btCollisionObject*>(o), o->getCollisionShape(),
                                        o->getWorldTransform(), *this);
    }
    bool Touches(const btVector3& lo, const btVector3& hi) const {
        btScalar param = 1;
        btVector3 normal;
        return btRayAabb(m_rayFromWorld, m_rayToWorld, lo, hi, param, normal);
    }
    PhysicsWorldImpl* impl;
    PhysicsBody* self;
};

// Bullet's triangle test of a ray against gathered triangles of one mesh, reporting to the
// wheel ray as the mesh's own walk would.
struct TriangleRay : btTriangleRaycastCallback {
    TriangleRay(const btVector3& from, const btVector3& to, WheelRay& r, const btCollisionObject* o)
        : btTriangleRaycastCallback(from, to, r.m_flags), ray(r), object(o) {
        m_hitFraction = r.m_closestHitFraction;
    }
    btScalar reportHit(const btVector3& normal, btScalar fraction, int part, int index) override {
        btCollisionWorld::LocalShapeInfo info;
        info.m_shapePart = part;
        info.m_triangleIndex = index;
        btCollisionWorld::LocalRayResult r(object, &info, object->getWorldTransform().getBasis() * normal,
                                           fraction);
        return ray.addSingleResult(r, true);
    }
    WheelRay& ray;
    const btCollisionObject* object;
};

// Collects a mesh's triangles inside a box, in the mesh's own order.
struct TriangleGather : btTriangleCallback {
    explicit TriangleGather(std::vector<WheelRaycaster::Triangle>& into) : out(into) {}
    void processTriangle(btVector3* t, int part, int index) override {
        out.push_back({{t[0], t[1], t[2]}, part, index});
    }
    std::vector<WheelRaycaster::Triangle>& out;
};

// Room the car has to move before its rays leave the gathered box (a car at 50 m/s moves a
// metre in a physics step).
constexpr btScalar kGatherMargin = 1.0f;

}  // namespace

void WheelRaycaster::BeginSubStep(bool first) {
    next = 0;
    reuse = !first;
    movingStale = true;
    if (impl->dynamics->sceneryVersion() != gathered) sceneryStale = true;
}

bool WheelRaycaster::MayHit(const btCollisionObject* o) const {
    WheelRay filter(btVector3(0, 0, 0), btVector3(0, 0, 0), impl, self);
    return filter.needsCollision(const_cast<btBroadphaseProxy*>(o->getBroadphaseHandle()));
}

void WheelRaycaster::GatherScenery() {
    // Every wheel's ray lies within `reach` of the chassis's centre whatever its attitude.
    btScalar reach = 0;
    if (self->vehicle)
        for (int i = 0; i < self->vehicle->getNumWheels(); ++i) {
            const btWheelInfo& w = self->vehicle->getWheelInfo(i);
            reach = std::max(reach, w.m_chassisConnectionPointCS.length() + w.getSuspensionRestLength() +
                                        w.m_wheelsRadius);
        }
    const btVector3 centre = self->co->getWorldTransform().getOrigin();
    const btVector3 half(reach + kGatherMargin, reach + kGatherMargin, reach + kGatherMargin);
    lo = centre - half;
    hi = centre + half;
    scenery.clear();
    triangles.clear();
    struct Found : btBroadphaseAabbCallback {
        explicit Found(WheelRaycaster& r) : raycaster(r) {}
        bool process(const btBroadphaseProxy* proxy) override {
            auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
            // Which scenery the rays may hit is asked ray by ray: layers can change.
            if (o->isStaticObject()) raycaster.scenery.push_back({o, proxy->m_aabbMin, proxy->m_aabbMax});
            return true;
        }
        WheelRaycaster& raycaster;
    } found(*this);
    impl->broadphase->aabbTest(lo, hi, found);
    for (Piece& p : scenery) {
        // Triangle meshes and ground faces hand over the triangles near the car.
        const int type = p.object->getCollisionShape()->getShapeType();
        if (type != TRIANGLE_MESH_SHAPE_PROXYTYPE && type != CUSTOM_CONCAVE_SHAPE_TYPE) continue;
        auto* mesh = static_cast<const btConcaveShape*>(p.object->getCollisionShape());
        // The box in the mesh's own frame.
        btVector3 localLo, localHi;
        btTransformAabb(lo, hi, 0, p.object->getWorldTransform().inverse(), localLo, localHi);
        p.mesh = true;
        p.first = triangles.size();
        TriangleGather gather(triangles);
        mesh->processAllTriangles(&gather, localLo, localHi);
        p.count = triangles.size() - p.first;
    }
    sceneryStale = false;
    gathered = impl->dynamics->sceneryVersion();
}

void WheelRaycaster::GatherMoving() {
    // Every wheel's ray of this sub-step lies in the box gathered this step.
    moving.clear();
    const auto& bodies = impl->dynamics->getNonStaticRigidBodies();
    for (int i = 0; i < bodies.size(); ++i) {
        const btRigidBody* b = bodies[i];
        const btBroadphaseProxy* proxy = b->getBroadphaseHandle();
        if (!proxy || !TestAabbAgainstAabb2(lo, hi, proxy->m_aabbMin, proxy->m_aabbMax)) continue;
        if (MayHit(b)) moving.push_back(b);
    }
    movingStale = false;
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
    auto inside = [&](const btVector3& p) {
        return p.x() >= lo.x() && p.y() >= lo.y() && p.z() >= lo.z() && p.x() <= hi.x() && p.y() <= hi.y() &&
               p.z() <= hi.z();
    };
    if (sceneryStale || !inside(from) || !inside(to)) {
        GatherScenery();
        movingStale = true;
    }
    if (movingStale) GatherMoving();
    WheelRay cb(from, to, impl, self);
    for (const Piece& p : scenery) {
        if (!cb.Touches(p.lo, p.hi) || !MayHit(p.object)) continue;
        if (!p.mesh) {
            cb.Cast(p.object);
            continue;
        }
        const btTransform toLocal = p.object->getWorldTransform().inverse();
        TriangleRay tr(toLocal * from, toLocal * to, cb, p.object);
        for (size_t i = p.first; i < p.first + p.count; ++i) {
            Triangle& t = triangles[i];
            tr.processTriangle(t.corners, t.part, t.index);
        }
    }
    for (const btCollisionObject* o : moving) {
        const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
        if (cb.Touches(proxy->m_aabbMin, proxy->m_aabbMax)) cb.Cast(o);
    }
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
    for (WheelCollider* w : e.wheels) {
        if (w->vehicleIndex < 0 || w->vehicleIndex >= e.vehicle->getNumWheels()) continue;
        btWheelInfo& info = e.vehicle->getWheelInfo(w->vehicleIndex);
        float r = std::max(0.05f, w->radius);
        float brakeForce = w->brakeTorque() / r;
        info.m_brake = brakeForce * subDt;  // the vehicle takes braking as an impulse
        info.m_engineForce = brakeForce > 0 ? 0.0f : w->motorTorque() / r;
        info.m_steering = glm::radians(w->steerAngle());
        info.m_frictionSlip = std::max(0.0f, w->grip);
        info.m_rollInfluence = std::clamp(w->rollInfluence, 0.0f, 1.0f);
    }
    // A car on its wheels never sleeps: its wheels make no contacts that would wake it when
    // the ground under it moves or a driver touches the pedals. A wreck that has lost its
    // wheels sleeps like any other body.
    e.co->activate(true);
}

void PhysicsWorldImpl::ReadWheels(float subDt) {
    RefreshWriteOrder();
    for (PhysicsBody* body : writeOrder) {
        PhysicsBody& e = *body;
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
