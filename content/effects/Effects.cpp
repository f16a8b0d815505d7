// Effect templates named by the catalogue: smoke, fire and the explosions. Registered by
// the effects content.
#include "content/Scenes.h"
#include "engine/core/Runtime.h"

namespace wm {

void RegisterEffectTemplates(Runtime&) {}

}  // namespace wm
