// The physics world on Bullet: the entries that stand for bodies, static scenery and
// trigger volumes, the step with its transform sync, contact and trigger tracking, joints
// with break limits, raycast vehicles and scene queries.
//
// Entries: every Rigidbody is one Bullet rigid body whose shape is the compound of the
// solid colliders in its subtree (a lone collider at the centre of mass is used as it
// is); its wheel colliders form a raycast vehicle on it. Every collider without a body
// above it is a static Bullet body of its own, and every trigger collider is a
// contact-less object of its own that rides along with its body, if it has one. Changes
// are collected and brought in by Refresh() before each step. A collider of a body that
// only changed its shape (a dented hull) has that one shape swapped in place: the body
// keeps its velocity, its wheels' state and its joints. Scene queries bring in colliders
// and bodies that came or went, but leave such reshaping to the next step.
//
// Contacts are tracked per pair of entries: a pair starts touching in the first sub-step
// in which one of its contact points comes within a hair of touching, and the record
// takes the velocities the two bodies had just before that sub-step. The pair ends when
// a whole physics step passes without a touching point.
#include "engine/physics/PhysicsWorld.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletDynamics/ConstraintSolver/btFixedConstraint.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/physics/BulletMemory.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

namespace wm {

namespace {

btVector3 ToBt(const Vec3& v) {
    return {v.x, v.y, v.z};
}
Vec3 ToVec(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
btQuaternion ToBt(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
Quat ToQuat(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}
btTransform MakeTransform(const Vec3& p, const Quat& q) {
    return btTransform(ToBt(q), ToBt(p));
}

// Points closer than this count as touching (Bullet keeps points a little apart too).
constexpr float kTouchDistance = 0.01f;
constexpr float kPoseEpsilon = 1e-5f;

// Unity-style drag (fraction of velocity lost per second, roughly) to Bullet's damping.
float DampingFromDrag(float drag) {
    return std::clamp(1.0f - std::exp(-drag), 0.0f, 1.0f);
}

int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
    return d;
}

bool SamePose(const Vec3& a, const Quat& qa, const Vec3& b, const Quat& qb) {
    return glm::length(a - b) < kPoseEpsilon && std::fabs(std::fabs(glm::dot(qa, qb)) - 1.0f) < kPoseEpsilon;
}

}  // namespace

struct JointEntry;

// One Bullet object and what it stands for.
struct PhysicsBody {
    enum class Kind {
        Dynamic,  // a Rigidbody (kinematic ones too)
        Static,   // one collider with no body above it
        Trigger,  // one trigger collider, riding on `rigidbody` when it has one
    };
    Kind kind = Kind::Static;
    // Creation order: contacts are ordered by it, never by address, so a seeded run repeats.
    uint64_t serial = 0;
    Rigidbody* rigidbody = nullptr;
    Collider* collider = nullptr;  // Static and Trigger entries
    GameObject* object = nullptr;  // whose transform the entry follows
    std::unique_ptr<btRigidBody> co;
    std::shared_ptr<btCollisionShape> shape;
    std::vector<BuiltShape> parts;
    struct Child {
        Collider* collider = nullptr;
        unsigned version = 0;
        Vec3 relPos{0.0f};  // collider object's pose in the entry object's frame
        Quat relRot{1, 0, 0, 0};
        Vec3 scale{1.0f};
        Vec3 offset{0.0f};      // the shape's offset in the collider object's frame
        bool onObject = false;  // the collider sits on the entry's own object
    };
    std::vector<Child> children;
    bool compound = false;
    Vec3 scale{1.0f};
    Vec3 comOffset{0.0f};  // centre of mass from the object's origin, object axes, world units
    unsigned version = 0;
    Vec3 prevPos{0.0f}, curPos{0.0f};
    Quat prevRot{1, 0, 0, 0}, curRot{1, 0, 0, 0};
    Vec3 kinFrom{0.0f}, kinTo{0.0f};
    Quat kinFromRot{1, 0, 0, 0}, kinToRot{1, 0, 0, 0};
    bool kinMoving = false;
    Vec3 preVelocity{0.0f};
    int depth = 0;
    std::unique_ptr<btVehicleRaycaster> raycaster;
    std::unique_ptr<btRaycastVehicle> vehicle;
    std::vector<WheelCollider*> wheels;
    bool inWorld = false;

    bool kinematic() const { return kind != Kind::Dynamic || (rigidbody && rigidbody->isKinematic()); }
    int layer() const { return object ? object->layer : 0; }
    Collider* ColliderAt(int index) const {
        if (kind != Kind::Dynamic) return collider;
        if (!compound) return children.empty() ? nullptr : children[0].collider;
        if (index < 0 || static_cast<size_t>(index) >= children.size()) return nullptr;
        return children[static_cast<size_t>(index)].collider;
    }
    Collider* FirstCollider() const {
        if (kind != Kind::Dynamic) return collider;
        for (auto& c : children)
            if (c.collider) return c.collider;
        return nullptr;
    }
    Rigidbody* body() const { return rigidbody; }
    // The object's pose from the Bullet body (which sits at the centre of mass).
    void ObjectPose(Vec3& p, Quat& q) const {
        const btTransform& t = co->getWorldTransform();
        q = ToQuat(t.getRotation());
        p = ToVec(t.getOrigin()) - q * comOffset;
    }
    btTransform BodyTransform(const Vec3& p, const Quat& q) const {
        return MakeTransform(p + q * comOffset, q);
    }
};

struct JointEntry {
    Joint* joint = nullptr;
    Ref<Joint> ref;
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    PhysicsBody* a = nullptr;
    PhysicsBody* b = nullptr;  // null: held to the world
    bool framesSet = false;
    Vec3 frameAPos{0.0f};  // in A's object frame
    Quat frameARot{1, 0, 0, 0};
    Vec3 frameBPos{0.0f};  // in B's object frame (or the world)
    Quat frameBRot{1, 0, 0, 0};
    bool dirty = true;
};

namespace {

struct PairKey {
    const PhysicsBody* a;
    const PhysicsBody* b;
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};
struct PairHash {
    size_t operator()(const PairKey& k) const {
        return std::hash<const void*>()(k.a) * 31u ^ std::hash<const void*>()(k.b);
    }
};

struct RawPoint {
    Vec3 onA{0.0f}, onB{0.0f}, normalOnB{0.0f};
    float distance = 0;
    Ref<Collider> colA, colB;
};

struct PairState {
    bool active = false;
    uint64_t lastSeenStep = 0;
    bool startPending = false;
    int captureSubStep = -1;
    Vec3 velA{0.0f}, velB{0.0f};
    std::vector<RawPoint> points;
    Ref<Collider> colA, colB;  // first contact's colliders, for the record
};

struct PendingEvent {
    enum class Type { Enter, Exit, TriggerEnter, TriggerExit };
    Type type = Type::Enter;
    uint64_t serialA = 0, serialB = 0;  // the pair's bodies, lower first
    Ref<Collider> colA, colB;
    Ref<Rigidbody> rbA, rbB;
    Vec3 velA{0.0f}, velB{0.0f};
    std::vector<RawPoint> points;
};

}  // namespace

struct PhysicsWorldImpl;

namespace {

// Skips pairs the layer matrix keeps apart.
class LayerDispatcher : public btCollisionDispatcher {
  public:
    LayerDispatcher(btCollisionConfiguration* config, PhysicsWorldImpl* owner)
        : btCollisionDispatcher(config), impl(owner) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    PhysicsWorldImpl* impl;
};

}  // namespace

struct PhysicsWorldImpl {
    Runtime* rt = nullptr;
    PhysicsWorld* world = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<LayerDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> dynamics;

    std::vector<std::unique_ptr<PhysicsBody>> entries;
    std::vector<std::unique_ptr<JointEntry>> joints;
    std::vector<Ref<Collider>> dirtyColliders;
    std::vector<Ref<Rigidbody>> dirtyBodies;
    bool jointsDirty = false;
    bool refreshing = false;
    std::vector<MeshCollider*> meshColliders;

    uint32_t layerMatrix[32];
    std::set<std::string> loggedOnce;

