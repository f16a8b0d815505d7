// The effect templates' names and lifetimes, for the car templates that use them and for
// tests. RegisterEffectTemplates (content/Scenes.h) registers them.
#pragma once

namespace wm {

// A window's burst of glass when it shatters (ShatterPart's particles).
inline constexpr const char* kGlassShardsTemplate = "glassShards";
// Seconds of game time after which an explosion and a glass burst remove themselves.
inline constexpr double kExplosionLifetime = 5.0;
inline constexpr double kShardsLifetime = 3.0;

}  // namespace wm
