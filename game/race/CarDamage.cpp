// Car body deformation; see CarDamage.h.
#include "game/race/CarDamage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <typeinfo>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "engine/render/MeshRenderer.h"

namespace wm {

void CarDamage::Start() {
    m_meshData.assign(DeformMeshes.size(), {});
    for (size_t k = 0; k < DeformMeshes.size(); ++k)
        if (MeshRenderer* renderer = DeformMeshes[k].Get())
            m_meshData[k].permaVerts = renderer->OwnMesh().vertices;
    m_colliderData.assign(DeformColliders.size(), {});
    for (size_t k = 0; k < DeformColliders.size(); ++k) {
        MeshCollider* collider = DeformColliders[k].Get();
        if (collider && collider->mesh()) m_colliderData[k].permaVerts = collider->mesh()->vertices;
    }
    m_permaNodes.assign(DeformNodes.size(), Vec3(0.0f));
    m_permaNodeAngles.assign(DeformNodes.size(), Vec3(0.0f));
    m_nodeModified.assign(DeformNodes.size(), false);
    for (size_t k = 0; k < DeformNodes.size(); ++k)
        if (GameObject* node = DeformNodes[k].Get()) {
            m_permaNodes[k] = node->transform().localPosition();
            m_permaNodeAngles[k] = AnglesToVector(node->transform().localEulerAngles());
        }
    meshIndex.assign(m_meshData.size(), {});
    colliderIndex.assign(m_colliderData.size(), {});
}

void CarDamage::OnCollisionEnter(const Collision& collision) {
    if (glm::length(collision.relativeVelocity) < minForce) return;
    const GameObject* other = collision.collider ? &collision.collider->gameObject() : collision.gameObject;
    if (other && (other->CompareTag("bullet") || other->CompareTag("rocket"))) return;
    m_sleep = false;
    // The dent is the impact in the car's own frame, turned but not moved.
    Vec3 contactForce = transform().InverseTransformDirection(collision.relativeVelocity) * multiplier * 0.1f;
    const std::vector<ContactPoint>& contacts = collision.contacts;

    for (i = 0; i < static_cast<int>(std::min(DeformMeshes.size(), m_meshData.size())); ++i)
        if (MeshRenderer* renderer = DeformMeshes[i].Get())
            DeformMeshWith(renderer->OwnMesh(), m_meshData[i], renderer->transform(), contacts, contactForce,
                           &meshIndex[i], nullptr);

    if (!DeformColliders.empty()) {
        // New collision shapes would move the body's centre of mass; the car keeps its own.
        Rigidbody* body = gameObject().GetBehaviour<Rigidbody>();
        Vec3 centerOfMass = body ? body->centerOfMass() : Vec3(0.0f);
        for (i = 0; i < static_cast<int>(std::min(DeformColliders.size(), m_colliderData.size())); ++i) {
            MeshCollider* collider = DeformColliders[i].Get();
            if (!collider) continue;
            // The collider's mesh may be shared with other cars: dent a new one.
            const MeshPtr& current = collider->mesh();
            auto fresh = std::make_shared<Mesh>();
            if (current) {
                fresh->name = current->name;
                fresh->vertices = current->vertices;
                fresh->triangles = current->triangles;
            }
            DeformMeshWith(*fresh, m_colliderData[i], collider->transform(), contacts, contactForce,
                           &colliderIndex[i], current.get());
            collider->SetMesh(std::move(fresh));
        }
        if (body) body->SetCenterOfMass(centerOfMass);
    }

    std::fill(m_nodeModified.begin(), m_nodeModified.end(), false);
    for (c = 0; c < static_cast<int>(contacts.size()); ++c) {
        const ContactPoint& contact = contacts[c];
        if (IsWheel(contact.thisCollider)) continue;
        Vec3 local = transform().InverseTransformPoint(contact.point);
        // A node moves at most once per hit: for the first contact that reaches it.
        for (i = 0; i < static_cast<int>(std::min(DeformNodes.size(), m_permaNodes.size())); ++i) {
            if (m_nodeModified[i]) continue;
            if (GameObject* node = DeformNodes[i].Get())
                m_nodeModified[i] =
                    DeformNode(node->transform(), m_permaNodes[i], m_permaNodeAngles[i], local, contactForce);
        }
    }
}

bool CarDamage::IsWheel(const Collider* collider) {
    return collider && typeid(*collider) == typeid(WheelCollider);
}

void CarDamage::DeformMesh(Mesh& mesh, const VertexData& originalMesh, const Transform& localTransform,
                           const std::vector<ContactPoint>& contactPoints, const Vec3& contactForce) {
    DeformMeshWith(mesh, originalMesh, localTransform, contactPoints, contactForce, nullptr, nullptr);
}

void CarDamage::DeformMeshWith(Mesh& mesh, const VertexData& originalMesh, const Transform& localTransform,
                               const std::vector<ContactPoint>& contactPoints, const Vec3& contactForce,
                               VertexIndex* index, const Mesh* copiedFrom) {
    // Only the first contact dents meshes; one made by a wheel leaves them as they are.
    if (!contactPoints.empty() && IsWheel(contactPoints[0].thisCollider)) return;
    if (index && copiedFrom && index->Tracks(*copiedFrom)) {
        // The copy has the positions the grid knows; its normals and bounds are the
        // previous mesh's, which were recomputed from those positions.
        mesh.normals = copiedFrom->normals;
        mesh.bounds = copiedFrom->bounds;
        index->Follow(mesh);
    }
    if (contactPoints.empty()) return DentMesh(mesh, originalMesh, nullptr, contactForce, index);
    Vec3 p = localTransform.InverseTransformPoint(contactPoints[0].point);
    DentMesh(mesh, originalMesh, &p, contactForce, index);
}

Vec3 CarDamage::AnglesToVector(const Vec3& angles) {
    Vec3 out = angles;
    for (int a = 0; a < 3; ++a)
        if (out[a] > 180.0f) out[a] -= 360.0f;
    return out;
}

namespace {

// One dent's settings, copied out of the behaviour so that the loop over the vertices
// keeps them in registers while it writes positions.
struct Push {
    Vec3 p, force;
    float radius, noise, maxDeform;
    Random& random;
};

// Pushes vertex v (rest position r) if it is closer than the dent radius to p; true if it was.
inline bool PushVertex(const Push& push, Vec3& v, const Vec3& r) {
    // The squares only spare a root where the answer is plain; near the edge the distance
    // decides, as it always has.
    Vec3 toP = push.p - v;
    float d2 = glm::dot(toP, toP);
    if (d2 > push.radius * push.radius * 1.0001f) return false;
    float d = std::sqrt(d2);
    if (!(d < push.radius)) return false;
    v = v + push.force * ((push.radius - d) / push.radius) + push.random.UnitVector() * push.noise;
    // Held within maxDeform of where the vertex started, however often it is struck.
    Vec3 away = v - r;
    float len2 = glm::dot(away, away);
    if (push.maxDeform >= 0.0f && len2 < push.maxDeform * push.maxDeform * 0.9999f) return true;
    float len = std::sqrt(len2);
    if (len > push.maxDeform) v = r + away * (push.maxDeform / len);
    return true;
}

}  // namespace

void CarDamage::DentMesh(Mesh& mesh, const VertexData& originalMesh, const Vec3* localContact,
                         const Vec3& contactForce, VertexIndex* index) {
    std::vector<Vec3>& vertices = mesh.vertices;
    const std::vector<Vec3>& rest = originalMesh.permaVerts;
    if (vertices.size() != rest.size()) {
        // Only a mesh swapped after the car started can get here; denting it against another
        // mesh's rest shape would tear it, so it is left alone.
        Log::Error(Str("CarDamage on '", name(), "': mesh '", mesh.name, "' has ", vertices.size(),
                       " vertices but its rest copy has ", rest.size(), "; not dented"));
        return;
    }
    const Push push{localContact ? *localContact : Vec3(0.0f),
                    contactForce,
                    deformRadius,
                    deformNoise,
                    maxDeform,
                    random()};
    Vec3* at = vertices.data();
    const Vec3* from = rest.data();
    if (!index) {
        if (localContact)
            for (size_t k = 0; k < vertices.size(); ++k) PushVertex(push, at[k], from[k]);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        return;
    }
    bool incremental = index->Tracks(mesh);
    if (!incremental) index->Build(mesh, deformRadius * 0.25f);
    if (localContact)
        index->ForEachCandidate(*localContact, deformRadius, [&](uint32_t k) {
            if (PushVertex(push, at[k], from[k])) index->Moved(k, at[k]);
        });
    index->Finish(mesh, incremental);
}

bool CarDamage::DeformNode(Transform& T, const Vec3& originalLocalPos, const Vec3& originalLocalRot,
                           const Vec3& contactPoint, const Vec3& contactVector) {
    Vec3 local = transform().InverseTransformPoint(T.position());
    float d = glm::distance(local, contactPoint);
    float f = 0.0f;
    bool changed = false;
    if (d < deformRadius) {
        f = (deformRadius - d) / deformRadius;
        Vec3 p = T.localPosition() + contactVector * f + random().UnitVector() * deformNoise;
        Vec3 away = p - originalLocalPos;
        float len = glm::length(away);
        if (len > maxDeform) p = originalLocalPos + away * (maxDeform / len);
        T.SetLocalPosition(p);
        changed = true;
    }
    if (d < deformNodeRadius) {
        Vec3 a = AnglesToVector(T.localEulerAngles());
        Vec3 t = a + random().UnitVector() * f * maxNodeRotationStep;
        for (int k = 0; k < 3; ++k)
            t[k] = std::min(std::max(t[k], originalLocalRot[k] - maxNodeRotation),
                            originalLocalRot[k] + maxNodeRotation);
        T.SetLocalEulerAngles(t);
        changed = true;
    }
    return changed;
}

}  // namespace wm
