// The game's font, DejaVu Sans, baked once per process into a signed-distance atlas so
// that one texture draws crisp text at every size: UI labels, 3D text, the touch controls.
// CPU-side only (metrics and the atlas pixels); the renderer uploads the atlas. Engine
// internal: game code uses labels and TextMesh.
#pragma once
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Texture.h"

namespace wm {

struct GlyphQuad {
    Vec2 min, max;      // position, in units of the requested size, y down from the line top
    Vec2 uvMin, uvMax;  // atlas coordinates (v up)
};

class Font {
  public:
    static const Font& Get();
    bool loaded() const { return ok; }

    // Lays out one line of UTF-8 text at `size` pixels per line; returns the advance width.
    float Layout(std::string_view line, float size, std::vector<GlyphQuad>* quads, float x0 = 0,
                 float y0 = 0) const;
    float LineWidth(std::string_view line, float size) const { return Layout(line, size, nullptr); }
    // The size's distance from the line top to the baseline.
    float Ascent(float size) const { return ascent * size; }
    const TexturePtr& atlas() const { return atlasTexture; }
    // How many atlas pixels one unit of the signed distance spans (for the shader's edge).
    float distanceRange() const { return sdfRange; }
    float bakeSize() const { return bakedSize; }

  private:
    Font();
    struct Glyph {
        float advance = 0;              // in line units
        Vec2 offset{0.0f}, size{0.0f};  // quad, in line units, y down from the baseline
        Vec2 uvMin{0.0f}, uvMax{0.0f};
        bool present = false;
    };
    const Glyph& Find(uint32_t codepoint) const;
    std::vector<Glyph> glyphs;  // by code point, 0..255
    float ascent = 0.8f;
    float bakedSize = 48.0f;
    float sdfRange = 6.0f;
    TexturePtr atlasTexture;
    bool ok = false;
};

// Splits text into lines at '\n'.
std::vector<std::string_view> SplitLines(std::string_view text);

}  // namespace wm
