// Clips and the game's synthesized sounds. Music is rendered on request from a pure
// function of the sample index (chords, bass, drums and an arpeggio laid on a beat grid),
// so any stretch can be rendered in any order and a track costs nothing until it plays.
// Effects are short buffers built once, on first use.
#include "engine/audio/AudioClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wm {

AudioClip::AudioClip(std::string name, std::vector<float> samples)
    : clipName(std::move(name)),
      sampleCount(static_cast<int64_t>(samples.size())),
      data(std::move(samples)) {}

AudioClip::AudioClip(std::string name, int64_t count, Generator gen)
    : clipName(std::move(name)), sampleCount(std::max<int64_t>(0, count)), generator(std::move(gen)) {}

void AudioClip::Read(int64_t first, float* out, int count) const {
    if (count <= 0) return;
    std::fill(out, out + count, 0.0f);
    int64_t begin = std::max<int64_t>(first, 0);
    int64_t end = std::min<int64_t>(first + count, sampleCount);
    if (end <= begin) return;
    float* dst = out + (begin - first);
    int n = static_cast<int>(end - begin);
    if (generator)
        generator(begin, dst, n);
    else
        std::memcpy(dst, data.data() + begin, static_cast<size_t>(n) * sizeof(float));
}

namespace {

constexpr float kTau = 6.28318530718f;
constexpr float kRate = static_cast<float>(AudioClip::kSampleRate);

// Deterministic white noise in -1..1 from an integer.
float Noise(uint64_t n) {
    n ^= n >> 33;
    n *= 0xff51afd7ed558ccdULL;
    n ^= n >> 33;
    n *= 0xc4ceb9fe1a85ec53ULL;
    n ^= n >> 33;
    return static_cast<float>(n & 0xffffff) / static_cast<float>(0x7fffff) - 1.0f;
}

float MidiHz(int note) {
    return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f);
}

struct TrackStyle {
    float bpm;
    float seconds;
    int root;       // MIDI note of the key
    int chords[4];  // semitone offsets of each bar's chord root
    bool minor;
    int arpPattern[8];  // chord-tone indices of the arpeggio's eighth notes
    float drive;        // bass grit
};

const TrackStyle kTracks[] = {
    {128.0f, 96.0f, 45, {0, 8, 3, 10}, true, {0, 1, 2, 1, 3, 2, 1, 2}, 0.6f},   // "Scrapyard Run"
    {110.0f, 72.0f, 40, {0, 5, 7, 3}, true, {0, 2, 1, 3, 2, 1, 0, 2}, 0.8f},    // "Rust Belt"
    {140.0f, 110.0f, 50, {0, 7, 9, 5}, false, {0, 1, 2, 3, 2, 1, 2, 3}, 0.4f},  // "Full Throttle"
};

float RenderMusicSample(const TrackStyle& s, int64_t i) {
    float t = static_cast<float>(i) / kRate;
    float beat = t * s.bpm / 60.0f;
    int bar = static_cast<int>(beat / 4.0f);
    float inBeat = beat - std::floor(beat);
    int beatInBar = static_cast<int>(beat) % 4;
    int chordRoot = s.root + s.chords[bar % 4];
    const int third = s.minor ? 3 : 4;
    const int tones[4] = {0, third, 7, 12};
    float out = 0.0f;

    // Kick on every beat, a falling sine thump.
    {
        float k = inBeat * 60.0f / s.bpm;  // seconds since the beat
        float f = 50.0f + 90.0f * std::exp(-k * 30.0f);
        out += 0.55f * std::sin(kTau * f * k) * std::exp(-k * 9.0f);
    }
    // Snare on beats 2 and 4 (noise with a tone).
    if (beatInBar == 1 || beatInBar == 3) {
        float k = inBeat * 60.0f / s.bpm;
        out += (0.22f * Noise(static_cast<uint64_t>(i)) + 0.1f * std::sin(kTau * 190.0f * k)) *
               std::exp(-k * 18.0f);
    }
    // Hi-hat on the off-beat eighths.
    {
        float eighth = beat * 2.0f;
        float k = (eighth - std::floor(eighth)) * 30.0f / s.bpm;
        if (static_cast<int>(eighth) % 2 == 1)
            out += 0.07f * Noise(static_cast<uint64_t>(i) * 7 + 3) * std::exp(-k * 60.0f);
    }
    // Bass: root on the eighths, a few harmonics for grit.
    {
        float eighth = beat * 2.0f;
        float k = (eighth - std::floor(eighth)) * 30.0f / s.bpm;
        float f = MidiHz(chordRoot - 12);
        float ph = kTau * f * t;
        float v = std::sin(ph) + s.drive * 0.5f * std::sin(2 * ph) + s.drive * 0.25f * std::sin(3 * ph);
        out += 0.2f * v * (0.4f + 0.6f * std::exp(-k * 6.0f));
    }
    // Pad: the chord, soft and steady, from the second bar on.
    if (bar >= 1) {
        float pad = 0.0f;
        for (int n = 0; n < 3; ++n) pad += std::sin(kTau * MidiHz(chordRoot + 12 + tones[n]) * t);
        float swell = 0.6f + 0.4f * std::sin(kTau * t * 0.125f);
        out += 0.045f * pad * swell;
    }
    // Arpeggio lead, in from bar 4, resting every fourth phrase for variety.
    if (bar >= 4 && (bar / 8) % 4 != 3) {
        float eighth = beat * 2.0f;
        int step = static_cast<int>(eighth) % 8;
        float k = (eighth - std::floor(eighth)) * 30.0f / s.bpm;
        int note = chordRoot + 24 + tones[s.arpPattern[step]];
        float ph = kTau * MidiHz(note) * t;
        float v = std::sin(ph) + 0.3f * std::sin(2 * ph + 0.5f);
        out += 0.08f * v * std::exp(-k * 7.0f);
    }
    // Fade in and out so the playlist joins cleanly.
    float fade = std::min({1.0f, t / 1.5f, std::max(0.0f, (s.seconds - t) / 3.0f)});
    return std::tanh(out * 1.1f) * 0.8f * fade;
}

