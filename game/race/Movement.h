// Moves its object at a constant velocity in world space (drifting scenery, movers).
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class Movement : public Behaviour {
  public:
    Vec3 movementVector{0.0f};  // world units per second
    void Update() override;
};

}  // namespace wm
