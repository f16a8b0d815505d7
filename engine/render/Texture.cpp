// Texture pixels, DXT compression with stb's compressor and the matching decoder that
// keeps compressed textures readable; see Texture.h.
#include "engine/render/Texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb_dxt.h>

namespace wm {
namespace {

// Keeps RGBA8 pixels in memory and converts them to DXT blocks and back. SetPixel, Fill and
// SetPixels32 touch only the pixel array, so Apply or Compress has to follow before the version
// moves. Compress encodes level by level, halving the image in between, and then decodes level 0
// over the pixels. Edits made after that leave the blocks out of step until Apply drops them or
// Compress rebuilds them.
uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

int WrapCoord(int v, int size, TextureWrap wrap) {
    if (wrap == TextureWrap::Clamp) return std::clamp(v, 0, size - 1);
    // The remainder takes the sign of v, so -1 in a size of 4 gives -1 and needs the size added to
    // become 3.
    int m = v % size;
    return m < 0 ? m + size : m;
}

// The top bits are copied into the freed low bits so that full intensity stays full: red 31
// becomes 248 | 7 = 255, where a plain shift would stop at 248.
void Decode565(uint16_t c, int out[3]) {
    int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    out[0] = (r << 3) | (r >> 2);
    out[1] = (g << 2) | (g >> 4);
    out[2] = (b << 3) | (b >> 2);
}

// Decodes the colour half of a DXT block into 16 RGBA pixels (alpha left alone unless the
// block uses DXT1's transparent entry).
void DecodeColorBlock(const uint8_t* b, uint8_t px[16][4], bool dxt1) {
    uint16_t c0 = static_cast<uint16_t>(b[0] | (b[1] << 8));
    uint16_t c1 = static_cast<uint16_t>(b[2] | (b[3] << 8));
    int p[4][4];
    Decode565(c0, p[0]);
    Decode565(c1, p[1]);
    p[0][3] = p[1][3] = p[2][3] = p[3][3] = 255;
    // The order of the endpoints selects the palette. With c0 above c1 there are two blends at
    // thirds, so channels 255 and 0 give 170 and 85; otherwise DXT1 has one midpoint and a
    // transparent black. The colour half of a DXT5 block uses the thirds in either order, which is
    // why the flag is tested.
    if (c0 > c1 || !dxt1) {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
        p[3][3] = 0;
    }
    // The last byte is widened before its shift because 128 or more shifted by 24 does not fit a
    // signed int.
    uint32_t bits =
        static_cast<uint32_t>(b[4] | (b[5] << 8) | (b[6] << 16)) | (static_cast<uint32_t>(b[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        int idx = (bits >> (2 * i)) & 3;
        px[i][0] = static_cast<uint8_t>(p[idx][0]);
        px[i][1] = static_cast<uint8_t>(p[idx][1]);
        px[i][2] = static_cast<uint8_t>(p[idx][2]);
        // For DXT5 the alpha from DecodeAlphaBlock is already in px and must survive this loop.
        if (dxt1) px[i][3] = static_cast<uint8_t>(p[idx][3]);
    }
}

void DecodeAlphaBlock(const uint8_t* b, uint8_t px[16][4]) {
    int a[8];
    a[0] = b[0];
    a[1] = b[1];
    // The endpoint order picks the mode here as well. A larger first value gives six blends in
    // sevenths, so 210 and 0 yield 180, 150, 120, 90, 60 and 30. Otherwise there are four blends
    // in fifths, plus exact 0 and 255.
    if (a[0] > a[1]) {
        for (int i = 1; i < 7; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    } else {
        for (int i = 1; i < 5; ++i) a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
    // Sixteen 3-bit indices fill the 48 bits gathered above, with the first pixel in the lowest
    // bits.
    for (int i = 0; i < 16; ++i) px[i][3] = static_cast<uint8_t>(a[(bits >> (3 * i)) & 7]);
}

// Compresses RGBA8 pixels (w x h) into DXT blocks; edge blocks repeat the last row/column.
std::vector<uint8_t> CompressLevel(const std::vector<uint8_t>& src, int w, int h, bool alpha, bool hq) {
    // Rounds up to whole blocks: a width of 5 takes 2 blocks. DecodeLevel must use the same
    // arithmetic to find each block.
    int bw = (w + 3) / 4, bh = (h + 3) / 4;
    int blockBytes = alpha ? 16 : 8;
    std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * blockBytes);
    uint8_t block[64];
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    int x = std::min(bx * 4 + i, w - 1), y = std::min(by * 4 + j, h - 1);
                    std::memcpy(block + (j * 4 + i) * 4, &src[(static_cast<size_t>(y) * w + x) * 4], 4);
                }
            stb_compress_dxt_block(&out[(static_cast<size_t>(by) * bw + bx) * blockBytes], block,
                                   alpha ? 1 : 0, hq ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
        }
    return out;
}

void DecodeLevel(const std::vector<uint8_t>& blocks, int w, int h, bool alpha, std::vector<uint8_t>& dst) {
    int bw = (w + 3) / 4, bh = (h + 3) / 4;
    int blockBytes = alpha ? 16 : 8;
    uint8_t px[16][4];
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            const uint8_t* b = &blocks[(static_cast<size_t>(by) * bw + bx) * blockBytes];
            if (alpha) {
                DecodeAlphaBlock(b, px);
                DecodeColorBlock(b + 8, px, false);
            } else {
                for (auto& p : px) p[3] = 255;
                DecodeColorBlock(b, px, true);
            }
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    int x = bx * 4 + i, y = by * 4 + j;
                    // Drops the padding that CompressLevel added; a 2 x 2 level keeps 4 of its
                    // block's 16 pixels.
                    if (x >= w || y >= h) continue;
                    std::memcpy(&dst[(static_cast<size_t>(y) * w + x) * 4], px[j * 4 + i], 4);
                }
        }
}

// Averages 2 x 2 source pixels per channel, with the + 2 rounding to nearest, so a sum of 6 gives
// 2. An odd size loses its last row or column (5 becomes 2), and a side of 1 stays 1 by reading
// the same pixel twice.
std::vector<uint8_t> HalveLevel(const std::vector<uint8_t>& src, int w, int h, int& nw, int& nh) {
    nw = std::max(1, w / 2);
    nh = std::max(1, h / 2);
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * 4);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        int sx = std::min(x * 2 + i, w - 1), sy = std::min(y * 2 + j, h - 1);
                        sum += src[(static_cast<size_t>(sy) * w + sx) * 4 + c];
                    }
                out[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
    return out;
}

}  // namespace

