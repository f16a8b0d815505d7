// Boot scene behaviour; see FirstScene.h.
#include "game/data/FirstScene.h"

#include "engine/core/Runtime.h"

namespace wm {

void FirstScene::Start() {
    runtime().LoadScene("garage");
}

}  // namespace wm
