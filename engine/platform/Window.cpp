// The windowed platform: an SDL2 window with an OpenGL ES 3.0 context, the renderer, the
// sound device (SoundDevice) and every kind of input. Events are pumped at the start of each frame:
// keys, game controllers and the accelerometer fill the runtime's InputState and the
// player's input; the mouse and touches go through the UI system's pointer path; text
// input goes to the focused input field. Closing the window quits the game; F11 (or
// DisplaySettings) switches fullscreen.
#include <SDL.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/platform/Platform.h"
#include "engine/platform/PlatformInternal.h"
#include "engine/platform/SoundDevice.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/RendererSlot.h"
#include "engine/ui/UiSystem.h"

namespace wm {
namespace {

// Runs the game in a window: StartWindowedPlatform opens the window and context, hands them to a
// WindowSystem that the runtime then owns, and returns an SdlPlatform for frame timing. Each
// frame, BeginFrame drains SDL's queue through Handle, applies display changes, polls controllers
// and the accelerometer, and last merges the device input into the player's; Draw renders and
// swaps. InputState is where these steps meet, while pointer and text events also go straight to
// the UI system when there is one. The GL context must be current on the thread that builds, draws
// and destroys the system.
class WindowSystem : public RuntimeSystem {
  public:
    WindowSystem(Runtime& rt, SDL_Window* w, SDL_GLContext c) : runtime(rt), window(w), context(c) {
        renderer = std::make_unique<GlRenderer>(
            rt, [this](int& dw, int& dh) { SDL_GL_GetDrawableSize(window, &dw, &dh); });
        rt.Service<RendererSlot>().active = renderer.get();
        // Copies of what the window has now; ApplyDisplaySettings compares against them, so the
        // first frame switches nothing unless a setting changes in between.
        fullscreen = DisplaySettings::Of(rt).fullscreen;
        vsync = rt.app().vsync;
        SDL_GL_SetSwapInterval(vsync ? 1 : 0);
        int w0 = 0, h0 = 0;
        SDL_GL_GetDrawableSize(window, &w0, &h0);
        rt.app().screenWidth = w0;
        rt.app().screenHeight = h0;
        rt.app().SetResolution(w0, h0);
        for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenController(i);
        OpenAccelerometer();
    }
    ~WindowSystem() override {
        // Teardown order matters: the renderer goes while its GL context still exists, the context
        // before its window, and SDL's subsystems last, after the devices opened from them are
        // closed.
        sound.reset();
        for (SDL_GameController* gc : controllers) SDL_GameControllerClose(gc);
        if (accelerometer) SDL_SensorClose(accelerometer);
        // Clears the slot only if it still points at this renderer, so one installed by someone
        // else since then stays active.
        if (runtime.Service<RendererSlot>().active == renderer.get())
            runtime.Service<RendererSlot>().active = nullptr;
        renderer.reset();
        SDL_GL_DeleteContext(context);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }

    // The sound device lives and dies with the window.
    void OpenAudio() { sound = std::make_unique<SoundDevice>(runtime); }

    // Order matters here: events come first so that an F11 press switches the window in the same
    // frame, the size is read after that switch, and the polled devices are read before
    // ApplyDeviceInput uses them.
    void BeginFrame() override {
        InputState& in = InputState::Of(runtime);
        in.BeginFrame();
        UiSystem* ui = runtime.GetSystem<UiSystem>();
        SDL_Event e;
        while (SDL_PollEvent(&e)) Handle(e, in, ui);
        ApplyDisplaySettings();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        runtime.app().screenWidth = w;
        runtime.app().screenHeight = h;
        in.screenWidth = w;
        in.screenHeight = h;
        // Stays true once set, so a finger event marks the device as a touch screen even where SDL
        // lists no touch device.
        in.touchScreen = in.touchScreen || SDL_GetNumTouchDevices() > 0;
        ReadControllers(in);
        ReadAccelerometer(in);
        // SDL is told only when the wish changes, so the on-screen keyboard isn't asked for again
        // on every frame a field has the focus.
        bool wantText = ui && ui->WantsTextInput();
        if (wantText != textInputOn) {
            if (wantText)
                SDL_StartTextInput();  // shows the on-screen keyboard on touch devices
            else
                SDL_StopTextInput();
            textInputOn = wantText;
        }
        ApplyDeviceInput(in, PlayerInput::Of(runtime));
    }

    void Draw() override {
        renderer->Render();
        SDL_GL_SwapWindow(window);
    }