Texture::Texture(int width, int height, TextureFormat format, bool mipmaps)
    : w(std::max(1, width)), h(std::max(1, height)), fmt(format), mips(mipmaps) {
    rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

void Texture::SetPixel(int x, int y, const Vec4& c) {
    x = WrapCoord(x, w, wrap);
    y = WrapCoord(y, h, wrap);
    uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    p[0] = ToByte(c.r);
    p[1] = ToByte(c.g);
    p[2] = ToByte(c.b);
    p[3] = fmt == TextureFormat::RGB24 ? 255 : ToByte(c.a);
}

Vec4 Texture::GetPixel(int x, int y) const {
    x = WrapCoord(x, w, wrap);
    y = WrapCoord(y, h, wrap);
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
    return Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

Vec4 Texture::GetPixelBilinear(float u, float v) const {
    // Pixel centres lie at half steps, hence the shift: u = 0.5 on a width of 4 gives 1.5, halfway
    // between pixels 1 and 2. At u = 0 the left neighbour is -1, which GetPixel wraps or clamps;
    // floor is needed because a cast alone would round -0.5 up to 0.
    float fx = u * w - 0.5f, fy = v * h - 0.5f;
    int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
    float tx = fx - x0, ty = fy - y0;
    Vec4 a = glm::mix(GetPixel(x0, y0), GetPixel(x0 + 1, y0), tx);
    Vec4 b = glm::mix(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), tx);
    return glm::mix(a, b, ty);
}

void Texture::Fill(const Vec4& c) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) SetPixel(x, y, c);
}

void Texture::SetPixels32(const std::vector<uint8_t>& src) {
    // A buffer of the wrong size is ignored without a message, and the old pixels stay.
    if (src.size() != rgba.size()) return;
    rgba = src;
    if (fmt == TextureFormat::RGB24)
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

void Texture::Apply() {
    isCompressed = false;
    blocks.clear();
    ++ver;
}

void Texture::Compress(bool highQuality) {
    bool alpha = fmt == TextureFormat::ARGB32;
    blocks.clear();
    std::vector<uint8_t> level = rgba;
    int lw = w, lh = h;
    for (;;) {
        blocks.push_back(CompressLevel(level, lw, lh, alpha, highQuality));
        // With mipmaps the chain runs down to 1 x 1: an 8 x 2 texture gets levels of 8 x 2, 4 x 1,
        // 2 x 1 and 1 x 1.
        if (!mips || (lw == 1 && lh == 1)) break;
        int nw = 0, nh = 0;
        level = HalveLevel(level, lw, lh, nw, nh);
        lw = nw;
        lh = nh;
    }
    // Done after the loop so that the smaller levels come from the original pixels and not from
    // ones already degraded by compression.
    DecodeLevel(blocks[0], w, h, alpha, rgba);
    isCompressed = true;
    ++ver;
}

// Callers share one texture, built on the first call, so a change made through the pointer shows
// up everywhere it is used.
TexturePtr WhiteTexture() {
    static TexturePtr white = [] {
        auto t = std::make_shared<Texture>(4, 4, TextureFormat::ARGB32, false);
        t->name = "white";
        t->Fill(Vec4(1.0f));
        return t;
    }();
    return white;
}

TexturePtr FlatNormalTexture() {
    static TexturePtr flat = [] {
        auto t = std::make_shared<Texture>(4, 4, TextureFormat::ARGB32, false);
        t->name = "flat normal";
        // A half is stored as 128, so it reads back as about 0.502 and not exactly 0.5.
        t->Fill(Vec4(0.5f, 0.5f, 1.0f, 0.5f));
        return t;
    }();
    return flat;
}

}  // namespace wm