    std::unordered_map<PairKey, PairState, PairHash> pairs;
    uint64_t stepCount = 0;
    double bulletSeconds = 0;  // thread processor time inside Bullet
    std::vector<PendingEvent> events;
    uint64_t nextSerial = 1;
    struct BreakEvent {
        Ref<Joint> joint;
        float force;
    };
    std::vector<BreakEvent> breaks;
    std::vector<PhysicsBody*> writeOrder;
    bool orderDirty = true;

    bool LayersCollide(int a, int b) const {
        if (a < 0 || a > 31 || b < 0 || b > 31) return true;
        return (layerMatrix[a] >> b) & 1u;
    }

    static PhysicsBody* EntryOf(const btCollisionObject* o) {
        return o ? static_cast<PhysicsBody*>(o->getUserPointer()) : nullptr;
    }

    // ---- bookkeeping ----
    void MarkCollider(Collider& c) { dirtyColliders.emplace_back(&c); }
    void MarkBody(Rigidbody& rb) { dirtyBodies.emplace_back(&rb); }
    // `reshape`: also swap in the new shapes of colliders that only changed shape (a
    // query passes false and leaves them to the step).
    void Refresh(bool reshape = true);
    // Swaps the new shape of `c`, a solid collider already in its body's entry, into that
    // entry. False when more than the shape changed, so the body is rebuilt instead.
    bool Reshape(Collider& c, Rigidbody& rb);
    // A solid collider whose shape alone could be swapped into its body's entry.
    static bool ReshapeOnly(const Collider& c, const Rigidbody& rb);
    void RebuildBody(Rigidbody& rb);
    void RebuildSingle(Collider& c, PhysicsBody::Kind kind, Rigidbody* rider);
    void RebuildVehicle(PhysicsBody& e);
    void RebuildJoint(JointEntry& j);
    void DetachCollider(Collider& c);
    void RemoveBody(Rigidbody& rb);
    void DestroyEntry(PhysicsBody* e);
    void RemoveFromWorld(PhysicsBody& e);
    void AddToWorld(PhysicsBody& e);
    void DropJointsOf(PhysicsBody* e);
    void CollectColliders(GameObject& g, Rigidbody& owner, std::vector<Collider*>& solids,
                          std::vector<WheelCollider*>& wheels, std::vector<Collider*>& triggers);
    void RelativePose(const PhysicsBody& e, const Transform& t, Vec3& p, Quat& q) const;

    // ---- step ----
    void SyncIn(float dt);
    void BeforeSubStep(int index, int count, float subDt);
    void AfterSubStep(int index, float subDt);
    void ScanContacts(int subStep);
    void CheckJoints();
    void WriteBack();
    // Rebuilds the dynamic bodies' write-back order after bodies came or went.
    void RefreshWriteOrder();
    void RecordVersions();
    void FinishContacts();
    void Deliver();
    void ReadWheels(float subDt);
};

namespace {

bool LayerDispatcher::needsCollision(const btCollisionObject* a, const btCollisionObject* b) {
    if (!btCollisionDispatcher::needsCollision(a, b)) return false;
    PhysicsBody* ea = PhysicsWorldImpl::EntryOf(a);
    PhysicsBody* eb = PhysicsWorldImpl::EntryOf(b);
    if (!ea || !eb) return true;
    // A trigger riding on a body never touches that body.
    if (ea->rigidbody && ea->rigidbody == eb->rigidbody) return false;
    return impl->LayersCollide(ea->layer(), eb->layer());
}

// Wheel rays: skip the chassis itself, triggers, bodies jointed to the chassis without
// collision, and layers the chassis does not collide with.
class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(PhysicsWorldImpl* owner, PhysicsBody* chassis) : impl(owner), self(chassis) {}
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override {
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
        if (!cb.hasHit()) return nullptr;
        const btRigidBody* body = btRigidBody::upcast(cb.m_collisionObject);
        if (!body) return nullptr;
        result.m_hitPointInWorld = cb.m_hitPointWorld;
        result.m_hitNormalInWorld = cb.m_hitNormalWorld;
        result.m_hitNormalInWorld.normalize();
        result.m_distFraction = cb.m_closestHitFraction;
        return const_cast<btRigidBody*>(body);
    }
    PhysicsWorldImpl* impl;
    PhysicsBody* self;
};

}  // namespace

// ---------------------------------------------------------------- world set-up

LayerMask LayerMaskFromNames(Runtime& runtime, std::initializer_list<std::string_view> names) {
    LayerMask m = 0;
    for (std::string_view n : names) m |= LayerBit(runtime.LayerFromName(n));
    return m;
}

PhysicsWorld::PhysicsWorld(Runtime& runtime)
    : rt(runtime), impl((InstallPhysicsMemory(), std::make_unique<PhysicsWorldImpl>())) {
    impl->rt = &runtime;
    impl->world = this;
    impl->config = std::make_unique<btDefaultCollisionConfiguration>();
    impl->dispatcher = std::make_unique<LayerDispatcher>(impl->config.get(), impl.get());
    impl->broadphase = std::make_unique<btDbvtBroadphase>();
    impl->solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    impl->dynamics = std::make_unique<btDiscreteDynamicsWorld>(impl->dispatcher.get(), impl->broadphase.get(),
                                                               impl->solver.get(), impl->config.get());
    impl->dynamics->setGravity(ToBt(gravityValue));
    // Only moving bodies get their bounds refreshed every sub-step; scenery that game code
    // moves is refreshed where SyncIn places it, and bodies once when they are added.
    impl->dynamics->setForceUpdateAllAabbs(false);
    for (uint32_t& row : impl->layerMatrix) row = 0xffffffffu;
}

PhysicsWorld::~PhysicsWorld() {
    // Constraints and actions before the bodies they hold.
    for (auto& j : impl->joints)
        if (j->constraint) impl->dynamics->removeConstraint(j->constraint.get());
    impl->joints.clear();
    for (auto& e : impl->entries) {
        impl->RemoveFromWorld(*e);
        if (e->rigidbody && e->kind == PhysicsBody::Kind::Dynamic) {
            e->rigidbody->body = nullptr;
            e->rigidbody->handle = nullptr;
        }
    }
    for (auto& e : impl->entries) {
        for (auto& c : e->children)
            if (c.collider) c.collider->body = nullptr;
        if (e->collider) e->collider->body = nullptr;
    }
    impl->entries.clear();
    PhysicsWorld*& slot = rt.Instance<PhysicsWorld>();
    if (slot == this) slot = nullptr;
}

PhysicsWorld& PhysicsWorld::Of(Runtime& runtime) {
    PhysicsWorld*& slot = runtime.Instance<PhysicsWorld>();
    if (!slot) {
        if (auto* existing = runtime.GetSystem<PhysicsWorld>()) {
            slot = existing;
        } else {
            auto owned = std::make_unique<PhysicsWorld>(runtime);
            slot = owned.get();
            runtime.AddSystem(std::move(owned));
        }
    }
    return *slot;
}

void InstallPhysics(Runtime& runtime) {
    PhysicsWorld::Of(runtime);
}

void PhysicsWorld::SetGravity(const Vec3& g) {
    if (!IsFinite(g)) {
        Log::Warning("Ignored a gravity that is not a finite vector");
        return;
    }
    gravityValue = g;
    impl->dynamics->setGravity(ToBt(g));
    for (auto& e : impl->entries) {
        if (e->kind != PhysicsBody::Kind::Dynamic || !e->co) continue;
        if (e->rigidbody->useGravity()) e->co->setGravity(ToBt(g));
        e->co->activate(true);
    }
}

void PhysicsWorld::SetSubSteps(int n) {
    subStepCount = std::clamp(n, 1, 8);
}

void PhysicsWorld::IgnoreLayerCollision(int a, int b, bool ignore) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        Log::Error(Str("IgnoreLayerCollision: layers must be 0 to 31, not ", a, " and ", b));
        return;
    }
    uint32_t bitA = 1u << a, bitB = 1u << b;
    if (ignore) {
        impl->layerMatrix[a] &= ~bitB;
        impl->layerMatrix[b] &= ~bitA;
    } else {
        impl->layerMatrix[a] |= bitB;
        impl->layerMatrix[b] |= bitA;
    }
}

bool PhysicsWorld::GetIgnoreLayerCollision(int a, int b) const {
    return !impl->LayersCollide(a, b);
}

