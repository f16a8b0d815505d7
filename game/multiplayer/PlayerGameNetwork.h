// The network player object: carries the player's online nickname from one online scene
// to the next. The "multiplayer" scene makes a fresh one on each visit (so a name changed
// in the garage goes online at the next connection); it survives scene loads, and the
// newest one is the runtime's instance.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Runtime.h"

namespace wm {

class PlayerGameNetwork : public Behaviour {
  public:
    // The most recently created network player object of this runtime, or null.
    static PlayerGameNetwork* Instance(Runtime& runtime) { return runtime.Instance<PlayerGameNetwork>(); }

    // The nickname used online: the saved "playerName" when this object was made.
    const std::string& Name() const { return nickName; }

    void Awake() override;
    void OnDestroy() override;

  private:
    std::string nickName;
};

}  // namespace wm
