// Automation commands for online play-throughs, where a script must wait for other
// game instances rather than for its own game time:
//
//   wait-text SECONDS NAME TEXT   run until a label (or input field) at NAME reads TEXT
//   wait-clickable SECONDS NAME   run until a control at NAME can be pressed
//
// SECONDS bounds the wait in wall-clock time, since the other instances and the server
// run at their own pace while a headless game steps as fast as it can. NAME is an
// object name or a path "a/b/c" of directly nested objects; any active match counts.
#pragma once

namespace wm {

class Runtime;
class ScriptRunner;

void InstallLobbyScriptCommands(ScriptRunner& runner, Runtime& runtime);

}  // namespace wm
