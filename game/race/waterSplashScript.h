// The marker authored content puts on water surfaces. It has no actions: scenes carry it
// by the name the game's content uses, and a surface that has it reads as water.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

// fixed name: the game's rules give this behaviour its name and spelling
class waterSplashScript : public Behaviour {
  public:
    waterSplashScript() { receivesUpdates = false; }
};

}  // namespace wm