  private:
    // Window pixels from SDL's window coordinates (they differ on high-density screens).
    Vec2 ToPixels(float x, float y) const {
        // A window 1280 units wide with a 2560-pixel drawable turns x = 100 into 200. The sizes
        // start at 1 and the divisors are held to at least 1, so a zero-sized window can't divide
        // by zero.
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        return {x * static_cast<float>(dw) / std::max(1, ww), y * static_cast<float>(dh) / std::max(1, wh)};
    }

    // Applies one event. `ui` may be null, in which case only the InputState and the settings
    // change.
    void Handle(const SDL_Event& e, InputState& in, UiSystem* ui) {
        switch (e.type) {
            case SDL_QUIT:
                runtime.app().Quit();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                int k = KeyFromSdl(e.key.keysym.sym);
                bool down = e.type == SDL_KEYDOWN;
                if (k >= 0) {
                    // Auto-repeat must not count as a new press, so keyPressed is set on the first
                    // key-down only; keyDown follows the latest event.
                    if (down && !e.key.repeat) in.keyPressed[k] = true;
                    in.keyDown[k] = down;
                }
                // Flips only the setting; ApplyDisplaySettings does the switch once the queue is
                // empty, so two presses in one frame cancel out.
                if (down && k == static_cast<int>(Key::F11) && !e.key.repeat)
                    DisplaySettings::Of(runtime).fullscreen = !DisplaySettings::Of(runtime).fullscreen;
                if (down && ui && ui->WantsTextInput()) {
                    // Repeats are let through here, so holding Backspace keeps deleting.
                    if (k == static_cast<int>(Key::Backspace)) ui->KeyBackspace();
                    if (k == static_cast<int>(Key::Enter)) ui->KeySubmit();
                }
                break;
            }
            case SDL_TEXTINPUT:
                if (ui) ui->TextInput(e.text.text);
                break;
            case SDL_MOUSEMOTION: {
                // Mouse events that SDL makes up from touches are dropped, since the finger cases
                // below already deliver them; the button and wheel cases do the same.
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                Vec2 p = ToPixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
                in.mousePosition = p;
                in.mouseInWindow = true;
                if (ui) ui->PointerMove(p.x, p.y, 0);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                Vec2 p = ToPixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
                in.mousePosition = p;
                bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // mouseDown holds the latest state while pressed and released are separate flags,
                // so a click that starts and ends within one frame still shows both.
                in.mouseDown = down;
                (down ? in.mousePressed : in.mouseReleased) = true;
                if (ui) {
                    if (down)
                        ui->PointerDown(p.x, p.y, 0);
                    else
                        ui->PointerUp(p.x, p.y, 0);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                float notches = static_cast<float>(e.wheel.y);
                // With a flipped ("natural") scroll direction SDL reports the opposite sign;
                // negating it keeps positive as away from the player. Several wheel events in a
                // frame add up.
                if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
                in.wheel += notches;
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                in.touchScreen = true;
                // Finger positions are fractions of the window, scaled by the size stored at the
                // last BeginFrame: 0.5 on a 1280-pixel width gives 640.
                int w = runtime.app().screenWidth, h = runtime.app().screenHeight;
                Vec2 p(e.tfinger.x * static_cast<float>(w), e.tfinger.y * static_cast<float>(h));
                int64_t id = static_cast<int64_t>(e.tfinger.fingerId);
                auto it = std::find_if(in.touches.begin(), in.touches.end(),
                                       [&](const Touch& t) { return t.id == id; });
                // Only a finger going down makes a new touch; a move or lift with an unknown id
                // changes no touch. The iterator is taken afresh after push_back, which may move
                // the elements.
                if (e.type == SDL_FINGERDOWN && it == in.touches.end()) {
                    Touch t;
                    t.id = id;
                    t.position = p;
                    t.began = true;
                    in.touches.push_back(t);
                    it = in.touches.end() - 1;
                }
                if (it != in.touches.end()) {
                    it->position = p;
                    // The touch is marked rather than removed, so this frame's readers still see
                    // where it ended.
                    if (e.type == SDL_FINGERUP) it->ended = true;
                }
                // An unknown finger gives 0, which is the mouse's number; the check for > 0 keeps
                // such a stray move or lift from acting as the mouse.
                int pointer = PointerFor(id, e.type == SDL_FINGERDOWN);
                if (ui && pointer > 0) {
                    if (e.type == SDL_FINGERDOWN) ui->PointerDown(p.x, p.y, pointer);
                    if (e.type == SDL_FINGERMOTION) ui->PointerMove(p.x, p.y, pointer);
                    if (e.type == SDL_FINGERUP) ui->PointerUp(p.x, p.y, pointer);
                }
                // Freed only after PointerUp has used the number, so the next finger down can take
                // it.
                if (e.type == SDL_FINGERUP) ReleasePointer(id);
                break;
            }
            case SDL_CONTROLLERDEVICEADDED:
                OpenController(e.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                // On removal `which` is an instance id, whereas on arrival it is a device index,
                // hence the lookup here. A controller that isn't in the list is left alone.
                SDL_GameController* gc = SDL_GameControllerFromInstanceID(e.cdevice.which);
                auto it = std::find(controllers.begin(), controllers.end(), gc);
                if (it != controllers.end()) {
                    SDL_GameControllerClose(gc);
                    controllers.erase(it);
                }
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
                if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) in.controllerPausePressed = true;
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_LEAVE) in.mouseInWindow = false;
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // Keys and the mouse button count as released when the focus goes, because
                    // their release may happen in another window; otherwise a key could stay held.
                    // The UI's press is cancelled instead of ended with PointerUp.
                    std::fill(std::begin(in.keyDown), std::end(in.keyDown), false);
                    if (ui && in.mouseDown) ui->PointerCancel(0);
                    in.mouseDown = false;
                }
                break;
            default:
                break;
        }
    }

