// Engine-internal: what the platform's files share, the game's keys in SDL's key codes.
#pragma once
#include <SDL.h>

#include "engine/input/PlayerInput.h"

namespace wm {

// SDL's key codes of the game's keys, in Key order (the first code of a key is the one
// synthetic events use).
struct SdlKeyCode {
    Key key;
    SDL_Keycode code;
};
inline constexpr SdlKeyCode kSdlKeys[] = {
    {Key::Up, SDLK_UP},
    {Key::Down, SDLK_DOWN},
    {Key::Left, SDLK_LEFT},
    {Key::Right, SDLK_RIGHT},
    {Key::W, SDLK_w},
    {Key::A, SDLK_a},
    {Key::S, SDLK_s},
    {Key::D, SDLK_d},
    {Key::Space, SDLK_SPACE},
    {Key::Shift, SDLK_LSHIFT},
    {Key::Shift, SDLK_RSHIFT},
    {Key::Escape, SDLK_ESCAPE},
    {Key::Escape, SDLK_AC_BACK},
    {Key::Enter, SDLK_RETURN},
    {Key::Enter, SDLK_KP_ENTER},
    {Key::Backspace, SDLK_BACKSPACE},
    {Key::F11, SDLK_F11},
    {Key::R, SDLK_r},
};

constexpr bool EveryKeyHasACode() {
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        bool found = false;
        for (const SdlKeyCode& k : kSdlKeys) found = found || static_cast<int>(k.key) == i;
        if (!found) return false;
    }
    return true;
}
static_assert(EveryKeyHasACode(), "every key the game looks at needs an SDL key code");

// The game's key for an SDL key code as an index into InputState's key arrays, or -1.
inline int KeyFromSdl(SDL_Keycode code) {
    for (const SdlKeyCode& k : kSdlKeys)
        if (k.code == code) return static_cast<int>(k.key);
    return -1;
}

// The SDL key code a synthetic press of `key` carries.
inline SDL_Keycode SdlFromKey(Key key) {
    for (const SdlKeyCode& k : kSdlKeys)
        if (k.key == key) return k.code;
    return SDLK_UNKNOWN;
}

}  // namespace wm
