// The UI commands of automation scripts, which drive the UI through the same pointer
// path as a player:
//
//   click NAME            press and release the control at its centre; fails, saying why,
//                         when it is absent, hidden, locked or covered; presses an
//                         immediate-mode button by its label when no object matches
//   type NAME TEXT        focus the input field and type TEXT over its text
//   toggle NAME on|off    click the toggle when it is not in that state already
//   slide NAME VALUE      drag the slider to VALUE
//   print NAME            print a label's (or input field's) text on its own line
//   expect-text NAME TEXT fail unless the label shows exactly TEXT
//   expect-shown NAME / expect-hidden NAME
//                         a panel: opacity 1 and interactable / opacity 0 and not;
//                         another object: active and not inside a panel at opacity 0 /
//                         inactive or inside one
//   expect-clickable NAME / expect-locked NAME
//   expect-covered NAME   shown and unlocked, but something on top takes the press
//
// NAME is an object name or a path "a/b/c"; where several objects match, the one a
// player can see and reach is used. Control events run at once inside the command, which
// then lets one frame pass so their effects show in later commands.
#pragma once

namespace wm {

class Runtime;
class ScriptRunner;

void InstallUiScriptCommands(ScriptRunner& runner, Runtime& runtime);

}  // namespace wm
