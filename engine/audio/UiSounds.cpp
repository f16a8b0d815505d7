// The UI's click; see UiSounds.h.
#include "engine/audio/UiSounds.h"

#include "engine/audio/Mixer.h"
#include "engine/core/Runtime.h"
#include "engine/ui/UiSystem.h"

namespace wm {

// Listens for control clicks and starts a one-shot click on the default Effects bus; the runtime
// must outlive the listener, which keeps its address.
void InstallClickSound(Runtime& rt, float volume) {
    Runtime* runtime = &rt;
    UiSystem::Ensure(rt).onControlClicked.AddListener(
        [runtime, volume] { Mixer::Of(*runtime).Start(Sounds::Click(), volume, 1.0f, false); });
}

}  // namespace wm
