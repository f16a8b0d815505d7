// Car templates "car1prefab" ... "car6prefab". Registered by the car content.
#include "content/Scenes.h"
#include "engine/core/Runtime.h"

namespace wm {

void RegisterCarTemplates(Runtime&) {}

}  // namespace wm
