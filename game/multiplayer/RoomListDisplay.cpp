// The room list and its entries.
#include "game/multiplayer/RoomListDisplay.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Button.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/LobbyFunction.h"
#include "game/multiplayer/MultiplayerUi.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm {

void RoomList::SetRoomNameText(const std::string& text) {
    // The name is kept even when there is no label, so RoomName() answers either way.
    roomName = text;
    if (_roomNameText) _roomNameText->text = text;
}

void RoomList::Start() {
    (void)CanvasManager::Instance(runtime());  // looked up, kept nowhere
}

void RoomListDisplay::Start() {
    prefs().SetInt(keys::menuIndex, 0);
    // The cache is already empty: room-list updates may arrive before the first Start and
    // must not be lost.
}

void RoomListDisplay::OnRoomListUpdate(const std::vector<RoomInfo>& changedRooms) {
    SetRoomList(changedRooms);
}

// CacheRoomList holds the entry objects and is emptied on each call, while cachedRoomList holds
// the room data and carries over between calls.
void RoomListDisplay::SetRoomList(const std::vector<RoomInfo>& rooms) {
    for (Ref<GameObject>& entry : CacheRoomList)
        if (entry) runtime().Destroy(entry.Get());
    CacheRoomList.clear();

    for (const RoomInfo& room : rooms) {
        // With A and B cached, an update that closes B and opens C leaves A and C. The number of
        // players is not tested, so a full room stays listed.
        if (room.isOpen && room.isVisible && !room.removedFromList)
            cachedRoomList[room.name] = room;
        else
            cachedRoomList.erase(room.name);
    }
    if (cachedRoomList.empty()) return;

    int row = 0;
    // The map is sorted by name, so the rows keep their order however the updates arrive.
    for (const auto& [name, room] : cachedRoomList) {
        GameObject* entry = runtime().Instantiate(_roomTemplate);
        if (!entry) return;
        lobbyui::AppendRow(*entry, gameObject(), row++, rowHeight);
        if (Label* l = lobbyui::ChildBehaviour<Label>(*entry, "RoomName")) l->text = room.name;
        if (Label* l = lobbyui::ChildBehaviour<Label>(*entry, "PlayersCount"))
            l->text = Str(room.playerCount, "/", room.maxPlayers);
        CacheRoomList.emplace_back(entry);

        auto status = room.customProperties.find(netvocab::kInRace);
        std::optional<bool> inRace;
        if (status != room.customProperties.end()) inRace = status->second.AsBool();
        // A missing flag differs from false: false shows "WAITING" and goes on to connect the
        // button, while a missing one leaves the template's status text.
        if (inRace) {
            Log::Info("Try get properties");
            if (Label* l = lobbyui::ChildBehaviour<Label>(*entry, "Status"))
                l->text = *inRace ? "IN RACE" : "WAITING";
            Button* join = lobbyui::ChildBehaviour<Button>(*entry, "ButtonConnect");
            // A room at 4/4 gets a locked button; a race in progress does not lock it.
            if (join) join->interactable = room.playerCount != room.maxPlayers;
            CanvasManager* canvas = CanvasManager::Instance(runtime());
            Ref<LobbyFunction> lobby = canvas ? canvas->GetLobbyFunction() : nullptr;
            if (!lobby) return;  // nothing to join through: the list stops here
            if (join) {
                // The click comes after this loop has ended, so the listener keeps its own copy of
                // the name.
                std::string roomName = room.name;
                join->onClick.AddListener([lobby, roomName] {
                    if (lobby) lobby->OnClickRoom(roomName);
                });
            }
        }
        auto map = room.customProperties.find(netvocab::kMapName);
        if (map != room.customProperties.end())
            if (auto text = map->second.AsString())
                if (Label* l = lobbyui::ChildBehaviour<Label>(*entry, "MapName")) l->text = *text;
    }
}

void RoomListDisplay::ShowKnownRooms() {
    NetworkClient* client = NetworkClient::Of(runtime());
    // The full list can go in as if it were a set of changes, because SetRoomList adds or
    // overwrites rooms by name.
    if (client && client->isConnected()) SetRoomList(client->roomList());
}

void RoomListDisplay::OnBackClick() {
    // Start sets this key to 0; the new value is written before the garage scene loads, so it is
    // already there when that scene starts.
    prefs().SetInt(keys::menuIndex, 1);
    if (NetworkClient* client = NetworkClient::Of(runtime())) client->Disconnect();
    runtime().LoadScene(netvocab::kGarageScene);
}

}  // namespace wm
