// Synthetic input events: pushed into SDL's event queue as the operating system would
// push them, so tests and demos drive the real input path of the window; see Platform.h.
#include <SDL.h>

#include <algorithm>

#include "engine/platform/Platform.h"
#include "engine/platform/PlatformInternal.h"

namespace wm {

bool PushMouseEvent(MouseEventKind kind, int x, int y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Event e{};
    if (kind == MouseEventKind::Move) {
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.type = kind == MouseEventKind::LeftDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = kind == MouseEventKind::LeftDown ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
    }
    return SDL_PushEvent(&e) == 1;
}

bool PushKeyEvent(Key key, bool down) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SdlFromKey(key);
    return SDL_PushEvent(&e) == 1;
}

bool PushFingerEvent(FingerEventKind kind, int64_t finger, float x, float y) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    int w = 1280, h = 720;
    if (window) SDL_GL_GetDrawableSize(window, &w, &h);
    SDL_Event e{};
    e.type = kind == FingerEventKind::Down   ? SDL_FINGERDOWN
             : kind == FingerEventKind::Move ? SDL_FINGERMOTION
                                             : SDL_FINGERUP;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    // The touch driver reports positions as fractions of the window.
    e.tfinger.x = x / static_cast<float>(std::max(1, w));
    e.tfinger.y = y / static_cast<float>(std::max(1, h));
    e.tfinger.pressure = kind == FingerEventKind::Up ? 0.0f : 1.0f;
    return SDL_PushEvent(&e) == 1;
}

bool PushWheelEvent(int notches) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return SDL_PushEvent(&e) == 1;
}

}  // namespace wm
