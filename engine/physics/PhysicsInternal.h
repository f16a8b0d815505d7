// Engine-private: the physics world's entries, its per-step records and the state its
// parts share (bodies, the step, contacts, queries and the raycast vehicle each live in a
// file of their own). Only engine/physics includes this.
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
// Welded parts: a dynamic body held to another moving body by an unbreakable-looking fixed
// joint (a bumper or panel on a car) and by nothing else rides inside that body: its solid
// shapes join the host's compound, its mass and inertia the host's, and it has no Bullet
// body or constraint of its own while the weld holds (a car carries five or six such
// parts, and their joints and contact pairs were the largest share of a derby's solver).
// The part keeps its entry: its pose and velocity are read off the host after every step,
// contacts on its shapes are credited to it, and forces and velocity changes given to it
// are passed to the host at its place. After every sub-step the load the weld would carry
// is worked out from the part's change of momentum and the contact impulses on its shapes;
// past the joint's limits it breaks as a joint would, and the part becomes its own body at
// the same pose and velocity.
//
// Contacts are tracked per pair of entries: a pair starts touching in the first sub-step
// in which one of its contact points comes within a hair of touching, and the record
// takes the velocities the two bodies had just before that sub-step. The pair ends when
// a whole physics step passes without a touching point.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"

namespace wm {

inline btVector3 ToBt(const Vec3& v) {
    return {v.x, v.y, v.z};
}
inline Vec3 ToVec(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const Quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline Quat ToQuat(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}
inline btTransform MakeTransform(const Vec3& p, const Quat& q) {
    return btTransform(ToBt(q), ToBt(p));
}

// Points closer than this count as touching (Bullet keeps points a little apart too).
constexpr float kTouchDistance = 0.01f;
constexpr float kPoseEpsilon = 1e-5f;
// The least acceleration (m/s²) a force must give to wake a body: a thousandth of a metre per
// second each second, far under anything a player sees move.
constexpr float kWakingAcceleration = 1e-3f;
// A solver iteration that changes no relative velocity by more than this (m/s) is the last.
constexpr float kSolverSettled = 1e-3f;

// Unity-style drag (fraction of velocity lost per second, roughly) to Bullet's damping.
inline float DampingFromDrag(float drag) {
    return std::clamp(1.0f - std::exp(-drag), 0.0f, 1.0f);
}

inline int Depth(const Transform& t) {
    int d = 0;
    for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
    return d;
}

inline bool SamePose(const Vec3& a, const Quat& qa, const Vec3& b, const Quat& qb) {
    return glm::length(a - b) < kPoseEpsilon && std::fabs(std::fabs(glm::dot(qa, qb)) - 1.0f) < kPoseEpsilon;
}

struct JointEntry;
struct PhysicsBody;
struct PhysicsWorldImpl;

// A vehicle's wheel rays. They skip the chassis itself, triggers, bodies jointed to the
// chassis without collision, and layers the chassis does not collide with. A ray that
// finds static ground in the first sub-step of a physics step leaves that ground's plane
// for the other sub-steps, which meet it without a cast: wheels move a few centimetres
// in a sub-step, and the casts were the vehicles' largest cost.
//
// The rays never walk the whole world. The raycaster gathers the scenery whose bounds
// touch a box about the car (every wheel's ray at any attitude, with room to move): the
// static objects, and for triangle meshes (the arena's bowl) the triangles themselves,
// in the mesh's own order. It keeps them until a ray leaves the box or the scenery
// changes. Moving bodies near the car are gathered once a sub-step from the world's list
// of them. The rays then meet only that short list, with Bullet's own filter and shape
// and triangle tests, so they find what a cast through the whole world finds.
class WheelRaycaster : public btVehicleRaycaster {
  public:
    WheelRaycaster(PhysicsWorldImpl* owner, PhysicsBody* chassis) : impl(owner), self(chassis) {}
    // Before each sub-step: the wheels cast again in order; `first` casts every ray.
    void BeginSubStep(bool first);
    void* castRay(const btVector3& from, const btVector3& to, btVehicleRaycasterResult& result) override;
    // What wheel `index`'s last ray hit (Bullet's own record names no object).
    const btCollisionObject* LastHit(int index) const;

    struct Triangle {
        btVector3 corners[3];
        int part = 0, index = 0;
    };
    // A piece of scenery near the car: a static object, with its triangles when it is a mesh.
    struct Piece {
        const btCollisionObject* object = nullptr;
        btVector3 lo, hi;  // its bounds in the world
        size_t first = 0;  // its triangles in `triangles`
        size_t count = 0;
        bool mesh = false;
    };

  private:
    struct GroundPlane {
        btRigidBody* ground = nullptr;  // static ground found this step, or none
        btVector3 point{0, 0, 0}, normal{0, 1, 0};
        btRigidBody* last = nullptr;  // the last ray's hit
    };
    // Whether the chassis's rays may meet `o` at all.
    bool MayHit(const btCollisionObject* o) const;
    // Gathers the scenery about the car, and the moving bodies near it now.
    void GatherScenery();
    void GatherMoving();
    PhysicsWorldImpl* impl;
    PhysicsBody* self;
    std::vector<GroundPlane> planes;  // one per wheel, in the vehicle's casting order
    size_t next = 0;
    bool reuse = false;
    // The near list: scenery gathered within [lo, hi] at the world's scenery version
    // `gathered`, moving bodies this sub-step.
    bool sceneryStale = true, movingStale = true;
    uint64_t gathered = 0;
    btVector3 lo{0, 0, 0}, hi{0, 0, 0};
    std::vector<Piece> scenery;
    std::vector<Triangle> triangles;
    std::vector<const btCollisionObject*> moving;
};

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
        Vec3 offset{0.0f};                               // the shape's offset in the collider object's frame
        bool onObject = false;                           // the collider sits on the entry's own object
        PhysicsBody* owner = nullptr;                    // a welded part's shape: the part's entry
        btTransform frame = btTransform::getIdentity();  // a part's shape in the host's body frame
    };
    std::vector<Child> children;
    bool compound = false;
    // The shape of the entry's own colliders (`shape` differs only while parts ride on it).
    std::shared_ptr<btCollisionShape> ownShape;
    bool ownCompound = false;
    std::vector<PhysicsBody*> riders;                     // welded parts riding inside this body
    PhysicsBody* host = nullptr;                          // the body this part rides in, while welded
    JointEntry* weld = nullptr;                           // and the weld that holds it there
    btTransform riderFrame = btTransform::getIdentity();  // its body frame in the host's
    Vec3 syncedVelocity{0.0f}, syncedAngular{0.0f};       // what the step last gave it
    Vec3 preAngular{0.0f};
    btVector3 loadImpulse{0, 0, 0}, loadMoment{0, 0, 0};  // contacts on its shapes, this sub-step
    Vec3 scale{1.0f};
    Vec3 comOffset{0.0f};  // centre of mass from the object's origin, object axes, world units
    unsigned version = 0;
    Vec3 prevPos{0.0f}, curPos{0.0f};
    Quat prevRot{1, 0, 0, 0}, curRot{1, 0, 0, 0};
    Vec3 kinFrom{0.0f}, kinTo{0.0f};
    Quat kinFromRot{1, 0, 0, 0}, kinToRot{1, 0, 0, 0};
    bool kinMoving = false;
    Vec3 preVelocity{0.0f};
    float sweepThreshold = 0;  // motion in a sub-step beyond which the body sweeps (0: never)
    int depth = 0;
    std::unique_ptr<WheelRaycaster> raycaster;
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
    // The entry a shape of this body stands for: a welded part's own, or this one.
    PhysicsBody* OwnerAt(int index) {
        if (riders.empty() || index < 0 || static_cast<size_t>(index) >= children.size()) return this;
        PhysicsBody* o = children[static_cast<size_t>(index)].owner;
        return o ? o : this;
    }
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
    bool merged = false;   // a weld whose part rides inside the other body
    Vec3 frameAPos{0.0f};  // in A's object frame
    Quat frameARot{1, 0, 0, 0};
    Vec3 frameBPos{0.0f};  // in B's object frame (or the world)
    Quat frameBRot{1, 0, 0, 0};
    bool dirty = true;
};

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

