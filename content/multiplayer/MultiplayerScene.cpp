// The "multiplayer" scene: connection, lobby, room list, room screen and chat. Until the
// lobby screens are built it holds only the scene's camera.
#include "content/Scenes.h"
#include "engine/core/Runtime.h"

namespace wm {

void RegisterMultiplayerScene(Runtime& runtime) {
    runtime.RegisterScene("multiplayer", [](Runtime& rt) { rt.CreateObject("MainCamera"); });
}

}  // namespace wm
