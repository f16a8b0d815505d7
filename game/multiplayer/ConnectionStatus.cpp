// The lobby's connection line.
#include "game/multiplayer/ConnectionStatus.h"

#include "engine/net/NetworkClient.h"

namespace wm {

void ConnectionStatus::Awake() {
    if (!label) label = gameObject().GetBehaviour<Label>();
}

void ConnectionStatus::Update() {
    if (label) label->text = Describe(NetworkClient::Of(runtime()));
}

std::string ConnectionStatus::Describe(const NetworkClient* client) {
    if (!client) return "Online play is not available";
    switch (client->state()) {
        case ClientState::Disconnected:
            return "Offline";
        case ClientState::Connecting:
            return "Connecting to " + client->serverEndpoint() + "...";
        case ClientState::ConnectedToMaster:
        case ClientState::JoiningLobby:
            return "Joining the lobby...";
        case ClientState::InLobby:
            return "Online as " + client->nickName();
        case ClientState::Joining:
            return "Joining a room...";
        case ClientState::InRoom:
            return client->currentRoom() ? "In room " + client->currentRoom()->name : "In a room";
        case ClientState::Leaving:
        case ClientState::Disconnecting:
            return "Leaving...";
    }
    return "";
}

}  // namespace wm
