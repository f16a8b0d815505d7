// Textures made at run time, pixel by pixel: paint for car bodies, generated noise and
// normal maps, UI pictures and the font atlas. A Texture is plain data (the pixels live
// in memory and stay readable); the renderer uploads it whenever `version` changes, so
// textures can be built and inspected in headless runs and tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

enum class TextureFormat {
    RGB24,   // 8 bits each of red, green and blue; alpha reads as 1
    ARGB32,  // 8 bits each of alpha, red, green and blue
};

enum class TextureWrap {
    Repeat,  // tiles (ground, generated noise)
    Clamp,   // edges stretch (UI pictures, the font)
};

enum class TextureFilter {
    Point,     // nearest texel
    Bilinear,  // smooth, trilinear when the texture has mipmaps
};

class Texture {
  public:
    // A black (alpha 1) texture. Sizes below 1 are raised to 1.
    Texture(int width, int height, TextureFormat format = TextureFormat::ARGB32, bool mipmaps = true);

    std::string name;
    TextureWrap wrap = TextureWrap::Repeat;
    TextureFilter filter = TextureFilter::Bilinear;
    // Nine-slice border of a UI picture in pixels (left, bottom, right, top); zero: not sliced.
    Vec4 sliceBorder{0.0f};

    int width() const { return w; }
    int height() const { return h; }
    TextureFormat format() const { return fmt; }
    bool mipmaps() const { return mips; }

    // Colours are RGBA in 0..1; channels are clamped and stored in 8 bits. (0, 0) is the
    // bottom-left pixel. Out-of-range coordinates wrap or clamp as `wrap` says.
    void SetPixel(int x, int y, const Vec4& color);
    Vec4 GetPixel(int x, int y) const;
    // Bilinear read at texture coordinates (u, v) in 0..1.
    Vec4 GetPixelBilinear(float u, float v) const;
    void Fill(const Vec4& color);
    // Row-major RGBA8 pixels, bottom row first; the size must be width*height*4.
    void SetPixels32(const std::vector<uint8_t>& rgba);
    const std::vector<uint8_t>& pixels32() const { return rgba; }

    // Hands the pixel changes to the GPU at the next frame (SetPixel alone does not).
    // A compressed texture goes back to uncompressed when its pixels change after it.
    void Apply();

    // DXT compression (DXT1 for RGB24, DXT5 for ARGB32). The pixels are replaced by what
    // the compressed blocks decode to, so GetPixel reads what the GPU will show; the GPU
    // receives the blocks where it supports S3TC and the decoded pixels elsewhere.
    // `highQuality` false is the fast mode.
    void Compress(bool highQuality);
    bool compressed() const { return isCompressed; }
    // Compressed blocks, one level per mipmap when the texture has mipmaps.
    const std::vector<std::vector<uint8_t>>& compressedLevels() const { return blocks; }

    // Bumped by Apply and Compress; the renderer re-uploads when it changes.
    uint64_t version() const { return ver; }

  private:
    int w, h;
    TextureFormat fmt;
    bool mips;
    bool isCompressed = false;
    uint64_t ver = 1;
    std::vector<uint8_t> rgba;
    std::vector<std::vector<uint8_t>> blocks;
};

using TexturePtr = std::shared_ptr<Texture>;

// Small textures the engine makes itself: a plain white one, a flat normal map.
TexturePtr WhiteTexture();
TexturePtr FlatNormalTexture();

}  // namespace wm