std::vector<float> Buffer(float seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f);
}

// Sets every sample of `b` to f(time in seconds, index, what it holds).
template <class F>
void Shape(std::vector<float>& b, F f) {
    for (size_t i = 0; i < b.size(); ++i) b[i] = f(static_cast<float>(i) / kRate, i, b[i]);
}

// Fills `b` with the deterministic noise stream that starts at `seed`.
void FillNoise(std::vector<float>& b, uint64_t seed) {
    Shape(b, [seed](float, size_t i, float) { return Noise(i + seed); });
}

// One-pole low-pass over a buffer, in place.
void LowPass(std::vector<float>& b, float cutoffHz) {
    float a = 1.0f - std::exp(-kTau * cutoffHz / kRate);
    float y = 0.0f;
    for (float& x : b) {
        y += a * (x - y);
        x = y;
    }
}

AudioClipPtr MakeEngine() {
    // Every partial has a whole number of cycles in one second, so the loop is seamless.
    auto b = Buffer(1.0f);
    Shape(b, [](float t, size_t, float) {
        float firing = 0.5f + 0.5f * std::sin(kTau * 30.0f * t);
        float v = 0.5f * std::sin(kTau * 60.0f * t) + 0.3f * std::sin(kTau * 120.0f * t + 1.0f) +
                  0.18f * std::sin(kTau * 180.0f * t + 2.0f) + 0.1f * std::sin(kTau * 240.0f * t);
        return 0.6f * v * (0.6f + 0.4f * firing);
    });
    return std::make_shared<AudioClip>("engine", std::move(b));
}

AudioClipPtr MakeCrash() {
    auto b = Buffer(0.9f);
    FillNoise(b, 11);
    LowPass(b, 1800.0f);
    Shape(b, [](float t, size_t, float x) {
        float thump = std::sin(kTau * (70.0f + 60.0f * std::exp(-t * 20.0f)) * t) * std::exp(-t * 10.0f);
        float metal = 0.25f * std::sin(kTau * 523.0f * t) * std::sin(kTau * 787.0f * t) * std::exp(-t * 6.0f);
        return std::tanh(2.2f * x * std::exp(-t * 7.0f) + 0.8f * thump + metal) * 0.9f;
    });
    return std::make_shared<AudioClip>("crash", std::move(b));
}

AudioClipPtr MakeGlass() {
    auto b = Buffer(1.1f);
    // A crack of bright noise, then tinkling splinters at pseudo-random times and pitches.
    Shape(b, [](float t, size_t i, float) { return 0.6f * Noise(i * 3 + 5) * std::exp(-t * 40.0f); });
    for (int k = 0; k < 26; ++k) {
        float start = 0.02f + 0.9f * (0.5f + 0.5f * Noise(static_cast<uint64_t>(k) * 97 + 1)) *
                                  (0.3f + 0.7f * static_cast<float>(k) / 26.0f);
        float f = 2500.0f + 3500.0f * (0.5f + 0.5f * Noise(static_cast<uint64_t>(k) * 31 + 7));
        float amp = 0.25f * (1.0f - static_cast<float>(k) / 30.0f);
        size_t s0 = static_cast<size_t>(start * kRate);
        for (size_t i = s0; i < b.size() && i < s0 + static_cast<size_t>(0.15f * kRate); ++i) {
            float t = static_cast<float>(i - s0) / kRate;
            b[i] += amp * std::sin(kTau * f * t) * std::exp(-t * 35.0f);
        }
    }
    for (float& x : b) x = std::tanh(x);
    return std::make_shared<AudioClip>("glass", std::move(b));
}

AudioClipPtr MakeExplosion() {
    auto b = Buffer(2.6f);
    FillNoise(b, 101);
    LowPass(b, 600.0f);
    LowPass(b, 900.0f);
    Shape(b, [](float t, size_t, float x) {
        float boom = std::sin(kTau * (40.0f + 50.0f * std::exp(-t * 8.0f)) * t) * std::exp(-t * 3.0f);
        float env = std::min(1.0f, t * 200.0f) * std::exp(-t * 1.6f);
        return std::tanh(6.0f * x * env + 0.9f * boom) * 0.95f;
    });
    return std::make_shared<AudioClip>("explosion", std::move(b));
}

