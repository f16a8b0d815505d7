// Scene queries: rays, sphere sweeps and sphere overlaps, filtered by layer mask,
// triggers and an ignored body.
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <optional>
#include <utility>

#include "engine/physics/PhysicsInternal.h"

namespace wm {

// ---------------------------------------------------------------- queries

namespace {

// What a query lets through: bodies on the mask's layers, triggers unless told to skip
// them, and any body but the ignored one (a car looking out past its own hull).
struct QueryFilter {
    LayerMask mask;
    QueryTriggers triggers;
    const Rigidbody* ignore = nullptr;
    const BodyFilter* stopsAt = nullptr;  // asked of the body a hit would name

    bool Passes(const btBroadphaseProxy* proxy) const {
        PhysicsBody* e =
            PhysicsWorldImpl::EntryOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        if (!e) return false;
        if (!(LayerBit(e->layer()) & mask)) return false;
        if (triggers == QueryTriggers::Ignore && e->kind == PhysicsBody::Kind::Trigger) return false;
        if (ignore && e->rigidbody == ignore) return false;
        if (stopsAt && !(*stopsAt)(e->kind == PhysicsBody::Kind::Dynamic ? e->rigidbody : nullptr))
            return false;
        return true;
    }
};

// Bullet's cast through the world (`rayTest`, `convexSweepTest`) walks both of the
// broadphase's trees (moving bodies, then what rests and the scenery) and tests every
// object whose tree box the whole of the cast crosses. This walk picks the same objects
// in the same order, but passes over one whose box as it stands now the cast enters only
// beyond the nearest hit found so far (`reach`, the callback's closest fraction, which
// shortens as hits come): no nearer hit can come from it. The tree boxes of moving bodies
// are a sub-step old, so they choose which objects are tried, as in Bullet, but only a
// box made now may rule one out. The walk stops when `visit` says so. `shapeLo`/`shapeHi`
// are a swept shape's box about its centre (zero for a ray).
template <class Visit>
void WalkSegment(const btDbvtBroadphase& broadphase, const btVector3& from, const btVector3& to,
                 const btVector3& shapeLo, const btVector3& shapeHi, const btScalar& reach, Visit&& visit) {
    // Bullet's own test of a tree box, on the whole of the cast.
    btVector3 unit = to - from;
    unit.normalize();
    btVector3 unitInv;
    unsigned signs[3];
    for (int a = 0; a < 3; ++a) {
        unitInv[a] = unit[a] == 0 ? btScalar(BT_LARGE_FLOAT) : 1 / unit[a];
        signs[a] = unitInv[a] < 0;
    }
    const btScalar lambdaMax = unit.dot(to - from);
    auto crossed = [&](const btDbvtNode* node) {
        btVector3 bounds[2] = {node->volume.Mins() - shapeHi, node->volume.Maxs() - shapeLo};
        btScalar tmin = 1;
        return btRayAabb2(from, unitInv, signs, bounds, tmin, 0, lambdaMax);
    };
    // Where the cast enters an object's box as it stands now, as a fraction of the way.
    // Bullet's ray at a convex shape reports a hit once it comes within about a centimetre
    // of the shape, and may report one a little outside the shape's box: boxes grow by a
    // tenth of a metre, well past that.
    const btVector3 slack(0.1f, 0.1f, 0.1f);
    const btVector3 d = to - from;
    btVector3 inv;
    for (int a = 0; a < 3; ++a) inv[a] = d[a] == 0 ? BT_LARGE_FLOAT : 1 / d[a];
    const btVector3 toLo = -(shapeHi + slack) - from, toHi = slack - shapeLo - from;
    auto enters = [&](const btCollisionObject* o) {
        btVector3 lo, hi;
        o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
        const btVector3 a = (lo + toLo) * inv, b = (hi + toHi) * inv;
        btVector3 in = a, out = a;
        in.setMin(b);
        out.setMax(b);
        const btScalar t0 = std::max(std::max(btScalar(0), in.x()), std::max(in.y(), in.z()));
        const btScalar t1 = std::min(std::min(btScalar(1), out.x()), std::min(out.y(), out.z()));
        return t0 <= t1 ? t0 : BT_LARGE_FLOAT;
    };
    thread_local std::vector<const btDbvtNode*> stack;
    for (const btDbvt& tree : broadphase.m_sets) {
        if (!tree.m_root) continue;
        stack.assign(1, tree.m_root);
        while (!stack.empty()) {
            const btDbvtNode* node = stack.back();
            stack.pop_back();
            if (!crossed(node)) continue;
            if (node->isinternal()) {
                stack.push_back(node->childs[0]);
                stack.push_back(node->childs[1]);
                continue;
            }
            auto* proxy = static_cast<const btBroadphaseProxy*>(node->data);
            if (enters(static_cast<const btCollisionObject*>(proxy->m_clientObject)) > reach) continue;
            if (!visit(proxy)) return;
        }
    }
}

// A ray through the world as Bullet's `rayTest` casts it, over the walk above.
void RayTest(PhysicsWorldImpl& impl, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& cb) {
    const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    const btVector3 zero(0, 0, 0);
    WalkSegment(*impl.broadphase, from, to, zero, zero, cb.m_closestHitFraction,
                [&](const btBroadphaseProxy* proxy) {
                    if (cb.m_closestHitFraction == 0) return false;
                    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
                    if (cb.needsCollision(o->getBroadphaseHandle()))
                        btCollisionWorld::rayTestSingle(fromT, toT, o, o->getCollisionShape(),
                                                        o->getWorldTransform(), cb);
                    return true;
                });
}

// A sweep of `shape` from `from` to `to` (no turning) as Bullet's `convexSweepTest` makes it.
void SweepTest(PhysicsWorldImpl& impl, const btConvexShape& shape, const btTransform& from,
               const btTransform& to, btCollisionWorld::ConvexResultCallback& cb) {
    btVector3 lo, hi;
    btTransform turn = btTransform::getIdentity();
    turn.setRotation(from.getRotation());
    shape.calculateTemporalAabb(turn, btVector3(0, 0, 0), btVector3(0, 0, 0), 1, lo, hi);
    WalkSegment(*impl.broadphase, from.getOrigin(), to.getOrigin(), lo, hi, cb.m_closestHitFraction,
                [&](const btBroadphaseProxy* proxy) {
                    if (cb.m_closestHitFraction == 0) return false;
                    auto* o = static_cast<btCollisionObject*>(proxy->m_clientObject);
                    if (cb.needsCollision(o->getBroadphaseHandle()))
                        btCollisionWorld::objectQuerySingle(&shape, from, to, o, o->getCollisionShape(),
                                                            o->getWorldTransform(), cb, 0);
                    return true;
                });
}

// Any of Bullet's result callbacks, asking the filter before each candidate.
template <class Base>
struct Filtered : Base {
    template <class... Args>
    explicit Filtered(QueryFilter f, Args&&... args) : Base(std::forward<Args>(args)...), filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return filter.Passes(proxy); }
    QueryFilter filter;
};

// The closest hit of a ray or a sweep, remembering which child of a compound body it struck.
template <class Base, class Result>
struct ClosestHit : Filtered<Base> {
    ClosestHit(QueryFilter f, const btVector3& from, const btVector3& to) : Filtered<Base>(f, from, to) {}
    btScalar addSingleResult(Result& r, bool normalInWorld) override {
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return Base::addSingleResult(r, normalInWorld);
    }
    int child = -1;
};

using ClosestRay = ClosestHit<btCollisionWorld::ClosestRayResultCallback, btCollisionWorld::LocalRayResult>;
using ClosestSweep =
    ClosestHit<btCollisionWorld::ClosestConvexResultCallback, btCollisionWorld::LocalConvexResult>;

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

// The stretch a cast travels, or nothing for input no cast can answer: a position or
// direction that is not finite, no direction, or no distance. Casts stop at 100 km.
struct Segment {
    btVector3 from, to;
    float length;
};

std::optional<Segment> CastSegment(const Vec3& origin, const Vec3& direction, float maxDistance) {
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance)) return std::nullopt;
    float len = glm::length(direction);
    if (len < 1e-8f || maxDistance <= 0) return std::nullopt;
    float dist = std::min(maxDistance, 1e5f);
    return Segment{ToBt(origin), ToBt(origin + direction / len * dist), dist};
}

