// Ground faces and their contact test. A body's points are tried against each face near
// it: a point within the face's column (the triangle swept across its own normal) and
// less than the contact threshold above the face, or up to the solid depth below it,
// touches the face there, pushed out along the face's normal. That is the whole contact
// of a convex body with solid ground whose faces meet only in valleys (a bowl's floor
// edge, its banking, the wall's foot): no outward edge or side is there to be met.
#include "engine/physics/GroundFaces.h"

#include <algorithm>
#include <new>

namespace wm {

namespace {

// How far a point may stand outside a face's column and still count: closes the thin
// wedge under a valley between two faces' columns, and the seam between two triangles.
constexpr btScalar kColumnSlack = 0.01f;

btVector3 Min3(const btVector3& a, const btVector3& b) {
    btVector3 m = a;
    m.setMin(b);
    return m;
}
btVector3 Max3(const btVector3& a, const btVector3& b) {
    btVector3 m = a;
    m.setMax(b);
    return m;
}

bool InColumn(const GroundFacesShape::Face& f, const btVector3& p) {
    for (int k = 0; k < 3; ++k)
        if (f.side[k].dot(p - f.corner[k]) < -kColumnSlack) return false;
    return true;
}

class GroundFacesAlgorithm : public btCollisionAlgorithm {
  public:
    explicit GroundFacesAlgorithm(const btCollisionAlgorithmConstructionInfo& ci)
        : btCollisionAlgorithm(ci), manifold(ci.m_manifold) {}
    ~GroundFacesAlgorithm() override {
        if (ownManifold && manifold) m_dispatcher->releaseManifold(manifold);
    }

    void processCollision(const btCollisionObjectWrapper* w0, const btCollisionObjectWrapper* w1,
                          const btDispatcherInfo&, btManifoldResult* out) override {
        const bool groundFirst = w0->getCollisionShape()->getShapeType() == CUSTOM_CONCAVE_SHAPE_TYPE;
        const btCollisionObjectWrapper* body = groundFirst ? w1 : w0;
        const btCollisionObjectWrapper* groundWrap = groundFirst ? w0 : w1;
        if (!manifold) {
            manifold =
                m_dispatcher->getNewManifold(body->getCollisionObject(), groundWrap->getCollisionObject());
            ownManifold = true;
        }
        out->setPersistentManifold(manifold);
        const auto* convex = static_cast<const btConvexShape*>(body->getCollisionShape());
        const auto* ground = static_cast<const GroundFacesShape*>(groundWrap->getCollisionShape());
        const btTransform& groundPose = groundWrap->getWorldTransform();
        // The body in the ground's frame.
        const btTransform local = groundPose.inverseTimes(body->getWorldTransform());
        const btScalar reach = manifold->getContactBreakingThreshold();
        btVector3 lo, hi;
        convex->getAabb(local, lo, hi);
        const btVector3 grow(reach, reach, reach);
        lo -= grow;
        hi += grow;
        const btVector3 centre = 0.5f * (lo + hi), half = 0.5f * (hi - lo);
        bool gathered = false;
        ground->ForFacesIn(lo, hi, [&](const GroundFacesShape::Face& f, uint32_t) {
            // The body's box wholly above the face's plane, or wholly deeper than the solid.
            const btScalar off = f.normal.dot(centre - f.corner[0]);
            const btScalar spread = f.normal.absolute().dot(half);
            if (off - spread > 0 || off + spread < -ground->depth()) return;
            if (!gathered) {
                Gather(*convex, local);
                gathered = true;
            }
            // One contact a face a step, at the body's deepest point over it, as Bullet's own
            // plane does: the manifold gathers the others as the body moves, and keeps its
            // points (and their pushes) from step to step.
            if (points.empty()) {
                // A round shape: its lowest point under this face.
                btVector3 down = local.getBasis().transpose() * -f.normal;
                Touch(f, local * convex->localGetSupportingVertex(down), ground->depth(), reach, groundPose,
                      out);
                return;
            }
            const btVector3* deepest = nullptr;
            btScalar least = reach;
            for (const btVector3& p : points) {
                btScalar d = f.normal.dot(p - f.corner[0]) - skin;
                if (d <= least && d >= -ground->depth() && InColumn(f, p)) least = d, deepest = &p;
            }
            if (deepest) Touch(f, *deepest - f.normal * skin, ground->depth(), reach, groundPose, out);
        });
        if (ownManifold) out->refreshContactPoints();
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override {
        return 1;
    }
    void getAllContactManifolds(btManifoldArray& manifolds) override {
        if (manifold && ownManifold) manifolds.push_back(manifold);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper*,
                                                       const btCollisionObjectWrapper*) override {
            void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(GroundFacesAlgorithm));
            return new (mem) GroundFacesAlgorithm(ci);
        }
    };

  private:
    // The corners of a hull or box in the ground's frame, inside the skin Bullet keeps
    // round them; none for round shapes.
    void Gather(const btConvexShape& convex, const btTransform& local) {
        points.clear();
        skin = 0;
        if (convex.getShapeType() == CONVEX_HULL_SHAPE_PROXYTYPE) {
            const auto& hull = static_cast<const btConvexHullShape&>(convex);
            for (int i = 0; i < hull.getNumPoints(); ++i) points.push_back(local * hull.getScaledPoint(i));
            skin = hull.getMargin();
        } else if (convex.getShapeType() == BOX_SHAPE_PROXYTYPE) {
            // Bullet's box is a smaller box inside a skin: rounded edges, the same faces.
            const auto& box = static_cast<const btBoxShape&>(convex);
            const btVector3 half = box.getHalfExtentsWithoutMargin();
            for (int i = 0; i < 8; ++i)
                points.push_back(local * btVector3(i & 1 ? half.x() : -half.x(), i & 2 ? half.y() : -half.y(),
                                                   i & 4 ? half.z() : -half.z()));
            skin = box.getMargin();
        }
    }

