// A picture on the UI: a button's face, a panel's background, a currency icon, the fade
// overlay. `sprite` names a picture registered with the renderer (empty: a plain
// rectangle of `color`). A sliced image keeps its borders unscaled and stretches its
// middle; with `fillCenter` off only the borders are drawn (a frame).
//
// Images catch the pointer by default (`raycastTarget`): an image on top covers the
// controls under it, the way a player's finger would hit the topmost thing drawn.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/ui/Colour.h"

namespace wm {

class Image : public Behaviour {
  public:
    Image() { receivesUpdates = false; }
    explicit Image(std::string picture) : sprite(std::move(picture)) { receivesUpdates = false; }

    std::string sprite;
    Colour color = Colour::White();
    bool sliced = false;
    bool fillCenter = true;
    bool preserveAspect = false;
    bool raycastTarget = true;
};

}  // namespace wm
