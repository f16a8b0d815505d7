// The car templates: "car1prefab" .. "car6prefab", one per catalogue car. BuildCar makes the
// object tree of one car, with every field of its behaviours set, from the runtime's shared
// CarModel (content/cars/CarModel.h); the online car templates build the same tree and add
// their network parts. RegisterCarTemplates (content/Scenes.h) registers the templates and
// the catalogue's car pictures "car1icon" .. "car6icon".
#pragma once

namespace wm {

class GameObject;
class Preferences;
class Runtime;
class GameConstants;

// Number of car templates the content provides (car numbers 1 .. kCarCount).
inline constexpr int kCarCount = 6;

// Builds car number `number` (1 .. kCarCount) as a new root object named "car" + N +
// "prefab". Call it inside a creation step (a template builder or Runtime::Build), so the
// behaviours wake up with the whole tree in place.
GameObject* BuildCar(Runtime& runtime, int number);

// Readies `runtime` to make cars from their templates outside the game's scenes (tests,
// benchmarks, tools): the saved state and the catalogue it reads, the vehicle system, and
// the effect and car templates.
void PrepareForCars(Runtime& runtime, Preferences& prefs, GameConstants& constants);

}  // namespace wm
