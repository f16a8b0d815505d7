// The "texturegen" scene: a small yard that shows the procedural surfaces side by side
// (a scan-lined screen, a grey panel and a water strip) under a camera and a sun, with
// the generators' test window in the top-left corner. A developer's view of the
// generator, reached with `wreckmoor --scene texturegen`; no game flow leads there.
#pragma once

namespace wm {

class Runtime;

// The scene's name.
inline constexpr const char* kTextureGeneratorScene = "texturegen";

// Registers "texturegen". Call it after the track scenes so the game's scene indexes
// stay as they are.
void RegisterTextureGeneratorScene(Runtime& runtime);

}  // namespace wm
