// The names the networking tests exchange: a small game's version, room and player
// properties, remote calls and fixed views, with the server rules such a game sets.
// They match the shape (and the values) of the real game's vocabulary so the tests read
// like the game's traffic, but they live here: the engine's tests stand on the engine
// alone, and a change to the game's vocabulary does not move them.
#pragma once
#include <string>
#include <vector>

#include "engine/net/NetTypes.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/RoomService.h"

namespace wm::netnames {

inline constexpr const char* kGameVersion = "Wreckmoor.0.0";

// Room properties: a string the lobby lists, a bool the lobby lists, an int it does not.
inline constexpr const char* kMapName = "l";
inline constexpr const char* kInRace = "s";
inline constexpr const char* kMapIndex = "li";

// A player property and its values.
inline constexpr const char* kPlayerReady = "PLAYER_READY";
inline constexpr int kReadyReady = 1;
inline constexpr int kReadyInRace = 2;

// Remote calls; the first only the master may send.
inline constexpr const char* kStartRace = "StartRace";
inline constexpr const char* kChatMessage = "ChatMessage";
inline constexpr const char* kCountdownMultiplayer = "CountdownMultiplayer";

inline std::string TrackSceneName(int trackIndex) {
    return "track" + std::to_string(trackIndex + 1);
}

// Views fixed in scenes, the same on every peer.
inline constexpr int kRoomScreenViewId = 1;
inline constexpr int kChatViewId = 2;
inline constexpr int kRaceDirectorViewId = 3;

// A room of five, open and listed, cleaned up when a player leaves, with two properties
// listed in the lobby.
inline RoomOptions CreationRoomOptions() {
    RoomOptions o;
    o.maxPlayers = 5;
    o.isVisible = true;
    o.isOpen = true;
    o.cleanupCacheOnLeave = true;
    o.customRoomProperties = {{kMapName, NetValue("N/A")}, {kInRace, NetValue(false)}};
    o.customRoomPropertiesForLobby = {kMapName, kInRace};
    return o;
}

inline std::vector<std::string> MasterOnlyCalls() {
    return {kStartRace};
}

// Master-only "StartRace", the three fixed views owned by no player, and creations only
// from players whose "PLAYER_READY" is 2.
inline RoomServiceOptions GameServerRules() {
    RoomServiceOptions o;
    o.masterOnlyCalls = MasterOnlyCalls();
    o.fixedViews = {kRoomScreenViewId, kChatViewId, kRaceDirectorViewId};
    o.creationGate = CreationGate{kPlayerReady, kReadyInRace};
    return o;
}

}  // namespace wm::netnames
