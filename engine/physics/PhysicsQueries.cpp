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
    // False when no piece of scenery (which names no body) can pass: a cast after cars only.
    bool SceneryPasses() const { return !stopsAt || (*stopsAt)(nullptr); }
};

}  // namespace

// The scenery (static objects, which move only when the world counts a change) filed by
// square cells across x and z; an object wider than a few cells (an arena's bowl, the
// ground) is kept apart and tried by every cast. Made again on the first cast after the
// scenery changed.
struct SceneryIndex {
    uint64_t version = UINT64_MAX;  // none made yet
    btScalar cell = 8;              // metres: 8, or more for scenery spread over kilometres
    btScalar x0 = 0, z0 = 0;
    int columns = 0, rows = 0;
    std::vector<const btCollisionObject*> objects;
    std::vector<uint32_t> big;                  // objects tried by every cast
    std::vector<uint32_t> cellStart, cellHeld;  // cell k holds cellHeld[cellStart[k], cellStart[k + 1])
    std::vector<uint32_t> seen;                 // the cast that last tried each object
    uint32_t cast = 0;

    void Make(const btCollisionWorld& world, uint64_t at);
};

namespace {

// An object's box in its broadphase tree, which decides whether Bullet tries it.
const btDbvtNode& TreeLeaf(const btBroadphaseProxy* proxy) {
    return *static_cast<const btDbvtProxy*>(proxy)->leaf;
}

// Grown so that the box an object's shape has now (a little past its tree box) is in every
// cell it is filed under.
constexpr btScalar kFilingMargin = 0.25f;

}  // namespace

