// Constant movers; see Movement.h.
#include "game/race/Movement.h"

#include "engine/core/Runtime.h"

namespace wm {

void Movement::Update() {
    transform().Translate(movementVector * time().deltaTime);
}

}  // namespace wm
