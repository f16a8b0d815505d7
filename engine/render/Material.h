// Materials: how a surface looks. A colour, a main texture and a normal map, each texture
// with its own tiling and offset, plus a few lighting switches. Renderers hold materials
// through shared pointers: a shared material changes every object that uses it, while a
// renderer's own instances (MeshRenderer::materials) change that object alone. Car paint
// materials are found by "skin" in their names.
#pragma once
#include <memory>
#include <string>

#include "engine/core/Math.h"
#include "engine/render/Texture.h"

namespace wm {

enum class BlendMode {
    Opaque,       // writes depth, no blending
    Transparent,  // alpha blended, drawn after opaque objects, back to front
    Additive,     // light-emitting effects (flames, sparks)
};

class Material {
  public:
    Material() = default;
    explicit Material(std::string materialName, const Vec4& colour = Vec4(1.0f))
        : name(std::move(materialName)), color(colour) {}

    std::string name;
    Vec4 color{1.0f};  // RGBA multiplier of the main texture
    TexturePtr mainTexture;
    Vec2 mainTextureScale{1.0f};  // tiling
    Vec2 mainTextureOffset{0.0f};
    // Normal maps store the X slope in alpha and the Y slope in green (Z is rebuilt).
    TexturePtr normalMap;
    Vec2 normalMapScale{1.0f};
    Vec2 normalMapOffset{0.0f};
    float normalStrength = 1.0f;
    float smoothness = 0.3f;  // 0 matte .. 1 glossy (specular highlight size and strength)
    float metallic = 0.0f;    // tints the highlight by the colour
    Vec3 emission{0.0f};      // light the surface gives off by itself (lamps, glowing parts)
    BlendMode blend = BlendMode::Opaque;
    bool unlit = false;  // ignores lights and shadows
    bool doubleSided = false;

    // A copy with " (Instance)" appended to the name, as a renderer's own instances are.
    std::shared_ptr<Material> Instance() const;
    std::shared_ptr<Material> Clone() const { return std::make_shared<Material>(*this); }
};

using MaterialPtr = std::shared_ptr<Material>;

inline MaterialPtr MakeMaterial(std::string name, const Vec4& colour = Vec4(1.0f),
                                TexturePtr mainTexture = nullptr) {
    auto m = std::make_shared<Material>(std::move(name), colour);
    m->mainTexture = std::move(mainTexture);
    return m;
}

}  // namespace wm
