// Automation commands for checking money across scenes: a play-through notes a figure
// shown on one screen (the purse before a race, the race's reward) and later checks that
// another label shows their sum (the purse back in the garage).
//
//   note KEY NAME             keep the whole number label NAME shows, as KEY
//   expect-sum NAME KEY...    fail unless label NAME shows the sum of the noted numbers
#pragma once

namespace wm {

class Runtime;
class ScriptRunner;

void InstallGarageScriptCommands(ScriptRunner& runner, Runtime& runtime);

}  // namespace wm
