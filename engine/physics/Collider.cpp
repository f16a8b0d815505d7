// Collider behaviours: their settings and the Bullet shapes built from them. The world
// decides which entry a collider belongs to (a body's compound shape, a static object or
// a trigger volume of its own); a collider only tells it when it came, went or changed.
#include "engine/physics/Collider.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/GroundFaces.h"
#include "engine/physics/PhysicsInternal.h"

namespace wm {

namespace {

Vec3 AbsScale(const Vec3& s) {
    return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
}

template <class T, class... Args>
std::shared_ptr<btCollisionShape> MakeShape(Args&&... args) {
    return std::shared_ptr<btCollisionShape>(new T(std::forward<Args>(args)...));
}

}  // namespace

// ---------------------------------------------------------------- Collider

Collider::Collider(ColliderType type) : kind(type) {}

Collider::~Collider() = default;

MeshCollider::~MeshCollider() {
    // A collider given its mesh while its template was being built is watched from then
    // on; if its object never became active it got no OnDestroy, so it leaves here.
    if (auto* world = runtime().GetSystem<PhysicsWorld>()) world->ColliderRemoved(*this);
}

void Collider::EnterWorld(PhysicsWorld& world) {
    world.ColliderChanged(*this);
}

void Collider::LeaveWorld(PhysicsWorld& world, bool) {
    world.ColliderRemoved(*this);
}

void Collider::ShapeChanged() {
    if (isActiveAndEnabled()) World().ColliderChanged(*this);
}

void Collider::SetTrigger(bool value) {
    if (trigger == value) return;
    trigger = value;
    ShapeChanged();
}

void Collider::SetFriction(float value) {
    if (Finite(value, "Collider friction")) Reshape(frictionValue, std::max(0.0f, value));
}

void Collider::SetBounciness(float value) {
    if (Finite(value, "Collider bounciness")) Reshape(bounce, std::clamp(value, 0.0f, 1.0f));
}

Rigidbody* Collider::attachedRigidbody() const {
    for (const Transform* t = &transform(); t; t = t->parent()) {
        GameObject& g = t->gameObject();
        if (auto* rb = g.GetBehaviour<Rigidbody>())
            if (rb->enabled() && g.activeInHierarchy()) return rb;
    }
    return nullptr;
}

Bounds Collider::bounds() const {
    Bounds b;
    if (!body || !body->co) {
        b.min = b.max = transform().position();
        return b;
    }
    btVector3 lo, hi;
    if (body->compound && childIndex >= 0) {
        auto* comp = static_cast<btCompoundShape*>(body->shape.get());
        btTransform t = body->co->getWorldTransform() * comp->getChildTransform(childIndex);
        comp->getChildShape(childIndex)->getAabb(t, lo, hi);
    } else {
        body->shape->getAabb(body->co->getWorldTransform(), lo, hi);
    }
    b.min = ToVec(lo);
    b.max = ToVec(hi);
    return b;
}

// ---------------------------------------------------------------- box, sphere, capsule

void PrimitiveCollider::SetCenter(const Vec3& c) {
    if (Finite(c, Str(shapeName, " center").c_str())) Reshape(centerValue, c);
}

void RoundCollider::SetRadius(float r) {
    if (Finite(r, Str(shapeName, " radius").c_str())) Reshape(radiusValue, std::fabs(r));
}

void BoxCollider::SetSize(const Vec3& s) {
    if (Finite(s, "BoxCollider size")) Reshape(sizeValue, AbsScale(s));
}

BuiltShape BoxCollider::BuildShape(const Vec3& scale) const {
    Vec3 half = AbsScale(sizeValue * scale) * 0.5f;
    half = glm::max(half, Vec3(0.005f));
    BuiltShape out;
    out.offset = centerValue * scale;
    // Bullet's iterative convex tests lose precision on boxes tens of metres across (wheel
    // rays start missing a large ground box), so large static boxes become triangles.
    if (!attachedRigidbody() && std::max({half.x, half.y, half.z}) > 20.0f) {
        auto tris = std::make_shared<btTriangleMesh>(true, false);
        btVector3 c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = btVector3(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
        const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                  {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        for (auto& f : faces) tris->addTriangle(c[f[0]], c[f[1]], c[f[2]]);
        out.shape.reset(new btBvhTriangleMeshShape(tris.get(), true));
        out.data = tris;
        return out;
    }
    out.shape = MakeShape<btBoxShape>(btVector3(half.x, half.y, half.z));
    return out;
}

float BoxCollider::Volume(const Vec3& scale) const {
    Vec3 s = AbsScale(sizeValue * scale);
    return s.x * s.y * s.z;
}

static float MaxAbs(const Vec3& s) {
    return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

BuiltShape SphereCollider::BuildShape(const Vec3& scale) const {
    BuiltShape out;
    out.shape = MakeShape<btSphereShape>(std::max(0.005f, radiusValue * MaxAbs(scale)));
    out.offset = centerValue * scale;
    return out;
}

float SphereCollider::Volume(const Vec3& scale) const {
    float r = radiusValue * MaxAbs(scale);
    return 4.0f / 3.0f * kPi * r * r * r;
}

void CapsuleCollider::SetHeight(float h) {
    if (Finite(h, "CapsuleCollider height")) Reshape(heightValue, std::fabs(h));
}

void CapsuleCollider::SetDirection(int axisIndex) {
    if (axisIndex < 0 || axisIndex > 2) {
        Log::Error(Str("CapsuleCollider on '", name(), "': direction must be 0, 1 or 2, not ", axisIndex));
        return;
    }
    axis = axisIndex;
    ShapeChanged();
}

// Radius scales with the two axes across the capsule, height with its own axis.
static void CapsuleDims(const Vec3& scale, int axis, float radius, float height, float& r, float& h) {
    Vec3 s = AbsScale(scale);
    float along = axis == 0 ? s.x : (axis == 1 ? s.y : s.z);
    float across = axis == 0 ? std::max(s.y, s.z) : (axis == 1 ? std::max(s.x, s.z) : std::max(s.x, s.y));
    r = std::max(0.005f, radius * across);
    h = std::max(0.0f, height * along - 2 * r);  // the straight part between the caps
}

BuiltShape CapsuleCollider::BuildShape(const Vec3& scale) const {
    float r, h;
    CapsuleDims(scale, axis, radiusValue, heightValue, r, h);
    BuiltShape out;
    if (axis == 0) {
        out.shape = MakeShape<btCapsuleShapeX>(r, h);
    } else if (axis == 1) {
        out.shape = MakeShape<btCapsuleShape>(r, h);
    } else {
        out.shape = MakeShape<btCapsuleShapeZ>(r, h);
    }
    out.offset = centerValue * scale;
    return out;
}

float CapsuleCollider::Volume(const Vec3& scale) const {
    float r, h;
    CapsuleDims(scale, axis, radiusValue, heightValue, r, h);
    return kPi * r * r * h + 4.0f / 3.0f * kPi * r * r * r;
}

// ---------------------------------------------------------------- plane

namespace {

// Bullet's plane reports bounds of 1e30 every way, which breaks the broadphase's tree when
// it is rebuilt whole, and is solid however deep a body is. This one's bounds are a slab
// reaching kilometres across and `depth` down from the plane: only what comes near the
// ground pairs with it, and what lies deeper is not pushed up through it. Casts and sweeps
// meet the plane as two triangles spanning what they reach, wound to face up: wheel rays
// skip faces seen from behind, and Bullet's own pair faces down.
class GroundPlaneShape : public btStaticPlaneShape {
  public:
    explicit GroundPlaneShape(btScalar depth) : btStaticPlaneShape(btVector3(0, 1, 0), 0.0f), below(depth) {}
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override {
        btVector3 centre = (aabbMin + aabbMax) * 0.5f;
        btScalar reach = ((aabbMax - aabbMin) * 0.5f).length() + 1;
        btVector3 onPlane(centre.x(), 0, centre.z());
        btVector3 x(reach, 0, 0), z(0, 0, reach);
        // Counter-clockwise seen from above (+y): x, then -z.
        btVector3 tri[3] = {onPlane - x - z, onPlane - x + z, onPlane + x + z};
        callback->processTriangle(tri, 0, 0);
        btVector3 other[3] = {onPlane - x - z, onPlane + x + z, onPlane + x - z};
        callback->processTriangle(other, 0, 1);
    }
    void getAabb(const btTransform& t, btVector3& aabbMin, btVector3& aabbMax) const override {
        constexpr btScalar kReach = 5000;
        btVector3 lo(-kReach, -below, -kReach), hi(kReach, 0, kReach);
        btVector3 centre = t(0.5f * (lo + hi));
        btVector3 half = 0.5f * (hi - lo);
        const btMatrix3x3& r = t.getBasis();
        btVector3 extent(r[0].absolute().dot(half), r[1].absolute().dot(half), r[2].absolute().dot(half));
        btVector3 margin(getMargin(), getMargin(), getMargin());
        aabbMin = centre - extent - margin;
        aabbMax = centre + extent + margin;
    }

  private:
    btScalar below;
};

}  // namespace

void PlaneCollider::SetDepth(float metres) {
    if (Finite(metres, "PlaneCollider depth")) Reshape(depthValue, std::max(0.01f, std::fabs(metres)));
}

BuiltShape PlaneCollider::BuildShape(const Vec3&) const {
    BuiltShape out;
    if (attachedRigidbody()) {
        Log::Error(Str("PlaneCollider on '", name(), "' is ground and cannot be part of a Rigidbody"));
        return out;
    }
    // The object's rotation turns the plane; its scale cannot tilt a flat plane.
    out.shape = MakeShape<GroundPlaneShape>(depthValue);
    return out;
}

// ---------------------------------------------------------------- mesh

void MeshCollider::SetMesh(MeshPtr mesh) {
    meshData = std::move(mesh);
    ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
    if (isConvex == value) return;
    isConvex = value;
    ShapeChanged();
}

void MeshCollider::SetSolidBeneath(bool value) {
    if (isSolidBeneath == value) return;
    isSolidBeneath = value;
    ShapeChanged();
}

namespace {

// How deep the ground under a solid-beneath mesh reaches, across each face.
constexpr btScalar kGroundDepth = 2.0f;

// Every contact test walks all of a hull's points, and a dented hull is built again for
// each dent, so a hull of more points than this keeps only its extreme points.
constexpr size_t kMaxHullPoints = 64;

// The point farthest along each of 26 directions (towards the faces, edges and corners of
// a cube), each once, in the order first found; ties go to the earlier point. A car's
// body keeps its nose, tail, roof, sills and corners, and the contact tests stay cheap.
std::vector<Vec3> SupportPoints(const std::vector<Vec3>& points) {
    std::vector<size_t> chosen;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -1; z <= 1; ++z) {
                if (x == 0 && y == 0 && z == 0) continue;
                Vec3 d(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
                size_t best = 0;
                float far = glm::dot(points[0], d);
                for (size_t k = 1; k < points.size(); ++k) {
                    float f = glm::dot(points[k], d);
                    if (f > far) far = f, best = k;
                }
                if (std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
            }
    std::vector<Vec3> out;
    for (size_t k : chosen) out.push_back(points[k]);
    return out;
}

bool MeshBounds(const Mesh& mesh, Vec3& lo, Vec3& hi) {
    bool any = false;
    for (const Vec3& v : mesh.vertices) {
        if (!IsFinite(v)) continue;
        lo = any ? glm::min(lo, v) : v;
        hi = any ? glm::max(hi, v) : v;
        any = true;
    }
    return any;
}

}  // namespace

BuiltShape MeshCollider::BuildShape(const Vec3& scale) const {
    BuiltShape out;
    if (!meshData || meshData->vertices.empty()) return out;
    const Mesh& m = *meshData;
    // A dynamic body cannot carry an exact triangle mesh; it gets the hull instead.
    Rigidbody* rb = attachedRigidbody();
    bool hull = isConvex || (rb && !rb->isKinematic());
    if (hull) {
        auto* shape = new btConvexHullShape();
        std::vector<Vec3> points;
        points.reserve(m.vertices.size());
        for (const Vec3& v : m.vertices)
            if (IsFinite(v)) points.push_back(v * scale);
        if (points.size() > kMaxHullPoints) points = SupportPoints(points);
        for (const Vec3& p : points) shape->addPoint(btVector3(p.x, p.y, p.z), false);
        shape->recalcLocalAabb();
        shape->setMargin(0.02f);
        out.shape.reset(shape);
        return out;
    }
    if (m.triangles.size() < 3) return out;
    std::vector<btVector3> corners;
    size_t n = m.vertices.size();
    for (size_t i = 0; i + 2 < m.triangles.size(); i += 3) {
        uint32_t a = m.triangles[i], b = m.triangles[i + 1], c = m.triangles[i + 2];
        if (a >= n || b >= n || c >= n) continue;
        Vec3 pa = m.vertices[a] * scale, pb = m.vertices[b] * scale, pc = m.vertices[c] * scale;
        if (!IsFinite(pa) || !IsFinite(pb) || !IsFinite(pc)) continue;
        for (const Vec3& p : {pa, pb, pc}) corners.emplace_back(p.x, p.y, p.z);
    }
    if (corners.empty()) return out;
    if (isSolidBeneath) {
        auto ground = std::make_shared<GroundFacesShape>(corners, kGroundDepth);
        if (ground->faces().empty()) return out;
        out.shape = ground;
        return out;
    }
    auto tris = std::make_shared<btTriangleMesh>(true, false);
    for (size_t i = 0; i < corners.size(); i += 3)
        tris->addTriangle(corners[i], corners[i + 1], corners[i + 2]);
    out.shape.reset(new btBvhTriangleMeshShape(tris.get(), true));
    out.data = tris;
    return out;
}

float MeshCollider::Volume(const Vec3& scale) const {
    if (!meshData) return 0;
    Vec3 lo, hi;
    if (!MeshBounds(*meshData, lo, hi)) return 0;
    Vec3 s = AbsScale((hi - lo) * scale);
    return s.x * s.y * s.z;
}

Vec3 MeshCollider::LocalCenter() const {
    if (!meshData) return Vec3(0.0f);
    Vec3 lo, hi;
    if (!MeshBounds(*meshData, lo, hi)) return Vec3(0.0f);
    return (lo + hi) * 0.5f;
}

// ---------------------------------------------------------------- wheel inputs

void WheelCollider::SetMotorTorque(float value) {
    if (!Finite(value, "WheelCollider motorTorque")) return;
    motor = value;
}

void WheelCollider::SetBrakeTorque(float value) {
    if (!Finite(value, "WheelCollider brakeTorque")) return;
    brake = std::max(0.0f, value);
}

void WheelCollider::SetSteerAngle(float degrees) {
    if (!Finite(degrees, "WheelCollider steerAngle")) return;
    steer = std::clamp(degrees, -89.0f, 89.0f);
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!grounded) return false;
    hit = hitInfo;
    return true;
}

void WheelCollider::GetWorldPose(Vec3& position, Quat& rotation) const {
    if (hasPose) {
        position = posePosition;
        rotation = poseRotation;
        return;
    }
    // Before the first step: hanging at full extension below the mount.
    position = transform().position() - transform().up() * suspensionDistance;
    rotation = transform().rotation();
}

}  // namespace wm
