// The lobby's connection flow and panel switching.
#include "game/multiplayer/LobbyGameNetwork.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/multiplayer/PlayerGameNetwork.h"
#include "game/multiplayer/RoomListDisplay.h"

namespace wm {
namespace {
void Show(const Ref<GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}
}  // namespace

NetworkClient* LobbyGameNetwork::Client() const {
    NetworkClient* client = NetworkClient::Of(runtime());
    if (!client) Log::Error("Lobby: this game has no networking client");
    return client;
}

void LobbyGameNetwork::Setup(bool connect) {
    Show(createdRoom, false);
    Show(rooms, true);
    Show(createButton, true);
    if (NetworkClient* client = Client()) {
        if (client->isConnected()) {
            Log::Info("We are connected already.");
            if (client->inRoom()) {
                // Back from an online event: straight to the room panel.
                Show(createdRoom, true);
                Show(rooms, false);
                Show(createButton, false);
            }
        } else if (connect) {
            client->SetOfflineMode(false);
            client->SetGameVersion(netvocab::kGameVersion);
            client->ConnectUsingSettings();
            client->SetGameVersion(netvocab::kGameVersion);
        }
    }
    // Entries left from an earlier visit or connection go; still connected, the list is
    // rebuilt at once from the rooms the client knows (room-list updates bring only changes).
    if (GameObject* roomContent = runtime().Find("RoomContent")) {
        for (Transform* child : roomContent->transform().children()) runtime().Destroy(&child->gameObject());
        if (auto* list = roomContent->GetBehaviour<RoomListDisplay>()) list->ShowKnownRooms();
    }
}

void LobbyGameNetwork::OnConnectedToMaster() {
    NetworkClient* client = Client();
    if (!client) return;
    client->automaticallySyncScene = false;  // every peer loads the event scene itself on "StartRace"
    PlayerGameNetwork* player = PlayerGameNetwork::Instance(runtime());
    client->SetNickName(player ? player->Name() : prefs().GetString(keys::playerName));
    Log::Info(client->nickName());
    client->JoinLobby();
}

void LobbyGameNetwork::OnJoinedLobby() {
    Log::Info("Joined Lobby");
    NetworkClient* client = Client();
    if (client && !client->inRoom()) Log::Info("Joined Lobby success");
}

void LobbyGameNetwork::OnJoinedRoom() {
    Log::Info("Room Joined Successfully");
    Show(createdRoom, true);
    Show(rooms, false);
    Show(createButton, false);
    NetworkClient* client = Client();
    if (createdRoomName && client && client->currentRoom())
        createdRoomName->text = client->currentRoom()->name;
}

void LobbyGameNetwork::OnDisconnected(DisconnectCause cause) {
    Log::Info("Disconnected from server");
    // Reconnects at once, except from a server of another release: it refuses every attempt
    // alike, so reconnecting would hammer it without end while the player read
    // "Connecting...". The lobby stays offline and its status line says why; entering the
    // lobby again tries again.
    Setup(cause != DisconnectCause::IncompatibleProtocol);
}

void LobbyGameNetwork::OnLeftRoom() {
    Log::Info("Disconnected from room");
    if (NetworkClient* client = Client()) client->Disconnect();
}

}  // namespace wm
