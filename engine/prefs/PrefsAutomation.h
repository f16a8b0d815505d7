// The saved-key commands of automation scripts, which sit with the store rather than in
// the script runner so that the runtime's core stays below the preference store:
//
//   pref KEY                          print "KEY=VALUE (int)", "(float)", "(string)" or
//                                     "KEY absent"
//   set-pref KEY int|float|string V   write a saved key (test set-up); V is the rest of
//                                     the line, exactly as written
#pragma once

namespace wm {

class Runtime;
class ScriptRunner;

void InstallPrefScriptCommands(ScriptRunner& runner, Runtime& runtime);

}  // namespace wm
