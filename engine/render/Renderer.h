// The renderer: draws a runtime's scene through its main camera, with the sun's shadows,
// the sky, meshes, particles and 3D text into an off-screen target of `render scale`
// times the window size, applies the camera's screen effect, scales the result up to the
// window and draws the UI model and the immediate-mode GUI over it at full resolution.
//
// A windowed run adds it as part of the platform (StartWindowedPlatform). Headless runs
// have none; Screenshot() then makes an off-screen context on demand (SDL's offscreen
// video driver) to draw the current frame once. Game logic never needs it.
#pragma once
#include <memory>
#include <string>

#include "engine/render/PixelImage.h"

namespace wm {

class Runtime;
class ScriptRunner;

struct RenderStats {
    int drawCalls = 0;
    int triangles = 0;
    int flatLitDraws = 0;        // lit draws whose light comes from the vertices (one normal a triangle)
    int shadowTriangles = 0;     // drawn into the shadow map
    int highlightFreeDraws = 0;  // lit draws left without the highlight, which would not show on them
    int unshadowedDraws = 0;     // lit draws wholly outside the shadowed area, lit without the map
    int particles = 0;
    int targetWidth = 0;  // the 3D target
    int targetHeight = 0;
    int windowWidth = 0;
    int windowHeight = 0;
    // Milliseconds of each pass of the last frame, each ended by a wait for the GPU; only
    // filled while pass timing is on (the waits cost time of their own).
    double shadowMs = 0;         // the sun's shadow map
    double opaqueMs = 0;         // clearing the 3D target and its opaque meshes
    double skyMs = 0;            // the sky behind them
    double alphaMs = 0;          // transparent meshes, particles and 3D text
    double effectMs = 0;         // the screen effect, or the plain copy to the window
    double overlayMs = 0;        // UI, touch controls and the immediate-mode GUI
    bool shadowRedrawn = false;  // the shadow map was drawn this frame (not kept from before)
    bool viewInWindow = false;   // the 3D view was drawn straight into the window (no target)
    // The shadow casters that do not move were drawn again this frame (the shadowed area
    // left the map, or one of them moved or went).
    bool stillShadowRedrawn = false;
};

class Renderer {
  public:
    virtual ~Renderer() = default;
    // The runtime's renderer (windowed, or the headless one made for screenshots), or null.
    static Renderer* Of(Runtime& runtime);

    // 3D target size over window size, 0.1..2. app().SetResolution(w, h) sets it to
    // w / window width; a window resize keeps the scale.
    virtual float renderScale() const = 0;
    virtual void SetRenderScale(float scale) = 0;
    // Draws the current state of the scene now and reads it back (the window's pixels,
    // UI included), without presenting it and without running a game frame.
    virtual PixelImage CaptureFrame() = 0;
    // Draws the current state of the scene now and waits until the GPU has finished it,
    // without reading it back: what a frame costs before it is presented.
    virtual void DrawFrame() = 0;
    // Times every pass of the following frames into stats() (for benchmarks).
    virtual void SetPassTiming(bool on) = 0;
    // Draws the current state of the scene now through the 3D target and reads the target
    // back (before the screen effect and upscaling). A frame with nothing between its 3D
    // view and the window draws the view straight into the window and has no target.
    virtual PixelImage CaptureSceneTarget() = 0;
    virtual const RenderStats& stats() const = 0;
    virtual bool compressedTexturesSupported() const = 0;
};

// Writes a PNG of the current frame: windowed through the window's renderer, headless
// through an off-screen context made on the first call. False with `error` on failure.
bool SaveScreenshot(Runtime& runtime, const std::string& path, std::string& error);

// Registers the `screenshot PATH` automation command.
void InstallRenderScriptCommands(ScriptRunner& runner, Runtime& runtime);

}  // namespace wm
