// The sound mixer of a runtime: voices (a clip, a position, volume, pitch, loop) mixed
// into the sound device's buffer on the audio thread. Without a device (headless, tests)
// the voices advance with the frames' real time instead, so lengths and positions behave
// the same. One per runtime (Mixer::Of).
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio/AudioClip.h"

namespace wm {

class Runtime;

// Which volume control a voice answers to: the options set the music and the sound
// effects apart (engines, crashes, beeps and clicks are effects).
enum class SoundBus {
    Effects = 0,  // everything but the music
    Music = 1,    // the music player
};

class Mixer {
  public:
    static Mixer& Of(Runtime& runtime);

    float masterVolume = 1.0f;
    float effectsVolume = 1.0f;  // scales every Effects voice, 0..1 (the options' slider)
    float BusVolume(SoundBus bus) const { return bus == SoundBus::Music ? 1.0f : effectsVolume; }

    // Starts a voice and returns its id.
    int Start(AudioClipPtr clip, float volume, float pitch, bool loop, SoundBus bus = SoundBus::Effects);
    void Stop(int voice);
    void SetPaused(int voice, bool paused);
    void SetParams(int voice, float volume, float pitch, bool loop);
    bool IsPlaying(int voice) const;
    double Position(int voice) const;  // seconds
    void SetPosition(int voice, double seconds);
    int VoiceCount() const;

    // Mixes `frames` stereo frames (interleaved floats) into `out`, advancing every voice;
    // the audio thread calls this, and so does Advance without a device.
    void Mix(float* out, int frames);
    // Advances voices by real seconds when no device renders them.
    void Advance(double seconds);
    // Called by every playing source each frame; advances once per frame without a device.
    void TickFrame(uint64_t frame, double seconds);
    bool deviceOpen = false;  // set by the sound device while it renders the voices

  private:
    struct Voice {
        int id = 0;
        AudioClipPtr clip;
        double position = 0;  // in samples
        float volume = 1, pitch = 1;
        float currentVolume = 0;  // ramps towards volume to avoid clicks
        SoundBus bus = SoundBus::Effects;
        bool loop = false, paused = false, finished = false;
    };
    Voice* FindVoice(int id);
    const Voice* FindVoice(int id) const;
    mutable std::mutex lock;
    std::vector<Voice> voices;
    std::vector<float> scratch;
    int nextId = 1;
    uint64_t lastTickFrame = 0;
};

}  // namespace wm
