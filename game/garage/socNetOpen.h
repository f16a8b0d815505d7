// The garage's social button: opens the game's community page in the player's browser.
// The address is a setting of the button (authored content), handed to the platform's
// opener as one argument, never through a shell.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"

namespace wm {

// fixed name: the game's rules give this behaviour its name and spelling
class socNetOpen : public Behaviour {
  public:
    socNetOpen() { receivesUpdates = false; }

    std::string netURL;  // the web address the button opens

    // The button's click: asks the platform to open netURL with the default browser.
    void OnClick();
};

}  // namespace wm
