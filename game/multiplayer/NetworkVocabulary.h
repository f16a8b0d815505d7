// Every name and value the game's peers and the room server exchange: the game version,
// the room options of the creation form, room and player properties with their values,
// remote-call names, the online scenes and the networked car templates. Every online
// screen and the online track scene use exactly these; a peer using another name or
// type would not understand the others.
#pragma once
#include <string>
#include <vector>

#include "engine/net/NetTypes.h"
#include "engine/net/NetworkClient.h"

namespace wm::netvocab {

// Only clients that announce the same version meet on the server.
inline constexpr const char* kGameVersion = "Wreckmoor.0.0";

// Room options of the creation form.
inline constexpr int kMaxPlayers = 5;
inline constexpr bool kRoomVisible = true;
inline constexpr bool kRoomOpen = true;
inline constexpr bool kCleanupOnLeave = true;

// Room custom properties.
inline constexpr const char* kMapName = "l";     // string: "N/A", then the chosen track's name
inline constexpr const char* kInRace = "s";      // bool: true once the master has started an event
inline constexpr const char* kMapIndex = "li";   // 32-bit int: the chosen track's catalogue index
inline constexpr const char* kNoMapYet = "N/A";  // "l" at creation

// Player custom property "PLAYER_READY" (32-bit int) and its values.
inline constexpr const char* kPlayerReady = "PLAYER_READY";
inline constexpr int kReadyWaiting = 0;  // not ready
inline constexpr int kReadyReady = 1;    // ready
inline constexpr int kReadyInRace = 2;   // in an event

// Remote calls.
inline constexpr const char* kStartRace = "StartRace";      // (string scene name), master only
inline constexpr const char* kChatMessage = "ChatMessage";  // (string "nick: text")
inline constexpr const char* kCountdownMultiplayer = "CountdownMultiplayer";  // ()
// () from the owner of a car just wrecked: places online follow the order the server relays these.
inline constexpr const char* kCarWrecked = "CarWrecked";

// Scenes of online play.
inline constexpr const char* kLobbyScene = "multiplayer";
inline constexpr const char* kGarageScene = "garage";
inline constexpr const char* kTrackScenePrefix = "track";  // "track" + (track index + 1)
inline std::string TrackSceneName(int trackIndex) {
    return kTrackScenePrefix + std::to_string(trackIndex + 1);
}
// A scene to load on "StartRace" must be one of the track scenes ("track" + a number).
inline bool IsTrackSceneName(const std::string& name) {
    std::string prefix = kTrackScenePrefix;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return name[prefix.size()] != '0';
}

// Networked car templates: car number N is created from "car" + N + "prefab" + "Online".
inline constexpr const char* kOnlineTemplateSuffix = "Online";
inline std::string OnlineCarTemplate(int carNumber) {
    return "car" + std::to_string(carNumber) + "prefab" + kOnlineTemplateSuffix;
}

// Fixed view numbers of the scene objects that carry network views: the same on every peer.
inline constexpr int kRoomScreenViewId = 1;    // the room screen (PlayerListDisplay) in "multiplayer"
inline constexpr int kChatViewId = 2;          // the room chat (PlayerChat) in "multiplayer"
inline constexpr int kRaceDirectorViewId = 3;  // the race director (mainSceneScript) in every track scene

// The options of a room made by the creation form, with its initial and lobby-listed properties.
inline RoomOptions CreationRoomOptions() {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isVisible = kRoomVisible;
    o.isOpen = kRoomOpen;
    o.cleanupCacheOnLeave = kCleanupOnLeave;
    o.customRoomProperties = {{kMapName, NetValue(kNoMapYet)}, {kInRace, NetValue(false)}};
    o.customRoomPropertiesForLobby = {kMapName, kInRace};
    return o;
}

// Calls only the room's master client may send; the server refuses them from anyone else.
inline std::vector<std::string> MasterOnlyCalls() {
    return {kStartRace};
}

// Networked objects (the online cars) belong to the track scenes: a player who joins a
// room whose players are racing gets no cars in the lobby.
inline bool CanPlaceCreation(const Runtime& runtime, const std::string&) {
    return IsTrackSceneName(runtime.activeScene());
}

// The room server's rules for this game: "StartRace" only from the master; the room
// screen, the chat and the race director belong to no player; cars are created over the
// network only by players in an event ("PLAYER_READY" 2, set before the track scene loads).
inline RoomServiceOptions GameServerRules() {
    RoomServiceOptions o;
    o.masterOnlyCalls = MasterOnlyCalls();
    o.fixedViews = {kRoomScreenViewId, kChatViewId, kRaceDirectorViewId};
    o.creationGate = CreationGate{kPlayerReady, kReadyInRace};
    return o;
}

// Adds the game's networking client to a runtime: `serverOption` is the --server value
// (saved with the options; "local" goes back to hosting on loopback), the server the
// game hosts keeps the game's rules, and other players' creations are placed only in
// track scenes.
inline NetworkClient& InstallGameNetworking(Runtime& runtime, const std::string& serverOption) {
    NetworkSettings settings;
    settings.masterOnlyCalls = MasterOnlyCalls();
    settings.hostedRules = GameServerRules();
    settings.canPlaceCreation = CanPlaceCreation;
    return InstallNetworking(runtime, serverOption, settings);
}

}  // namespace wm::netvocab
