// Draws a mesh on its object with one material per sub-mesh. Plain data outside the
// renderer: game code sets meshes and materials in headless runs exactly as in a window,
// and the renderer system (when there is one) draws every active, enabled MeshRenderer.
//
// Sharing: `sharedMesh` and `sharedMaterials` may be shared with other objects. OwnMesh()
// and materials() give this object private copies on first use (a dented car body, a
// car's paint), leaving the other users untouched.
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"

namespace wm {

class MeshRenderer : public Behaviour {
  public:
    MeshRenderer() { receivesUpdates = false; }
    explicit MeshRenderer(MeshPtr mesh, std::vector<MaterialPtr> materials = {}) : MeshRenderer() {
        sharedMesh = std::move(mesh);
        sharedMaterials = std::move(materials);
    }

    MeshPtr sharedMesh;
    std::vector<MaterialPtr> sharedMaterials;  // material i draws sub-mesh i; the last one repeats
    bool castShadows = true;
    bool receiveShadows = true;

    // This object's own copy of the mesh, made on the first call (later calls return it).
    Mesh& OwnMesh();
    bool ownsMesh() const { return meshIsOwn; }

    // This object's own material instances, made on the first call: one per shared material,
    // each a copy named "<name> (Instance)". Setting sharedMaterials afterwards drops them.
    const std::vector<MaterialPtr>& materials();
    MaterialPtr material();  // materials()[0], or null without materials
    MaterialPtr sharedMaterial() const { return sharedMaterials.empty() ? nullptr : sharedMaterials[0]; }
    void SetSharedMaterial(MaterialPtr m);
    // The material that draws sub-mesh `index` (a renderer's instance once it has them).
    MaterialPtr MaterialForSubMesh(int index) const;

    // World-space box around the mesh.
    Bounds worldBounds() const;

  private:
    bool meshIsOwn = false;
    std::vector<MaterialPtr> instanced;
    std::vector<MaterialPtr> instancedFrom;  // the shared list the instances were made from
};

}  // namespace wm
