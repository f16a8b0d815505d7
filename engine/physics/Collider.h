// Colliders: the shapes that bodies collide with. A collider on an object inside a
// Rigidbody's subtree is part of that body (the body's object hears its contacts too);
// a collider with no Rigidbody above it is static scenery. The collider's object carries
// the tag and the layer that contact handlers and the layer collision matrix look at.
//
// Also here: the contact record handed to OnCollisionEnter/OnCollisionExit.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Math.h"
#include "engine/physics/PhysicsBehaviour.h"
#include "engine/geometry/Mesh.h"

class btCollisionShape;

namespace wm {

class Collider;
class Rigidbody;
class PhysicsWorld;
struct PhysicsBody;
struct PhysicsWorldImpl;

// One point of a contact, seen from the side that receives the record.
struct ContactPoint {
    Vec3 point{0.0f};                   // world position
    Vec3 normal{0.0f};                  // world normal, pointing from the other collider toward this one
    Collider* thisCollider = nullptr;   // the receiving side's collider at this point
    Collider* otherCollider = nullptr;  // the other side's collider at this point
    float separation = 0;               // negative when the shapes overlap
};

// What a contact start (or end) tells each side. Pointers are valid during the callback.
struct Collision {
    Collider* collider = nullptr;      // the other side's collider (of the first contact point)
    Rigidbody* rigidbody = nullptr;    // the other side's body; null for static scenery
    GameObject* gameObject = nullptr;  // the object of `collider`
    // Velocity of the other body minus this body's, taken just before the impact was
    // resolved: its length is the closing speed of the hit.
    Vec3 relativeVelocity{0.0f};
    std::vector<ContactPoint> contacts;  // empty for a contact end
};

// A shape built for the physics world, with whatever data it needs kept alive (the
// triangles of a mesh shape). Opaque to the game.
struct BuiltShape {
    std::shared_ptr<btCollisionShape> shape;
    std::shared_ptr<void> data;
    Vec3 offset{0.0f};  // where the shape's origin sits in the collider object's frame
};

enum class ColliderType {
    Box,      // BoxCollider
    Sphere,   // SphereCollider
    Capsule,  // CapsuleCollider
    Mesh,     // MeshCollider, convex or static triangle mesh
    Wheel,    // WheelCollider: a raycast suspension wheel, not a solid shape
    Plane,    // PlaneCollider: flat ground without end, static scenery only
};

class Collider : public PhysicsBehaviour {
  public:
    ~Collider() override;
    ColliderType type() const { return kind; }

    // A trigger reports entries and exits and never pushes anything.
    bool isTrigger() const { return trigger; }
    void SetTrigger(bool value);
    float friction() const { return frictionValue; }
    void SetFriction(float value);
    float bounciness() const { return bounce; }
    void SetBounciness(float value);

    // The body this collider is part of (nearest Rigidbody at or above its object), if any.
    Rigidbody* attachedRigidbody() const;
    // World-space bounding box of the shape as the physics world has it.
    Bounds bounds() const;

  protected:
    explicit Collider(ColliderType type);
    // Subclasses call this when a setting that shapes the collider changed.
    void ShapeChanged();
    // Stores a setting that shapes the collider (checked finite by the caller) and rebuilds.
    template <class T>
    void Reshape(T& setting, const T& value) {
        setting = value;
        ShapeChanged();
    }

  private:
    void EnterWorld(PhysicsWorld& world) override;
    void LeaveWorld(PhysicsWorld& world, bool destroyed) override;
    friend class PhysicsWorld;
    friend struct PhysicsBody;
    friend struct PhysicsWorldImpl;
    // Builds the shape scaled by the object's world scale; an empty result when there is
    // nothing to build (a mesh collider without a mesh).
    virtual BuiltShape BuildShape(const Vec3& scale) const = 0;
    // Volume (for the automatic centre of mass) and centre in the object's frame.
    virtual float Volume(const Vec3& scale) const = 0;
    virtual Vec3 LocalCenter() const = 0;

    ColliderType kind;
    bool trigger = false;
    float frictionValue = 0.6f;
    float bounce = 0.0f;
    PhysicsBody* body = nullptr;  // the world's entry that holds this collider's shape
    int childIndex = -1;          // its child in that entry's compound shape (-1: whole shape)
};

// Box, sphere and capsule: primitive shapes placed at a centre in the object's frame.
class PrimitiveCollider : public Collider {
  public:
    Vec3 center() const { return centerValue; }
    void SetCenter(const Vec3& c);

