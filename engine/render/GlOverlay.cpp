// The UI model (pictures, nine-sliced frames, labels, the caret) and the touch controls,
// drawn as batched quads in window pixels over the 3D view.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Runtime.h"
#include "engine/input/TouchControls.h"
#include "engine/render/Font.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/render/Resources.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiSystem.h"

namespace wm {
namespace {

// Breaks text into lines that fit `width` at `size`, at spaces where it can.
std::vector<std::string> WrapText(const std::string& text, float size, float width) {
    const Font& font = Font::Get();
    std::vector<std::string> out;
    for (std::string_view para : SplitLines(text)) {
        std::string line;
        size_t i = 0;
        // The bound includes size() so that an empty paragraph, or the empty word after a trailing
        // space, still gets a pass; "ab " therefore keeps its space and its width. The step past
        // the end stops the loop.
        while (i <= para.size()) {
            size_t sp = para.find(' ', i);
            if (sp == std::string_view::npos) sp = para.size();
            std::string word(para.substr(i, sp - i));
            std::string candidate = line.empty() ? word : line + " " + word;
            // A line breaks only when it already holds something, so a word wider than the width
            // gets its own line and overflows unsplit. The half pixel of slack keeps rounding from
            // wrapping text that just fits: at width 100, 100.4 stays and 100.6 breaks.
            if (!line.empty() && font.LineWidth(candidate, size) > width + 0.5f) {
                out.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            i = sp + 1;
        }
        // Pushed even when empty, so blank lines keep their height.
        out.push_back(line);
    }
    return out;
}

}  // namespace

using namespace gl;

// Maps window pixels to clip space with the origin at the top left: y 0 becomes +1 and y wh
// becomes -1.
Mat4 GlRenderer::Impl::ScreenMatrix(int ww, int wh) const {
    return glm::ortho(0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f, -1.0f, 1.0f);
}

void GlRenderer::Impl::Rect2(float x0, float y0, float x1, float y1, Vec2 uv0, Vec2 uv1, const Vec4& c,
                             int mode) {
    // Screen y runs down while texture v runs up: the top edge takes uv1.y.
    Quad(Vec3(x0, y1, 0), Vec3(x1, y1, 0), Vec3(x1, y0, 0), Vec3(x0, y0, 0), uv0, uv1, c, mode);
}

// Queues a picture as one quad or up to nine; nothing reaches GL until FlushSprites. The colour
// arrives with tint and alpha already applied, and pixelScale turns border sizes into window
// pixels.
void GlRenderer::Impl::DrawImage(const wm::Image& img, const ScreenRect& r, const Vec4& colour,
                                 float pixelScale) {
    TexturePtr tex;
    if (!img.sprite.empty()) {
        Resources& res = Resources::Of(rt);
        if (res.HasTexture(img.sprite)) {
            // insert tells whether the name is new, so a missing picture is logged once instead of
            // every frame. tex stays null and the rectangle is still drawn.
            tex = res.FindTexture(img.sprite);
        } else if (missingPictures.insert(img.sprite).second) {
            Log::Warning(Str("No picture named '", img.sprite, "' is registered; '", img.gameObject().name,
                             "' is drawn as a plain rectangle"));
        }
    }
    Batch(TextureFor(tex), BlendMode::Transparent);
    float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // Fits the picture inside the rectangle and centres it: a 200x100 picture in a 300x300
    // rectangle has aspect 2, so it is drawn 300x150, starting 75 below the top.
    if (tex && img.preserveAspect && tex->height() > 0) {
        float aspect = static_cast<float>(tex->width()) / tex->height();
        float w = r.width, h = r.height;
        if (w / std::max(h, 1e-3f) > aspect)
            w = h * aspect;
        else
            h = w / aspect;
        x0 = r.x + (r.width - w) * 0.5f;
        y0 = r.y + (r.height - h) * 0.5f;
        x1 = x0 + w;
        y1 = y0 + h;
    }
    Vec4 border = tex ? tex->sliceBorder : Vec4(0.0f);
    bool sliced = img.sliced && tex && (border.x > 0 || border.y > 0 || border.z > 0 || border.w > 0);
    if (!sliced) {
        if (img.sliced && !img.fillCenter) return;  // a frame with no borders has nothing to draw
        Rect2(x0, y0, x1, y1, Vec2(0), Vec2(1), colour, kTextured);
        return;
    }
    // Nine slices: borders keep their size (one picture pixel per reference unit), the
    // middle stretches; without fill-centre the middle is skipped and only the frame shows.
    float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
    float bl = border.x * pixelScale, bb = border.y * pixelScale, br = border.z * pixelScale,
          bt = border.w * pixelScale;
    // Opposite borders that do not fit shrink together: two of 20 in a width of 30 scale by 0.75
    // to 15 each, which leaves no middle. The small floor avoids dividing by zero when both are
    // zero.
    float sx = std::min(1.0f, (x1 - x0) / std::max(bl + br, 1e-3f));
    float sy = std::min(1.0f, (y1 - y0) / std::max(bt + bb, 1e-3f));
    bl *= sx, br *= sx, bt *= sy, bb *= sy;
    float xs[4] = {x0, x0 + bl, x1 - br, x1};
    float ys[4] = {y0, y0 + bt, y1 - bb, y1};  // top to bottom
    // Texture cuts use the unscaled borders, whose x, y, z, w are left, bottom, right, top, so
    // shrunken borders still show their whole strip of the picture. With th 64 and a top border of
    // 16, the cut lies at v 0.75.
    float us[4] = {0, border.x / tw, 1 - border.z / tw, 1};
    float vs[4] = {1, 1 - border.w / th, border.y / th, 0};  // top to bottom
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            if (i == 1 && j == 1 && !img.fillCenter) continue;
            // Leaves out slices with no area, such as a side without a border or a middle squeezed
            // to nothing.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            Quad(Vec3(xs[i], ys[j + 1], 0), Vec3(xs[i + 1], ys[j + 1], 0), Vec3(xs[i + 1], ys[j], 0),
                 Vec3(xs[i], ys[j], 0), Vec2(us[i], vs[j + 1]), Vec2(us[i + 1], vs[j]), colour, kTextured);
        }
}

