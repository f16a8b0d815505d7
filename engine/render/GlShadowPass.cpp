// The sun's shadow map: depth from an orthographic view along the sun, kept from the
// frame before while neither the light's view nor any caster changed. What does not move
// (the arena, its props, parked cars: the still casters) is drawn once, for an area a
// margin wider than the shadowed one; a frame in which a car moves puts their depth back
// where the car was and draws only the moving casters, instead of filling every texel
// with the ground again, and a camera that moves within the margin costs nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/GlRendererInternal.h"
#include "engine/render/MeshRenderer.h"

namespace wm {

namespace {

// Both maps' depth ranges reach this far either side of the depth they are centred on.
constexpr float kDepthReach = 400.0f;
// How far along the light the shadowed area may move before the still casters are drawn again.
constexpr float kDepthSlack = 100.0f;
// A caster joins the still casters once it has been unchanged for this many frames since
// it first cast a shadow: scenery at once, a part that flies off a car never.
constexpr uint64_t kSettleFrames = 2;
// The maps reach this many texels past the shadowed area on each side (a quarter of the
// area's side at most): some 20 m at every quality level.
constexpr int kMarginTexels = 256;
// Casters with a far drawing cast their shadow from it where a metre spans fewer texels of
// the map than this (every quality level on the tracks: 12-20): the far drawing keeps
// within a centimetre or two of the full surface, under two thirds of a texel here, and
// the lit programs filter a shadow's edge over two texels or more. A car's shadow then
// costs half its triangles.
constexpr float kFarTexelsPerMetre = 32.0f;

void MakeDepthMap(GLuint& tex, GLuint& fbo, int size) {
    if (tex) glDeleteTextures(1, &tex);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    gl::LinearClamped();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, tex, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void FreeDepthMap(GLuint& tex, GLuint& fbo) {
    if (tex) glDeleteTextures(1, &tex);
    if (fbo) glDeleteFramebuffers(1, &fbo);
    tex = fbo = 0;
}

// Texels x0, y0, x1, y1 (upper bounds excluded) on the light's grid of texels.
using TexelRect = std::array<int, 4>;

// Whether a sphere around `p` (in the light's view) reaches into the texels of `r` and the
// depth range around `depth`.
bool Reaches(const Vec3& p, float radius, float texel, const TexelRect& r, float depth) {
    return p.x + radius >= r[0] * texel && p.x - radius <= r[2] * texel && p.y + radius >= r[1] * texel &&
           p.y - radius <= r[3] * texel && std::abs(p.z - depth) <= kDepthReach + radius;
}

}  // namespace

void GlRenderer::Impl::EnsureShadowMap(int size) {
    if (size == shadowArea) return;
    shadowArea = size;
    shadowSize = std::min(size + 2 * std::min(size / 4, kMarginTexels), std::max(size, maxTextureSize));
    MakeDepthMap(shadowTex, shadowFbo, shadowSize);
    MakeDepthMap(underTex, underFbo, shadowSize);
    shadowValid = false;
    still.valid = false;
}

void GlRenderer::Impl::FreeShadowMaps() {
    FreeDepthMap(shadowTex, shadowFbo);
    FreeDepthMap(underTex, underFbo);
}

Mat4 GlRenderer::Impl::DrawShadowMap(const std::vector<ShadowCaster>& casters, const Vec3& sunDir,
                                     const Vec3& shadowCentre, float shadowRadius) {
    Vec3 up = std::abs(sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 lightView = glm::lookAt(Vec3(0.0f), sunDir, up);
    Vec3 lc = Vec3(lightView * Vec4(shadowCentre, 1.0f));
    // The maps lie on a grid of texels in the light's view, and the shadowed area moves on
    // it in whole texels, so shadows do not shimmer as the camera moves.
    float texel = 2.0f * shadowRadius / static_cast<float>(shadowArea);
    auto snap = [&](float v) {
        float t = std::floor(v / texel);
        return std::isfinite(t) ? static_cast<int>(std::clamp(t, -1e8f, 1e8f)) : 0;
    };
    const int x0 = snap(lc.x) - shadowArea / 2, y0 = snap(lc.y) - shadowArea / 2;

    // What changed since the frame before: a caster new, gone or changed in mesh or pose;
    // a still caster among them means drawing the still casters again.
    casterStatesNext.clear();
    std::vector<CasterState*> states;
    std::vector<Vec3> inLight;
    states.reserve(casters.size());
    inLight.reserve(casters.size());
    bool changed = casters.size() != casterStates.size();
    bool stillStale = false;
    size_t inStill = 0;
    for (const ShadowCaster& c : casters) {
        const Mesh& mesh = *c.renderer->sharedMesh;
        CasterState s{{&mesh, mesh.version, mesh.triangles.size(), c.renderer->transform().localToWorld()},
                      frame,
                      true,
                      false};
        auto before = casterStates.find(c.renderer);
        if (before == casterStates.end()) {
            changed = true;
        } else {
            const CasterState& b = before->second;
            s.firstSeen = b.firstSeen;
            bool same = b.key == s.key;
            s.still = same && b.still;
            s.inStill = same && b.inStill;
            changed |= !same;
            stillStale |= b.inStill && !same;
        }
        inStill += s.inStill;
        states.push_back(&casterStatesNext.emplace(c.renderer, s).first->second);
        inLight.push_back(Vec3(lightView * Vec4(c.centre, 1.0f)));
    }
    casterStates.swap(casterStatesNext);
    stillStale |= inStill != still.casters;

    const int margin = (shadowSize - shadowArea) / 2;
    bool sameView = shadowValid && still.valid && still.lightView == lightView && still.texel == texel &&
                    std::abs(lc.z - still.depth) <= kDepthSlack;
    bool fits = sameView && x0 >= still.x0 && y0 >= still.y0 && x0 + shadowArea <= still.x0 + shadowSize &&
                y0 + shadowArea <= still.y0 + shadowSize;
    // When the shadowed area leaves the map by less than half the map, the map slides under
    // it: the part it keeps is copied, and the still casters are drawn only in the new part.
    const int dx = x0 - margin - still.x0, dy = y0 - margin - still.y0;
    bool slide =
        sameView && !fits && !stillStale && std::abs(dx) <= shadowSize / 2 && std::abs(dy) <= shadowSize / 2;
    bool redrawStill = (!fits && !slide) || stillStale;
    auto cover = [&](int ox, int oy) { return TexelRect{ox, oy, ox + shadowSize, oy + shadowSize}; };
    auto reaches = [&](size_t i, const TexelRect& r) {
        return Reaches(inLight[i], casters[i].radius, texel, r, still.depth);
    };
    TexelRect kept = cover(still.x0, still.y0);
    if (slide)
        kept = {std::max(still.x0, still.x0 + dx), std::max(still.y0, still.y0 + dy),
                std::min(still.x0, still.x0 + dx) + shadowSize,
                std::min(still.y0, still.y0 + dy) + shadowSize};
    auto settled = [&](const CasterState& s) { return s.still && frame - s.firstSeen >= kSettleFrames; };
    // A caster that has just settled joins the still casters with the next change.
    if (changed && !redrawStill)
        for (size_t i = 0; i < casters.size() && !redrawStill; ++i)
            redrawStill = !states[i]->inStill && settled(*states[i]) && reaches(i, kept);
    slide = slide && !redrawStill;
    bool drawn = redrawStill || slide || changed;
    auto stillMatrix = [&] {
        return glm::ortho(still.x0 * texel, (still.x0 + shadowSize) * texel, still.y0 * texel,
                          (still.y0 + shadowSize) * texel, -still.depth - kDepthReach,
                          -still.depth + kDepthReach) *
               lightView;
    };

    if (drawn) {
        depthOnly.Use();
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);
        // glm::lookAt is right-handed and our world left-handed, so winding flips here too.
        glFrontFace(GL_CCW);
        glDisable(GL_CULL_FACE);
        glViewport(0, 0, shadowSize, shadowSize);
    }
    const bool farCasters = kFarTexelsPerMetre * texel > 1.0f;
    auto draw = [&](const ShadowCaster& c, const Mat4& matrix) {
        depthOnly.Set("uMvp", matrix * c.renderer->transform().localToWorld());
        glBindVertexArray(c.gpu->vao);
        const Mesh& mesh = *c.renderer->sharedMesh;
        const bool far = farCasters && c.gpu->farStart;
        const size_t count = far ? mesh.farTriangles.size() : mesh.triangles.size();
        const uintptr_t first = far ? c.gpu->farStart : 0u;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(first * sizeof(uint32_t)));
        ++stats.drawCalls;
        stats.shadowTriangles += static_cast<int>(count / 3);
    };
    // Copies the texels of `moverRects` between the maps: same texels, same depths.
    auto copy = [&](GLuint from, GLuint to) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        for (const auto& [ax, ay, bx, by] : moverRects)
            glBlitFramebuffer(ax, ay, bx, by, ax, ay, bx, by, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    };
    if (slide) {
        // The still casters' depth back under the moving ones, the kept part copied to its
        // new place in the under map, which becomes the shadow map; then the new strips.
        copy(underFbo, shadowFbo);
        moverRects.clear();
        const int w = shadowSize - std::abs(dx), h = shadowSize - std::abs(dy);
        const int sx = std::max(0, dx), sy = std::max(0, dy), tx = std::max(0, -dx), ty = std::max(0, -dy);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, shadowFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, underFbo);
        glBlitFramebuffer(sx, sy, sx + w, sy + h, tx, ty, tx + w, ty + h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        std::swap(shadowTex, underTex);
        std::swap(shadowFbo, underFbo);
        still.x0 += dx;
        still.y0 += dy;
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        Mat4 stillViewProj = stillMatrix();
        glEnable(GL_SCISSOR_TEST);
        const TexelRect strips[] = {{dx > 0 ? w : 0, 0, dx > 0 ? shadowSize : -dx, shadowSize},
                                    {0, dy > 0 ? h : 0, shadowSize, dy > 0 ? shadowSize : -dy}};
        for (const TexelRect& strip : strips) {
            if (strip[2] <= strip[0] || strip[3] <= strip[1]) continue;
            glScissor(strip[0], strip[1], strip[2] - strip[0], strip[3] - strip[1]);
            glClear(GL_DEPTH_BUFFER_BIT);
            TexelRect area{still.x0 + strip[0], still.y0 + strip[1], still.x0 + strip[2],
                           still.y0 + strip[3]};
            for (size_t i = 0; i < casters.size(); ++i) {
                CasterState& s = *states[i];
                if (!(s.inStill || settled(s)) || !reaches(i, area)) continue;
                draw(casters[i], stillViewProj);
                still.casters += !s.inStill;
                s.inStill = true;
            }
        }
        glDisable(GL_SCISSOR_TEST);
        stats.stillShadowRedrawn = true;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    if (redrawStill) {
        still = {lightView, texel, x0 - margin, y0 - margin, lc.z, 0, true};
        glClear(GL_DEPTH_BUFFER_BIT);
        Mat4 stillViewProj = stillMatrix();
        for (size_t i = 0; i < casters.size(); ++i) {
            CasterState& s = *states[i];
            s.inStill = settled(s) && reaches(i, cover(still.x0, still.y0));
            if (!s.inStill) continue;
            draw(casters[i], stillViewProj);
            ++still.casters;
        }
        moverRects.clear();
        stats.stillShadowRedrawn = true;
    }
    Mat4 lightViewProj = stillMatrix();
    float n = static_cast<float>(shadowSize);
    shadowWindow = Vec4(static_cast<float>(x0 - still.x0) / n, static_cast<float>(y0 - still.y0) / n,
                        static_cast<float>(x0 + shadowArea - still.x0) / n,
                        static_cast<float>(y0 + shadowArea - still.y0) / n);
    if (!drawn) return lightViewProj;

    // The still casters' depth back where the moving ones were, that depth kept where
    // they are now, then the moving casters drawn there.
    copy(underFbo, shadowFbo);
    moverRects.clear();
    auto texelAt = [&](float v, int origin) {
        int t = static_cast<int>(std::clamp(std::floor(v / texel), -1e8f, 1e8f)) - origin;
        return std::clamp(t, 0, shadowSize);
    };
    for (size_t i = 0; i < casters.size(); ++i) {
        if (states[i]->inStill || !reaches(i, cover(still.x0, still.y0))) continue;
        const Vec3& p = inLight[i];
        float r = casters[i].radius + texel;
        moverRects.push_back({texelAt(p.x - r, still.x0), texelAt(p.y - r, still.y0),
                              texelAt(p.x + r + texel, still.x0), texelAt(p.y + r + texel, still.y0)});
    }
    copy(shadowFbo, underFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    for (size_t i = 0; i < casters.size(); ++i)
        if (!states[i]->inStill && reaches(i, cover(still.x0, still.y0))) draw(casters[i], lightViewProj);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glFrontFace(GL_CW);
    shadowValid = true;
    stats.shadowRedrawn = true;
    return lightViewProj;
}

}  // namespace wm
