// Procedural surfaces: a TextureGenerator fills the material of the object it sits on
// with a noise texture made at run time, pixel by pixel, optionally striped with dark
// scan lines and optionally paired with a normal map derived from it, and then scrolls
// both across the surface a fixed step every physics step. It gives arenas their
// flickering advertising screens and restless water without any authored pictures.
// The test window `UI` (TextureGeneratorUI.h) switches a set of generators between
// their modes and regenerates them. Authored content places both; no other game code
// calls them.
#pragma once
#include <functional>

#include "engine/core/Behaviour.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"

namespace wm {

// Which per-pixel function fills the colour texture (kept as integers in content).
enum class EffectType : int {
    Deffault = 0,   // fixed name; coloured noise, each channel uniform in [0, 0.9]
    Grayscale = 1,  // the same draws mixed into one luminance
};

// Whether dark horizontal lines are laid over the noise (kept as integers in content).
enum class LineType : int {
    None = 0,        // plain noise
    Horizontal = 1,  // every even row darkened by 0.5 per channel
};

// A per-pixel function: the pixel's integer coordinates in, an RGBA colour out.
using ShaderEmulate = std::function<Vec4(int x, int y)>;

class TextureGenerator : public Behaviour {
  public:
    Vec2 Size{0.0f};  // texture width and height in pixels; whole numbers expected
    bool IsGenNormalMap = false;
    EffectType Effect = EffectType::Deffault;
    LineType Line = LineType::None;

    // Generates the first textures and sets the main texture's tiling to 0.1 when that
    // succeeds.
    void Start() override;
    // Scrolls both textures by a fixed step.
    void FixedUpdate() override;

    // Builds new textures and hands them to the object's material: the colour texture
    // (RGB24, no mipmaps, fast-compressed) as its main texture and, with IsGenNormalMap,
    // the normal map. False, with the reason in the log and the material untouched, for
    // an unknown Effect, a Size below one pixel or an object without a material.
    bool Generate();

    // The per-pixel functions; both ignore their coordinates and draw from the runtime's
    // shared random generator.
    Vec4 GenerateDiffuse(int x, int y);
    Vec4 GenerateGrayscale(int x, int y);
    // The scan-line pattern at (x, y): -0.5 per channel on even rows, 0 on odd ones (x = 0).
    Vec4 GetLine(int x, int y) const;
    // Builds the normal map from the (compressed) colour texture and hands it to the
    // material: the source's green into red, green and blue, its red into alpha.
    void NormalMap(const TexturePtr& tex);
    // The fractional part, truncated toward zero: it has the sign of `value`.
    static double Frac(double value);

    // The per-pixel function that Effect names, or an empty one (and the error in the
    // log) when it names none.
    ShaderEmulate PickShader();
    // Steps 1 to 3 of Generate on their own: the filled colour texture before it is
    // compressed, or null for an unknown Effect or Size. Lets tools and tests see the
    // exact noise that compression then approximates.
    TexturePtr MakeColourTexture();

    // The current scroll offset (both textures share it).
    Vec2 scrollOffset() const { return offset; }

  private:
    MaterialPtr TargetMaterial() const;
    bool SizeUsable() const;
    TexturePtr Fill(const ShaderEmulate& shader);

    Vec2 offset{0.0f};
};

}  // namespace wm
