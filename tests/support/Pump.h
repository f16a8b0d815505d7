// Stepping games that talk to a server on another thread, in tests: frame after frame,
// with a short sleep between so the server runs, until what the test waits for shows.
// The wall-clock limits are generous failure bounds for a busy machine, not timings.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace wm::testsupport {

// Runs `step` until `done` holds or `seconds` of wall time have passed; says whether
// `done` holds at the end.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done, double seconds,
                      std::chrono::microseconds nap = std::chrono::milliseconds(1)) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(nap);
    }
    return done();
}

// Runs `step` for `seconds` of wall time, to show that something does not happen.
inline void PumpFor(const std::function<void()>& step, double seconds,
                    std::chrono::microseconds nap = std::chrono::milliseconds(1)) {
    PumpUntil(
        step, [] { return false; }, seconds, nap);
}

}  // namespace wm::testsupport