bool PhysicsWorld::CheckFinite(float value, const char* what, const GameObject& source) {
    if (std::isfinite(value)) return true;
    std::string key = Str(what, "|", source.name);
    if (impl->loggedOnce.insert(key).second)
        Log::Warning(Str("Ignored a value that is not a finite number: ", what, " on '", source.name, "'"));
    return false;
}

bool PhysicsWorld::CheckFinite(const Vec3& value, const char* what, const GameObject& source) {
    return CheckFinite(IsFinite(value) ? 0.0f : NAN, what, source);
}

bool PhysicsWorld::CheckFinite(const Quat& value, const char* what, const GameObject& source) {
    bool ok = IsFinite(value) && glm::dot(value, value) > 1e-12f;
    return CheckFinite(ok ? 0.0f : NAN, what, source);
}

size_t PhysicsWorld::BodyCount() const {
    size_t n = 0;
    for (auto& e : impl->entries) n += e->kind == PhysicsBody::Kind::Dynamic;
    return n;
}

size_t PhysicsWorld::StaticCount() const {
    size_t n = 0;
    for (auto& e : impl->entries) n += e->kind != PhysicsBody::Kind::Dynamic;
    return n;
}

namespace {

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Adds the processor time of its scope to a counter.
struct BulletClock {
    double& total;
    double start = ThreadSeconds();
    explicit BulletClock(double& into) : total(into) {}
    ~BulletClock() { total += ThreadSeconds() - start; }
};

}  // namespace

double PhysicsWorld::BulletSeconds() const {
    return impl->bulletSeconds;
}

size_t PhysicsWorld::ContactPairCount() const {
    size_t n = 0;
    for (auto& [k, s] : impl->pairs) n += s.active;
    return n;
}

// ---------------------------------------------------------------- change notices

void PhysicsWorld::ColliderChanged(Collider& c) {
    impl->MarkCollider(c);
    if (auto* m = dynamic_cast<MeshCollider*>(&c)) {
        auto& list = impl->meshColliders;
        if (std::find(list.begin(), list.end(), m) == list.end()) list.push_back(m);
    }
}

void PhysicsWorld::ColliderRemoved(Collider& c) {
    impl->DetachCollider(c);
    if (auto* m = dynamic_cast<MeshCollider*>(&c)) {
        auto& list = impl->meshColliders;
        list.erase(std::remove(list.begin(), list.end(), m), list.end());
    }
}

void PhysicsWorld::BodyChanged(Rigidbody& rb) {
    impl->MarkBody(rb);
}

void PhysicsWorld::BodyRemoved(Rigidbody& rb) {
    impl->RemoveBody(rb);
}

void PhysicsWorld::BodySettingsChanged(Rigidbody& rb) {
    // Mass, damping and gravity can be pushed in place.
    PhysicsBody* e = rb.body;
    if (!e || !e->co || rb.isKinematic()) {
        impl->MarkBody(rb);
        return;
    }
    btVector3 inertia(0, 0, 0);
    e->shape->calculateLocalInertia(rb.mass(), inertia);
    if (e->parts.empty() || inertia.length2() <= 0) inertia = btVector3(0.4f, 0.4f, 0.4f) * rb.mass();
    e->co->setMassProps(rb.mass(), inertia);
    e->co->updateInertiaTensor();
    e->co->setDamping(DampingFromDrag(rb.drag()), DampingFromDrag(rb.angularDrag()));
    if (rb.useGravity()) {
        e->co->setFlags(e->co->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        e->co->setGravity(ToBt(gravityValue));
    } else {
        e->co->setFlags(e->co->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        e->co->setGravity(btVector3(0, 0, 0));
    }
    e->co->activate(true);
}

void PhysicsWorld::JointChanged(Joint& joint, bool settings) {
    // Entries are found through their live reference, never by address alone: a joint
    // made later at the address of a freed one is a joint of its own.
    for (auto& j : impl->joints)
        if (j->ref.Get() == &joint) {
            j->dirty = true;
            if (settings) j->framesSet = false;
            impl->jointsDirty = true;
            return;
        }
    // A joint set up before it ever woke (on an inactive part of a template) joins the
    // world when it is first enabled; until then there is nothing to rebuild, and it
    // could be freed without ever telling the world.
    if (settings) return;
    auto j = std::make_unique<JointEntry>();
    j->joint = &joint;
    j->ref = Ref<Joint>(&joint);
    joint.entry = j.get();
    impl->joints.push_back(std::move(j));
    impl->jointsDirty = true;
}

void PhysicsWorld::JointRemoved(Joint& joint) {
    auto& list = impl->joints;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->ref.Get() != &joint) continue;
        if (list[i]->constraint) impl->dynamics->removeConstraint(list[i]->constraint.get());
        list.erase(list.begin() + static_cast<long>(i));
        break;
    }
    joint.entry = nullptr;
}

void PhysicsWorld::Refresh() {
    impl->Refresh();
}

// ---------------------------------------------------------------- entries

void PhysicsWorldImpl::RemoveFromWorld(PhysicsBody& e) {
    if (e.vehicle) dynamics->removeAction(e.vehicle.get());
    if (e.inWorld && e.co) dynamics->removeRigidBody(e.co.get());
    e.inWorld = false;
}

void PhysicsWorldImpl::AddToWorld(PhysicsBody& e) {
    if (!e.co || e.inWorld) return;
    dynamics->addRigidBody(e.co.get());
    e.inWorld = true;
    if (e.vehicle) dynamics->addAction(e.vehicle.get());
    orderDirty = true;
}

void PhysicsWorldImpl::DropJointsOf(PhysicsBody* e) {
    for (auto& j : joints) {
        if (j->a != e && j->b != e) continue;
        if (j->constraint) dynamics->removeConstraint(j->constraint.get());
        j->constraint.reset();
        j->a = j->b = nullptr;
        j->dirty = true;
        jointsDirty = true;
    }
}

void PhysicsWorldImpl::DestroyEntry(PhysicsBody* e) {
    DropJointsOf(e);
    RemoveFromWorld(*e);
    for (auto it = pairs.begin(); it != pairs.end();) {
        if (it->first.a == e || it->first.b == e) {
            it = pairs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& c : e->children)
        if (c.collider && c.collider->body == e) {
            c.collider->body = nullptr;
            c.collider->childIndex = -1;
        }
    for (WheelCollider* w : e->wheels)
        if (w->body == e) w->body = nullptr;
    if (e->collider && e->collider->body == e) e->collider->body = nullptr;
    if (e->kind == PhysicsBody::Kind::Dynamic && e->rigidbody && e->rigidbody->body == e) {
        e->rigidbody->body = nullptr;
        e->rigidbody->handle = nullptr;
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), [e](auto& u) { return u.get() == e; }),
                  entries.end());
    orderDirty = true;
}

void PhysicsWorldImpl::DetachCollider(Collider& c) {
    PhysicsBody* e = c.body;
    if (!e) return;
    c.body = nullptr;
    c.childIndex = -1;
    if (e->kind != PhysicsBody::Kind::Dynamic) {
        DestroyEntry(e);
        return;
    }
    for (auto& ch : e->children)
        if (ch.collider == &c) ch.collider = nullptr;
    for (WheelCollider*& w : e->wheels)
        if (w == &c) {
            // The vehicle still holds the wheel's slot until the rebuild; give it no drive.
            w = nullptr;
        }
    e->wheels.erase(std::remove(e->wheels.begin(), e->wheels.end(), nullptr), e->wheels.end());
    if (e->rigidbody) MarkBody(*e->rigidbody);
}

void PhysicsWorldImpl::RemoveBody(Rigidbody& rb) {
    PhysicsBody* e = rb.body;
    if (!e) return;
    // Its colliders find a new home: a body further up, or the static world.
    for (auto& c : e->children)
        if (c.collider) MarkCollider(*c.collider);
    for (WheelCollider* w : e->wheels) MarkCollider(*w);
    for (auto& other : entries)
        if (other->kind == PhysicsBody::Kind::Trigger && other->rigidbody == &rb) {
            other->rigidbody = nullptr;
            if (other->collider) MarkCollider(*other->collider);
        }
    DestroyEntry(e);
}

