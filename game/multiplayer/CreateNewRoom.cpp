// Creating a room from the lobby's form.
#include "game/multiplayer/CreateNewRoom.h"

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm {

void CreateNewRoom::OnClick_CreateRoom() {
    // "l" = "N/A" and "s" = false, listed in the lobby in that order; five players,
    // visible, open, a leaver's objects cleaned up.
    RoomOptions options = netvocab::CreationRoomOptions();
    std::string name = RoomName();
    NetworkClient* client = NetworkClient::Of(runtime());
    if (client && client->CreateRoom(name, options))
        Log::Info("Create room successfully");
    else
        Log::Info("Create room failed");
}

}  // namespace wm
