// Scene queries: rays, sphere sweeps and sphere overlaps, filtered by layer mask,
// triggers and an ignored body.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "engine/physics/PhysicsInternal.h"

namespace wm {

// ---------------------------------------------------------------- queries

namespace {

bool PassesFilter(const btCollisionObject* o, LayerMask mask, QueryTriggers triggers,
                  const Rigidbody* ignore) {
    PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
    if (!e) return false;
    if (!(LayerBit(e->layer()) & mask)) return false;
    if (triggers == QueryTriggers::Ignore && e->kind == PhysicsBody::Kind::Trigger) return false;
    if (ignore && e->rigidbody == ignore) return false;
    return true;
}

void FillHit(RaycastHit& hit, const btCollisionObject* o, int childIndex, const Vec3& point,
             const Vec3& normal, float distance) {
    PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
    hit.collider = e->compound ? e->ColliderAt(childIndex) : e->FirstCollider();
    if (!hit.collider) hit.collider = e->FirstCollider();
    hit.rigidbody = e->kind == PhysicsBody::Kind::Dynamic ? e->rigidbody : nullptr;
    hit.point = point;
    hit.normal = normal;
    hit.distance = distance;
}

}  // namespace

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                           LayerMask mask, QueryTriggers triggers, const Rigidbody* ignore) const {
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance)) return false;
    float len = glm::length(direction);
    if (len < 1e-8f || maxDistance <= 0) return false;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    float dist = std::min(maxDistance, 1e5f);
    Vec3 dir = direction / len;
    btVector3 from = ToBt(origin), to = ToBt(origin + dir * dist);
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& f, const btVector3& t) : ClosestRayResultCallback(f, t) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return PassesFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers,
                                ignore);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
        }
        LayerMask mask;
        QueryTriggers triggers;
        const Rigidbody* ignore;
        int child = -1;
    };
    Callback cb(from, to);
    cb.mask = mask;
    cb.triggers = triggers;
    cb.ignore = ignore;
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;  // as for solids: no hits from inside
    impl->dynamics->rayTest(from, to, cb);
    if (!cb.hasHit()) return false;
    FillHit(hit, cb.m_collisionObject, cb.child, ToVec(cb.m_hitPointWorld),
            glm::normalize(ToVec(cb.m_hitNormalWorld)), cb.m_closestHitFraction * dist);
    return true;
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 LayerMask mask, QueryTriggers triggers) const {
    std::vector<RaycastHit> out;
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance)) return out;
    float len = glm::length(direction);
    if (len < 1e-8f || maxDistance <= 0) return out;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    float dist = std::min(maxDistance, 1e5f);
    Vec3 dir = direction / len;
    btVector3 from = ToBt(origin), to = ToBt(origin + dir * dist);
    struct Callback : btCollisionWorld::RayResultCallback {
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return PassesFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers,
                                nullptr);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            btVector3 n = normalInWorld
                              ? r.m_hitNormalLocal
                              : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            RaycastHit h;
            int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            Vec3 p = ToVec(from.lerp(to, r.m_hitFraction));
            FillHit(h, r.m_collisionObject, child, p, glm::normalize(ToVec(n)), r.m_hitFraction * length);
            hits->push_back(h);
            return m_closestHitFraction;  // keep looking at everything
        }
        LayerMask mask;
        QueryTriggers triggers;
        btVector3 from, to;
        float length;
        std::vector<RaycastHit>* hits;
    };
    Callback cb;
    cb.mask = mask;
    cb.triggers = triggers;
    cb.from = from;
    cb.to = to;
    cb.length = dist;
    cb.hits = &out;
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    impl->dynamics->rayTest(from, to, cb);
    std::sort(out.begin(), out.end(),
              [](const RaycastHit& x, const RaycastHit& y) { return x.distance < y.distance; });
    return out;
}

bool PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                              float maxDistance, LayerMask mask, QueryTriggers triggers,
                              const Rigidbody* ignore) const {
    if (!IsFinite(origin) || !IsFinite(direction) || !std::isfinite(radius) || std::isnan(maxDistance))
        return false;
    float len = glm::length(direction);
    if (len < 1e-8f || maxDistance <= 0 || radius <= 0) return false;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    float dist = std::min(maxDistance, 1e5f);
    Vec3 dir = direction / len;
    btSphereShape sphere(radius);
    btTransform from(btQuaternion::getIdentity(), ToBt(origin));
    btTransform to(btQuaternion::getIdentity(), ToBt(origin + dir * dist));
    struct Callback : btCollisionWorld::ClosestConvexResultCallback {
        Callback(const btVector3& f, const btVector3& t) : ClosestConvexResultCallback(f, t) {}
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return PassesFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers,
                                ignore);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override {
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorld);
        }
        LayerMask mask;
        QueryTriggers triggers;
        const Rigidbody* ignore;
        int child = -1;
    };
    Callback cb(from.getOrigin(), to.getOrigin());
    cb.mask = mask;
    cb.triggers = triggers;
    cb.ignore = ignore;
    impl->dynamics->convexSweepTest(&sphere, from, to, cb);
    if (!cb.hasHit()) return false;
    FillHit(hit, cb.m_hitCollisionObject, cb.child, ToVec(cb.m_hitPointWorld),
            glm::normalize(ToVec(cb.m_hitNormalWorld)), cb.m_closestHitFraction * dist);
    return true;
}

std::vector<Collider*> PhysicsWorld::OverlapSphere(const Vec3& center, float radius, LayerMask mask,
                                                   QueryTriggers triggers) const {
    std::vector<Collider*> out;
    if (!IsFinite(center) || !std::isfinite(radius) || radius <= 0) return out;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    btSphereShape sphere(radius);
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBt(center)));
    struct Callback : btCollisionWorld::ContactResultCallback {
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return PassesFilter(static_cast<const btCollisionObject*>(proxy->m_clientObject), mask, triggers,
                                nullptr);
        }
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            bool probeIs0 = w0->getCollisionObject() == probe;
            const btCollisionObject* o = probeIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
            int child = probeIs0 ? index1 : index0;
            if (cp.getDistance() > 0) return 0;
            PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
            if (!e) return 0;
            Collider* c = e->compound ? e->ColliderAt(child) : e->FirstCollider();
            if (c && std::find(out->begin(), out->end(), c) == out->end()) out->push_back(c);
            return 0;
        }
        LayerMask mask;
        QueryTriggers triggers;
        const btCollisionObject* probe;
        std::vector<Collider*>* out;
    };
    Callback cb;
    cb.mask = mask;
    cb.triggers = triggers;
    cb.probe = &probe;
    cb.out = &out;
    impl->dynamics->contactTest(&probe, cb);
    return out;
}

}  // namespace wm