void PhysicsWorldImpl::CollectColliders(GameObject& g, Rigidbody& owner, std::vector<Collider*>& solids,
                                        std::vector<WheelCollider*>& wheels,
                                        std::vector<Collider*>& triggers) {
    if (!g.activeInHierarchy()) return;
    if (&g != &owner.gameObject()) {
        auto* rb = g.GetBehaviour<Rigidbody>();
        if (rb && rb->enabled()) return;  // that subtree is another body
    }
    for (auto& b : g.Behaviours()) {
        auto* c = dynamic_cast<Collider*>(b.get());
        if (!c || !c->enabled()) continue;
        if (auto* w = dynamic_cast<WheelCollider*>(c)) {
            wheels.push_back(w);
        } else if (c->isTrigger()) {
            triggers.push_back(c);
        } else {
            solids.push_back(c);
        }
    }
    for (Transform* t : g.transform().children())
        CollectColliders(t->gameObject(), owner, solids, wheels, triggers);
}

void PhysicsWorldImpl::RelativePose(const PhysicsBody& e, const Transform& t, Vec3& p, Quat& q) const {
    const Transform& base = e.object->transform();
    Quat inv = glm::inverse(base.rotation());
    p = inv * (t.position() - base.position());
    q = glm::normalize(inv * t.rotation());
}

