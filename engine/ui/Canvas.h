// The root of a tree of UI elements, drawn over the 3D view.
//
// The canvas covers the whole window. Its contents are laid out on a reference canvas
// of `referenceResolution` (1920 x 1080) scaled uniformly by the smaller of the two
// ratios window / reference, so the whole reference area always fits on screen and on a
// wider (or taller) window the canvas simply gains room at the sides (or top and
// bottom): elements anchored to an edge stay on that edge. Canvases are drawn in
// ascending `sortOrder`, ties in scene order; a canvas inside another canvas's tree is
// laid out and drawn as part of that tree. UI elements outside every canvas are neither
// drawn nor pressed.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

class Canvas : public Behaviour {
  public:
    Canvas() { receivesUpdates = false; }

    int sortOrder = 0;
    Vec2 referenceResolution{1920, 1080};

    // Window pixels per reference unit for a window of the given size.
    float ScaleFor(int screenWidth, int screenHeight) const;
    // Adds the UI system to a runtime that has none yet.
    void Awake() override;
};

}  // namespace wm
