// The named resource registry of a runtime: textures (including UI pictures such as the
// catalogue's "car1icon"), materials and meshes that content registers once and game code
// finds by name. A maker registered for a name builds the resource on first request, so
// runs that never show a picture never pay for it.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"
#include "engine/render/Texture.h"

namespace wm {

class Runtime;

class Resources {
  public:
    static Resources& Of(Runtime& runtime);

    void AddTexture(const std::string& name, TexturePtr texture);
    void AddTextureMaker(const std::string& name, std::function<TexturePtr()> maker);
    // Null (and a warning in the log) when nothing of that name is registered.
    TexturePtr FindTexture(std::string_view name);
    bool HasTexture(std::string_view name) const;

    void AddMaterial(const std::string& name, MaterialPtr material);
    MaterialPtr FindMaterial(std::string_view name) const;

    void AddMesh(const std::string& name, MeshPtr mesh);
    MeshPtr FindMesh(std::string_view name) const;

    std::vector<std::string> TextureNames() const;

  private:
    std::map<std::string, TexturePtr, std::less<>> textures;
    std::map<std::string, std::function<TexturePtr()>, std::less<>> textureMakers;
    std::map<std::string, MaterialPtr, std::less<>> materials;
    std::map<std::string, MeshPtr, std::less<>> meshes;
};

}  // namespace wm
