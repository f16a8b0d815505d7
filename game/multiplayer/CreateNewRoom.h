// The room-creation form: the room-name field and the create control. The room gets the
// game's fixed creation options; the joined-room callback then opens the room panel.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/ui/InputField.h"

namespace wm {

class CreateNewRoom : public Behaviour {
  public:
    Ref<InputField> _roomName;  // fixed name; authored: the room-name field
    // The room name exactly as typed (no trimming, no generated name).
    std::string RoomName() const { return _roomName ? _roomName->text() : std::string(); }
    std::string levelName = "N/A";   // not read
    std::string status = "WAITING";  // not read

    void OnClick_CreateRoom();
};

}  // namespace wm