void SceneryIndex::Make(const btCollisionWorld& world, uint64_t at) {
    version = at;
    objects.clear();
    big.clear();
    std::vector<std::pair<btVector3, btVector3>> boxes;
    btVector3 lo(BT_LARGE_FLOAT, 0, BT_LARGE_FLOAT), hi(-BT_LARGE_FLOAT, 0, -BT_LARGE_FLOAT);
    const btCollisionObjectArray& all = world.getCollisionObjectArray();
    for (int i = 0; i < all.size(); ++i) {
        const btCollisionObject* o = all[i];
        if (!o->isStaticObject() || !o->getBroadphaseHandle()) continue;
        const btDbvtVolume& v = TreeLeaf(o->getBroadphaseHandle()).volume;
        btVector3 a = v.Mins(), b = v.Maxs();
        a.setMin(o->getBroadphaseHandle()->m_aabbMin);
        b.setMax(o->getBroadphaseHandle()->m_aabbMax);
        const btVector3 grow(kFilingMargin, kFilingMargin, kFilingMargin);
        boxes.push_back({a - grow, b + grow});
        objects.push_back(o);
    }
    // Objects wider than 32 m are tried by every cast; the rest set the grid's extent.
    std::vector<uint32_t> filed;
    for (uint32_t k = 0; k < objects.size(); ++k) {
        const btVector3 size = boxes[k].second - boxes[k].first;
        if (!(size.x() <= 32 && size.z() <= 32)) {
            big.push_back(k);
            continue;
        }
        filed.push_back(k);
        lo.setMin(boxes[k].first);
        hi.setMax(boxes[k].second);
    }
    columns = rows = 0;
    cellStart.assign(1, 0);
    cellHeld.clear();
    seen.assign(objects.size(), cast);
    if (filed.empty()) return;
    x0 = lo.x();
    z0 = lo.z();
    // At most 500 cells a side, so every filed object has cells of its own to be found in.
    cell = std::max(btScalar(8), std::max(hi.x() - lo.x(), hi.z() - lo.z()) / 500);
    columns = std::clamp(static_cast<int>((hi.x() - lo.x()) / cell) + 1, 1, 512);
    rows = std::clamp(static_cast<int>((hi.z() - lo.z()) / cell) + 1, 1, 512);
    auto column = [&](btScalar x) { return std::clamp(static_cast<int>((x - x0) / cell), 0, columns - 1); };
    auto row = [&](btScalar z) { return std::clamp(static_cast<int>((z - z0) / cell), 0, rows - 1); };
    std::vector<std::vector<uint32_t>> cells(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    for (uint32_t k : filed)
        for (int r = row(boxes[k].first.z()); r <= row(boxes[k].second.z()); ++r)
            for (int c = column(boxes[k].first.x()); c <= column(boxes[k].second.x()); ++c)
                cells[static_cast<size_t>(r) * static_cast<size_t>(columns) + static_cast<size_t>(c)]
                    .push_back(k);
    for (const std::vector<uint32_t>& held : cells) {
        cellHeld.insert(cellHeld.end(), held.begin(), held.end());
        cellStart.push_back(static_cast<uint32_t>(cellHeld.size()));
    }
}

namespace {

// Bullet's cast through the world (`rayTest`, `convexSweepTest`) walks both of the
// broadphase's trees and tries every object whose tree box the whole of the cast crosses.
// This walk tries the same objects: the moving bodies from the world's list of them, then
// the scenery cell by cell along the cast (the cells hold every object whose box reaches
// into them), each object put to Bullet's own test of its tree box. It passes over an
// object whose box as it stands now the cast enters only beyond the nearest hit found so
// far (`reach`, the callback's closest fraction, which shortens as hits come), and stops
// at a cell the cast enters beyond that: no nearer hit can come from them. (The tree boxes
// of moving bodies are a sub-step old, so they choose which objects are tried, as in
// Bullet, but only a box made now may rule one out.) It stops when `visit` says so.
// `shapeLo`/`shapeHi` are a swept shape's box about its centre (zero for a ray).
template <class Visit>
void WalkSegment(PhysicsWorldImpl& impl, const btVector3& from, const btVector3& to, const btVector3& shapeLo,
                 const btVector3& shapeHi, const btScalar& reach, bool scenery, Visit&& visit) {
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
    // The box the whole cast sweeps, grown by a few centimetres: a tree box clear of it
    // is one Bullet's test would not find crossed either, and most boxes are far from a
    // short cast, so this cheaper test goes first.
    const btVector3 grow(0.05f, 0.05f, 0.05f);
    btVector3 sweptLo = from, sweptHi = from;
    sweptLo.setMin(to);
    sweptHi.setMax(to);
    sweptLo += shapeLo - grow;
    sweptHi += shapeHi + grow;
    auto crossed = [&](const btDbvtNode& node) {
        if (!TestAabbAgainstAabb2(sweptLo, sweptHi, node.volume.Mins(), node.volume.Maxs())) return false;
        btVector3 bounds[2] = {node.volume.Mins() - shapeHi, node.volume.Maxs() - shapeLo};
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
    // False when the walk is to stop.
    auto tryObject = [&](const btCollisionObject* o) {
        const btBroadphaseProxy* proxy = o->getBroadphaseHandle();
        if (!proxy || !crossed(TreeLeaf(proxy)) || enters(o) > reach) return true;
        return visit(proxy);
    };
    const btAlignedObjectArray<btRigidBody*>& moving = impl.dynamics->getNonStaticRigidBodies();
    for (int i = 0; i < moving.size(); ++i)
        if (!tryObject(moving[i])) return;

    if (!scenery) return;
    if (!impl.sceneryIndex) impl.sceneryIndex = std::make_shared<SceneryIndex>();
    SceneryIndex& index = *impl.sceneryIndex;
    if (index.version != impl.dynamics->sceneryVersion())
        index.Make(*impl.dynamics, impl.dynamics->sceneryVersion());
    if (++index.cast == 0) {  // the count came round: forget which cast tried what
        std::fill(index.seen.begin(), index.seen.end(), 0);
        index.cast = 1;
    }
    auto tryScenery = [&](uint32_t k) {
        if (index.seen[k] == index.cast) return true;
        index.seen[k] = index.cast;
        return tryObject(index.objects[k]);
    };
    for (uint32_t k : index.big)
        if (!tryScenery(k)) return;
    if (index.columns == 0) return;
    // The cells the cast's path across x and z passes, in order, widened by the swept
    // shape: a few neighbouring lines of cells, walked side by side.
    const btScalar cell = index.cell;
    const btScalar widen = std::max({-shapeLo.x(), shapeHi.x(), -shapeLo.z(), shapeHi.z(), btScalar(0)});
    const int spread = static_cast<int>(std::ceil(widen / cell));
    auto visitCell = [&](int c, int r) {
        for (int dr = -spread; dr <= spread; ++dr)
            for (int dc = -spread; dc <= spread; ++dc) {
                int cc = c + dc, rr = r + dr;
                if (cc < 0 || rr < 0 || cc >= index.columns || rr >= index.rows) continue;
                size_t at =
                    static_cast<size_t>(rr) * static_cast<size_t>(index.columns) + static_cast<size_t>(cc);
                for (uint32_t i = index.cellStart[at]; i < index.cellStart[at + 1]; ++i)
                    if (!tryScenery(index.cellHeld[i])) return false;
            }
        return true;
    };
    // The stretch of the way over the grid and the cells a swept shape's spread reaches.
    const int margin = spread + 1;
    btScalar tIn = 0, tOut = 1;
    const btScalar lo[2] = {index.x0 - margin * cell, index.z0 - margin * cell};
    const btScalar hi[2] = {index.x0 + (index.columns + margin) * cell,
                            index.z0 + (index.rows + margin) * cell};
    const btScalar start[2] = {from.x(), from.z()}, way[2] = {d.x(), d.z()};
    for (int a = 0; a < 2; ++a) {
        if (way[a] == 0) {
            if (start[a] < lo[a] || start[a] > hi[a]) return;
            continue;
        }
        btScalar n = (lo[a] - start[a]) / way[a], f = (hi[a] - start[a]) / way[a];
        if (n > f) std::swap(n, f);
        tIn = std::max(tIn, n);
        tOut = std::min(tOut, f);
    }
    if (tIn > tOut) return;
    // Cells along the way, in order, from where it comes over the grid.
    const btScalar dx = d.x() / cell, dz = d.z() / cell;
    const btScalar gx = (from.x() - index.x0) / cell + dx * tIn, gz = (from.z() - index.z0) / cell + dz * tIn;
    int c = std::clamp(static_cast<int>(std::floor(gx)), -margin, index.columns + margin - 1);
    int r = std::clamp(static_cast<int>(std::floor(gz)), -margin, index.rows + margin - 1);
    const int stepC = dx > 0 ? 1 : -1, stepR = dz > 0 ? 1 : -1;
    const btScalar perX = dx != 0 ? std::fabs(1 / dx) : BT_LARGE_FLOAT;
    const btScalar perZ = dz != 0 ? std::fabs(1 / dz) : BT_LARGE_FLOAT;
    // Where the way crosses the next line of cells across x and across z.
    btScalar nextX = dx != 0 ? tIn + ((dx > 0 ? c + 1 : c) - gx) / dx : BT_LARGE_FLOAT;
    btScalar nextZ = dz != 0 ? tIn + ((dz > 0 ? r + 1 : r) - gz) / dz : BT_LARGE_FLOAT;
    for (int guard = index.columns + index.rows + 4 * margin + 8; guard > 0; --guard) {
        if (!visitCell(c, r)) return;
        const btScalar next = std::min(nextX, nextZ);
        // The way leaves the grid, or a ray enters the next cell beyond the nearest hit
        // (nothing met first there can be nearer). A swept shape's cells to the side are
        // visited with the line they lie beside, so sweeps walk on to the end.
        if (next > tOut || (spread == 0 && next > reach)) return;
        if (nextX < nextZ) {
            c += stepC;
            nextX += perX;
        } else {
            r += stepR;
            nextZ += perZ;
        }
    }
}

// A ray through the world as Bullet's `rayTest` casts it, over the walk above.
void RayTest(PhysicsWorldImpl& impl, const btVector3& from, const btVector3& to,
             btCollisionWorld::RayResultCallback& cb, bool scenery) {
    const btTransform fromT(btQuaternion::getIdentity(), from), toT(btQuaternion::getIdentity(), to);
    const btVector3 zero(0, 0, 0);
    WalkSegment(impl, from, to, zero, zero, cb.m_closestHitFraction, scenery,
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
               const btTransform& to, btCollisionWorld::ConvexResultCallback& cb, bool scenery) {
    btVector3 lo, hi;
    btTransform turn = btTransform::getIdentity();
    turn.setRotation(from.getRotation());
    shape.calculateTemporalAabb(turn, btVector3(0, 0, 0), btVector3(0, 0, 0), 1, lo, hi);
    WalkSegment(impl, from.getOrigin(), to.getOrigin(), lo, hi, cb.m_closestHitFraction, scenery,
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
        RayTest(impl, s->from, s->to, cb, filter.SceneryPasses());
        return TakeHit(hit, cb, cb.m_collisionObject, s->length);
    }
    btSphereShape sphere(radius);
    ClosestSweep cb(filter, s->from, s->to);
    SweepTest(impl, sphere, btTransform(btQuaternion::getIdentity(), s->from),
              btTransform(btQuaternion::getIdentity(), s->to), cb, filter.SceneryPasses());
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
    RayTest(*impl, s->from, s->to, cb, cb.filter.SceneryPasses());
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
                                                   QueryTriggers triggers, const BodyFilter& keep) const {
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
    Callback cb({mask, triggers, nullptr, keep ? &keep : nullptr}, probe, out);
    impl->dynamics->contactTest(&probe, cb);
    return out;
}

}  // namespace wm
