// The named resource registry; see Resources.h.
#include "engine/render/Resources.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace wm {

// Serves shared pointers from maps keyed by name, where adding under a taken name replaces the
// entry. A texture name can be in two maps at once, as a finished texture and as a maker, and the
// finished one wins. AddTextureMaker therefore drops the finished texture, while FindTexture keeps
// what a maker returns so that later lookups skip the maker.
Resources& Resources::Of(Runtime& runtime) {
    return runtime.Service<Resources>();
}

void Resources::AddTexture(const std::string& name, TexturePtr texture) {
    // The first name sticks: a texture registered under a second name still carries the one it
    // already had.
    if (texture && texture->name.empty()) texture->name = name;
    textures[name] = std::move(texture);
}

void Resources::AddTextureMaker(const std::string& name, std::function<TexturePtr()> maker) {
    textures.erase(name);
    textureMakers[name] = std::move(maker);
}

TexturePtr Resources::FindTexture(std::string_view name) {
    if (auto it = textures.find(name); it != textures.end()) return it->second;
    if (auto it = textureMakers.find(name); it != textureMakers.end()) {
        TexturePtr made = it->second();
        std::string key(name);
        if (made && made->name.empty()) made->name = key;
        // A null result is stored too, so a maker that fails is not run again and later lookups
        // return null without the warning.
        textures[key] = made;
        return made;
    }
    Log::Warning(Str("No texture named '", name, "' is registered"));
    return nullptr;
}

bool Resources::HasTexture(std::string_view name) const {
    return textures.find(name) != textures.end() || textureMakers.find(name) != textureMakers.end();
}

void Resources::AddMaterial(const std::string& name, MaterialPtr material) {
    materials[name] = std::move(material);
}

MaterialPtr Resources::FindMaterial(std::string_view name) const {
    auto it = materials.find(name);
    return it == materials.end() ? nullptr : it->second;
}

void Resources::AddMesh(const std::string& name, MeshPtr mesh) {
    meshes[name] = std::move(mesh);
}

MeshPtr Resources::FindMesh(std::string_view name) const {
    auto it = meshes.find(name);
    return it == meshes.end() ? nullptr : it->second;
}

std::vector<std::string> Resources::TextureNames() const {
    std::vector<std::string> out;
    for (auto& [n, t] : textures) out.push_back(n);
    for (auto& [n, m] : textureMakers)
        if (!textures.count(n)) out.push_back(n);
    return out;
}

}  // namespace wm
