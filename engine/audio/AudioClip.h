// A sound: either samples in memory (short effects) or a generator that renders any
// stretch of itself on request (the long music tracks, so they cost no memory and no
// start-up time). Mono, 44 100 samples per second, floats in -1..1. The length is known
// without rendering anything, so headless runs can time playlists.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wm {

class AudioClip {
  public:
    static constexpr int kSampleRate = 44100;
    using Generator = std::function<void(int64_t firstSample, float* out, int count)>;

    AudioClip(std::string name, std::vector<float> samples);
    AudioClip(std::string name, int64_t sampleCount, Generator generator);

    const std::string& name() const { return clipName; }
    int64_t samples() const { return sampleCount; }
    float length() const { return static_cast<float>(sampleCount) / kSampleRate; }
    // Renders samples [first, first + count); samples past the end are silence.
    void Read(int64_t first, float* out, int count) const;

  private:
    std::string clipName;
    int64_t sampleCount = 0;
    std::vector<float> data;
    Generator generator;
};

using AudioClipPtr = std::shared_ptr<AudioClip>;

// The game's sounds, synthesized in code. Music tracks are 60 to 120 seconds long.
namespace Sounds {
AudioClipPtr MusicTrack(int index);  // index 0..MusicTrackCount()-1
int MusicTrackCount();
AudioClipPtr EngineLoop();  // one seamless second of engine hum; pitch it with speed
AudioClipPtr Crash();
AudioClipPtr Glass();
AudioClipPtr Explosion();
AudioClipPtr Click();
AudioClipPtr Beep();    // a countdown step
AudioClipPtr Horn();    // "GO!!!"
AudioClipPtr Scrape();  // one seamless second of grinding metal; loop it while in contact
// By name: "music1".."music3", "engine", "crash", "glass", "explosion", "click", "beep",
// "horn", "scrape"; null otherwise.
AudioClipPtr Find(const std::string& name);
}  // namespace Sounds

}  // namespace wm
