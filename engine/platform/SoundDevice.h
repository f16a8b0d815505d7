// The sound device: SDL's audio output fed by the runtime's mixer on SDL's audio thread.
// The window opens one; a headless run opens one only when asked (`--sound`), so that
// with SDL's disk driver (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE=PATH) the mixed output
// of a scripted play-through lands in a file that a script can measure.
#pragma once
#include <memory>

namespace wm {

class Runtime;

class SoundDevice {
  public:
    // Opens the default device; on failure logs a warning and stays silent (the mixer
    // then advances its voices with the frames, as without a device).
    explicit SoundDevice(Runtime& runtime);
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    bool open() const { return device != 0; }

  private:
    Runtime& runtime;
    unsigned device = 0;
    bool started = false;
};

}  // namespace wm
