// Track scenes "track1" ... "trackN". Until the tracks are authored each is an empty
// scene, so the scene list and its indexes are already those of the finished game.
#include "content/Scenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "game/data/GameConstants.h"

namespace wm {

void RegisterTrackScenes(Runtime& runtime) {
    GameConstants* constants = runtime.Instance<GameConstants>();
    size_t count = constants ? constants->tracks.size() : 0;
    for (size_t t = 0; t < count; ++t)
        runtime.RegisterScene(Str("track", t + 1), [](Runtime& rt) { rt.CreateObject("mainCamera"); });
}

}  // namespace wm
