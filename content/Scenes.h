// Scene and template builders of the game's content, one function per area. The scene
// list's order (and so each scene's index) is the order RegisterContent calls them in:
// FirstScene 0, garage 1, multiplayer 2, then track1 ... trackN.
#pragma once

namespace wm {

class Runtime;

// Scene 0, "FirstScene": hands over to the garage at once.
void RegisterBootScene(Runtime& runtime);
// "garage": the hub scene.
void RegisterGarageScene(Runtime& runtime);
// "multiplayer": connection, lobby, room list, room screen and chat.
void RegisterMultiplayerScene(Runtime& runtime);
// "track1" ... "trackN", one per catalogue track.
void RegisterTrackScenes(Runtime& runtime);
// "car1prefab" ... : the car templates (and their online variants).
void RegisterCarTemplates(Runtime& runtime);
// "smoke", "fire", "Explosion1", ...: effect templates named by the catalogue.
void RegisterEffectTemplates(Runtime& runtime);

}  // namespace wm