// Wraps the text to the rectangle's width, places the block by its alignment and queues one quad
// per glyph. Returns the right end of the last line, at that line's top. Text that does not fit is
// not clipped.
Vec2 GlRenderer::Impl::DrawText(const std::string& text, const ScreenRect& r, float size, TextAlign align,
                                const Vec4& colour) {
    const Font& font = Font::Get();
    Batch(TextureFor(font.atlas()), BlendMode::Transparent);
    // The atlas holds distances rather than coverage, so it needs the text mode; without a loaded
    // font the quads are drawn as plain textured ones.
    int mode = font.loaded() ? kText : kTextured;
    auto lines = WrapText(text, size, r.width);
    int a = static_cast<int>(align);
    // Alignment values run row by row in threes: 5 gives column 2 and row 1, the right side at
    // middle height.
    int col = a % 3, row = a / 3;
    float blockH = size * static_cast<float>(lines.size());
    // A block taller than the rectangle spills over: three lines of 32 in a height of 40, centred,
    // start 28 above it.
    float top = row == 0 ? r.y : row == 1 ? r.y + (r.height - blockH) * 0.5f : r.y + r.height - blockH;
    std::vector<GlyphQuad> quads;
    Vec2 end(r.x, top);
    for (size_t i = 0; i < lines.size(); ++i) {
        float w = font.LineWidth(lines[i], size);
        float left = col == 0 ? r.x : col == 1 ? r.x + (r.width - w) * 0.5f : r.x + r.width - w;
        float y = top + static_cast<float>(i) * size;
        quads.clear();
        font.Layout(lines[i], size, &quads, left, y);
        for (const GlyphQuad& q : quads)
            Rect2(q.min.x, q.min.y, q.max.x, q.max.y, q.uvMin, q.uvMax, colour, mode);
        end = Vec2(left + w, y);
    }
    return end;
}

