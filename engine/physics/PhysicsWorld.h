// The physics world of one runtime, on Bullet. It is a RuntimeSystem: every physics step
// (0.02 s of game time, split into a few internal sub-steps for stable vehicles) it
// takes up transforms that game code moved, steps the simulation, writes body poses back
// to the transforms, and then delivers contact starts and ends and trigger entries and
// exits to the behaviours of both sides (the collider's object and, when different, its
// body's object). It also answers ray and sphere casts and keeps the 32×32 layer
// collision matrix. Bodies of deactivated or destroyed objects leave the world at once.
//
// The app calls InstallPhysics(runtime) once after creating the runtime; a runtime that
// did not gets its world when the first collider or body wakes up.
#pragma once
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"

namespace wm {

class Collider;
class Rigidbody;
class Joint;
class WheelCollider;

// A set of layers, one bit per layer index.
using LayerMask = uint32_t;
constexpr LayerMask AllLayers = 0xffffffffu;
inline LayerMask LayerBit(int layer) {
    return (layer >= 0 && layer < 32) ? (1u << layer) : 0u;
}
// Mask of the named layers (names the runtime does not know yet are registered).
LayerMask LayerMaskFromNames(Runtime& runtime, std::initializer_list<std::string_view> names);

enum class QueryTriggers {
    Ignore,   // casts pass through trigger volumes
    Collide,  // casts stop at trigger volumes too
};

// What a cast met. The collider and body are weak references: a hit kept past the frame
// in which what it names is destroyed reads null instead of pointing into freed memory.
struct RaycastHit {
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody;  // the hit collider's body, if any
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float distance = 0;
};

// Which bodies a cast may stop at, asked of the body a hit would name (null for scenery,
// whose colliders have no body); colliders of the others are passed through.
using BodyFilter = std::function<bool(const Rigidbody*)>;

struct PhysicsWorldImpl;

class PhysicsWorld : public RuntimeSystem {
  public:
    explicit PhysicsWorld(Runtime& runtime);
    ~PhysicsWorld() override;

    // The runtime's world, created (and added to the runtime) on first use.
    static PhysicsWorld& Of(Runtime& runtime);

    Vec3 gravity() const { return gravityValue; }
    void SetGravity(const Vec3& g);
    // Internal sub-steps per physics step (1 to 8; default 3).
    int subSteps() const { return subStepCount; }
    void SetSubSteps(int n);

    // Layer collision matrix: by default every layer collides with every layer.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;

    // Casts against colliders on layers in `mask`. Wheel colliders are never hit.
    // `ignore` (optional) is a body whose own colliders the cast passes through.
    bool Raycast(const Vec3& origin, const Vec3& direction, RaycastHit& hit,
                 float maxDistance = std::numeric_limits<float>::infinity(), LayerMask mask = AllLayers,
                 QueryTriggers triggers = QueryTriggers::Ignore, const Rigidbody* ignore = nullptr) const;
    // The nearest hit on a collider whose body `stopsAt` lets through.
    bool RaycastWhere(const Vec3& origin, const Vec3& direction, RaycastHit& hit, float maxDistance,
                      LayerMask mask, QueryTriggers triggers, const BodyFilter& stopsAt) const;
    // Whether a collider whose body `blocks` lets through lies along the ray: the cast ends
    // at the first such hit it finds, which need not be the nearest.
    bool RayBlocked(const Vec3& origin, const Vec3& direction, float maxDistance, LayerMask mask,
                    QueryTriggers triggers, const BodyFilter& blocks) const;
    // Every hit along the ray, nearest first.
    std::vector<RaycastHit> RaycastAll(const Vec3& origin, const Vec3& direction,
                                       float maxDistance = std::numeric_limits<float>::infinity(),
                                       LayerMask mask = AllLayers,
                                       QueryTriggers triggers = QueryTriggers::Ignore) const;
    // Sweeps a sphere; `hit.distance` is how far its centre travelled.
    bool SphereCast(const Vec3& origin, float radius, const Vec3& direction, RaycastHit& hit,
                    float maxDistance = std::numeric_limits<float>::infinity(), LayerMask mask = AllLayers,
                    QueryTriggers triggers = QueryTriggers::Ignore, const Rigidbody* ignore = nullptr) const;
    // Colliders whose shapes overlap the sphere. `keep` (optional) is asked of each body
    // first (null for scenery), so a query after moving bodies alone never tests the scenery.
    std::vector<Collider*> OverlapSphere(const Vec3& center, float radius, LayerMask mask = AllLayers,
                                         QueryTriggers triggers = QueryTriggers::Ignore,
                                         const BodyFilter& keep = {}) const;

    // Refuses values that are not finite: logs once per object and kind of value, returns false.
    bool CheckFinite(float value, const char* what, const GameObject& source);
    bool CheckFinite(const Vec3& value, const char* what, const GameObject& source);
    bool CheckFinite(const Quat& value, const char* what, const GameObject& source);

    size_t BodyCount() const;         // moving bodies in the world
    size_t StaticCount() const;       // static collision objects
    size_t ContactPairCount() const;  // touching pairs after the last step
    // Time spent inside Bullet, in seconds: stepping the simulation (processor time) and
    // answering casts (elapsed time, which a short cast rarely loses to preemption); for
    // benchmarks.
    double BulletSeconds() const;

    // RuntimeSystem
    void PhysicsStep(float dt) override;
    void Draw() override;
    void ObjectActiveChanged(GameObject& object) override;
    void ObjectDestroyed(GameObject& object) override;
    void SceneUnloading() override;

    // Called by colliders, bodies and joints when they join, leave or change.
    void ColliderChanged(Collider& collider);
    void ColliderRemoved(Collider& collider);
    void BodyChanged(Rigidbody& body);
    void BodyRemoved(Rigidbody& body);
    void BodySettingsChanged(Rigidbody& body);
    // `settings`: the joint's anchor, axis or connected body changed, so its frames are made anew.
    void JointChanged(Joint& joint, bool settings = false);
    void JointRemoved(Joint& joint);
    // Brings pending changes into the simulation now (also done before every step).
    void Refresh();

  private:
    Runtime& rt;
    std::unique_ptr<PhysicsWorldImpl> impl;
    Vec3 gravityValue{0, -9.81f, 0};
    int subStepCount = 3;
};

// Adds the physics world to the runtime (once). Call right after creating the runtime.
void InstallPhysics(Runtime& runtime);

}  // namespace wm
