// Car body deformation: the behaviour on a car template's root object (the object with
// the car's rigid body) that dents the body where the car is struck. On every hard enough
// contact it pushes the vertices of the car's visual meshes and collision meshes near the
// point of impact along the impact, and shifts and twists the loose body nodes the
// template lists. It is only a change of shape: hit points and wrecking belong to
// CarControl. Dents last for the life of the car and are held within `maxDeform` of the
// shape the car started with.
//
// Every random jitter comes from the runtime's shared generator, one unit vector per
// pushed vertex (in vertex order) and per node move and twist, so a seeded run dents the
// same way every time. The grid in VertexIndex only speeds the search for the vertices
// near a contact; it visits the same vertices in the same order as a loop over them all.
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/geometry/Mesh.h"
#include "game/race/VertexData.h"
#include "game/race/VertexIndex.h"

namespace wm {

class MeshRenderer;
class MeshCollider;
class Collider;
struct ContactPoint;

class CarDamage : public Behaviour {
  public:
    CarDamage() { receivesUpdates = false; }  // nothing happens per frame

    // Settings; a car template may override any of them. Distances are in the local units
    // of the mesh or node concerned, angles in degrees.
    float minForce = 1.0f;              // least relative speed that dents (compared with >=)
    float multiplier = 0.1f;            // relative velocity to dent displacement, times a further 0.1
    float deformRadius = 1.0f;          // vertices and nodes closer than this to the contact are pushed
    float deformNoise = 0.1f;           // length of the random jitter added to each pushed vertex and node
    float deformNodeRadius = 0.5f;      // nodes closer than this are also twisted
    float maxDeform = 0.5f;             // farthest a vertex or node may ever sit from its rest position
    float maxNodeRotationStep = 10.0f;  // largest twist per axis that one contact gives a node
    float maxNodeRotation = 14.0f;      // largest twist per axis a node may have away from rest
    // A gradual return to the rest shape is configured by these three, but the game never
    // straightens a body: no step reads them.
    float bounceBackSpeed = 2.0f;
    float bounceBackSleepCap = 0.002f;
    bool autoBounce = false;

    // Authored parts. An entry that is missing (or destroyed) is skipped.
    std::vector<Ref<MeshRenderer>> DeformMeshes;     // visual meshes; dented on the car's own copies
    std::vector<Ref<GameObject>> DeformNodes;        // loose body nodes that move and twist
    std::vector<Ref<MeshCollider>> DeformColliders;  // collision meshes, rebuilt with each dent

    // Takes the rest copies: the vertices of each visual mesh (on the car's own copy) and
    // collider mesh, and each node's local position and angles.
    void Start() override;
    // A hit: dents meshes and colliders at the first contact and moves and twists the nodes
    // near each contact, when the relative speed reaches `minForce` and the other collider
    // is neither a "bullet" nor a "rocket".
    void OnCollisionEnter(const Collision& collision) override;

    // Maps each Euler angle above 180 to itself minus 360, so angles read back near 360
    // become small negative angles.
    static Vec3 AnglesToVector(const Vec3& angles);

    // Dents `mesh`, whose rest vertices are `originalMesh`, at the first of `contactPoints`
    // (a world position; `localTransform` is the node whose frame the vertices are in) by
    // the dent vector `contactForce`, given in the car root's frame and added unchanged.
    // A first contact on one of the car's wheel colliders leaves the mesh untouched.
    void DeformMesh(Mesh& mesh, const VertexData& originalMesh, const Transform& localTransform,
                    const std::vector<ContactPoint>& contactPoints, const Vec3& contactForce);
    // The vertex work of DeformMesh once the contact is in the mesh's frame: pushes every
    // vertex closer than `deformRadius` to *localContact (none when null), then recomputes
    // normals and bounds. With an index the same vertices are found through it and the
    // normals and bounds are updated around them; the result is the same either way.
    void DentMesh(Mesh& mesh, const VertexData& originalMesh, const Vec3* localContact,
                  const Vec3& contactForce, VertexIndex* index = nullptr);
    // Moves node T (rest local position and angles given) when it is closer than
    // `deformRadius` to `contactPoint` (in the car root's frame), and twists it when closer
    // than `deformNodeRadius`. True when it was moved or counts as twisted.
    bool DeformNode(Transform& T, const Vec3& originalLocalPos, const Vec3& originalLocalRot,
                    const Vec3& contactPoint, const Vec3& contactVector);

    // Read-only views of the working state, for tools and tests.
    const std::vector<VertexData>& meshData() const { return m_meshData; }
    const std::vector<VertexData>& colliderData() const { return m_colliderData; }
    const std::vector<Vec3>& permaNodes() const { return m_permaNodes; }
    const std::vector<Vec3>& permaNodeAngles() const { return m_permaNodeAngles; }
    const std::vector<bool>& nodeModified() const { return m_nodeModified; }
    bool sleep() const { return m_sleep; }

  private:
    // A contact made by one of the car's wheel colliders (that exact type).
    static bool IsWheel(const Collider* collider);
    // DeformMesh through a search grid. `copiedFrom`, when given, is the mesh whose vertices
    // and triangles `mesh` was just copied from (a collider's previous mesh).
    void DeformMeshWith(Mesh& mesh, const VertexData& originalMesh, const Transform& localTransform,
                        const std::vector<ContactPoint>& contactPoints, const Vec3& contactForce,
                        VertexIndex* index, const Mesh* copiedFrom);

    std::vector<VertexData> m_meshData;      // fixed name; rest vertices per entry of DeformMeshes
    std::vector<VertexData> m_colliderData;  // fixed name; rest vertices per entry of DeformColliders
    std::vector<Vec3> m_permaNodes;          // fixed name; rest local position per node
    std::vector<Vec3> m_permaNodeAngles;     // fixed name; rest local Euler angles per node, in (-180, 180]
    std::vector<bool> m_nodeModified;        // fixed name; per node: already moved during the current hit
    bool m_sleep = true;                     // fixed name; cleared by every denting hit
    bool m_doBounce = false;                 // fixed name; request for the (unused) gradual return
    int i = 0;                               // loop index over meshes, colliders and nodes
    int c = 0;                               // loop index over the contacts of a hit

    // Search grids, one per visual mesh and per collider, built on the first dent.
    std::vector<VertexIndex> meshIndex;
    std::vector<VertexIndex> colliderIndex;
};

}  // namespace wm
