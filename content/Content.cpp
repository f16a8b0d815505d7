// Content registration: the scene list and the boot scene. Each content area registers
// its own scenes and templates from here, in the order of the game's scene list.
#include "content/Content.h"

#include <cstdlib>

#include "content/Scenes.h"
#include "engine/core/Runtime.h"

namespace wm {

const char* ContentDirectory() {
    const char* env = std::getenv("WRECKMOOR_CONTENT_DIR");
    return (env && *env) ? env : WM_CONTENT_DIR;
}

void RegisterContent(Runtime& runtime) {
    RegisterBootScene(runtime);
    RegisterGarageScene(runtime);
    RegisterMultiplayerScene(runtime);
    RegisterTrackScenes(runtime);
    RegisterCarTemplates(runtime);
    RegisterEffectTemplates(runtime);
}

}  // namespace wm
