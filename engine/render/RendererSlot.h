// Engine-internal: where a runtime keeps its renderer (the window's, or the off-screen one
// a headless screenshot makes), so Renderer::Of can find it.
#pragma once
#include <memory>

namespace wm {

class Renderer;
class OffscreenContext;

struct RendererSlot {
    Renderer* active = nullptr;
    std::shared_ptr<OffscreenContext> offscreen;  // headless runs only, made on demand
};

}  // namespace wm
