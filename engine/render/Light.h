// Lights. A scene has one sun (a directional Light that casts the shadows) and the
// ambient light and sky of its RenderSettings. Point lights add local glow (lamps,
// fires) without shadows.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

class Runtime;

enum class LightType {
    Directional,  // the sun: shines along the object's forward axis
    Point,        // a lamp at the object's position, fading out at `range`
};

class Light : public Behaviour {
  public:
    Light() { receivesUpdates = false; }
    LightType type = LightType::Directional;
    Vec3 color{1.0f, 0.96f, 0.88f};
    float intensity = 1.0f;
    float range = 10.0f;  // point lights
    bool castShadows = true;
    float shadowStrength = 0.75f;  // 0: shadows invisible .. 1: only ambient light in shadow
};

// Scene-wide look: ambient light, sky and fog. One per runtime; scene builders set it.
struct RenderSettings {
    Vec3 ambientColor{0.36f, 0.38f, 0.42f};
    Vec3 skyTopColor{0.22f, 0.42f, 0.75f};
    Vec3 skyHorizonColor{0.72f, 0.8f, 0.88f};
    Vec3 skyGroundColor{0.35f, 0.33f, 0.3f};
    bool fog = false;
    Vec3 fogColor{0.7f, 0.75f, 0.8f};
    float fogStart = 150.0f;
    float fogEnd = 800.0f;
    float shadowDistance = 80.0f;  // shadows are drawn this far from the camera

    static RenderSettings& Of(Runtime& runtime);
};

}  // namespace wm
