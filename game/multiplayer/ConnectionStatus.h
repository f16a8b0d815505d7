// A line on the lobby screen that tells the player where the connection stands
// (connecting, in the lobby under which name, in which room), so a slow or missing
// server is never a silent wait. Reads the client's state each frame. When the server
// refuses a create or a join (or never answers it), the line says why for as long as
// the player stays where the refusal left them. A player whom the room's master kicks
// is put back in the lobby and the line names the room and why, until they try another.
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
    void OnDisconnected(DisconnectCause cause) override;

    static std::string Describe(const NetworkClient* client);
    // What the player reads when a create (or a join) of `room` is refused with `code`.
    static std::string Refusal(bool create, const std::string& room, NetErrorCode code,
                               const std::string& serverMessage);
    // What a player kicked from `room` reads.
    static std::string Kicked(const std::string& room);

  private:
    void Refused(bool create, NetErrorCode code, const std::string& message);
    std::string notice;  // the last refusal, shown while the client stays in noticeState
    ClientState noticeState = ClientState::Disconnected;
    bool kicked = false;   // the notice is a kick: it stays until the next create or join
    std::string lastRoom;  // the room the client was last seen in (gone by the kick)
};

}  // namespace wm
