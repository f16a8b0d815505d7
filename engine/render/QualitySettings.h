// What each graphics quality level costs the renderer, from a level for weak phones to
// one for a desktop: the sun's shadow map and how far shadows reach, how many particles
// a frame draws, the ceiling on the render scale, and how much of the screen effect
// runs. The level itself is the application's (Application::SetQualityLevel, which the
// garage's options call); the renderer looks its settings up every frame, so a change
// shows from the next frame on.
#pragma once

namespace wm {

class Runtime;

struct QualitySettings {
    bool shadows = true;
    int shadowMapSize = 2048;      // texels per side
    float shadowDistance = 80.0f;  // shadows are drawn at most this far from the camera
    int particleBudget = 4000;     // particles drawn per frame; beyond it every n-th is drawn
    float maxRenderScale = 1.0f;   // the 3D target is never drawn larger than this
    bool bloom = true;             // the screen effect's glow; grading and vignette always run
    int bloomDownscale = 8;        // glow buffer size is the target's over this
    int bloomPasses = 1;           // blur passes of the glow
    // Specular highlights, a 3 x 3 shadow filter and textures blended between mip levels;
    // without, no highlights, one filtered shadow tap and the nearest mip level.
    bool fullLighting = true;

    // The settings of a level; levels outside the table take the nearest end.
    static const QualitySettings& ForLevel(int level);
    // The settings of the runtime's current level.
    static const QualitySettings& Current(Runtime& runtime);
    static int LevelCount();
};

}  // namespace wm
