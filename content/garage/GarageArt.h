// Shared building blocks of the garage scene: the pictures it draws (made in code on
// first use), materials, and small helpers that place 3D props and UI elements.
#pragma once
#include <functional>
#include <string>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/ui/Colour.h"
#include "engine/ui/Label.h"

namespace wm {

class Runtime;
class GameObject;
class Button;

namespace garage_art {

// Registers the garage's pictures (currency icons, button faces, segments, stand-in
// track pictures for tracks that have none yet); each only when the name is still free.
void RegisterPictures(Runtime& rt);

// ---- 3D ----
GameObject* Box(Runtime& rt, GameObject* parent, const char* name, Vec3 size, Vec3 at, MaterialPtr m,
                Vec3 euler = Vec3(0));
GameObject* Cylinder(Runtime& rt, GameObject* parent, const char* name, float radius, float height, Vec3 at,
                     MaterialPtr m, Vec3 euler = Vec3(0));
GameObject* Floor(Runtime& rt, GameObject* parent, const char* name, Vec2 size, Vec3 at, MaterialPtr m,
                  float uvRepeat);
GameObject* Lamp(Runtime& rt, GameObject* parent, const char* name, Vec3 at, Vec3 colour, float intensity,
                 float range);
// An empty object at `at` looking at `target`: a camera pose.
GameObject* Pose(Runtime& rt, GameObject* parent, const char* name, Vec3 at, Vec3 target);
MaterialPtr Paint(const char* name, Vec4 colour, float smoothness = 0.3f, float metallic = 0);

// ---- UI (reference canvas units, origin lower-left of the parent) ----
inline constexpr Colour kInk{0.96f, 0.95f, 0.92f, 1};        // text
inline constexpr Colour kAccent{0.96f, 0.55f, 0.1f, 1};      // the garage's orange
inline constexpr Colour kSteel{0.16f, 0.18f, 0.21f, 0.92f};  // button faces
inline constexpr Colour kShade{0.05f, 0.06f, 0.08f, 0.82f};  // dialog backgrounds
inline constexpr Colour kGold{0.88f, 0.74f, 0.07f, 1};

GameObject* Element(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 at,
                    Vec2 size);
// A panel that starts hidden (opacity 0, neither interactable nor blocking).
GameObject* HiddenPanel(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 at,
                        Vec2 size);
GameObject* Backdrop(Runtime& rt, GameObject* parent, Colour colour);  // fills the parent, takes presses
Label* Text(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text, Vec2 anchor,
            Vec2 at, Vec2 size, float fontSize, Colour colour = kInk,
            TextAlign align = TextAlign::MiddleCenter);
// A button with a caption label named "Text"; `onClick` may be empty (bound later).
Button* MakeButton(Runtime& rt, GameObject* parent, const std::string& name, const std::string& caption,
                   Vec2 anchor, Vec2 at, Vec2 size, std::function<void()> onClick, Colour face = kSteel,
                   float fontSize = 38);
GameObject* Picture(Runtime& rt, GameObject* parent, const std::string& name, const std::string& sprite,
                    Vec2 anchor, Vec2 at, Vec2 size);

}  // namespace garage_art
}  // namespace wm
