// Scene builders of the game's content, one function per scene or group of scenes.
#pragma once

namespace wm {

class Runtime;

// Scene 0, "FirstScene": hands over to the garage at once.
void RegisterBootScene(Runtime& runtime);
// "garage": the hub scene.
void RegisterGarageScene(Runtime& runtime);

}  // namespace wm
