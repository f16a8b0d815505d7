// The camera's screen effect switch; the drawing lives in the renderer.
#include "engine/render/PostProcessing.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"

namespace wm {

void PostProcessing::Start() {
    if (prefKey.empty() || !runtime().HasPreferences()) return;
    if (prefs().GetInt(prefKey) == 0) SetEnabled(false);
}

}  // namespace wm
