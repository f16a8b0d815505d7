// A window for tests that draw or touch: SDL's offscreen video on Mesa's software
// driver, no sound device, the platform systems added to the runtime.
#pragma once
#include <memory>
#include <string>

#include "engine/platform/Platform.h"

namespace wm::testsupport {

// Null, with `error` filled, when no window can be opened.
std::unique_ptr<Platform> StartTestWindow(Runtime& runtime, std::string& error);

}  // namespace wm::testsupport
