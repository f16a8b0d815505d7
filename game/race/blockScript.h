// A loose prop block in a derby arena. During its first two contact events it welds
// itself to every touching rigid body with a breakable fixed joint (one per contact
// point); after that it ignores contacts. A hard enough knock breaks the joints.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

// fixed name: the game's rules give this behaviour its name and spelling
class blockScript : public Behaviour {
  public:
    float breakForce = 200;
    float breakTorque = 200;  // fixed name
    bool isReady = false;

    blockScript() { receivesUpdates = false; }
    void OnCollisionEnter(const Collision& collision) override;
    int contactEvents() const { return iterator; }

  private:
    int iterator = 0;
};

}  // namespace wm
