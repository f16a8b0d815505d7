// The SDL2 window with an OpenGL ES 3.0 context. Events are pumped at the start of each
// frame; closing the window quits the game.
#include <SDL.h>
#include <GLES3/gl3.h>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Platform.h"

namespace wm {
namespace {

// Ties an SDL window and its GL context to the runtime, and supplies a clock and frame pacing.
// StartWindowedPlatform brings up video, window and context in that order and undoes the earlier
// steps when a later one fails. On success WindowSystem owns window and context, while the
// returned SdlPlatform only keeps time. BeginFrame refreshes the screen size that Draw then uses
// for its viewport.
class WindowSystem : public RuntimeSystem {
  public:
    WindowSystem(Runtime& rt, SDL_Window* w, SDL_GLContext c) : runtime(rt), window(w), context(c) {}
    ~WindowSystem() override {
        // Teardown reverses creation: the context goes before its window, and the video subsystem
        // last.
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void BeginFrame() override {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) runtime.app().Quit();
        }
        // Read after the events so that a resize among them counts for this frame. The drawable
        // size is in pixels, which the viewport needs; on a high-DPI display the window size can
        // be smaller.
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        runtime.app().screenWidth = w;
        runtime.app().screenHeight = h;
    }
    void Draw() override {
        glViewport(0, 0, runtime.app().screenWidth, runtime.app().screenHeight);
        glClearColor(0.12f, 0.13f, 0.15f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
    }

  private:
    Runtime& runtime;
    SDL_Window* window;
    SDL_GLContext context;
};

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(Runtime& rt) : runtime(rt) {}
    double Now() const override {
        return static_cast<double>(SDL_GetPerformanceCounter()) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }
    // frameStart must be a Now() reading. At 60 fps with 10 ms used, about 6.67 ms remain and the
    // sleep is cut to 6 whole milliseconds; a remainder of 1 ms or less is not slept. A target of
    // zero or below means no limit.
    void WaitForFrame(double frameStart) override {
        int fps = runtime.app().targetFrameRate;
        if (fps <= 0) return;
        double remaining = 1.0 / fps - (Now() - frameStart);
        if (remaining > 0.001) SDL_Delay(static_cast<Uint32>(remaining * 1000.0));
    }

  private:
    Runtime& runtime;
};

}  // namespace

DisplaySettings& DisplaySettings::Of(Runtime& runtime) {
    return runtime.Service<DisplaySettings>();
}

std::unique_ptr<Platform> StartWindowedPlatform(Runtime& runtime, const PlatformOptions& options,
                                                std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    // SDL applies these when the window and context are created, so they have to be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("cannot create an OpenGL ES 3.0 context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_GL_SetSwapInterval(runtime.app().vsync ? 1 : 0);
    runtime.app().headless = false;
    // From here the system's destructor does the cleanup.
    runtime.AddSystem(std::make_unique<WindowSystem>(runtime, window, context));
    // glGetString needs a current context, which SDL_GL_CreateContext has left in place.
    Log::Info(Str("Window open: ", options.width, "x", options.height, ", ", glGetString(GL_VERSION)));
    return std::make_unique<SdlPlatform>(runtime);
}

}  // namespace wm