// Queues the UI and touch controls in order, then draws them and the immediate-mode GUI on top.
// With depth testing off, order alone decides what covers what, so items must stay in the draw
// list's order.
void GlRenderer::Impl::DrawOverlay(GLuint finalFbo, int ww, int wh) {
    glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
    glViewport(0, 0, ww, wh);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    // Sprite vertices and batches are shared with other drawing; whatever is left in them would be
    // drawn again here with the window's matrix.
    spriteVerts.clear();
    batches.clear();
    if (UiSystem* ui = rt.GetSystem<UiSystem>()) {
        for (const UiDrawItem& item : ui->DrawList()) {
            if (item.image) {
                Vec4 c = ToVec4(item.image->color * item.tint);
                c.a *= item.alpha;
                if (c.a > 0.0f) DrawImage(*item.image, item.rect, c, item.pixelScale);
            }
            if (item.label && !item.label->text.empty()) {
                Vec4 c = ToVec4(item.label->color);
                c.a *= item.alpha;
                if (c.a > 0.0f)
                    DrawText(item.label->text, item.rect, item.label->fontSize * item.pixelScale,
                             item.label->alignment, c);
            }
            // Comes after the item's own image so the caret is queued over it. The cast gives null
            // for a missing control or one of another type.
            if (auto* field = dynamic_cast<const InputField*>(item.control)) DrawCaret(*ui, *field, item);
        }
    }
    for (TouchControls* tc : rt.FindBehaviours<TouchControls>()) {
        if (!tc->isActiveAndEnabled() || !tc->visible()) continue;
        GLuint white = TextureFor(WhiteTexture());
        // Label size follows the window height against 1080: at 720 the factor is 0.667 and 34
        // becomes about 22.7 pixels. Shape centres and sizes are used as they are.
        float px = static_cast<float>(wh) / 1080.0f;
        for (const TouchShape& s : tc->shapes()) {
            Batch(white, BlendMode::Transparent);
            Vec2 h = s.size * 0.5f;
            int mode = s.kind == TouchShape::Kind::Circle ? kDisc
                       : s.kind == TouchShape::Kind::Ring ? kRing
                                                          : kTextured;
            Rect2(s.center.x - h.x, s.center.y - h.y, s.center.x + h.x, s.center.y + h.y, Vec2(0), Vec2(1),
                  s.color, mode);
            if (!s.label.empty()) {
                ScreenRect r{s.center.x - h.x, s.center.y - h.y, s.size.x, s.size.y};
                // The label is twice as opaque as its shape, up to 1: a shape at 0.3 carries text
                // at 0.6.
                DrawText(s.label, r, 34.0f * px, TextAlign::MiddleCenter,
                         Vec4(1, 1, 1, std::min(1.0f, s.color.a * 2.0f)));
            }
        }
    }
    // The queue must be flushed first, because the immediate-mode GUI draws at once and would
    // otherwise end up underneath.
    FlushSprites(ScreenMatrix(ww, wh), false);
    DrawImmediateGui(ww, wh);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
}

// Works out where the label's text ends by repeating DrawText's wrapping and alignment, so a
// change to either there must be made here too, or the caret drifts from the text.
void GlRenderer::Impl::DrawCaret(UiSystem& ui, const InputField& field, const UiDrawItem& item) {
    if (!field.isFocused()) return;
    // Blinks twice a second on real time, so it blinks in a paused game too.
    if (std::fmod(rt.time().unscaledTime, 1.0) > 0.5) return;
    const Label* label = field.textComponent.Get();
    ScreenRect r = item.rect;
    float size = 32.0f * item.pixelScale;
    Vec4 colour(0, 0, 0, item.alpha);
    // Without a label the caret is black, 6 pixels in from the left edge and centred in height.
    Vec2 end(r.x + 6, r.y + (r.height - size) * 0.5f);
    if (label) {
        r = ui.ScreenRectOf(label->gameObject());
        size = label->fontSize * item.pixelScale;
        colour = ToVec4(label->color);
        colour.a *= item.alpha;
        auto lines = WrapText(label->text, size, r.width);
        const Font& font = Font::Get();
        float w = font.LineWidth(lines.back(), size);
        int a = static_cast<int>(label->alignment);
        int col = a % 3, row = a / 3;
        float blockH = size * static_cast<float>(lines.size());
        float top = row == 0 ? r.y : row == 1 ? r.y + (r.height - blockH) * 0.5f : r.y + r.height - blockH;
        float left = col == 0 ? r.x : col == 1 ? r.x + (r.width - w) * 0.5f : r.x + r.width - w;
        // The last line's top lies one line height down for each line before it: with three lines
        // of 32, 64 below the block's top.
        end = Vec2(left + w, top + size * static_cast<float>(lines.size() - 1));
    }
    Batch(TextureFor(WhiteTexture()), BlendMode::Transparent);
    // At least one pixel wide, so it does not vanish at small scales: 0.3 would give 0.6.
    float thick = std::max(1.0f, 2.0f * item.pixelScale);
    // Covers 10 to 95 percent of the line height, from 3.2 to 30.4 at size 32, one pixel right of
    // the text.
    Rect2(end.x + 1, end.y + size * 0.1f, end.x + 1 + thick, end.y + size * 0.95f, Vec2(0), Vec2(1), colour,
          kTextured);
}

}  // namespace wm
