// Builders the content's scenes share; see SceneParts.h.
#include "content/SceneParts.h"

#include "engine/core/Runtime.h"
#include "engine/render/Light.h"
#include "engine/ui/UiRect.h"

namespace wm {

// Each builder attaches its part to a game object and returns a plain pointer, so the caller can
// go on adjusting it; labels get their position through PlaceElement.
Light* AddPointLight(GameObject& g, const Vec3& colour, float intensity, float range) {
    auto* l = g.AddBehaviour<Light>();
    l->type = LightType::Point;
    l->color = colour;
    l->intensity = intensity;
    l->range = range;
    l->castShadows = false;
    return l;
}

GameObject* PlaceElement(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                         Vec2 size) {
    GameObject* g = rt.CreateObject(name, parent);
    // The anchor is also the pivot: with anchor (1, 1) and position (0, 0), the element's own
    // corner meets the parent's matching corner.
    UiRect::Of(*g).Place(anchor, position, size);
    return g;
}

Label* PlaceLabel(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text,
                  Vec2 anchor, Vec2 position, Vec2 size, float fontSize, Colour colour, TextAlign align) {
    // The label sits on the placed object itself, not on a child.
    auto* label = PlaceElement(rt, parent, name, anchor, position, size)->AddBehaviour<Label>(text);
    label->fontSize = fontSize;
    label->color = colour;
    label->alignment = align;
    return label;
}

}  // namespace wm
