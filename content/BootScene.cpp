// The boot scene: one object carrying FirstScene, which loads the garage.
#include "content/Scenes.h"
#include "engine/core/Runtime.h"
#include "game/data/FirstScene.h"

namespace wm {

void RegisterBootScene(Runtime& runtime) {
    runtime.RegisterScene("FirstScene", [](Runtime& rt) {
        GameObject* boot = rt.CreateObject("FirstScene");
        boot->AddBehaviour<FirstScene>();
    });
}

}  // namespace wm
