// Screenshots: the `screenshot PATH` command and SaveScreenshot. A windowed run draws the
// current frame again through its renderer and reads it back. A headless run has no
// window, so the first screenshot makes a hidden off-screen context (SDL's offscreen video
// driver: EGL on the machine's GL, llvmpipe without a GPU) at the virtual screen size and
// keeps it for later ones; game logic never depends on it.
#include <SDL.h>
#include <GLES3/gl3.h>

#include <filesystem>

#include "engine/core/Automation.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererSlot.h"

namespace wm {

class OffscreenContext {
  public:
    ~OffscreenContext() {
        if (context) SDL_GL_MakeCurrent(window, context);
        renderer.reset();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    bool Open(Runtime& rt, std::string& error) {
        // Without a display, ask for the offscreen driver unless the environment chose one.
        const char* chosen = SDL_getenv("SDL_VIDEODRIVER");
        if ((!chosen || !*chosen) && !SDL_WasInit(SDL_INIT_VIDEO))
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot start SDL video for an off-screen frame: ") + SDL_GetError();
            return false;
        }
        started = true;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        width = std::max(1, rt.app().screenWidth);
        height = std::max(1, rt.app().screenHeight);
        window = SDL_CreateWindow("Wreckmoor (off-screen)", 0, 0, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) {
            error = std::string("cannot make an off-screen window: ") + SDL_GetError();
            return false;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            error = std::string("cannot make an off-screen OpenGL ES 3.0 context: ") + SDL_GetError();
            return false;
        }
        renderer = std::make_unique<GlRenderer>(rt, [this](int& w, int& h) {
            w = width;
            h = height;
        });
        return true;
    }

    PixelImage Capture(Runtime& rt) {
        SDL_GL_MakeCurrent(window, context);
        // The virtual screen may have been resized by the game since the last frame.
        if (rt.app().screenWidth != width || rt.app().screenHeight != height) {
            width = std::max(1, rt.app().screenWidth);
            height = std::max(1, rt.app().screenHeight);
            SDL_SetWindowSize(window, width, height);
        }
        return renderer->CaptureFrame();
    }

    GlRenderer* glRenderer() { return renderer.get(); }

  private:
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<GlRenderer> renderer;
    int width = 1280, height = 720;
    bool started = false;
};

Renderer* Renderer::Of(Runtime& runtime) {
    return runtime.Service<RendererSlot>().active;
}

bool SaveScreenshot(Runtime& runtime, const std::string& path, std::string& error) {
    RendererSlot& slot = runtime.Service<RendererSlot>();
    PixelImage frame;
    if (slot.active && !slot.offscreen) {
        frame = slot.active->CaptureFrame();
    } else {
        if (!slot.offscreen) {
            auto ctx = std::make_shared<OffscreenContext>();
            if (!ctx->Open(runtime, error)) return false;
            slot.offscreen = ctx;
            slot.active = ctx->glRenderer();
            Log::Info("Headless screenshots draw through an off-screen context");
        }
        frame = slot.offscreen->Capture(runtime);
    }
    if (frame.empty()) {
        error = "the frame could not be read back";
        return false;
    }
    std::error_code ec;
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!frame.SavePng(path, error)) return false;
    Log::Info(Str("Screenshot written: ", path, " (", frame.width, "x", frame.height, ")"));
    return true;
}

void InstallRenderScriptCommands(ScriptRunner& runner, Runtime& runtime) {
    Runtime* rt = &runtime;
    runner.Register("screenshot", "screenshot PATH", [rt](const ScriptLine& line) {
        if (line.rest.empty()) return ScriptResult::Fail("screenshot needs a file path");
        std::string error;
        if (!SaveScreenshot(*rt, line.rest, error))
            return ScriptResult::Fail(Str("cannot write the screenshot ", line.rest, ": ", error));
        return ScriptResult::Ok();
    });
}

}  // namespace wm
