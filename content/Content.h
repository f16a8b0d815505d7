// Registers the game's authored content with a runtime: scenes in their scene-list
// order, car and effect templates, tracks. Content wires behaviours to objects.
#pragma once

namespace wm {

class Runtime;

// Registers every scene and template. The catalogue must already be in
// runtime.Instance<GameConstants>().
void RegisterContent(Runtime& runtime);

// Directory of authored files (catalogue.json, fonts): WM_CONTENT_DIR, or the
// WRECKMOOR_CONTENT_DIR environment variable when set.
const char* ContentDirectory();

}  // namespace wm
