// Text placed in the 3D world (floating damage and money texts). The text lies in its
// object's local XY plane, readable from in front (looking along the object's forward
// axis), so an object given the camera's rotation faces the view. Drawn in DejaVu Sans.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

class TextMesh : public Behaviour {
  public:
    TextMesh() { receivesUpdates = false; }
    std::string text;
    Vec4 color{1.0f};
    // A line is characterSize * fontSize / 100 world units high (fontSize 0 counts as 13).
    int fontSize = 0;
    float characterSize = 1.0f;
    float lineSpacing = 1.0f;
    TextAnchor anchor = TextAnchor::MiddleCenter;

    float lineHeight() const {
        return characterSize * static_cast<float>(fontSize > 0 ? fontSize : 13) / 100.0f;
    }
    // Width and height of the text block in local units (measured with the font's advances).
    Vec2 Size() const;
};

}  // namespace wm