void PhysicsWorldImpl::RebuildBody(Rigidbody& rb) {
    PhysicsBody* e = rb.body;
    if (!e) {
        entries.push_back(std::make_unique<PhysicsBody>());
        e = entries.back().get();
        e->serial = nextSerial++;
        e->kind = PhysicsBody::Kind::Dynamic;
        e->rigidbody = &rb;
        rb.body = e;
    }
    e->object = &rb.gameObject();
    Transform& tf = rb.transform();
    DropJointsOf(e);

    std::vector<Collider*> solids, triggers;
    std::vector<WheelCollider*> wheels;
    CollectColliders(rb.gameObject(), rb, solids, wheels, triggers);
    // Colliders that lived elsewhere (as statics, or in a body that no longer holds them).
    for (Collider* c : solids)
        if (c->body && c->body != e) DetachCollider(*c);
    for (WheelCollider* w : wheels)
        if (w->body && w->body != e) DetachCollider(*w);
    for (Collider* t : triggers)
        if (!t->body || t->body->rigidbody != &rb) MarkCollider(*t);
    // Old members that are not members any more go back to the queue.
    for (auto& ch : e->children)
        if (ch.collider && std::find(solids.begin(), solids.end(), ch.collider) == solids.end()) {
            ch.collider->body = nullptr;
            MarkCollider(*ch.collider);
        }

    Vec3 velocity(0.0f), angular(0.0f);
    bool hadBody = e->co != nullptr;
    if (hadBody) {
        velocity = ToVec(e->co->getLinearVelocity());
        angular = ToVec(e->co->getAngularVelocity());
    }
    if (rb.hasPendingVelocity) {
        velocity = rb.pendingVelocity;
        angular = rb.pendingAngular;
        rb.hasPendingVelocity = false;
    }
    RemoveFromWorld(*e);
    e->vehicle.reset();
    e->raycaster.reset();

    e->scale = tf.lossyScale();
    e->children.clear();
    e->parts.clear();
    float volume = 0;
    Vec3 weighted(0.0f);
    for (Collider* c : solids) {
        Transform& ct = c->transform();
        Vec3 cscale = ct.lossyScale();
        BuiltShape s = c->BuildShape(cscale);
        if (!s.shape) {
            c->body = nullptr;
            continue;
        }
        PhysicsBody::Child ch;
        ch.collider = c;
        ch.onObject = &c->gameObject() == e->object;
        if (ch.onObject) {
            ch.relPos = Vec3(0.0f);
            ch.relRot = Identity();
        } else {
            RelativePose(*e, ct, ch.relPos, ch.relRot);
        }
        ch.scale = cscale;
        ch.offset = s.offset;
        float v = std::max(c->Volume(cscale), 1e-6f);
        volume += v;
        weighted += (ch.relPos + ch.relRot * (c->LocalCenter() * cscale)) * v;
        e->children.push_back(ch);
        e->parts.push_back(std::move(s));
    }
    if (!rb.comSet) {
        Vec3 com = volume > 0 ? weighted / volume : Vec3(0.0f);
        Vec3 sc = e->scale;
        rb.comValue =
            Vec3(sc.x != 0 ? com.x / sc.x : 0, sc.y != 0 ? com.y / sc.y : 0, sc.z != 0 ? com.z / sc.z : 0);
    }
    e->comOffset = rb.comValue * e->scale;

    // One shape right at the centre of mass needs no compound around it.
    e->compound = true;
    if (e->parts.size() == 1) {
        const auto& ch = e->children[0];
        Vec3 at = ch.relPos + ch.relRot * ch.offset - e->comOffset;
        if (glm::length(at) < kPoseEpsilon && std::fabs(std::fabs(ch.relRot.w) - 1.0f) < kPoseEpsilon)
            e->compound = false;
    }
    if (e->compound) {
        auto comp = std::make_shared<btCompoundShape>(true, static_cast<int>(e->parts.size()));
        for (size_t i = 0; i < e->parts.size(); ++i) {
            const auto& ch = e->children[i];
            Vec3 at = ch.relPos + ch.relRot * ch.offset - e->comOffset;
            comp->addChildShape(MakeTransform(at, ch.relRot), e->parts[i].shape.get());
            ch.collider->body = e;
            ch.collider->childIndex = static_cast<int>(i);
        }
        e->shape = comp;
    } else {
        e->shape = e->parts[0].shape;
        e->children[0].collider->body = e;
        e->children[0].collider->childIndex = -1;
    }

    float mass = rb.isKinematic() ? 0.0f : rb.mass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0) {
        if (!e->parts.empty()) e->shape->calculateLocalInertia(mass, inertia);
        if (e->parts.empty() || !(inertia.length2() > 0)) inertia = btVector3(0.4f, 0.4f, 0.4f) * mass;
    }
    if (!e->co) {
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, e->shape.get(), inertia);
        e->co = std::make_unique<btRigidBody>(info);
    } else {
        e->co->setCollisionShape(e->shape.get());
        e->co->setMassProps(mass, inertia);
        e->co->updateInertiaTensor();
    }
    btRigidBody& body = *e->co;
    body.setUserPointer(e);
    if (!solids.empty()) {
        body.setFriction(solids[0]->friction());
        body.setRestitution(solids[0]->bounciness());
    }
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (rb.isKinematic()) {
        body.setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
        body.setActivationState(DISABLE_DEACTIVATION);
    } else {
        body.setCollisionFlags(flags);
        body.forceActivationState(ACTIVE_TAG);
        body.setDeactivationTime(0);
    }
    body.setDamping(DampingFromDrag(rb.drag()), DampingFromDrag(rb.angularDrag()));
    Vec3 p = tf.position();
    Quat q = tf.rotation();
    body.setWorldTransform(e->BodyTransform(p, q));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    if (!rb.isKinematic()) {
        body.setLinearVelocity(ToBt(velocity));
        body.setAngularVelocity(ToBt(angular));
    } else {
        body.setLinearVelocity(btVector3(0, 0, 0));
        body.setAngularVelocity(btVector3(0, 0, 0));
    }
    // Fast cars against thin walls: sweep a sphere inside the body when it moves far.
    btVector3 lo, hi;
    e->shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = (hi - lo) * 0.5f;
    float minHalf = std::max(0.02f, std::min({ext.x(), ext.y(), ext.z()}));
    if (!e->parts.empty() && !rb.isKinematic()) {
        body.setCcdMotionThreshold(minHalf * 0.5f);
        body.setCcdSweptSphereRadius(minHalf * 0.4f);
    }
    rb.handle = &body;
    e->prevPos = e->curPos = p;
    e->prevRot = e->curRot = q;
    e->kinMoving = false;
    e->depth = Depth(tf);

    e->wheels = wheels;
    for (WheelCollider* w : wheels) w->body = e;
    RebuildVehicle(*e);
    AddToWorld(*e);
    // The world gravity is set on add; a body without gravity gets none.
    if (!rb.useGravity() || rb.isKinematic()) {
        body.setFlags(body.getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(btVector3(0, 0, 0));
    } else {
        body.setFlags(body.getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        body.setGravity(dynamics->getGravity());
    }
    e->version = tf.poseVersion();
    tf.localToWorld();
    for (auto& ch : e->children) {
        ch.collider->transform().localToWorld();
        ch.version = ch.collider->transform().poseVersion();
    }
    // Joints on this body or holding it are rebuilt after the bodies.
    for (auto& j : joints) {
        Joint* jt = j->ref.Get();
        if (!jt) continue;
        if (&jt->gameObject() == e->object || jt->connectedBody() == &rb) {
            j->dirty = true;
            jointsDirty = true;
        }
    }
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

void PhysicsWorldImpl::RebuildSingle(Collider& c, PhysicsBody::Kind kind, Rigidbody* rider) {
    PhysicsBody* e = c.body;
    if (e && e->kind != kind) {
        DestroyEntry(e);
        e = nullptr;
    }
    if (!e) {
        entries.push_back(std::make_unique<PhysicsBody>());
        e = entries.back().get();
        e->serial = nextSerial++;
        e->kind = kind;
        e->collider = &c;
        c.body = e;
        c.childIndex = -1;
    }
    e->rigidbody = rider;
    e->object = &c.gameObject();
    RemoveFromWorld(*e);
    Transform& tf = c.transform();
    e->scale = tf.lossyScale();
    e->parts.clear();
    e->children.clear();
    BuiltShape s = c.BuildShape(e->scale);
    if (!s.shape) {
        // Nothing to collide with (a mesh collider without a mesh): no Bullet object.
        DestroyEntry(e);
        return;
    }
    e->comOffset = s.offset;
    e->shape = s.shape;
    e->parts.push_back(std::move(s));
    PhysicsBody::Child ch;
    ch.collider = &c;
    ch.onObject = true;
    e->children.push_back(ch);
    if (!e->co) {
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, e->shape.get(), btVector3(0, 0, 0));
        e->co = std::make_unique<btRigidBody>(info);
    } else {
        e->co->setCollisionShape(e->shape.get());
    }
    btRigidBody& body = *e->co;
    body.setUserPointer(e);
    body.setFriction(c.friction());
    body.setRestitution(c.bounciness());
    int flags = body.getCollisionFlags() &
                ~(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_STATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (kind == PhysicsBody::Kind::Trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (rider) {
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body.setActivationState(DISABLE_DEACTIVATION);
    } else {
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    }
    body.setCollisionFlags(flags);
    body.setWorldTransform(e->BodyTransform(tf.position(), tf.rotation()));
    body.setInterpolationWorldTransform(body.getWorldTransform());
    e->depth = Depth(tf);
    AddToWorld(*e);
    e->version = tf.poseVersion();
    tf.localToWorld();
}

void PhysicsWorldImpl::RebuildJoint(JointEntry& j) {
    j.dirty = false;
    if (j.constraint) {
        dynamics->removeConstraint(j.constraint.get());
        j.constraint.reset();
    }
    j.a = j.b = nullptr;
    Joint* joint = j.ref.Get();
    if (!joint || !joint->isActiveAndEnabled() || joint->broken()) return;
    Rigidbody* ra = joint->gameObject().GetBehaviour<Rigidbody>();
    if (!ra || !ra->body || !ra->body->co || ra->isKinematic() != false) {
        if (!ra || !ra->body) {
            std::string key = Str("joint|", joint->name());
            if (loggedOnce.insert(key).second)
                Log::Error(Str("The joint on '", joint->name(), "' needs a Rigidbody on the same object"));
            return;
        }
    }
    Rigidbody* rbB = joint->connectedBody();
    if (rbB && (!rbB->body || !rbB->body->co)) return;  // joins once that body is in the world
    PhysicsBody* a = ra->body;
    PhysicsBody* b = rbB ? rbB->body : nullptr;
    Vec3 aPos, bPos(0.0f);
    Quat aRot, bRot = Identity();
    a->ObjectPose(aPos, aRot);
    if (b) b->ObjectPose(bPos, bRot);
    if (!j.framesSet) {
        j.frameAPos = joint->anchor() * a->scale;
        j.frameARot = Identity();
        if (auto* h = dynamic_cast<HingeJoint*>(joint)) {
            Vec3 axis = glm::length(h->axis()) > 1e-6f ? glm::normalize(h->axis()) : Vec3(0, 1, 0);
            // Bullet turns hinges about their frame's z axis.
            j.frameARot = glm::rotation(Vec3(0, 0, 1), axis);
        }
        // B's frame: where A's frame sits now, seen from B (or from the world).
        Vec3 worldPos = aPos + aRot * j.frameAPos;
        Quat worldRot = aRot * j.frameARot;
        Quat invB = glm::inverse(bRot);
        j.frameBPos = invB * (worldPos - bPos);
        j.frameBRot = glm::normalize(invB * worldRot);
        j.framesSet = true;
    }
    btTransform frameA = MakeTransform(j.frameAPos - a->comOffset, j.frameARot);
    btTransform frameB =
        b ? MakeTransform(j.frameBPos - b->comOffset, j.frameBRot) : MakeTransform(j.frameBPos, j.frameBRot);
    btRigidBody& bodyB = b ? *b->co : btTypedConstraint::getFixedBody();
    if (auto* h = dynamic_cast<HingeJoint*>(joint)) {
        auto* hinge = new btHingeConstraint(*a->co, bodyB, frameA, frameB);
        if (h->useLimits()) hinge->setLimit(glm::radians(h->minAngle()), glm::radians(h->maxAngle()));
        j.constraint.reset(hinge);
    } else {
        j.constraint.reset(new btFixedConstraint(*a->co, bodyB, frameA, frameB));
    }
    j.constraint->setJointFeedback(&j.feedback);
    j.constraint->enableFeedback(true);
    dynamics->addConstraint(j.constraint.get(), !joint->enableCollision());
    j.a = a;
    j.b = b;
    a->co->activate(true);
    if (b) b->co->activate(true);
}

bool PhysicsWorldImpl::ReshapeOnly(const Collider& c, const Rigidbody& rb) {
    const PhysicsBody* e = c.body;
    return c.type() != ColliderType::Wheel && !c.isTrigger() && e && e->kind == PhysicsBody::Kind::Dynamic &&
           e->rigidbody == &rb && rb.body == e && e->co && rb.comSet && !rb.isKinematic();
}

bool PhysicsWorldImpl::Reshape(Collider& c, Rigidbody& rb) {
    if (!ReshapeOnly(c, rb)) return false;
    PhysicsBody& e = *c.body;
    size_t index = 0;
    while (index < e.children.size() && e.children[index].collider != &c) ++index;
    if (index == e.children.size()) return false;
    PhysicsBody::Child& ch = e.children[index];
    Vec3 cscale = c.transform().lossyScale();
    if (glm::length(cscale - ch.scale) > 1e-5f) return false;
    BuiltShape s = c.BuildShape(cscale);
    if (!s.shape) return false;
    Vec3 at = ch.relPos + ch.relRot * s.offset - e.comOffset;
    btRigidBody& body = *e.co;
    if (e.compound) {
        // The compound notices the new child by its revision and makes new contact
        // algorithms for it.
        auto* comp = static_cast<btCompoundShape*>(e.shape.get());
        comp->getChildList()[index].m_childShape = s.shape.get();
        comp->updateChildTransform(static_cast<int>(index), MakeTransform(at, ch.relRot), true);
    } else {
        // A lone shape must still sit right at the centre of mass.
        if (glm::length(at) >= kPoseEpsilon) return false;
        e.shape = s.shape;
        body.setCollisionShape(e.shape.get());
    }
    ch.offset = s.offset;
    e.parts[index] = std::move(s);
    // Contacts cached for the old shape go; the next sub-step finds them on the new one.
    if (body.getBroadphaseHandle())
        dynamics->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body.getBroadphaseHandle(),
                                                                                  dispatcher.get());
    // Mass, friction and the swept sphere follow the shape exactly as a rebuild sets them.
    float mass = rb.mass();
    btVector3 inertia(0, 0, 0);
    if (mass > 0) {
        e.shape->calculateLocalInertia(mass, inertia);
        if (!(inertia.length2() > 0)) inertia = btVector3(0.4f, 0.4f, 0.4f) * mass;
    }
    body.setMassProps(mass, inertia);
    body.updateInertiaTensor();
    if (Collider* first = e.children[0].collider) {
        body.setFriction(first->friction());
        body.setRestitution(first->bounciness());
    }
    btVector3 lo, hi;
    e.shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = (hi - lo) * 0.5f;
    float minHalf = std::max(0.02f, std::min({ext.x(), ext.y(), ext.z()}));
    body.setCcdMotionThreshold(minHalf * 0.5f);
    body.setCcdSweptSphereRadius(minHalf * 0.4f);
    if (e.inWorld) dynamics->updateSingleAabb(&body);
    body.activate(true);
    return true;
}

void PhysicsWorldImpl::Refresh(bool reshape) {
    if (refreshing) return;
    refreshing = true;
    std::vector<Ref<Collider>> deferred;  // shape changes a query leaves to the step
    for (int pass = 0; pass < 6; ++pass) {
        if (dirtyColliders.empty() && dirtyBodies.empty()) break;
        std::vector<Ref<Collider>> cs;
        cs.swap(dirtyColliders);
        std::vector<Rigidbody*> bodies;
        for (Ref<Collider>& ref : cs) {
            Collider* c = ref.Get();
            if (!c) continue;
            if (!c->isActiveAndEnabled()) {
                DetachCollider(*c);
                continue;
            }
            Rigidbody* rb = c->attachedRigidbody();
            if (c->isTrigger() && c->type() != ColliderType::Wheel) {
                if (c->body && c->body->kind == PhysicsBody::Kind::Dynamic) DetachCollider(*c);
                RebuildSingle(*c, PhysicsBody::Kind::Trigger, rb);
                continue;
            }
            if (rb) {
                if (c->body && c->body->rigidbody != rb) {
                    DetachCollider(*c);
                } else if (!reshape && ReshapeOnly(*c, *rb)) {
                    deferred.push_back(ref);
                    continue;
                } else if (reshape && Reshape(*c, *rb)) {
                    continue;
                }
                MarkBody(*rb);
                continue;
            }
            if (c->type() == ColliderType::Wheel) {
                DetachCollider(*c);
                std::string key = Str("wheel|", c->name());
                if (loggedOnce.insert(key).second)
                    Log::Warning(Str("The wheel collider on '", c->name(),
                                     "' has no Rigidbody above it and does nothing"));
                continue;
            }
            RebuildSingle(*c, PhysicsBody::Kind::Static, nullptr);
        }
        std::vector<Ref<Rigidbody>> bs;
        bs.swap(dirtyBodies);
        std::vector<Rigidbody*> done;
        for (Ref<Rigidbody>& ref : bs) {
            Rigidbody* rb = ref.Get();
            if (!rb || std::find(done.begin(), done.end(), rb) != done.end()) continue;
            done.push_back(rb);
            if (!rb->isActiveAndEnabled()) {
                RemoveBody(*rb);
                continue;
            }
            RebuildBody(*rb);
        }
    }
    // A joint freed without the world hearing of it leaves nothing behind.
    std::erase_if(joints, [this](const std::unique_ptr<JointEntry>& j) {
        if (j->ref) return false;
        if (j->constraint) dynamics->removeConstraint(j->constraint.get());
        return true;
    });
    if (jointsDirty) {
        jointsDirty = false;
        for (auto& j : joints)
            if (j->dirty) RebuildJoint(*j);
    }
    dirtyColliders.insert(dirtyColliders.end(), deferred.begin(), deferred.end());
    refreshing = false;
}

// ---------------------------------------------------------------- the step

void PhysicsWorldImpl::SyncIn(float dt) {
    for (MeshCollider* m : meshColliders)
        if (m->meshData && m->meshData->version != m->builtVersion) {
            m->builtVersion = m->meshData->version;
            if (m->body) MarkCollider(*m);
        }
    for (auto& up : entries) {
        PhysicsBody& e = *up;
        if (!e.co) continue;
        Transform& t = e.object->transform();
        if (e.kind == PhysicsBody::Kind::Trigger && e.rigidbody && e.rigidbody->body) {
            // Rides on its body: place it from the body's simulated pose.
            PhysicsBody& owner = *e.rigidbody->body;
            Vec3 rp, bp;
            Quat rq, bq;
            RelativePose(owner, t, rp, rq);
            owner.ObjectPose(bp, bq);
            Vec3 p = bp + bq * rp;
            Quat q = bq * rq;
            e.co->setWorldTransform(e.BodyTransform(p, q));
            continue;
        }
        if (t.poseVersion() != e.version) {
            Vec3 p = t.position();
            Quat q = t.rotation();
            if (!IsFinite(p) || !IsFinite(q)) {
                world->CheckFinite(NAN, "Transform pose", *e.object);
                Vec3 bp;
                Quat bq;
                e.ObjectPose(bp, bq);
                t.SetPose(bp, bq);
            } else if (glm::length(t.lossyScale() - e.scale) > 1e-5f) {
                if (e.kind == PhysicsBody::Kind::Dynamic) {
                    MarkBody(*e.rigidbody);
                } else if (e.collider) {
                    MarkCollider(*e.collider);
                }
            } else if (e.kinematic()) {
                Vec3 fromP;
                Quat fromQ;
                e.ObjectPose(fromP, fromQ);
                e.kinFrom = fromP;
                e.kinFromRot = fromQ;
                e.kinTo = p;
                e.kinToRot = q;
                e.kinMoving = e.kind == PhysicsBody::Kind::Dynamic;
                if (e.kinMoving) {
                    e.co->setLinearVelocity(ToBt((p - fromP) / dt));
                    Quat dq = q * glm::inverse(fromQ);
                    if (dq.w < 0) dq = -dq;
                    float angle = 2.0f * std::acos(std::clamp(dq.w, -1.0f, 1.0f));
                    Vec3 axis = glm::length(Vec3(dq.x, dq.y, dq.z)) > 1e-6f
                                    ? glm::normalize(Vec3(dq.x, dq.y, dq.z))
                                    : Vec3(0, 1, 0);
                    e.co->setAngularVelocity(ToBt(axis * (angle / dt)));
                } else {
                    e.co->setWorldTransform(e.BodyTransform(p, q));
                    dynamics->updateSingleAabb(e.co.get());
                }
            } else {
                e.co->setWorldTransform(e.BodyTransform(p, q));
                e.co->setInterpolationWorldTransform(e.co->getWorldTransform());
                e.co->activate(true);
                e.prevPos = e.curPos = p;
                e.prevRot = e.curRot = q;
            }
            t.localToWorld();
            e.version = t.poseVersion();
        } else if (e.kind == PhysicsBody::Kind::Dynamic && e.kinematic()) {
            e.kinMoving = false;
            e.co->setLinearVelocity(btVector3(0, 0, 0));
            e.co->setAngularVelocity(btVector3(0, 0, 0));
        }
        // Colliders moved inside their body.
        if (e.kind == PhysicsBody::Kind::Dynamic && e.compound) {
            auto* comp = static_cast<btCompoundShape*>(e.shape.get());
            for (size_t i = 0; i < e.children.size(); ++i) {
                auto& ch = e.children[i];
                if (!ch.collider || ch.onObject) continue;
                Transform& ct = ch.collider->transform();
                if (ct.poseVersion() == ch.version) continue;
                if (ch.collider->attachedRigidbody() != e.rigidbody ||
                    glm::length(ct.lossyScale() - ch.scale) > 1e-5f) {
                    MarkBody(*e.rigidbody);
                    continue;
                }
                Vec3 rp;
                Quat rq;
                RelativePose(e, ct, rp, rq);
                if (!SamePose(rp, rq, ch.relPos, ch.relRot)) {
                    ch.relPos = rp;
                    ch.relRot = rq;
                    Vec3 at = rp + rq * ch.offset - e.comOffset;
                    comp->updateChildTransform(static_cast<int>(i), MakeTransform(at, rq), true);
                }
                ct.localToWorld();
                ch.version = ct.poseVersion();
            }
        }
    }
}

void PhysicsWorldImpl::BeforeSubStep(int index, int count, float subDt) {
    for (auto& up : entries) {
        PhysicsBody& e = *up;
        if (e.kind != PhysicsBody::Kind::Dynamic || !e.co) continue;
        if (e.kinMoving) {
            float f = static_cast<float>(index + 1) / static_cast<float>(count);
            Vec3 p = glm::mix(e.kinFrom, e.kinTo, f);
            Quat q = glm::slerp(e.kinFromRot, e.kinToRot, f);
            e.co->setWorldTransform(e.BodyTransform(p, q));
            continue;
        }
        if (e.kinematic()) continue;
        e.preVelocity = ToVec(e.co->getLinearVelocity());
        Rigidbody& rb = *e.rigidbody;
        if (rb.force != Vec3(0.0f)) e.co->applyCentralForce(ToBt(rb.force));
        if (rb.torque != Vec3(0.0f)) e.co->applyTorque(ToBt(rb.torque));
        if (e.vehicle) {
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
    }
    (void)subDt;
}

void PhysicsWorldImpl::ScanContacts(int subStep) {
    int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        int count = m->getNumContacts();
        if (count == 0) continue;
        PhysicsBody* a = EntryOf(m->getBody0());
        PhysicsBody* b = EntryOf(m->getBody1());
        if (!a || !b) continue;
        bool touching = false;
        for (int k = 0; k < count && !touching; ++k)
            touching = m->getContactPoint(k).getDistance() <= kTouchDistance;
        if (!touching) continue;
        bool swap = b->serial < a->serial;
        PairKey key{swap ? b : a, swap ? a : b};
        PairState& s = pairs[key];
        bool first = s.lastSeenStep != stepCount;
        s.lastSeenStep = stepCount;
        if (first && !s.active) {
            s.active = true;
            s.startPending = true;
            s.captureSubStep = subStep;
            s.points.clear();
            const PhysicsBody* ka = key.a;
            const PhysicsBody* kb = key.b;
            s.velA = ka->kind == PhysicsBody::Kind::Dynamic
                         ? (ka->kinematic() ? ToVec(ka->co->getLinearVelocity()) : ka->preVelocity)
                         : Vec3(0.0f);
            s.velB = kb->kind == PhysicsBody::Kind::Dynamic
                         ? (kb->kinematic() ? ToVec(kb->co->getLinearVelocity()) : kb->preVelocity)
                         : Vec3(0.0f);
        }
        if (!s.startPending || s.captureSubStep != subStep) continue;
        for (int k = 0; k < count; ++k) {
            const btManifoldPoint& pt = m->getContactPoint(k);
            if (pt.getDistance() > kTouchDistance) continue;
            RawPoint rp;
            // Points are stored with the pair's first entry as side A.
            Collider* c0 = a->ColliderAt(pt.m_index0);
            Collider* c1 = b->ColliderAt(pt.m_index1);
            Vec3 p0 = ToVec(pt.getPositionWorldOnA()), p1 = ToVec(pt.getPositionWorldOnB());
            Vec3 nB = ToVec(pt.m_normalWorldOnB);  // points from body1 toward body0
            if (!swap) {
                rp.onA = p0;
                rp.onB = p1;
                rp.normalOnB = nB;
                rp.colA = c0;
                rp.colB = c1;
            } else {
                rp.onA = p1;
                rp.onB = p0;
                rp.normalOnB = -nB;
                rp.colA = c1;
                rp.colB = c0;
            }
            rp.distance = pt.getDistance();
            if (!s.colA && !s.colB) {
                s.colA = rp.colA;
                s.colB = rp.colB;
            }
            s.points.push_back(std::move(rp));
        }
    }
}

void PhysicsWorldImpl::CheckJoints() {
    for (auto& j : joints) {
        if (!j->constraint) continue;
        Joint* joint = j->ref.Get();
        if (!joint) continue;
        Vec3 f = ToVec(j->feedback.m_appliedForceBodyA);
        Vec3 tq = ToVec(j->feedback.m_appliedTorqueBodyA);
        // Torque about the anchor rather than about A's centre of mass.
        const btTransform& wa = j->a->co->getWorldTransform();
        btTransform frameA =
            j->constraint->getConstraintType() == HINGE_CONSTRAINT_TYPE
                ? static_cast<btHingeConstraint*>(j->constraint.get())->getFrameOffsetA()
                : static_cast<btGeneric6DofSpring2Constraint*>(j->constraint.get())->getFrameOffsetA();
        Vec3 anchor = ToVec(wa * frameA.getOrigin());
        Vec3 arm = anchor - ToVec(wa.getOrigin());
        tq -= glm::cross(arm, f);
        joint->lastForce = f;
        joint->lastTorque = tq;
        float fl = glm::length(f), tl = glm::length(tq);
        bool overForce = fl > joint->breakForce();
        bool overTorque = tl > joint->breakTorque();
        if (!overForce && !overTorque) continue;
        dynamics->removeConstraint(j->constraint.get());
        j->constraint.reset();
        joint->isBroken = true;
        breaks.push_back({j->ref, overForce ? fl : tl});
        j->a->co->activate(true);
        if (j->b) j->b->co->activate(true);
    }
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
            w->rpmValue = info.m_deltaRotation / subDt * 60.0f / (2.0f * 3.14159265f);
            w->hitInfo = WheelHit();
            if (w->grounded) {
                w->hitInfo.point = ToVec(info.m_raycastInfo.m_contactPointWS);
                w->hitInfo.normal = ToVec(info.m_raycastInfo.m_contactNormalWS);
                auto* ground = static_cast<btCollisionObject*>(info.m_raycastInfo.m_groundObject);
                PhysicsBody* ge = EntryOf(ground);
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

void PhysicsWorldImpl::RefreshWriteOrder() {
    if (!orderDirty) return;
    writeOrder.clear();
    for (auto& up : entries)
        if (up->kind == PhysicsBody::Kind::Dynamic) writeOrder.push_back(up.get());
    std::stable_sort(writeOrder.begin(), writeOrder.end(),
                     [](const PhysicsBody* x, const PhysicsBody* y) { return x->depth < y->depth; });
    orderDirty = false;
}

void PhysicsWorldImpl::WriteBack() {
    RefreshWriteOrder();
    for (PhysicsBody* e : writeOrder) {
        if (!e->co) continue;
        if (e->kinMoving) {
            e->co->setWorldTransform(e->BodyTransform(e->kinTo, e->kinToRot));
            e->curPos = e->prevPos = e->kinTo;
            e->curRot = e->prevRot = e->kinToRot;
            continue;
        }
        if (e->kinematic() || !e->co->isActive()) {
            e->prevPos = e->curPos;
            e->prevRot = e->curRot;
            continue;
        }
        Vec3 p;
        Quat q;
        e->ObjectPose(p, q);
        e->prevPos = e->curPos;
        e->prevRot = e->curRot;
        e->curPos = p;
        e->curRot = q;
        if (e->rigidbody->interpolation == RigidbodyInterpolation::None) e->object->transform().SetPose(p, q);
    }
    RecordVersions();
}

void PhysicsWorldImpl::RecordVersions() {
    for (PhysicsBody* e : writeOrder) {
        Transform& t = e->object->transform();
        t.localToWorld();
        e->version = t.poseVersion();
        if (!e->compound) continue;
        for (auto& ch : e->children) {
            if (!ch.collider || ch.onObject) continue;
            Transform& ct = ch.collider->transform();
            ct.localToWorld();
            ch.version = ct.poseVersion();
        }
    }
}

void PhysicsWorldImpl::FinishContacts() {
    for (auto it = pairs.begin(); it != pairs.end();) {
        PairState& s = it->second;
        const PhysicsBody* a = it->first.a;
        const PhysicsBody* b = it->first.b;
        bool trigger = a->kind == PhysicsBody::Kind::Trigger || b->kind == PhysicsBody::Kind::Trigger;
        if (s.startPending) {
            s.startPending = false;
            PendingEvent ev;
            ev.type = trigger ? PendingEvent::Type::TriggerEnter : PendingEvent::Type::Enter;
            ev.serialA = a->serial;
            ev.serialB = b->serial;
            ev.colA = s.colA ? s.colA : Ref<Collider>(a->FirstCollider());
            ev.colB = s.colB ? s.colB : Ref<Collider>(b->FirstCollider());
            ev.rbA = a->rigidbody;
            ev.rbB = b->rigidbody;
            ev.velA = s.velA;
            ev.velB = s.velB;
            ev.points = std::move(s.points);
            s.points.clear();
            events.push_back(std::move(ev));
        }
        if (s.lastSeenStep != stepCount) {
            PendingEvent ev;
            ev.type = trigger ? PendingEvent::Type::TriggerExit : PendingEvent::Type::Exit;
            ev.serialA = a->serial;
            ev.serialB = b->serial;
            ev.colA = s.colA ? s.colA : Ref<Collider>(a->FirstCollider());
            ev.colB = s.colB ? s.colB : Ref<Collider>(b->FirstCollider());
            ev.rbA = a->rigidbody;
            ev.rbB = b->rigidbody;
            if (a->kind == PhysicsBody::Kind::Dynamic && a->co) ev.velA = ToVec(a->co->getLinearVelocity());
            if (b->kind == PhysicsBody::Kind::Dynamic && b->co) ev.velB = ToVec(b->co->getLinearVelocity());
            events.push_back(std::move(ev));
            it = pairs.erase(it);
            continue;
        }
        ++it;
    }
}

namespace {

// Behaviours that hear about a contact: those on the objects of this side's colliders
// that take part, and those on the object of their body; each object once.
std::vector<Ref<Behaviour>> Receivers(Collider* main, const std::vector<RawPoint>& points, bool sideA,
                                      Rigidbody* rb) {
    std::vector<GameObject*> objects;
    auto add = [&](GameObject* g) {
        if (g && std::find(objects.begin(), objects.end(), g) == objects.end()) objects.push_back(g);
    };
    if (main) add(&main->gameObject());
    for (const RawPoint& p : points)
        if (Collider* c = sideA ? p.colA.Get() : p.colB.Get()) add(&c->gameObject());
    if (rb) add(&rb->gameObject());
    std::vector<Ref<Behaviour>> out;
    for (GameObject* g : objects)
        for (auto& b : g->Behaviours()) out.emplace_back(b.get());
    return out;
}

}  // namespace

void PhysicsWorldImpl::Deliver() {
    std::vector<PendingEvent> list;
    list.swap(events);
    // The pair table is hashed, so its order is not repeatable; deliver by the bodies' order.
    std::stable_sort(list.begin(), list.end(), [](const PendingEvent& x, const PendingEvent& y) {
        return x.serialA != y.serialA ? x.serialA < y.serialA : x.serialB < y.serialB;
    });
    for (PendingEvent& ev : list) {
        for (int side = 0; side < 2; ++side) {
            Collider* self = side == 0 ? ev.colA.Get() : ev.colB.Get();
            Collider* other = side == 0 ? ev.colB.Get() : ev.colA.Get();
            Rigidbody* selfRb = side == 0 ? ev.rbA.Get() : ev.rbB.Get();
            Rigidbody* otherRb = side == 0 ? ev.rbB.Get() : ev.rbA.Get();
            if (!self || !other) continue;
            std::vector<Ref<Behaviour>> receivers = Receivers(self, ev.points, side == 0, selfRb);
            if (ev.type == PendingEvent::Type::TriggerEnter || ev.type == PendingEvent::Type::TriggerExit) {
                for (Ref<Behaviour>& r : receivers) {
                    Behaviour* b = r.Get();
                    Collider* o = side == 0 ? ev.colB.Get() : ev.colA.Get();
                    if (!b || !o || !b->isActiveAndEnabled()) continue;
                    if (ev.type == PendingEvent::Type::TriggerEnter) {
                        b->OnTriggerEnter(*o);
                    } else {
                        b->OnTriggerExit(*o);
                    }
                }
                continue;
            }
            Collision rec;
            rec.collider = other;
            rec.rigidbody = otherRb;
            rec.gameObject = &other->gameObject();
            rec.relativeVelocity = side == 0 ? ev.velB - ev.velA : ev.velA - ev.velB;
            for (RawPoint& p : ev.points) {
                ContactPoint cp;
                cp.point = (p.onA + p.onB) * 0.5f;
                cp.normal = side == 0 ? p.normalOnB : -p.normalOnB;
                cp.thisCollider = side == 0 ? p.colA.Get() : p.colB.Get();
                cp.otherCollider = side == 0 ? p.colB.Get() : p.colA.Get();
                cp.separation = p.distance;
                if (cp.thisCollider && cp.otherCollider) rec.contacts.push_back(cp);
            }
            for (Ref<Behaviour>& r : receivers) {
                Behaviour* b = r.Get();
                if (!b || !b->isActiveAndEnabled()) continue;
                // A callback may have removed the colliders the record points at.
                if (!ev.colA || !ev.colB) break;
                if (ev.type == PendingEvent::Type::Enter) {
                    b->OnCollisionEnter(rec);
                } else {
                    b->OnCollisionExit(rec);
                }
            }
        }
    }
    std::vector<BreakEvent> broken;
    broken.swap(breaks);
    for (BreakEvent& be : broken) {
        Joint* j = be.joint.Get();
        if (!j) continue;
        std::vector<Ref<Behaviour>> listeners;
        for (auto& b : j->gameObject().Behaviours()) listeners.emplace_back(b.get());
        for (Ref<Behaviour>& r : listeners) {
            Behaviour* b = r.Get();
            if (!b || !b->isActiveAndEnabled()) continue;
            if (auto* l = dynamic_cast<JointBreakListener*>(b)) {
                if (!be.joint) break;
                l->OnJointBreak(be.force, *be.joint.Get());
            }
        }
        if (Joint* still = be.joint.Get()) rt->Destroy(still);
    }
}

void PhysicsWorld::PhysicsStep(float dt) {
    if (!(dt > 0)) return;
    impl->Refresh();
    impl->SyncIn(dt);
    impl->Refresh();
    ++impl->stepCount;
    int n = subStepCount;
    float sub = dt / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        impl->BeforeSubStep(i, n, sub);
        {
            BulletClock clock(impl->bulletSeconds);
            impl->dynamics->stepSimulation(sub, 0, sub);
        }
        impl->ScanContacts(i);
        impl->CheckJoints();
    }
    for (auto& e : impl->entries)
        if (e->rigidbody && e->kind == PhysicsBody::Kind::Dynamic) {
            e->rigidbody->force = Vec3(0.0f);
            e->rigidbody->torque = Vec3(0.0f);
        }
    impl->ReadWheels(sub);
    impl->WriteBack();
    impl->FinishContacts();
    impl->Deliver();
}

void PhysicsWorld::Draw() {
    const Time& clock = rt.time();
    float alpha = clock.fixedDeltaTime > 0
                      ? Clamp01(static_cast<float>((clock.time - clock.fixedTime) / clock.fixedDeltaTime))
                      : 1.0f;
    bool any = false;
    // A frame without a physics step can follow the removal of a body (a destroyed car).
    impl->RefreshWriteOrder();
    for (PhysicsBody* e : impl->writeOrder) {
        if (!e->co || !e->rigidbody || e->rigidbody->interpolation != RigidbodyInterpolation::Interpolate)
            continue;
        if (e->kinematic()) continue;
        Vec3 p = glm::mix(e->prevPos, e->curPos, alpha);
        Quat q = glm::slerp(e->prevRot, e->curRot, alpha);
        e->object->transform().SetPose(p, q);
        any = true;
    }
    if (any) impl->RecordVersions();
}

void PhysicsWorld::ObjectActiveChanged(GameObject&) {
    // Colliders and bodies leave and rejoin through their own OnDisable and OnEnable.
}

void PhysicsWorld::ObjectDestroyed(GameObject& object) {
    // Behaviours have left already; this catches an entry that still follows the object.
    for (size_t i = 0; i < impl->entries.size(); ++i) {
        if (impl->entries[i]->object != &object) continue;
        impl->DestroyEntry(impl->entries[i].get());
        --i;
    }
}

void PhysicsWorld::SceneUnloading() {
    impl->events.clear();
    impl->breaks.clear();
}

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

// ---------------------------------------------------------------- small members that need Bullet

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

float HingeJoint::angle() const {
    if (!entry || !entry->constraint || entry->constraint->getConstraintType() != HINGE_CONSTRAINT_TYPE)
        return 0;
    return glm::degrees(static_cast<btHingeConstraint*>(entry->constraint.get())->getHingeAngle());
}

}  // namespace wm
