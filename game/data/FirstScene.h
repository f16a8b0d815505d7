// The boot scene's one behaviour: as soon as it is first enabled it loads the garage.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class FirstScene : public Behaviour {
  public:
    void Start() override;
};

}  // namespace wm
