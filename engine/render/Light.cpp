// The runtime's render settings; see Light.h.
#include "engine/render/Light.h"

#include "engine/core/Runtime.h"

namespace wm {

RenderSettings& RenderSettings::Of(Runtime& runtime) {
    return runtime.Service<RenderSettings>();
}

}  // namespace wm