AudioClipPtr MakeClick() {
    auto b = Buffer(0.04f);
    Shape(b,
          [](float t, size_t, float) { return 0.7f * std::sin(kTau * 1400.0f * t) * std::exp(-t * 160.0f); });
    return std::make_shared<AudioClip>("click", std::move(b));
}

// The countdown's beep: a short square-ish tone with a soft edge.
AudioClipPtr MakeBeep() {
    auto b = Buffer(0.22f);
    Shape(b, [](float t, size_t, float) {
        float env = std::min(1.0f, t * 400.0f) * std::min(1.0f, (0.22f - t) * 60.0f);
        return 0.55f * std::tanh(3.0f * std::sin(kTau * 880.0f * t)) * env;
    });
    return std::make_shared<AudioClip>("beep", std::move(b));
}

// The horn for "GO!!!": two detuned reedy tones a third apart, held for most of a second.
AudioClipPtr MakeHorn() {
    auto b = Buffer(0.9f);
    Shape(b, [](float t, size_t, float) {
        float env = std::min(1.0f, t * 80.0f) * std::min(1.0f, (0.9f - t) * 12.0f);
        float v = 0;
        for (float f : {349.0f, 440.0f})
            for (int h = 1; h <= 5; ++h)
                v += std::sin(kTau * f * static_cast<float>(h) * t) / static_cast<float>(h);
        return 0.7f * std::tanh(0.9f * v) * env;
    });
    return std::make_shared<AudioClip>("horn", std::move(b));
}

// Metal dragged on metal: band-limited noise with a wobbling squeal, one seamless second
// to loop while two cars grind along each other or a car along a wall.
AudioClipPtr MakeScrape() {
    auto b = Buffer(1.0f);
    FillNoise(b, 707);
    LowPass(b, 3500.0f);
    Shape(b, [](float t, size_t, float x) {
        float squeal = 0.18f * std::sin(kTau * 1250.0f * t + 2.0f * std::sin(kTau * 7.0f * t));
        float grit = 0.6f + 0.4f * std::sin(kTau * 23.0f * t);
        return std::tanh(1.8f * x * grit + squeal) * 0.8f;
    });
    // Fade the seam: the last 10 ms blend into the first.
    const size_t seam = static_cast<size_t>(0.01f * kRate);
    for (size_t k = 0; k < seam; ++k) {
        float w = static_cast<float>(k) / static_cast<float>(seam);
        size_t j = b.size() - seam + k;
        b[j] = b[j] * (1.0f - w) + b[k] * w;
    }
    return std::make_shared<AudioClip>("scrape", std::move(b));
}

// The clip `Make` builds, built on first use and shared after.
template <AudioClipPtr (*Make)()>
AudioClipPtr Once() {
    static AudioClipPtr clip = Make();
    return clip;
}

}  // namespace

namespace Sounds {

int MusicTrackCount() {
    return static_cast<int>(std::size(kTracks));
}

AudioClipPtr MusicTrack(int index) {
    if (index < 0 || index >= MusicTrackCount()) return nullptr;
    static AudioClipPtr cache[std::size(kTracks)];
    if (!cache[index]) {
        const TrackStyle* style = &kTracks[index];
        cache[index] = std::make_shared<AudioClip>("music" + std::to_string(index + 1),
                                                   static_cast<int64_t>(style->seconds * kRate),
                                                   [style](int64_t first, float* out, int count) {
                                                       for (int k = 0; k < count; ++k)
                                                           out[k] = RenderMusicSample(*style, first + k);
                                                   });
    }
    return cache[index];
}

AudioClipPtr EngineLoop() {
    return Once<MakeEngine>();
}
AudioClipPtr Crash() {
    return Once<MakeCrash>();
}
AudioClipPtr Glass() {
    return Once<MakeGlass>();
}
AudioClipPtr Explosion() {
    return Once<MakeExplosion>();
}
AudioClipPtr Click() {
    return Once<MakeClick>();
}

AudioClipPtr Beep() {
    return Once<MakeBeep>();
}
AudioClipPtr Horn() {
    return Once<MakeHorn>();
}
AudioClipPtr Scrape() {
    return Once<MakeScrape>();
}

AudioClipPtr Find(const std::string& name) {
    for (int i = 0; i < MusicTrackCount(); ++i)
        if (name == "music" + std::to_string(i + 1)) return MusicTrack(i);
    if (name == "engine") return EngineLoop();
    if (name == "crash") return Crash();
    if (name == "glass") return Glass();
    if (name == "explosion") return Explosion();
    if (name == "click") return Click();
    if (name == "beep") return Beep();
    if (name == "horn") return Horn();
    if (name == "scrape") return Scrape();
    return nullptr;
}

}  // namespace Sounds

}  // namespace wm
