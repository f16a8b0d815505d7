// Mesh renderer data: own copies of meshes and materials on request; see MeshRenderer.h.
#include "engine/render/MeshRenderer.h"

#include <algorithm>

namespace wm {

// Creates an empty mesh when there is none, then clones whatever is held and puts the clone into
// sharedMesh, so drawing and worldBounds pick up later edits.
Mesh& MeshRenderer::OwnMesh() {
    if (!sharedMesh) sharedMesh = std::make_shared<Mesh>();
    if (!meshIsOwn) {
        sharedMesh = sharedMesh->Clone();
        meshIsOwn = true;
    }
    return *sharedMesh;
}

const std::vector<MaterialPtr>& MeshRenderer::materials() {
    if (instancedFrom != sharedMaterials || instanced.size() != sharedMaterials.size()) {
        instanced.clear();
        // A null slot stays null instead of being skipped, so material i still lines up with
        // sub-mesh i.
        for (const MaterialPtr& m : sharedMaterials) instanced.push_back(m ? m->Instance() : nullptr);
        // From now on the instances are what this renderer draws with.
        sharedMaterials = instanced;
        // Recorded after the swap, so the next call finds both lists equal. Recording the earlier
        // list would make every call build new instances.
        instancedFrom = sharedMaterials;
    }
    return instanced;
}

MaterialPtr MeshRenderer::material() {
    const auto& list = materials();
    return list.empty() ? nullptr : list[0];
}

void MeshRenderer::SetSharedMaterial(MaterialPtr m) {
    if (sharedMaterials.empty())
        sharedMaterials.push_back(std::move(m));
    else
        sharedMaterials[0] = std::move(m);
}

MaterialPtr MeshRenderer::MaterialForSubMesh(int index) const {
    if (sharedMaterials.empty()) return nullptr;
    // With two materials, index 5 becomes 1 and index -3 becomes 0. The empty check above keeps
    // size() - 1 from wrapping round.
    size_t i = std::min(static_cast<size_t>(std::max(index, 0)), sharedMaterials.size() - 1);
    return sharedMaterials[i];
}

Bounds MeshRenderer::worldBounds() const {
    Bounds out;
    if (!sharedMesh) {
        out.min = out.max = transform().position();
        return out;
    }
    const Bounds& b = sharedMesh->bounds;
    const Mat4& m = transform().localToWorld();
    Vec3 lo(1e30f), hi(-1e30f);
    // The bits of i pick min or max per axis, giving all eight corners; a rotated box can have its
    // extremes at any of them.
    for (int i = 0; i < 8; ++i) {
        Vec3 corner((i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z);
        Vec3 w = Vec3(m * Vec4(corner, 1.0f));
        lo = glm::min(lo, w);
        hi = glm::max(hi, w);
    }
    out.min = lo;
    out.max = hi;
    return out;
}

}  // namespace wm