    // Touches are numbered 1 and up for the UI (the mouse is 0), reusing freed numbers.
    int PointerFor(int64_t finger, bool create) {
        // The number is the slot's index plus one, and -1 marks a free slot. With slots {7, -1,
        // 9}, finger 9 is pointer 3 and a new finger 4 takes slot 1 as pointer 2. Without
        // `create`, an unknown finger gives 0.
        for (size_t i = 0; i < fingers.size(); ++i)
            if (fingers[i] == finger) return static_cast<int>(i) + 1;
        if (!create) return 0;
        for (size_t i = 0; i < fingers.size(); ++i)
            if (fingers[i] == -1) {
                fingers[i] = finger;
                return static_cast<int>(i) + 1;
            }
        fingers.push_back(finger);
        return static_cast<int>(fingers.size());
    }
    void ReleasePointer(int64_t finger) {
        // The slot is blanked, not erased, since erasing would shift the numbers of the fingers
        // still down.
        for (int64_t& f : fingers)
            if (f == finger) f = -1;
    }

    void OpenController(int index) {
        if (!SDL_IsGameController(index)) return;
        if (SDL_GameController* gc = SDL_GameControllerOpen(index)) {
            if (std::find(controllers.begin(), controllers.end(), gc) == controllers.end()) {
                controllers.push_back(gc);
                Log::Info(Str("Game controller connected: ", SDL_GameControllerName(gc)));
            }
        }
    }

