// Registers the game's authored content with a runtime: scenes in their scene-list
// order, car and effect templates, tracks. Content wires behaviours to objects.
#pragma once

namespace wm {

class Runtime;
class ScriptRunner;

// Registers every scene and template and hands the engine the game's words for its house
// adverts. The catalogue must already be in
// runtime.Instance<GameConstants>().
void RegisterContent(Runtime& runtime);

// Adds the game's automation commands (the garage's money checks, the race's drive,
// autopilot and waits, the lobby's waits on other players) to a script runner. The app
// calls it when it runs a script, after the engine's own commands.
void InstallContentScriptCommands(ScriptRunner& runner, Runtime& runtime);

// Directory of authored files (catalogue.json, fonts): WM_CONTENT_DIR, or the
// WRECKMOOR_CONTENT_DIR environment variable when set.
const char* ContentDirectory();

}  // namespace wm
