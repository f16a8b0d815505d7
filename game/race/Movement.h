// Moves its object at a constant velocity in world space (drifting scenery, movers).
// Also home of the two named behaviours with no actions that scenes may carry.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class Movement : public Behaviour {
  public:
    Vec3 movementVector{0.0f};  // world units per second
    void Update() override;
};

// Markers authored content attaches to water surfaces and animated menus; they do nothing.
class waterSplashScript : public Behaviour {
  public:
    waterSplashScript() { receivesUpdates = false; }
};
class menuAnimationScript : public Behaviour {
  public:
    menuAnimationScript() { receivesUpdates = false; }
};

}  // namespace wm
