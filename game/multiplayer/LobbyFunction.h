// The lobby's functions that the room list's entries call (join a room by name) and the
// lobby's back control (to the garage, keeping the connection), with CanvasManager, the
// per-runtime instance through which room-list entries find them.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"

namespace wm {

class RoomListDisplay;

class LobbyFunction : public Behaviour {
  public:
    Ref<RoomListDisplay> _roomListDisplay;  // fixed name; authored; nothing reads it
    RoomListDisplay* GetRoomListDisplay() const { return _roomListDisplay.Get(); }

    // A room-list entry's join button: asks the client to join the room of that name.
    void OnClickRoom(const std::string& roomName);
    // Back to the garage's main menu; the connection stays open.
    void OnBackClick();
};

class CanvasManager : public Behaviour {
  public:
    static CanvasManager* Instance(Runtime& runtime) { return runtime.Instance<CanvasManager>(); }

    Ref<LobbyFunction> _lobbyFunction;  // fixed name; authored
    LobbyFunction* GetLobbyFunction() const { return _lobbyFunction.Get(); }

    void Awake() override;
    void OnDestroy() override;
};

}  // namespace wm
