// Joining a room by name, the lobby's way back to the garage, and the canvas manager.
#include "game/multiplayer/LobbyFunction.h"

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/prefs/Preferences.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm {

void LobbyFunction::OnClickRoom(const std::string& roomName) {
    NetworkClient* client = NetworkClient::Of(runtime());
    if (client && client->JoinRoom(roomName))
        Log::Info("Player Joined in the Room");
    else
        Log::Info("Failed to join in the room, please fix the error!");
}

void LobbyFunction::OnBackClick() {
    prefs().SetInt(keys::menuIndex, 1);
    runtime().LoadScene(netvocab::kGarageScene);
}

void CanvasManager::Awake() {
    runtime().Instance<CanvasManager>() = this;
}

void CanvasManager::OnDestroy() {
    CanvasManager*& instance = runtime().Instance<CanvasManager>();
    if (instance == this) instance = nullptr;
}

}  // namespace wm