  protected:
    // `typeName` names the collider in warnings about values that are not finite.
    PrimitiveCollider(ColliderType type, const char* typeName) : Collider(type), shapeName(typeName) {}
    const char* shapeName;
    Vec3 centerValue{0.0f};

  private:
    Vec3 LocalCenter() const override { return centerValue; }
};

// Sphere and capsule: round, with a radius.
class RoundCollider : public PrimitiveCollider {
  public:
    float radius() const { return radiusValue; }
    void SetRadius(float r);

  protected:
    using PrimitiveCollider::PrimitiveCollider;
    float radiusValue = 0.5f;
};

class BoxCollider : public PrimitiveCollider {
  public:
    BoxCollider() : PrimitiveCollider(ColliderType::Box, "BoxCollider") {}
    Vec3 size() const { return sizeValue; }
    void SetSize(const Vec3& s);

  private:
    BuiltShape BuildShape(const Vec3& scale) const override;
    float Volume(const Vec3& scale) const override;
    Vec3 sizeValue{1.0f};
};

class SphereCollider : public RoundCollider {
  public:
    SphereCollider() : RoundCollider(ColliderType::Sphere, "SphereCollider") {}

  private:
    BuiltShape BuildShape(const Vec3& scale) const override;
    float Volume(const Vec3& scale) const override;
};

class CapsuleCollider : public RoundCollider {
  public:
    CapsuleCollider() : RoundCollider(ColliderType::Capsule, "CapsuleCollider") {}
    float height() const { return heightValue; }  // end to end, caps included
    int direction() const { return axis; }        // 0 = X, 1 = Y, 2 = Z
    void SetHeight(float h);
    void SetDirection(int axisIndex);

  private:
    BuiltShape BuildShape(const Vec3& scale) const override;
    float Volume(const Vec3& scale) const override;
    float heightValue = 2.0f;
    int axis = 1;
};

// Flat ground without end: the plane through the object's origin across its up axis, solid
// for `depth` metres below it (a body deeper than that is under the ground and falls on).
// Static scenery only (a body cannot carry it: it gets no shape and an error). Far cheaper
// to rest and land on than a box top or triangles, whose contact tests walk a hull's
// points against every face they come near.
class PlaneCollider : public Collider {
  public:
    PlaneCollider() : Collider(ColliderType::Plane) {}
    float depth() const { return depthValue; }
    void SetDepth(float metres);

  private:
    BuiltShape BuildShape(const Vec3& scale) const override;
    float Volume(const Vec3&) const override { return 0; }
    Vec3 LocalCenter() const override { return Vec3(0.0f); }
    float depthValue = 2.0f;
};

// A collider built from mesh data: a convex hull of the vertices (for moving bodies) or
// the exact triangles (static scenery only). The mesh is shared: the collider reads it
// when the shape is built and never writes it. Setting a new mesh rebuilds the shape;
// so does a change of the mesh's `version` noticed at the next physics step.
class MeshCollider : public Collider {
  public:
    MeshCollider() : Collider(ColliderType::Mesh) {}
    // Leaves the world's list of meshes it watches for edits, even if it never woke.
    ~MeshCollider() override;
    const MeshPtr& mesh() const { return meshData; }
    void SetMesh(MeshPtr mesh);
    bool convex() const { return isConvex; }
    void SetConvex(bool value);
    // Static ground whose triangles each top solid ground two metres deep, meeting one
    // another only in valleys (a bowl's banking): a body touches a face by its points over
    // it and under it, one cheap test a face, where exact triangles cost a full convex test
    // each. Rays and sweeps meet the exact triangles either way. Not for scenery with
    // outward edges or sides to be met (a ramp, a box), nor for a convex collider.
    bool solidBeneath() const { return isSolidBeneath; }
    void SetSolidBeneath(bool value);

  private:
    friend class PhysicsWorld;
    friend struct PhysicsWorldImpl;
    BuiltShape BuildShape(const Vec3& scale) const override;
    float Volume(const Vec3& scale) const override;
    Vec3 LocalCenter() const override;
    MeshPtr meshData;
    bool isConvex = true;
    bool isSolidBeneath = false;
    uint64_t builtVersion = 0;
};

}  // namespace wm
