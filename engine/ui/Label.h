// A text label: the money counter, a price, a button's caption. Font size is in
// reference units (see Canvas.h), so text keeps its size relative to the screen. The
// renderer draws the text with the UI font (DejaVu Sans) inside the element's rectangle.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/ui/Colour.h"

namespace wm {

// Where the text sits inside the rectangle.
enum class TextAlign {
    UpperLeft,     // top edge, left edge
    UpperCenter,   // top edge, centred
    UpperRight,    // top edge, right edge
    MiddleLeft,    // centred vertically, left edge
    MiddleCenter,  // centred both ways
    MiddleRight,   // centred vertically, right edge
    LowerLeft,     // bottom edge, left edge
    LowerCenter,   // bottom edge, centred
    LowerRight,    // bottom edge, right edge
};

class Label : public Behaviour {
  public:
    Label() { receivesUpdates = false; }
    explicit Label(std::string initialText) : text(std::move(initialText)) { receivesUpdates = false; }

    std::string text;  // UTF-8
    Colour color = Colour::Black();
    float fontSize = 32;  // reference units
    TextAlign alignment = TextAlign::MiddleCenter;
    // Labels let the pointer through by default so a caption never covers the control
    // under it; set this to make the label catch presses like an image.
    bool raycastTarget = false;
};

}  // namespace wm
