// The marker authored content puts on animated menus. It has no actions: scenes carry it
// by the name the game's content uses.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

// fixed name: the game's rules give this behaviour its name and spelling
class menuAnimationScript : public Behaviour {
  public:
    menuAnimationScript() { receivesUpdates = false; }
};

}  // namespace wm
