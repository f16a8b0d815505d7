// The platform layer for a windowed run: SDL2 window with an OpenGL ES 3.0 context and
// the renderer, input and audio systems, added to a runtime as RuntimeSystems.
#pragma once
#include <memory>
#include <string>

#include "engine/input/PlayerInput.h"

namespace wm {

class Runtime;

struct PlatformOptions {
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool audio = true;  // open a sound device (SDL_AUDIODRIVER=dummy gives a silent one)
    std::string title = "Wreckmoor";
};

// Window state that game code and the options may change; the window follows it at the
// start of each frame. F11 flips `fullscreen`.
struct DisplaySettings {
    bool fullscreen = false;
    static DisplaySettings& Of(Runtime& runtime);
};

class Platform {
  public:
    virtual ~Platform() = default;
    // Seconds since the platform started, for the window loop's frame timing.
    virtual double Now() const = 0;
    // Sleeps so the loop meets the runtime's target frame rate.
    virtual void WaitForFrame(double frameStart) = 0;
};

enum class MouseEventKind {
    Move,
    LeftDown,
    LeftUp,
};

// Queues events in the platform's event queue as the operating system would, to be read
// at the start of the next frame (tests and demos drive the real input path with them).
// Positions are window pixels, origin top-left. False when the platform is not running.
bool PushMouseEvent(MouseEventKind kind, int x, int y);
bool PushKeyEvent(Key key, bool down);

enum class FingerEventKind {
    Down,
    Move,
    Up,
};
// A finger on the touch screen, as a phone's touch driver reports it: `finger` tells the
// fingers apart; the position is in window pixels.
bool PushFingerEvent(FingerEventKind kind, int64_t finger, float x, float y);
// The mouse wheel turned by `notches` (positive away from the player, which zooms in).
bool PushWheelEvent(int notches);

// Opens the window and adds the platform systems (window and input events, renderer,
// sound) to the runtime. Returns null and fills `error` when no window can be opened.
std::unique_ptr<Platform> StartWindowedPlatform(Runtime& runtime, const PlatformOptions& options,
                                                std::string& error);

}  // namespace wm
