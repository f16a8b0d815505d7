// Small builders every scene of the game's content uses: a point light that casts no
// shadow (lamps, glows and flashes), and the placed UI pieces the screens are made of, in
// reference canvas units with anchor and pivot at `anchor` in the parent.
#pragma once
#include <string>

#include "engine/core/Math.h"
#include "engine/ui/Colour.h"
#include "engine/ui/Label.h"

namespace wm {

class GameObject;
class Light;
class Runtime;

Light* AddPointLight(GameObject& g, const Vec3& colour, float intensity, float range);

// An empty UI element `size` big at `position` from its anchor.
GameObject* PlaceElement(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                         Vec2 size);
// A label of its own element.
Label* PlaceLabel(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text,
                  Vec2 anchor, Vec2 position, Vec2 size, float fontSize, Colour colour, TextAlign align);

}  // namespace wm