struct PhysicsWorldImpl;

// Bullet's world, aiming each sweeping body's sweep before Bullet decides on it. A body
// sweeps for thin walls (a panel flung at the bowl's side) when it moves further in a
// sub-step than half its depth along the way it moves: flat-on, half its thickness; a
// panel sliding edgewise over the ground, half its width, which it rarely moves in a
// sub-step, so it no longer sweeps against the ground it slides along. The decision is
// made twice a sub-step, before the predicted contacts with the velocity before the
// solver and before the bodies move with the velocity after it, as Bullet makes it.
//
// It also counts changes to the scenery (static objects coming, going or moved), so what
// the wheels gathered of it stays good until the count moves.
class SweepingWorld : public btDiscreteDynamicsWorld {
  public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void addRigidBody(btRigidBody* body) override;
    void addRigidBody(btRigidBody* body, int group, int mask) override;
    void removeRigidBody(btRigidBody* body) override;
    uint64_t sceneryVersion() const { return scenery; }
    void SceneryMoved() { ++scenery; }

  protected:
    // Only moving bodies can be kinematic: the scenery is not walked every sub-step.
    void saveKinematicState(btScalar timeStep) override;
    void createPredictiveContacts(btScalar timeStep) override;
    void integrateTransforms(btScalar timeStep) override;