template <class Callback>
bool TakeHit(RaycastHit& hit, const Callback& cb, const btCollisionObject* struck, float length) {
    if (!cb.hasHit()) return false;
    FillHit(hit, struck, cb.child, ToVec(cb.m_hitPointWorld), glm::normalize(ToVec(cb.m_hitNormalWorld)),
            cb.m_closestHitFraction * length);
    return true;
}

// A ray for a radius of zero, a sphere sweep otherwise: one path for both, so the two
// agree on input checks, filtering, child lookup and distances.
bool CastClosest(PhysicsWorldImpl& impl, const Vec3& origin, float radius, const Vec3& direction,
                 RaycastHit& hit, float maxDistance, QueryFilter filter) {
    std::optional<Segment> s = CastSegment(origin, direction, maxDistance);
    if (!s) return false;
    impl.Refresh(false);
    BulletClock clock(impl.bulletSeconds);
    if (radius == 0) {
        ClosestRay cb(filter, s->from, s->to);
        cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;  // as for solids: no hits from inside
        RayTest(impl, s->from, s->to, cb);
        return TakeHit(hit, cb, cb.m_collisionObject, s->length);
    }
    btSphereShape sphere(radius);
    ClosestSweep cb(filter, s->from, s->to);
    SweepTest(impl, sphere, btTransform(btQuaternion::getIdentity(), s->from),
              btTransform(btQuaternion::getIdentity(), s->to), cb);
    return TakeHit(hit, cb, cb.m_hitCollisionObject, s->length);
}

}  // namespace

