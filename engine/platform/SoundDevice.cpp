// The sound device; see SoundDevice.h.
#include "engine/platform/SoundDevice.h"

#include <SDL.h>

#include "engine/audio/Mixer.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace wm {
namespace {
// Feeds the runtime's mixer to SDL: the constructor opens a device whose callback asks the Mixer
// for stereo floats on SDL's audio thread, and the destructor undoes only the steps that
// succeeded. A buffer of 1024 frames arrives as 8192 bytes, and dividing by 8 bytes a frame gives
// 1024 again.
void Callback(void* user, Uint8* stream, int bytes) {
    static_cast<Mixer*>(user)->Mix(reinterpret_cast<float*>(stream),
                                   bytes / static_cast<int>(2 * sizeof(float)));
}
}  // namespace

SoundDevice::SoundDevice(Runtime& rt) : runtime(rt) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(Str("No sound: ", SDL_GetError()));
        return;
    }
    started = true;
    SDL_AudioSpec want{}, got{};
    want.freq = AudioClip::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    want.userdata = &Mixer::Of(runtime);
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!device) {
        Log::Warning(Str("No sound device: ", SDL_GetError()));
        return;
    }
    // The device opens paused, so the mixer is told about it before the first callback can run.
    Mixer::Of(runtime).deviceOpen = true;
    SDL_PauseAudioDevice(device, 0);
    Log::Info(Str("Sound: ", SDL_GetCurrentAudioDriver(), ", ", got.freq, " Hz"));
}

SoundDevice::~SoundDevice() {
    if (device) {
        // Returns only when the callback has stopped, so the flag drops with no mixing under way.
        SDL_CloseAudioDevice(device);
        Mixer::Of(runtime).deviceOpen = false;
    }
    if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace wm
