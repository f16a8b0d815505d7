// Camera-facing quads for particles and 3D text, and the batches of textured quads that
// the UI overlay shares: one vertex stream, one draw per texture and blend change.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/render/GlShaders.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Resources.h"
#include "engine/render/TextMesh.h"

namespace wm {

using namespace gl;

// Reuses the last batch where it can, so neighbouring quads of one texture and blend share a draw.
// A new batch starts at the current end of `spriteVerts` and holds mode -1 until its first quad
// sets the real one.
void GlRenderer::Impl::Batch(GLuint texture, BlendMode blend) {
    if (batches.empty() || batches.back().texture != texture || batches.back().blend != blend)
        batches.push_back({texture, blend, spriteVerts.size(), 0, -1});
}

// Needs a batch opened by Batch() first, since it reads `batches.back()`. Corners run round the
// quad, with `uv0` at `a` and `uv1` at the opposite corner `c`.
void GlRenderer::Impl::Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, Vec2 uv0, Vec2 uv1,
                            const Vec4& colour, int mode) {
    SpriteBatch& last = batches.back();
    // FlushSprites picks one program per batch, so a quad of another mode splits the batch,
    // keeping its texture and blend.
    if (last.count == 0)
        last.mode = mode;
    else if (last.mode != mode)
        batches.push_back({last.texture, last.blend, spriteVerts.size(), 0, mode});
    SpriteVertex v[4] = {{a, {uv0.x, uv0.y}, colour},
                         {b, {uv1.x, uv0.y}, colour},
                         {c, {uv1.x, uv1.y}, colour},
                         {d, {uv0.x, uv1.y}, colour}};
    // Two triangles, a-b-c and a-c-d, written out in full because the draw uses no index buffer.
    for (int i : {0, 1, 2, 0, 2, 3}) spriteVerts.push_back(v[i]);
    // Looked up again rather than through `last`: the push_back above may have moved the vector's
    // storage, and these vertices belong to the new batch.
    batches.back().count += 6;
}

void GlRenderer::Impl::AddParticles(Camera& cam, const Vec3& camPos, const Vec3& camFwd) {
    Vec3 right = cam.transform().right(), up = cam.transform().up();
    struct Entry {
        ParticleSystem* ps;
        float distance;
    };
    std::vector<Entry> systems;
    for (ParticleSystem* ps : rt.FindBehaviours<ParticleSystem>())
        if (ps->isActiveAndEnabled() && ps->particleCount() > 0)
            systems.push_back({ps, glm::dot(ps->transform().position() - camPos, camFwd)});
    // Farthest first along the view direction, so nearer systems blend over those behind them.
    std::sort(systems.begin(), systems.end(),
              [](const Entry& a, const Entry& b) { return a.distance > b.distance; });
    GLuint white = TextureFor(WhiteTexture());
    // Over the quality level's budget every n-th particle of each system is drawn, a
    // little larger so the effect keeps its body.
    size_t alive = 0;
    for (const Entry& e : systems) alive += static_cast<size_t>(e.ps->particleCount());
    // At least 1, because the stride divides by it.
    size_t budget = static_cast<size_t>(std::max(1, QualitySettings::Current(rt).particleBudget));
    // Rounded up: 2500 alive with a budget of 1000 gives a stride of 3. `grow` is then about 1.73,
    // so each quad has three times the area and the total covered stays about the same.
    size_t stride = alive > budget ? (alive + budget - 1) / budget : 1;
    float grow = std::sqrt(static_cast<float>(stride));
    std::vector<const Particle*> order;
    for (const Entry& e : systems) {
        ParticleSystem& ps = *e.ps;
        int mode = ps.look == ParticleLook::Puff    ? kPuff
                   : ps.look == ParticleLook::Flame ? kFlame
                   : ps.look == ParticleLook::Spark ? kSpark
                                                    : kShard;
        const Mat4& toWorld = ps.transform().localToWorld();
        order.clear();
        const std::vector<Particle>& all = ps.particles();
        for (size_t k = 0; k < all.size(); k += stride) order.push_back(&all[k]);
        // Alpha blending depends on order, while additive light sums to the same in any order. The
        // camera's position is left out of the depths, as it would shift them all alike.
        if (ps.blend == BlendMode::Transparent) {
            std::sort(order.begin(), order.end(), [&](const Particle* a, const Particle* b) {
                return glm::dot(a->position, camFwd) > glm::dot(b->position, camFwd);
            });
        }
        Batch(white, ps.blend == BlendMode::Opaque ? BlendMode::Transparent : ps.blend);
        for (const Particle* p : order) {
            Vec3 pos = ps.worldSpace ? p->position : Vec3(toWorld * Vec4(p->position, 1.0f));
            float rad = glm::radians(p->rotation);
            float half = p->size * 0.5f * grow;
            // `ax` and `ay` are the quad's half edges, turned within the camera's plane. At size
            // 2, no growth and 90 degrees, `ax` is `up` and `ay` is minus `right`.
            float cs = std::cos(rad) * half, sn = std::sin(rad) * half;
            Vec3 ax = right * cs + up * sn, ay = -right * sn + up * cs;
            Quad(pos - ax - ay, pos + ax - ay, pos + ax + ay, pos - ax + ay, Vec2(0), Vec2(1), p->color,
                 mode);
            ++stats.particles;
        }
    }
}

