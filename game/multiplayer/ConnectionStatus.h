// A line on the lobby screen that tells the player where the connection stands
// (connecting, in the lobby under which name, in which room), so a slow or missing
// server is never a silent wait. Reads the client's state each frame. When the server
// refuses a create or a join (or never answers it), the line says why for as long as
// the player stays where the refusal left them.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkClient.h"
#include "engine/ui/Label.h"

namespace wm {

class ConnectionStatus : public Behaviour, public NetworkCallbacks {
  public:
    Ref<Label> label;  // where the line is shown; this object's label when not set

    void Awake() override;
    void Update() override;

    void OnCreateRoomFailed(NetErrorCode code, const std::string& message) override;
    void OnJoinRoomFailed(NetErrorCode code, const std::string& message) override;

    static std::string Describe(const NetworkClient* client);
    // What the player reads when a create (or a join) of `room` is refused with `code`.
    static std::string Refusal(bool create, const std::string& room, NetErrorCode code,
                               const std::string& serverMessage);

  private:
    void Refused(bool create, NetErrorCode code, const std::string& message);
    std::string notice;  // the last refusal, shown while the client stays in noticeState
    ClientState noticeState = ClientState::Disconnected;
};

}  // namespace wm
