// Audio sources; see AudioSource.h.
#include "engine/audio/AudioSource.h"

#include <algorithm>

#include "engine/audio/Mixer.h"
#include "engine/core/Runtime.h"

namespace wm {

// Drives one tracked mixer voice per source: Play starts it and keeps its id in voice, the other
// controls act through that id, and Update passes on the current settings. A voice of -1 means
// nothing to control, so those calls then do nothing.
void AudioSource::Awake() {
    if (playOnAwake) Play();
}

void AudioSource::Play() {
    Mixer& mixer = Mixer::Of(runtime());
    // Ends the previous voice first, so replaying restarts the sound instead of layering it; with
    // no clip the source just falls silent.
    if (voice >= 0) mixer.Stop(voice);
    voice = -1;
    if (!clip) return;
    voice = mixer.Start(clip, mute ? 0.0f : std::clamp(volume, 0.0f, 1.0f), pitch, loop, bus);
}

void AudioSource::Stop() {
    if (voice >= 0) Mixer::Of(runtime()).Stop(voice);
    voice = -1;
}

void AudioSource::Pause() {
    if (voice >= 0) Mixer::Of(runtime()).SetPaused(voice, true);
}

void AudioSource::UnPause() {
    if (voice >= 0) Mixer::Of(runtime()).SetPaused(voice, false);
}

void AudioSource::PlayOneShot(AudioClipPtr shot, float volumeScale) {
    if (!shot) return;
    // The voice id is not kept, so Stop, Pause and later volume changes leave the shot alone. A
    // volume of 0.8 scaled by 1.5 is clamped to 1.
    Mixer::Of(runtime()).Start(std::move(shot), mute ? 0.0f : std::clamp(volume * volumeScale, 0.0f, 1.0f),
                               1.0f, false, bus);
}

bool AudioSource::isPlaying() const {
    return voice >= 0 && Mixer::Of(runtime()).IsPlaying(voice);
}

float AudioSource::time() const {
    return voice >= 0 ? static_cast<float>(Mixer::Of(runtime()).Position(voice)) : 0.0f;
}

void AudioSource::SetTime(float seconds) {
    if (voice >= 0) Mixer::Of(runtime()).SetPosition(voice, seconds);
}

void AudioSource::Update() {
    Mixer& mixer = Mixer::Of(runtime());
    if (voice >= 0) mixer.SetParams(voice, mute ? 0.0f : std::clamp(volume, 0.0f, 1.0f), pitch, loop);
    mixer.TickFrame(runtime().time().frameCount, runtime().time().unscaledDeltaTime);
}

void AudioSource::OnDisable() {
    Stop();
}

}  // namespace wm
