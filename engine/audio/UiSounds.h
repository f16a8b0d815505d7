// The UI's click: every button or toggle that takes a press ticks, in every scene, on the
// sound-effects volume. The game installs it once, with the UI.
#pragma once

namespace wm {

class Runtime;

void InstallClickSound(Runtime& runtime, float volume = 0.5f);

}  // namespace wm
