// Engine-internal: the OpenGL ES 3.0 renderer behind Renderer. It needs a current GL
// context when made and whenever it draws; the window (Window.cpp) or the headless
// screenshot context (Screenshot.cpp) owns that context. No GL types appear here.
#pragma once
#include <functional>
#include <memory>

#include "engine/render/Renderer.h"

namespace wm {

class Runtime;

class GlRenderer : public Renderer {
  public:
    // `drawableSize` reports the size of the default framebuffer in pixels.
    GlRenderer(Runtime& runtime, std::function<void(int&, int&)> drawableSize);
    ~GlRenderer() override;

    // Draws the frame into the default framebuffer (not presented).
    void Render();

    float renderScale() const override;
    void SetRenderScale(float scale) override;
    PixelImage CaptureFrame() override;
    void DrawFrame() override;
    void SetPassTiming(bool on) override;
    PixelImage CaptureSceneTarget() override;
    const RenderStats& stats() const override;
    bool compressedTexturesSupported() const override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl;
};

}  // namespace wm
