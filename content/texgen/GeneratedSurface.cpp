// Generated surfaces for authored scenes; see GeneratedSurface.h.
#include "content/texgen/GeneratedSurface.h"

#include "engine/core/Runtime.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"

namespace wm {

// Turns a plain style record into a drawn object whose material a TextureGenerator paints at run
// time. The style functions only fill in values, so a caller can adjust the returned copy before
// passing it to MakeGeneratedSurface. That function builds the mesh and scales its texture
// coordinates, then attaches the renderer and the generator to one object, with a backing board as
// a child for framed screens.
GeneratedSurfaceStyle WaterStripStyle(const Vec2& extent) {
    GeneratedSurfaceStyle s;
    s.name = "WaterStrip";
    s.shape = SurfaceShape::Ground;
    s.extent = extent;
    // One texture per 16 m, so the ripples keep their size on long strips.
    s.uvRepeat = Vec2(extent.x, extent.y) * (10.0f / 16.0f);
    s.textureSize = Vec2(128.0f, 128.0f);
    s.normalMap = true;
    s.tint = Vec4(0.25f, 0.5f, 0.75f, 1.0f);
    s.smoothness = 0.85f;
    return s;
}

// The repeat does not depend on the extent, so a bigger screen shows the same 64 lines drawn
// thicker: about 9 cm each at 6 m high.
GeneratedSurfaceStyle StaticScreenStyle(const Vec2& extent) {
    GeneratedSurfaceStyle s;
    s.name = "StaticScreen";
    s.shape = SurfaceShape::Screen;
    s.extent = extent;
    // One texture across the screen: 128 rows make 64 scan lines from top to bottom.
    s.uvRepeat = Vec2(10.0f, 10.0f);
    s.textureSize = Vec2(128.0f, 128.0f);
    s.line = LineType::Horizontal;
    s.tint = Vec4(0.95f, 1.0f, 0.95f, 1.0f);
    s.glowing = true;
    s.frame = true;
    return s;
}

GameObject* MakeGeneratedSurface(Runtime& rt, const GeneratedSurfaceStyle& style, const Vec3& position,
                                 const Quat& rotation, GameObject* parent) {
    GameObject* g = rt.CreateObject(style.name, parent);
    g->transform().SetPose(position, rotation);

    MeshPtr mesh = style.shape == SurfaceShape::Ground ? MakePlane(style.extent.x, style.extent.y)
                                                       : MakeQuad(style.extent.x, style.extent.y);
    // For a 40 by 6 m water strip the factor is (25, 3.75), which at a tenth of a texture per unit
    // gives 2.5 textures along and 0.375 across.
    for (Vec2& uv : mesh->uv) uv *= style.uvRepeat;
    mesh->MarkChanged();

    auto material = MakeMaterial(style.name + " surface", style.tint);
    material->smoothness = style.smoothness;
    material->unlit = style.glowing;
    auto* renderer = g->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{material});
    renderer->castShadows = style.shape == SurfaceShape::Screen;

    auto* generator = g->AddBehaviour<TextureGenerator>();
    generator->Size = style.textureSize;
    generator->Effect = style.effect;
    generator->Line = style.line;
    generator->IsGenNormalMap = style.normalMap;

    if (style.frame && style.shape == SurfaceShape::Screen) {
        // A board a little larger than the picture, just behind it (the picture faces -Z).
        constexpr float border = 0.25f, depth = 0.2f;
        GameObject* board = rt.CreateObject(style.name + "Frame", g);
        // Half the depth plus 0.01 puts the board's front face 1 cm behind the picture, so the two
        // do not share a plane and flicker.
        board->transform().SetLocalPosition(Vec3(0.0f, 0.0f, depth * 0.5f + 0.01f));
        auto boardMaterial = MakeMaterial(style.name + " frame", Vec4(0.08f, 0.08f, 0.09f, 1.0f));
        boardMaterial->smoothness = 0.5f;
        board->AddBehaviour<MeshRenderer>(
            MakeBox(Vec3(style.extent.x + 2 * border, style.extent.y + 2 * border, depth)),
            std::vector<MaterialPtr>{boardMaterial});
    }
    return g;
}

}  // namespace wm
