// The background music: one player that lives for the whole run and plays random tracks
// of its playlist one after another. Every scene that wants music holds a "MusicPlayer"
// object with this behaviour and an AudioSource; the first one created survives scene
// loads and every later copy removes itself when its scene loads, so returning to the
// garage from a race keeps the same track playing. Only the garage's options set the
// volume (on the survivor's AudioSource).
//
// The track timer runs on physics steps, which stop while the game is paused: the audio
// plays on, so after a pause the next track starts late, after a silence.
#pragma once
#include <vector>

#include "engine/audio/AudioClip.h"
#include "engine/core/Behaviour.h"

namespace wm {

class AudioSource;

// fixed name: the game's rules give this behaviour its name and spelling
class musicScript : public Behaviour {
  public:
    std::vector<AudioClipPtr> musicClips;  // the playlist
    AudioSource* musicPlaying = nullptr;   // this object's own source, set at start
    float timePlaying = 0;                 // seconds of the current track counted so far
    int musicEnabled = 1;                  // music plays only when this is 1

    void Awake() override;
    void Start() override;
    void FixedUpdate() override;

  private:
    // Draws a track from 0 up to but excluding (clips - 1): every clip but the last is
    // equally likely and the last is never drawn, so a one-clip playlist repeats its
    // clip and a two-clip playlist plays only the first.
    void PlayRandomClip();
};

// The playlist of the game's synthesized music tracks ("music1", "music2", ...).
std::vector<AudioClipPtr> SynthesizedPlaylist();

}  // namespace wm
