// The music player; see musicScript.h.
#include "game/garage/musicScript.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"

namespace wm {

void musicScript::Awake() {
    // Counted when the object is created: in a freshly built scene every player of the
    // scene is already there, so two copies in one scene both go and no music plays.
    size_t players = runtime().FindBehaviours<musicScript>().size();
    if (players == 1)
        gameObject().DontDestroyOnLoad();
    else
        Destroy(&gameObject());
}

void musicScript::Start() {
    musicPlaying = gameObject().GetBehaviour<AudioSource>();
    if (musicPlaying) musicPlaying->bus = SoundBus::Music;  // the effects volume leaves it alone
    if (gameObject().destroyed()) return;                   // a copy on its way out never starts a track
    if (musicEnabled == 1) PlayRandomClip();
}

void musicScript::FixedUpdate() {
    if (musicEnabled != 1 || gameObject().destroyed()) return;
    timePlaying += time().fixedDeltaTime;
    if (musicPlaying && musicPlaying->clip && timePlaying >= musicPlaying->clip->length()) PlayRandomClip();
}

void musicScript::PlayRandomClip() {
    if (!musicPlaying || musicClips.empty()) return;
    int index = random().Range(0, static_cast<int>(musicClips.size()) - 1);
    musicPlaying->clip = musicClips[static_cast<size_t>(index)];
    musicPlaying->Play();
    timePlaying = 0;
}

std::vector<AudioClipPtr> SynthesizedPlaylist() {
    std::vector<AudioClipPtr> clips;
    for (int i = 0; i < Sounds::MusicTrackCount(); ++i) clips.push_back(Sounds::MusicTrack(i));
    return clips;
}

}  // namespace wm
