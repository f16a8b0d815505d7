// The network player object: survives scene loads and holds the online nickname.
#include "game/multiplayer/PlayerGameNetwork.h"

#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "game/data/SavedState.h"

namespace wm {

void PlayerGameNetwork::Awake() {
    gameObject().DontDestroyOnLoad();
    PlayerGameNetwork*& instance = runtime().Instance<PlayerGameNetwork>();
    // Each visit to the lobby makes a new one; the one it replaces has nothing left to
    // carry, so it goes rather than piling up across visits.
    if (instance && instance != this) runtime().Destroy(&instance->gameObject());
    instance = this;
    nickName = prefs().GetString(keys::playerName);
}

void PlayerGameNetwork::OnDestroy() {
    PlayerGameNetwork*& instance = runtime().Instance<PlayerGameNetwork>();
    if (instance == this) instance = nullptr;
}

}  // namespace wm