void GlRenderer::Impl::AddWorldText() {
    const Font& font = Font::Get();
    GLuint atlas = TextureFor(font.atlas());
    int mode = font.loaded() ? kText : kTextured;
    std::vector<GlyphQuad> quads;
    for (TextMesh* t : rt.FindBehaviours<TextMesh>()) {
        if (!t->isActiveAndEnabled() || t->text.empty() || t->color.a <= 0.0f) continue;
        float h = t->lineHeight();
        Vec2 size = t->Size();
        int a = static_cast<int>(t->anchor);
        // Anchor 5, for example, gives column 2 and row 1: right-aligned, centred in height.
        int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
        float top = row == 0 ? 0.0f : row == 1 ? size.y * 0.5f : size.y;
        const Mat4& m = t->transform().localToWorld();
        Batch(atlas, BlendMode::Transparent);
        auto lines = SplitLines(t->text);
        for (size_t i = 0; i < lines.size(); ++i) {
            float w = font.LineWidth(lines[i], h);
            // Measured for each line, so lines of different lengths each align to the anchor by
            // themselves.
            float left = col == 0 ? 0.0f : col == 1 ? -w * 0.5f : -w;
            quads.clear();
            font.Layout(lines[i], h, &quads, left, static_cast<float>(i) * h * t->lineSpacing - top);
            for (const GlyphQuad& q : quads) {
                // Layout runs y down; the text plane's +Y is up.
                auto at = [&](float x, float y) { return Vec3(m * Vec4(x, -y, 0.0f, 1.0f)); };
                // The larger y is the lower edge once `at` negates it, so the corners start at the
                // glyph's lower left, which takes `uvMin`.
                Quad(at(q.min.x, q.max.y), at(q.max.x, q.max.y), at(q.max.x, q.min.y), at(q.min.x, q.min.y),
                     q.uvMin, q.uvMax, t->color, mode);
            }
        }
    }
}

void GlRenderer::Impl::FlushSprites(const Mat4& matrix, bool linear) {
    // Any batches left here have no quads and start at vertex 0, so they still hold for the next
    // quads added.
    if (spriteVerts.empty()) return;
    bool fetch = linear && toWindow;
    // Index into SpriteProgram's table of four variants, so WindowLook() has to stay within 0 to
    // 2.
    const int where = linear ? 1 + WindowLook() : 0;
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(spriteVerts.size() * sizeof(SpriteVertex)),
                 spriteVerts.data(), GL_STREAM_DRAW);
    // With framebuffer fetch the shader does the blending itself; fixed blending on top would
    // apply it twice.
    if (fetch)
        glDisable(GL_BLEND);
    else
        glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    for (const SpriteBatch& b : batches) {
        if (b.count == 0) continue;
        Program& p = SpriteProgram(where, b.mode);
        p.Use();
        p.Set("uMatrix", matrix);
        if (fetch && toned) p.Set("uExposure", exposure);
        // The fetching shader learns the blend from a uniform. Otherwise alpha gets its own
        // factors, so coverage builds up: 0.5 drawn over 0 stores 0.5, where the colour factors
        // would store 0.25.
        if (fetch)
            p.Set("uAdditive", b.blend == BlendMode::Additive ? 1.0f : 0.0f);
        else if (b.blend == BlendMode::Additive)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        ++stats.drawCalls;
    }
    // Batches hold offsets into this stream, so both are emptied together.
    spriteVerts.clear();
    batches.clear();
}

// Programs are built on first use and kept per target and mode, so a new combination costs a
// shader build in the frame that first draws it.
GlRenderer::Impl::Program& GlRenderer::Impl::SpriteProgram(int where, int mode) {
    Program& p = sprites[where][std::clamp(mode, 0, gl::kSpriteModes - 1)];
    if (!p.id) {
        // The UI in gamma; quads of the 3D view into the linear target, or blended by
        // framebuffer fetch into the window (through the screen effect's tone curve).
        const char* defines[] = {"", "#define LINEAR 1\n", "#define LINEAR 1\n#define FETCH 1\n",
                                 "#define LINEAR 1\n#define FETCH 1\n#define TONE 1\n"};
        std::string fragment =
            gl::Fragment(shaders::kSpriteFragment, Str("#define MODE ", mode, "\n", defines[where]));
        p.Build(shaders::kSpriteVertex, fragment.c_str(), "sprite");
        p.Use();
        // Matches the texture unit FlushSprites activates. Set once, as a program keeps its
        // uniforms.
        p.Set("uTex", 0);
    }
    return p;
}

}  // namespace wm
