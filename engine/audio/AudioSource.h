// Plays a clip on its object: music players, car engines, crash and UI sounds. The
// source keeps its own play position, so isPlaying and time are right in headless runs
// with no sound device; with a device the mixer renders every playing source. Sound
// runs on real (unscaled) time: pausing the game does not pause the music.
#pragma once
#include "engine/audio/AudioClip.h"
#include "engine/audio/Mixer.h"
#include "engine/core/Behaviour.h"

namespace wm {

class AudioSource : public Behaviour {
  public:
    AudioSource() = default;

    AudioClipPtr clip;
    float volume = 1.0f;  // 0..1
    float pitch = 1.0f;   // playback speed; an engine loop is pitched by the car's speed
    bool loop = false;
    bool playOnAwake = false;
    bool mute = false;
    SoundBus bus = SoundBus::Effects;  // the music player's source says Music

    void Play();  // from the start
    void Stop();
    void Pause();
    void UnPause();
    // Fires a clip once over whatever this source plays (crash and click sounds).
    void PlayOneShot(AudioClipPtr shot, float volumeScale = 1.0f);
    bool isPlaying() const;
    // Seconds into the clip.
    float time() const;
    void SetTime(float seconds);

    void Awake() override;
    void Update() override;
    void OnDisable() override;

  private:
    friend class Mixer;
    int voice = -1;  // the mixer's voice id while playing
};

}  // namespace wm
