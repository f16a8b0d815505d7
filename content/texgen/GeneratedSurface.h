// Ready-made generated surfaces for authored scenes: a flat strip on the ground (water,
// an oil slick, a glowing lane) or an upright screen (an arena's advertising board that
// shows flickering static with scan lines), each carrying a TextureGenerator that paints
// and scrolls its material at run time. Track and arena builders call
// MakeGeneratedSurface with one of the styles below (or their own) and place the result.
// The surface is only drawn; a drivable strip needs its own collider.
//
//   // A water strip across a circuit's dip, and a screen on a derby bowl's far wall
//   // (a screen faces -Z, so one on the +Z side looks at the middle unturned):
//   MakeGeneratedSurface(rt, WaterStripStyle({40, 6}), {0, 0.02f, 35});
//   GeneratedSurfaceStyle screen = StaticScreenStyle({12, 6});
//   screen.name = "ArenaScreen";
//   MakeGeneratedSurface(rt, screen, {0, 9, 60});
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "game/services/TextureGenerator.h"

namespace wm {

class GameObject;
class Runtime;

enum class SurfaceShape {
    Ground,  // a flat plane in the local XZ plane facing up (+Y)
    Screen,  // an upright quad in the local XY plane facing -Z (towards a camera looking along +Z)
};

struct GeneratedSurfaceStyle {
    std::string name = "GeneratedSurface";
    SurfaceShape shape = SurfaceShape::Ground;
    Vec2 extent{10.0f, 10.0f};  // metres: width x depth (Ground) or width x height (Screen)
    // Texture coordinates across the surface. The generator shows a tenth of its texture
    // per unit, so (10, 10) spreads the whole texture once over the surface.
    Vec2 uvRepeat{10.0f, 10.0f};
    Vec2 textureSize{128.0f, 128.0f};  // pixels; the cost of a generation grows with the area
    EffectType effect = EffectType::Deffault;
    LineType line = LineType::None;
    bool normalMap = false;
    Vec4 tint{1.0f};  // multiplies the noise
    float smoothness = 0.3f;
    bool glowing = false;  // unlit: the picture shows at full brightness in any light
    bool frame = false;    // screens: a dark backing board around the picture
};

// Restless water: blue-tinted noise with a normal map, glossy, lying on the ground.
GeneratedSurfaceStyle WaterStripStyle(const Vec2& extent);
// An advertising screen gone to static: bright noise with scan lines, glowing, framed.
GeneratedSurfaceStyle StaticScreenStyle(const Vec2& extent);

// Builds the surface object ("<style.name>") with its mesh, its own material and a
// TextureGenerator set from the style, at `position`/`rotation` under `parent` (a root
// when null). The generator paints it when the object starts; the object is returned
// so the caller can still change the generator before then.
GameObject* MakeGeneratedSurface(Runtime& rt, const GeneratedSurfaceStyle& style, const Vec3& position,
                                 const Quat& rotation = Identity(), GameObject* parent = nullptr);

}  // namespace wm
