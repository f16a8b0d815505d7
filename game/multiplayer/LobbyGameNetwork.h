// The lobby's connection flow: when the "multiplayer" scene starts (and after every
// disconnection while it is loaded) it connects with the game version unless still
// connected, sets the nickname and joins the lobby on reaching the server, and switches
// between the room list with its create control and the room panel as the client joins
// and leaves rooms. Leaving a room always ends in a fresh connection and lobby join.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkClient.h"
#include "engine/ui/Label.h"

namespace wm {

class LobbyGameNetwork : public Behaviour, public NetworkCallbacks {
  public:
    Ref<GameObject> rooms;               // the room-list panel
    Ref<GameObject> createButton;        // the create-room control
    Ref<GameObject> createdRoom;         // the room panel (room screen and chat)
    Ref<Label> createdRoomName;          // the current room's name
    Ref<GameObject> content;             // authored; not read
    std::vector<std::string> roomNames;  // authored; not read

    // Panels by connection state, then connect (or note that we are connected already).
    // `connect` false: panels only, after a refusal that connecting again cannot mend.
    void Setup(bool connect = true);

    void Start() override { Setup(); }

    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnJoinedRoom() override;
    void OnDisconnected(DisconnectCause cause) override;
    void OnLeftRoom() override;

  private:
    NetworkClient* Client() const;
};

}  // namespace wm
