// The quality table. Level 0 is the phone level that a fresh install starts on: small
// shadow map, short shadows, few particles, no glow and plain lighting. Each level above
// spends more.
#include "engine/render/QualitySettings.h"

#include <algorithm>
#include <array>

#include "engine/core/Runtime.h"

namespace wm {

namespace {
// Phone, Low, Medium, High, Ultra: the application's quality names, lowest first.
const std::array<QualitySettings, 5> kLevels = {{
    {true, 1024, 60.0f, 250, 1.0f, false, 8, 0, false},
    {true, 1024, 80.0f, 600, 1.0f, true, 8, 1, false},
    {true, 2048, 120.0f, 1500, 1.0f, true, 8, 1, true},
    {true, 2048, 200.0f, 4000, 1.5f, true, 8, 1, true},
    {true, 4096, 300.0f, 20000, 2.0f, true, 8, 2, true},
}};
}  // namespace

const QualitySettings& QualitySettings::ForLevel(int level) {
    return kLevels[static_cast<size_t>(std::clamp(level, 0, LevelCount() - 1))];
}

const QualitySettings& QualitySettings::Current(Runtime& runtime) {
    return ForLevel(runtime.app().qualityLevel());
}

int QualitySettings::LevelCount() {
    return static_cast<int>(kLevels.size());
}

}  // namespace wm
