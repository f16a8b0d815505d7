// Bakes DejaVu Sans into a signed-distance atlas with stb_truetype; see Font.h. Without
// the font file (a bare system) text is laid out with fixed advances and drawn as boxes,
// and the log says so once.
#include "engine/render/Font.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/core/Log.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb_truetype.h>
#pragma GCC diagnostic pop

namespace wm {
namespace {

// Turns text into textured quads. The one shared Font fills a table of glyph metrics and an atlas
// texture when it is first asked for, and Layout then walks a line of UTF-8, looks up each code
// point and places its quad. Glyph metrics are kept as fractions of the line height, so one bake
// serves any text size. Layout does not break lines; SplitLines does that.
const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

// Needs i < s.size() and moves i past the bytes it reads, stopping early if the text ends inside a
// sequence. The mask keeps the lead byte's payload: for C3 A9, C3 & 1F is 3, and 3 << 6 | 29 (hex)
// gives 233.
uint32_t NextCodepoint(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80) return c;
    int extra = (c >= 0xF0) ? 3 : (c >= 0xE0) ? 2 : (c >= 0xC0) ? 1 : 0;
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
}

}  // namespace

// The views point into the caller's text, which must outlive them. The loop runs one step past the
// end to push the last line, so "a\n" gives "a" and "", and empty text gives one empty line.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

const Font& Font::Get() {
    static const Font font;
    return font;
}

Font::Font() {
    glyphs.resize(256);
    std::vector<unsigned char> file;
    for (const char* p : kFontPaths) {
        std::ifstream in(p, std::ios::binary);
        if (!in) continue;
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!file.empty()) break;
    }
    const int atlasSize = 1024;
    atlasTexture = std::make_shared<Texture>(atlasSize, atlasSize, TextureFormat::ARGB32, false);
    atlasTexture->name = "font";
    atlasTexture->wrap = TextureWrap::Clamp;
    std::vector<uint8_t> px(static_cast<size_t>(atlasSize) * atlasSize * 4, 0);
    // stb_truetype keeps a pointer into the font data, so `file` must stay alive until the bake is
    // done.
    stbtt_fontinfo info;
    if (file.empty() || !stbtt_InitFont(&info, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
        Log::Warning("The font DejaVu Sans was not found; text is drawn as boxes");
        for (int c = 32; c < 256; ++c) {
            Glyph& g = glyphs[c];
            g.advance = 0.55f;
            g.present = c != 32;
            g.offset = Vec2(0.05f, -0.7f);
            g.size = Vec2(0.45f, 0.7f);
            // Both corners sit on the centre of texel (0,0), so the whole box samples one white
            // point.
            g.uvMin = g.uvMax = Vec2(0.5f / atlasSize);
        }
        for (int i = 0; i < 4 * 4; ++i) px[i] = 255;  // one white texel at (0,0) for the boxes
        atlasTexture->SetPixels32(px);
        atlasTexture->Apply();
        return;
    }
    float scale = stbtt_ScaleForPixelHeight(&info, bakedSize);
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &asc, &desc, &gap);
    // The descent is negative in the font's units, so this difference is the full height from
    // ascender to descender.
    float lineUnits = static_cast<float>(asc - desc);
    ascent = static_cast<float>(asc) / lineUnits;
    const int pad = static_cast<int>(sdfRange);
    const float onEdge = 128.0f;
    // The outline is stored as 128 and the value reaches 0 at sdfRange pixels outside it. With a
    // range of 8 the slope is 16 per pixel, so 4 pixels outside reads 64.
    const float distScale = onEdge / sdfRange;
    int penX = 1, penY = 1, rowH = 0;
    for (int c = 32; c < 256; ++c) {
        // These are control codes without a picture.
        if (c >= 127 && c < 160) continue;
        Glyph& g = glyphs[c];
        int adv = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(&info, c, &adv, &lsb);
        g.advance = static_cast<float>(adv) / lineUnits;
        int w = 0, h = 0, xoff = 0, yoff = 0;
        unsigned char* sdf = stbtt_GetCodepointSDF(&info, scale, c, pad, static_cast<unsigned char>(onEdge),
                                                   distScale, &w, &h, &xoff, &yoff);
        // A space has no outline and gets no bitmap, but its advance is already set, which is
        // enough for Find.
        if (!sdf) continue;
        // Glyphs are packed in rows with a one-texel gap. At penX 1000 a glyph 30 wide would need
        // 1031, so it starts a new row below the tallest glyph of this one.
        if (penX + w + 1 > atlasSize) {
            penX = 1;
            penY += rowH + 1;
            rowH = 0;
        }
        if (penY + h + 1 > atlasSize) {
            stbtt_FreeSDF(sdf, nullptr);
            break;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Atlas rows are stored bottom-up like every texture.
                size_t o = (static_cast<size_t>(atlasSize - 1 - (penY + y)) * atlasSize + (penX + x)) * 4;
                px[o] = px[o + 1] = px[o + 2] = 255;
                px[o + 3] = sdf[y * w + x];
            }
        stbtt_FreeSDF(sdf, nullptr);
        float toLine = 1.0f / (scale * lineUnits);  // baked pixels -> line units
        g.offset = Vec2(static_cast<float>(xoff), static_cast<float>(yoff)) * toLine;
        g.size = Vec2(static_cast<float>(w), static_cast<float>(h)) * toLine;
        // V is flipped to match the bottom-up rows: at penY 1 and height 40 the glyph fills rows
        // 983 to 1022, so V runs from 983/1024 to 1023/1024.
        g.uvMin = Vec2(static_cast<float>(penX) / atlasSize, 1.0f - static_cast<float>(penY + h) / atlasSize);
        g.uvMax = Vec2(static_cast<float>(penX + w) / atlasSize, 1.0f - static_cast<float>(penY) / atlasSize);
        g.present = true;
        penX += w + 1;
        rowH = std::max(rowH, h);
    }
    // The SDF range in line units, for the shader: baked pixels spanned by the ramp.
    sdfRange = sdfRange / (scale * lineUnits);
    bakedSize = scale * lineUnits;
    atlasTexture->SetPixels32(px);
    atlasTexture->Apply();
    ok = true;
}

const Font::Glyph& Font::Find(uint32_t cp) const {
    // The advance test lets through glyphs that take up room but draw nothing.
    if (cp < glyphs.size() && (glyphs[cp].present || glyphs[cp].advance > 0)) return glyphs[cp];
    return glyphs['?'];
}

// Returns the line's width in the units of `size`; with null quads it only measures. Three
// fallback boxes at size 16 give 3 * 0.55 * 16 = 26.4.
float Font::Layout(std::string_view line, float size, std::vector<GlyphQuad>* quads, float x0,
                   float y0) const {
    float x = 0;
    float baseline = ascent;
    for (size_t i = 0; i < line.size();) {
        uint32_t cp = NextCodepoint(line, i);
        if (cp == '\t') cp = ' ';
        const Glyph& g = Find(cp);
        if (quads && g.present && g.size.x > 0) {
            GlyphQuad q;
            // Y grows downward from y0, the top of the line, so min is the glyph's top left while
            // uvMin.y belongs to its bottom edge.
            q.min = Vec2(x0, y0) + (Vec2(x, baseline) + g.offset) * size;
            q.max = q.min + g.size * size;
            q.uvMin = g.uvMin;
            q.uvMax = g.uvMax;
            quads->push_back(q);
        }
        x += g.advance;
    }
    return x * size;
}

}  // namespace wm
