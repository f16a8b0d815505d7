// The lobby's room list: keeps a cache of the joinable rooms from the client's room-list
// updates (which carry only the rooms that changed) and rebuilds every entry from the
// whole cache on each update. An entry shows the room's name, players, status and map;
// its join button goes through the lobby functions found via CanvasManager.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkClient.h"
#include "engine/ui/Label.h"

namespace wm {

// A small behaviour for a list entry that remembers the room name it shows. The room
// list itself does not use it.
class RoomList : public Behaviour {
  public:
    Ref<Label> _roomNameText;  // fixed name
    Label* RoomNameText() const { return _roomNameText.Get(); }
    const std::string& RoomName() const { return roomName; }
    bool Updated = false;

    void SetRoomNameText(const std::string& text);
    void Start() override;

  private:
    std::string roomName;
};

class RoomListDisplay : public Behaviour, public NetworkCallbacks {
  public:
    // Entry template with the children "RoomName", "PlayersCount", "Status",
    // "ButtonConnect" and "MapName".
    std::string _roomTemplate;  // fixed name
    const std::string& RoomTemplate() const { return _roomTemplate; }
    std::vector<RoomList*> _roomListButtons;  // fixed name; nothing adds to it
    const std::vector<RoomList*>& RoomListButtons() const { return _roomListButtons; }
    std::map<std::string, RoomInfo> cachedRoomList;  // joinable rooms by name
    std::vector<Ref<GameObject>> CacheRoomList;      // the entries shown
    std::vector<Ref<GameObject>> RoomListArray;      // authored; not read
    float rowHeight = 0;                             // authored layout: entries stack downwards

    void Start() override;
    void OnRoomListUpdate(const std::vector<RoomInfo>& changedRooms) override;

    // Refreshes the cache with the changed rooms and rebuilds the entries.
    void SetRoomList(const std::vector<RoomInfo>& rooms);
    // Rebuilds the entries from every room the client knows: coming back to the lobby
    // with the connection kept, no update may come for a long while.
    void ShowKnownRooms();
    // Back to the garage's main menu, closing the connection.
    void OnBackClick();
};

}  // namespace wm
