// The mixer; see Mixer.h. Voices are mixed with linear interpolation for pitch, a short
// volume ramp keeps starts, stops and volume changes free of clicks, and a soft limiter
// keeps the sum inside -1..1.
#include "engine/audio/Mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Runtime.h"

namespace wm {

// Keeps a list of playing voices and sums them into a stereo buffer. Start adds a voice under an
// id, and the other calls look it up by that id, each holding the lock because Mix runs on the
// audio thread. With a device open, Mix moves the positions as it renders; otherwise TickFrame
// calls Advance, which moves them without producing sound. Both mark a voice finished but leave it
// in the list, where it can still be queried or rewound until the next Start removes it.
Mixer& Mixer::Of(Runtime& runtime) {
    return runtime.Service<Mixer>();
}

// The caller must already hold the lock, which is not recursive. The pointer is good only until
// voices is next changed.
Mixer::Voice* Mixer::FindVoice(int id) {
    for (Voice& v : voices)
        if (v.id == id) return &v;
    return nullptr;
}
const Mixer::Voice* Mixer::FindVoice(int id) const {
    for (const Voice& v : voices)
        if (v.id == id) return &v;
    return nullptr;
}

int Mixer::Start(AudioClipPtr clip, float volume, float pitch, bool loop, SoundBus bus) {
    std::lock_guard<std::mutex> g(lock);
    voices.erase(std::remove_if(voices.begin(), voices.end(), [](const Voice& v) { return v.finished; }),
                 voices.end());
    Voice v;
    v.id = nextId++;
    v.clip = std::move(clip);
    v.volume = volume;
    v.currentVolume = volume;
    v.pitch = pitch;
    v.loop = loop;
    v.bus = bus;
    // A null or empty clip still gets an id, but its voice is finished from the outset.
    v.finished = !v.clip || v.clip->samples() == 0;
    voices.push_back(std::move(v));
    return voices.back().id;
}

void Mixer::Stop(int id) {
    std::lock_guard<std::mutex> g(lock);
    voices.erase(std::remove_if(voices.begin(), voices.end(), [id](const Voice& v) { return v.id == id; }),
                 voices.end());
}

void Mixer::SetPaused(int id, bool paused) {
    std::lock_guard<std::mutex> g(lock);
    if (Voice* v = FindVoice(id)) v->paused = paused;
}

void Mixer::SetParams(int id, float volume, float pitch, bool loop) {
    std::lock_guard<std::mutex> g(lock);
    if (Voice* v = FindVoice(id)) {
        // Only the target changes here; Mix moves currentVolume towards it frame by frame.
        v->volume = volume;
        v->pitch = pitch;
        v->loop = loop;
    }
}

bool Mixer::IsPlaying(int id) const {
    std::lock_guard<std::mutex> g(lock);
    const Voice* v = FindVoice(id);
    return v && !v->finished && !v->paused;
}

double Mixer::Position(int id) const {
    std::lock_guard<std::mutex> g(lock);
    const Voice* v = FindVoice(id);
    return v ? v->position / AudioClip::kSampleRate : 0.0;
}

void Mixer::SetPosition(int id, double seconds) {
    std::lock_guard<std::mutex> g(lock);
    if (Voice* v = FindVoice(id)) {
        double len = static_cast<double>(v->clip ? v->clip->samples() : 0);
        // The inner max covers an empty clip, where len - 1 is -1 and would put clamp's upper
        // bound below its lower one.
        v->position = std::clamp(seconds * AudioClip::kSampleRate, 0.0, std::max(0.0, len - 1));
        v->finished = false;
    }
}

int Mixer::VoiceCount() const {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(
        std::count_if(voices.begin(), voices.end(), [](const Voice& v) { return !v.finished; }));
}

void Mixer::Mix(float* out, int frames) {
    std::fill(out, out + static_cast<size_t>(frames) * 2, 0.0f);
    std::lock_guard<std::mutex> g(lock);
    const float ramp = 1.0f / 256.0f;
    for (Voice& v : voices) {
        if (v.finished || v.paused || !v.clip) continue;
        const int64_t len = v.clip->samples();
        float pitch = std::clamp(v.pitch, 0.05f, 8.0f);
        // Source samples this block needs, plus one for interpolation.
        int need = static_cast<int>(std::ceil(frames * pitch)) + 2;
        // At 512 frames and pitch 1.5, need is 768 + 2 = 770; the two extra samples cover the
        // fractional start and the k + 1 read below.
        scratch.resize(static_cast<size_t>(need));
        int64_t first = static_cast<int64_t>(std::floor(v.position));
        for (int filled = 0; filled < need;) {
            int64_t at = first + filled;
            // A looping voice is read in pieces: with len 1000, first 990 and need 30, it takes 10
            // samples at 990, then 20 from 0.
            if (v.loop && len > 0) at %= len;
            int chunk = v.loop ? static_cast<int>(std::min<int64_t>(need - filled, len - at)) : need - filled;
            v.clip->Read(at, scratch.data() + filled, chunk);
            filled += chunk;
        }
        double pos = v.position;
        const float gain = masterVolume * std::clamp(BusVolume(v.bus), 0.0f, 1.0f);
        for (int f = 0; f < frames; ++f) {
            double local = pos - static_cast<double>(first);
            int k = static_cast<int>(local);
            float frac = static_cast<float>(local - k);
            float s = scratch[k] + (scratch[k + 1] - scratch[k]) * frac;
            // Moves at most 1/256 per frame, so a change from 0 to 1 takes 256 frames.
            v.currentVolume += std::clamp(v.volume - v.currentVolume, -ramp, ramp);
            float a = s * v.currentVolume * gain;
            out[2 * f] += a;
            out[2 * f + 1] += a;
            pos += pitch;
            if (!v.loop && pos >= static_cast<double>(len)) {
                v.finished = true;
                break;
            }
        }
        // Wrapped only after the block, because scratch already holds the loop unrolled from
        // first.
        if (v.loop && len > 0) pos = std::fmod(pos, static_cast<double>(len));
        v.position = pos;
    }
    // A soft knee above 0.75 instead of a hard clip: a crash over five engines and an
    // explosion rounds off instead of cracking.
    for (int i = 0; i < frames * 2; ++i) {
        float a = std::abs(out[i]);
        // Full scale 1.0 becomes 0.75 + 0.25 * tanh(1), about 0.94. The curve leaves the knee with
        // slope 1, so there is no step at 0.75.
        if (a > 0.75f) out[i] = std::copysign(0.75f + 0.25f * std::tanh((a - 0.75f) / 0.25f), out[i]);
    }
}

void Mixer::Advance(double seconds) {
    std::lock_guard<std::mutex> g(lock);
    for (Voice& v : voices) {
        if (v.finished || v.paused || !v.clip) continue;
        double len = static_cast<double>(v.clip->samples());
        // Uses the same pitch limits as Mix, so a clip lasts equally long with or without a
        // device.
        v.position += seconds * AudioClip::kSampleRate * std::clamp(v.pitch, 0.05f, 8.0f);
        if (v.position >= len) {
            if (v.loop && len > 0)
                v.position = std::fmod(v.position, len);
            else
                v.finished = true;
        }
    }
}

void Mixer::TickFrame(uint64_t frame, double seconds) {
    // Several sources may call this in one frame; only the first call for a frame number advances
    // the voices.
    if (deviceOpen || frame == lastTickFrame) return;
    lastTickFrame = frame;
    Advance(seconds);
}

}  // namespace wm