    // A contact where point `p` (on the body's surface, ground frame) is on or in face `f`.
    void Touch(const GroundFacesShape::Face& f, const btVector3& p, btScalar depth, btScalar reach,
               const btTransform& groundPose, btManifoldResult* out) const {
        btScalar distance = f.normal.dot(p - f.corner[0]);
        if (distance > reach || distance < -depth || !InColumn(f, p)) return;
        out->addContactPoint(groundPose.getBasis() * f.normal, groundPose * (p - f.normal * distance),
                             distance);
    }

    btPersistentManifold* manifold;
    bool ownManifold = false;
    std::vector<btVector3> points;
    btScalar skin = 0;
};

}  // namespace

GroundFacesShape::GroundFacesShape(const std::vector<btVector3>& corners, btScalar depth)
    : solidDepth(depth) {
    m_shapeType = CUSTOM_CONCAVE_SHAPE_TYPE;
    localLo.setValue(0, 0, 0);
    localHi.setValue(0, 0, 0);
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        Face f;
        for (int k = 0; k < 3; ++k) f.corner[k] = corners[i + static_cast<size_t>(k)];
        btVector3 n = (f.corner[1] - f.corner[0]).cross(f.corner[2] - f.corner[0]);
        if (n.length2() < btScalar(1e-12)) continue;  // no area: nothing to stand on
        f.normal = n.normalized();
        f.lo = f.hi = f.corner[0];
        for (int k = 0; k < 3; ++k) {
            const btVector3& a = f.corner[k];
            const btVector3& b = f.corner[(k + 1) % 3];
            f.side[k] = f.normal.cross(b - a).normalized();
            btVector3 under = a - f.normal * depth;
            f.lo = Min3(Min3(f.lo, a), under);
            f.hi = Max3(Max3(f.hi, a), under);
        }
        localLo = faceList.empty() ? f.lo : Min3(localLo, f.lo);
        localHi = faceList.empty() ? f.hi : Max3(localHi, f.hi);
        faceList.push_back(f);
    }
    File();
}

int GroundFacesShape::Column(btScalar x) const {
    return std::clamp(static_cast<int>((x - localLo.x()) / cellSize), 0, columns - 1);
}
int GroundFacesShape::Row(btScalar z) const {
    return std::clamp(static_cast<int>((z - localLo.z()) / cellSize), 0, rows - 1);
}

void GroundFacesShape::File() {
    // A bowl's banking: cells a few metres across, each holding a handful of faces.
    constexpr int kCellsAcross = 32;
    const btVector3 span = localHi - localLo;
    cellSize = std::max(btScalar(1), std::max(span.x(), span.z()) / kCellsAcross);
    columns = static_cast<int>(span.x() / cellSize) + 1;
    rows = static_cast<int>(span.z() / cellSize) + 1;
    std::vector<uint32_t> count(static_cast<size_t>(columns * rows) + 1, 0);
    for (Face& f : faceList) {
        f.cell[0] = Column(f.lo.x()), f.cell[1] = Column(f.hi.x());
        f.cell[2] = Row(f.lo.z()), f.cell[3] = Row(f.hi.z());
        for (int r = f.cell[2]; r <= f.cell[3]; ++r)
            for (int c = f.cell[0]; c <= f.cell[1]; ++c) ++count[static_cast<size_t>(r * columns + c)];
    }
    cellStart.assign(count.size(), 0);
    for (size_t i = 1; i < count.size(); ++i) cellStart[i] = cellStart[i - 1] + count[i - 1];
    cellFaces.assign(cellStart.back(), 0);
    std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
    for (size_t i = 0; i < faceList.size(); ++i) {
        const Face& f = faceList[i];
        for (int r = f.cell[2]; r <= f.cell[3]; ++r)
            for (int c = f.cell[0]; c <= f.cell[1]; ++c)
                cellFaces[fill[static_cast<size_t>(r * columns + c)]++] = static_cast<uint32_t>(i);
    }
}

void GroundFacesShape::processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                                           const btVector3& aabbMax) const {
    ForFacesIn(aabbMin, aabbMax, [&](const Face& f, uint32_t index) {
        btVector3 tri[3] = {f.corner[0], f.corner[1], f.corner[2]};
        callback->processTriangle(tri, 0, static_cast<int>(index));
    });
}

void GroundFacesShape::getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const {
    btVector3 centre = t(0.5f * (localLo + localHi));
    btVector3 half = 0.5f * (localHi - localLo);
    const btMatrix3x3& r = t.getBasis();
    btVector3 extent(r[0].absolute().dot(half), r[1].absolute().dot(half), r[2].absolute().dot(half));
    aabbMin = centre - extent;
    aabbMax = centre + extent;
}

void RegisterGroundFaces(btCollisionDispatcher& dispatcher) {
    // The algorithm tells the ground from the body by shape: one maker serves both orders.
    static GroundFacesAlgorithm::CreateFunc make;
    for (int type = 0; type < CONCAVE_SHAPES_START_HERE; ++type) {
        dispatcher.registerCollisionCreateFunc(type, CUSTOM_CONCAVE_SHAPE_TYPE, &make);
        dispatcher.registerCollisionCreateFunc(CUSTOM_CONCAVE_SHAPE_TYPE, type, &make);
    }
}

}  // namespace wm
