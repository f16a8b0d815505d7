// The test window; see TestWindow.h.
#include "support/TestWindow.h"

#include <dlfcn.h>

#include <cstdlib>

// Mesa's software driver keeps a few small allocations per context that it never frees.
// It is unloaded when SDL closes the display, which leaves those stacks unnamed; holding
// the driver open keeps them named so the sanitizer can tell them from our own. A test
// program that opens a window links this file, and with it these suppressions.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:kms_swrast_dri.so\nleak:libgallium\nleak:libLLVM\n";
}

namespace wm::testsupport {
namespace {

// At start-up, before any test opens a context (headless screenshots open their own).
[[maybe_unused]] const bool driverHeld = [] {
    for (const char* lib :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"})
        dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    return true;
}();

}  // namespace

std::unique_ptr<Platform> StartTestWindow(Runtime& runtime, std::string& error) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PlatformOptions options;
    options.audio = false;
    return StartWindowedPlatform(runtime, options, error);
}

}  // namespace wm::testsupport