    // Rebuilds the controller state from zero each frame, so a released stick or an unplugged
    // controller leaves nothing behind. With several controllers the strongest input wins and the
    // buttons are or-ed.
    void ReadControllers(InputState& in) {
        in.controllerConnected = !controllers.empty();
        in.controllerSteer = in.controllerThrottle = in.controllerBrake = 0;
        in.controllerHandbrake = in.controllerNos = false;
        auto axis = [](SDL_GameController* gc, SDL_GameControllerAxis a) {
            // Raw values run from -32768 to 32767, so full left comes out just below -1 and needs
            // the clamp. A raw 3900 is about 0.119 and reads as 0; beyond the dead zone the value
            // isn't rescaled, so it starts at about 0.12.
            float v = static_cast<float>(SDL_GameControllerGetAxis(gc, a)) / 32767.0f;
            return std::abs(v) < 0.12f ? 0.0f : std::clamp(v, -1.0f, 1.0f);  // dead zone
        };
        for (SDL_GameController* gc : controllers) {
            float steer = axis(gc, SDL_CONTROLLER_AXIS_LEFTX);
            // The D-pad overrides the stick with full lock; if both directions are down, right
            // wins because it is tested last.
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) steer = -1;
            if (SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) steer = 1;
            // Compared by size, not sign: -0.8 on one controller beats 0.5 on another, and on a
            // tie the earlier one stays.
            if (std::abs(steer) > std::abs(in.controllerSteer)) in.controllerSteer = steer;
            float gas = std::max(axis(gc, SDL_CONTROLLER_AXIS_TRIGGERRIGHT),
                                 SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_A) ? 1.0f : 0.0f);
            float brake = std::max(axis(gc, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                                   SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_B) ? 1.0f : 0.0f);
            in.controllerThrottle = std::max(in.controllerThrottle, gas);
            in.controllerBrake = std::max(in.controllerBrake, brake);
            in.controllerHandbrake =
                in.controllerHandbrake || SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_X);
            in.controllerNos =
                in.controllerNos || SDL_GameControllerGetButton(gc, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        }
    }

    void OpenAccelerometer() {
        // Takes the first accelerometer that opens; one that fails to open is passed over for the
        // next.
        for (int i = 0; i < SDL_NumSensors(); ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
                accelerometer = SDL_SensorOpen(i);
                if (accelerometer) break;
            }
    }

    void ReadAccelerometer(InputState& in) {
        in.hasAccelerometer = accelerometer != nullptr;
        if (!accelerometer) return;
        float v[3] = {0, 0, 0};
        // SDL gives m/s², so dividing by standard gravity makes a device at rest read about 1 in
        // length. If the read fails, the previous acceleration stays.
        if (SDL_SensorGetData(accelerometer, v, 3) == 0)
            in.acceleration = Vec3(v[0], v[1], v[2]) / static_cast<float>(SDL_STANDARD_GRAVITY);
    }

    void ApplyDisplaySettings() {
        bool wanted = DisplaySettings::Of(runtime).fullscreen;
        if (wanted != fullscreen) {
            if (SDL_SetWindowFullscreen(window, wanted ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
                fullscreen = wanted;
            else
                Log::Warning(Str("Cannot switch fullscreen: ", SDL_GetError()));
            // After a failed switch this puts the setting back to what the window really has, so
            // the switch isn't tried and logged again every frame.
            DisplaySettings::Of(runtime).fullscreen = fullscreen;
        }
        if (runtime.app().vsync != vsync) {
            vsync = runtime.app().vsync;
            SDL_GL_SetSwapInterval(vsync ? 1 : 0);
        }
    }

    Runtime& runtime;
    SDL_Window* window;
    SDL_GLContext context;
    std::unique_ptr<GlRenderer> renderer;
    std::vector<SDL_GameController*> controllers;
    // Finger id for each UI pointer number, at index number - 1; -1 where the number is free.
    std::vector<int64_t> fingers;
    SDL_Sensor* accelerometer = nullptr;
    std::unique_ptr<SoundDevice> sound;
    bool fullscreen = false;
    bool vsync = true;
    bool textInputOn = false;
};

class SdlPlatform : public Platform {
  public:
    explicit SdlPlatform(Runtime& rt) : runtime(rt) {}
    double Now() const override {
        return static_cast<double>(SDL_GetPerformanceCounter()) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    }
    // Sleeps for most of the time left and spins for the rest, because SDL_Delay can overshoot. At
    // 60 fps with 6 ms used, about 10.67 ms remain: it sleeps 9 ms and spins until 16.67 ms have
    // passed. A target of 0 or less means no limit.
    void WaitForFrame(double frameStart) override {
        int fps = runtime.app().targetFrameRate;
        if (fps <= 0) return;
        double remaining = 1.0 / fps - (Now() - frameStart);
        if (remaining > 0.002) SDL_Delay(static_cast<Uint32>((remaining - 0.001) * 1000.0));
        while (Now() - frameStart < 1.0 / fps) {
        }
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
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // touches reach the UI once, as touches
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        error = std::string("cannot start SDL video: ") + SDL_GetError();
        return nullptr;
    }
    // SDL reads these attributes when it creates the window and context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    bool fullscreen = options.fullscreen || DisplaySettings::Of(runtime).fullscreen;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
    if (!window) {
        // Each failure undoes what had been started, in reverse order, so the caller gets null and
        // an error text with nothing left open.
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        return nullptr;
    }
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("cannot create an OpenGL ES 3.0 context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
        return nullptr;
    }
    // Must come before the WindowSystem is built: it copies this as the window's current state,
    // and a stale value would make the first frame switch the window back.
    DisplaySettings::Of(runtime).fullscreen = fullscreen;
    runtime.app().headless = false;
    auto system = std::make_unique<WindowSystem>(runtime, window, context);
    if (options.audio) system->OpenAudio();
    // From here the runtime owns the system, and with it the window and context; `system` is
    // empty, so the sound had to be opened first.
    runtime.AddSystem(std::move(system));
    Log::Info(Str("Window open: ", options.width, "x", options.height, ", ",
                  reinterpret_cast<const char*>(glGetString(GL_VERSION))));
    return std::make_unique<SdlPlatform>(runtime);
}

}  // namespace wm
