// A line on the lobby screen that tells the player where the connection stands
// (connecting, in the lobby under which name, in which room), so a slow or missing
// server is never a silent wait. Reads the client's state each frame.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"

namespace wm {

class NetworkClient;

class ConnectionStatus : public Behaviour {
  public:
    Ref<Label> label;  // where the line is shown; this object's label when not set

    void Awake() override;
    void Update() override;

    static std::string Describe(const NetworkClient* client);
};

}  // namespace wm