  private:
    void AimSweeps();
    uint64_t scenery = 0;
};

// Skips pairs the layer matrix keeps apart.
class LayerDispatcher : public btCollisionDispatcher {
  public:
    LayerDispatcher(btCollisionConfiguration* config, PhysicsWorldImpl* owner)
        : btCollisionDispatcher(config), impl(owner) {}
    bool needsCollision(const btCollisionObject* a, const btCollisionObject* b) override;
    PhysicsWorldImpl* impl;
};

struct PhysicsWorldImpl {
    Runtime* rt = nullptr;
    PhysicsWorld* world = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<LayerDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<SweepingWorld> dynamics;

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
    // Steps until the broadphase rebuilds its trees after scenery came (-1: none due).
    // Bullet files new scenery into its tree of still objects one by one, and a tree grown
    // that way makes every cast and overlap test walk far more of it than one built whole.
    int treeRebuildIn = -1;
    // The scenery filed by cells for long casts (PhysicsQueries.cpp), made on the first cast
    // after the scenery changed.
    std::shared_ptr<struct SceneryIndex> sceneryIndex;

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
    // A body welded onto a moving body rides on it and does not sweep for thin walls of its
    // own (the body it rides on does); it sweeps again once the weld breaks or goes.
    void RefreshSweep(PhysicsBody* e);
    void CollectColliders(GameObject& g, Rigidbody& owner, std::vector<Collider*>& solids,
                          std::vector<WheelCollider*>& wheels, std::vector<Collider*>& triggers);
    void RelativePose(const PhysicsBody& e, const Transform& t, Vec3& p, Quat& q) const;

    // ---- step ----
    void SyncIn(float dt);
    void BeforeSubStep(int index, int count, float subDt);
    void AfterSubStep(int index, float subDt);
    void ScanContacts(int subStep);
    void CheckJoints();
    // Records a joint's load; past either limit the joint is marked broken, its break
    // queued for delivery, and true comes back for the caller to let it go.
    bool Overloaded(JointEntry& j, Joint& joint, const Vec3& force, const Vec3& torque);
    // Reads one manifold's touching pairs (between the entries `oa` and `ob`, which are the
    // manifold's bodies or parts riding on them) for contact tracking.
    void ScanPair(btPersistentManifold& m, PhysicsBody& a, PhysicsBody& b, PhysicsBody& oa, PhysicsBody& ob,
                  int subStep);
    void WriteBack();
    // Rebuilds the dynamic bodies' write-back order after bodies came or went.
    void RefreshWriteOrder();
    void RecordVersions();
    void FinishContacts();
    void Deliver();

    // ---- welded parts riding in their host ----
    bool CanMerge(const JointEntry& j, PhysicsBody& part, PhysicsBody& host) const;
    void Merge(JointEntry& j, PhysicsBody& part, PhysicsBody& host);
    // The part leaves its host as a body of its own, at its pose and velocity there.
    void Unmerge(PhysicsBody& part);
    // The host's compound of its own and its parts' shapes, its mass and inertia.
    void ComposeHost(PhysicsBody& host);
    void ApplyHostMass(PhysicsBody& host);
    // Before a sub-step: the parts' forces and velocity changes go to their hosts.
    void DriveRiders(bool firstSubStep);
    // Contact impulses of one manifold on the parts riding in its bodies.
    void LoadRiders(btPersistentManifold& m, PhysicsBody& a, PhysicsBody& b);
    // After a sub-step: each weld's load against its limits.
    void CheckWelds(float subDt);
    // After the step: the parts' poses and velocities from their hosts.
    void SyncRiders();

    // ---- the raycast vehicle ----
    // Hands the wheels' motor, brake and steering to the vehicle before a sub-step.
    void DriveWheels(PhysicsBody& e, float subDt, bool firstSubStep);
    void ReadWheels(float subDt);
};

// Adds the elapsed time of a cast to a counter. Reading the thread's processor clock is a
// system call that cost more than many short casts themselves (computer drivers cast
// dozens a step); a cast of microseconds is rarely preempted, so the monotonic clock, read
// without one, stands in for it.
struct BulletClock {
    double& total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    explicit BulletClock(double& into) : total(into) {}
    ~BulletClock() {
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The thread's processor time, for the sub-steps of a physics step taken together: long
// enough to be preempted on a busy machine, and one reading pair per step.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace wm