bool PhysicsWorld::Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                           LayerMask mask, QueryTriggers triggers, const Rigidbody* ignore) const {
    return CastClosest(*impl, origin, 0, direction, hit, maxDistance, {mask, triggers, ignore});
}

bool PhysicsWorld::RaycastWhere(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                                LayerMask mask, QueryTriggers triggers, const BodyFilter& stopsAt) const {
    return CastClosest(*impl, origin, 0, direction, hit, maxDistance, {mask, triggers, nullptr, &stopsAt});
}

bool PhysicsWorld::RayBlocked(const Vec3& origin, const Vec3& direction, float maxDistance, LayerMask mask,
                              QueryTriggers triggers, const BodyFilter& blocks) const {
    std::optional<Segment> s = CastSegment(origin, direction, maxDistance);
    if (!s) return false;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    // The first hit found ends the cast.
    struct AnyHit : Filtered<btCollisionWorld::RayResultCallback> {
        using Filtered::Filtered;
        btScalar addSingleResult(btCollisionWorld::LocalRayResult&, bool) override {
            m_closestHitFraction = 0;
            return 0;
        }
    } cb({mask, triggers, nullptr, &blocks});
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    RayTest(*impl, s->from, s->to, cb);
    return cb.m_closestHitFraction == 0;
}

bool PhysicsWorld::SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                              float maxDistance, LayerMask mask, QueryTriggers triggers,
                              const Rigidbody* ignore) const {
    if (!std::isfinite(radius) || radius <= 0) return false;
    return CastClosest(*impl, origin, radius, direction, hit, maxDistance, {mask, triggers, ignore});
}

std::vector<RaycastHit> PhysicsWorld::RaycastAll(const Vec3& origin, const Vec3& direction, float maxDistance,
                                                 LayerMask mask, QueryTriggers triggers) const {
    std::vector<RaycastHit> out;
    std::optional<Segment> s = CastSegment(origin, direction, maxDistance);
    if (!s) return out;
    impl->Refresh(false);
    BulletClock clock(impl->bulletSeconds);
    struct Callback : Filtered<btCollisionWorld::RayResultCallback> {
        Callback(QueryFilter f, const Segment& s, std::vector<RaycastHit>& into)
            : Filtered(f), segment(s), hits(into) {}
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
            btVector3 n = normalInWorld
                              ? r.m_hitNormalLocal
                              : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
            RaycastHit h;
            int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            Vec3 p = ToVec(segment.from.lerp(segment.to, r.m_hitFraction));
            FillHit(h, r.m_collisionObject, child, p, glm::normalize(ToVec(n)),
                    r.m_hitFraction * segment.length);
            hits.push_back(h);
            return m_closestHitFraction;  // keep looking at everything
        }
        Segment segment;
        std::vector<RaycastHit>& hits;
    };
    Callback cb({mask, triggers}, *s, out);
    cb.m_flags |= btTriangleRaycastCallback::kF_FilterBackfaces;
    impl->dynamics->rayTest(s->from, s->to, cb);
    std::sort(out.begin(), out.end(),
              [](const RaycastHit& x, const RaycastHit& y) { return x.distance < y.distance; });
    return out;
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
    struct Callback : Filtered<btCollisionWorld::ContactResultCallback> {
        Callback(QueryFilter f, const btCollisionObject& sphere, std::vector<Collider*>& into)
            : Filtered(f), probe(sphere), out(into) {}
        btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                                 const btCollisionObjectWrapper* w1, int, int index1) override {
            bool probeIs0 = w0->getCollisionObject() == &probe;
            const btCollisionObject* o = probeIs0 ? w1->getCollisionObject() : w0->getCollisionObject();
            int child = probeIs0 ? index1 : index0;
            if (cp.getDistance() > 0) return 0;
            PhysicsBody* e = PhysicsWorldImpl::EntryOf(o);
            if (!e) return 0;
            Collider* c = e->compound ? e->ColliderAt(child) : e->FirstCollider();
            if (c && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
            return 0;
        }
        const btCollisionObject& probe;
        std::vector<Collider*>& out;
    };
    Callback cb({mask, triggers}, probe, out);
    impl->dynamics->contactTest(&probe, cb);
    return out;
}

}  // namespace wm
