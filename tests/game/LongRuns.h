// What the seeded random-player tests share: CI runs a short version, the scripts under
// scripts/ the long one, sized through environment variables; whole races and sessions
// are for the release build, which WM_SANITIZED tells apart.
#pragma once
#include <cstdlib>
#include <deque>
#include <random>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define WM_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WM_SANITIZED 1
#endif
#endif

namespace wm::test {

// The whole number in the environment variable `name`, or `fallback` when it is unset or empty.
inline int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// A failed seed as its report prints it: "<who> seed N: <failure>", then the last steps
// that led to it, one a line, so the seed can be replayed and read.
inline std::string SeedReport(const std::string& who, unsigned seed, const std::string& failure,
                              const std::deque<std::string>& lastSteps) {
    std::string report = who + " seed " + std::to_string(seed) + ": " + failure + "\nlast steps:\n";
    for (const std::string& step : lastSteps) report += "  " + step + "\n";
    return report;
}

// A seeded random player's dice and notebook: its choices, the first failure it met and
// the last steps it took, for the report of a failed seed.
struct Monkey {
    std::mt19937 gen;
    std::string failure;
    std::deque<std::string> lastSteps;

    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(gen); }
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen); }
    void Fail(const std::string& what) {
        if (failure.empty()) failure = what;
    }
    void Remember(std::string step) {
        lastSteps.push_back(std::move(step));
        if (lastSteps.size() > 25) lastSteps.pop_front();
    }
    // A new seed: no failure and no steps yet.
    void Reseed(unsigned seed) {
        gen.seed(seed);
        failure.clear();
        lastSteps.clear();
    }
    // "" when the seed held, else its report.
    std::string Report(const std::string& who, unsigned seed) const {
        return failure.empty() ? std::string() : SeedReport(who, seed, failure, lastSteps);
    }
};

}  // namespace wm::test
