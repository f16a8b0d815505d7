// Car body deformation; see CarDamage.h.
#include "game/race/CarDamage.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Transform.h"

namespace wm {

Vec3 CarDamage::AnglesToVector(const Vec3& angles) {
    Vec3 out = angles;
    for (int a = 0; a < 3; ++a)
        if (out[a] > 180.0f) out[a] -= 360.0f;
    return out;
}

bool CarDamage::DentVertex(std::vector<Vec3>& vertices, const std::vector<Vec3>& rest, size_t k,
                           const Vec3& p, const Vec3& contactForce) {
    Vec3& v = vertices[k];
    float d = glm::distance(p, v);
    if (!(d < deformRadius)) return false;
    v = v + contactForce * ((deformRadius - d) / deformRadius) + random().OnUnitSphere() * deformNoise;
    // Held within maxDeform of where the vertex started, however often it is struck.
    const Vec3& r = rest[k];
    Vec3 away = v - r;
    float len = glm::length(away);
    if (len > maxDeform) v = r + away * (maxDeform / len);
    return true;
}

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
    if (!index) {
        if (localContact)
            for (size_t k = 0; k < vertices.size(); ++k)
                DentVertex(vertices, rest, k, *localContact, contactForce);
        mesh.RecalculateNormals();
        mesh.RecalculateBounds();
        return;
    }
    bool incremental = index->Tracks(mesh);
    if (!incremental) index->Build(mesh, deformRadius * 0.25f);
    if (localContact)
        index->ForEachCandidate(*localContact, deformRadius, [&](uint32_t k) {
            Vec3 old = vertices[k];
            if (DentVertex(vertices, rest, k, *localContact, contactForce)) index->Moved(k, old, vertices[k]);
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
        Vec3 p = T.localPosition() + contactVector * f + random().OnUnitSphere() * deformNoise;
        Vec3 away = p - originalLocalPos;
        float len = glm::length(away);
        if (len > maxDeform) p = originalLocalPos + away * (maxDeform / len);
        T.SetLocalPosition(p);
        changed = true;
    }
    if (d < deformNodeRadius) {
        Vec3 a = AnglesToVector(T.localEulerAngles());
        Vec3 t = a + random().OnUnitSphere() * f * maxNodeRotationStep;
        for (int k = 0; k < 3; ++k)
            t[k] = std::min(std::max(t[k], originalLocalRot[k] - maxNodeRotation),
                            originalLocalRot[k] + maxNodeRotation);
        T.SetLocalEulerAngles(t);
        changed = true;
    }
    return changed;
}

}  // namespace wm
