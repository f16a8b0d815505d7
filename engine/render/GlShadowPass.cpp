// The sun's shadow map: depth from an orthographic view along the sun, kept from the
// frame before while neither the light's view nor any caster changed. What does not move
// (the arena, its props, parked cars: the still casters) is drawn once, for an area a
// margin wider than the shadowed one; a frame in which a car moves puts their depth back
// where the car was and draws only the moving casters, instead of filling every texel
// with the ground again, and a camera that moves within the margin costs nothing.
#include <algorithm>
#include <cmath>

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

// Whether a sphere around `p` (in the light's view) reaches into the n x n texels from
// (x0, y0) and the depth range around `depth`.
bool Reaches(const Vec3& p, float radius, float texel, int x0, int y0, int n, float depth) {
    return p.x + radius >= x0 * texel && p.x - radius <= (x0 + n) * texel && p.y + radius >= y0 * texel &&
           p.y - radius <= (y0 + n) * texel && std::abs(p.z - depth) <= kDepthReach + radius;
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

    bool fits = still.valid && still.lightView == lightView && still.texel == texel && x0 >= still.x0 &&
                y0 >= still.y0 && x0 + shadowArea <= still.x0 + shadowSize &&
                y0 + shadowArea <= still.y0 + shadowSize && std::abs(lc.z - still.depth) <= kDepthSlack;
    bool redrawStill = !fits || stillStale || !shadowValid;
    auto reaches = [&](size_t i) {
        return Reaches(inLight[i], casters[i].radius, texel, still.x0, still.y0, shadowSize, still.depth);
    };
    auto settled = [&](const CasterState& s) { return s.still && frame - s.firstSeen >= kSettleFrames; };
    // A caster that has just settled joins the still casters with the next change.
    if (changed)
        for (size_t i = 0; i < casters.size() && !redrawStill; ++i)
            redrawStill = !states[i]->inStill && settled(*states[i]) && reaches(i);
    bool drawn = redrawStill || changed;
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
    auto draw = [&](const ShadowCaster& c, const Mat4& matrix) {
        depthOnly.Set("uMvp", matrix * c.renderer->transform().localToWorld());
        glBindVertexArray(c.gpu->vao);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(c.renderer->sharedMesh->triangles.size()),
                       GL_UNSIGNED_INT, nullptr);
        ++stats.drawCalls;
    };
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    if (redrawStill) {
        int margin = (shadowSize - shadowArea) / 2;
        still = {lightView, texel, x0 - margin, y0 - margin, lc.z, 0, true};
        glClear(GL_DEPTH_BUFFER_BIT);
        Mat4 stillViewProj = stillMatrix();
        for (size_t i = 0; i < casters.size(); ++i) {
            CasterState& s = *states[i];
            s.inStill = settled(s) && reaches(i);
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
    // they are now, then the moving casters drawn there. Same texels: plain copies.
    auto copy = [&](GLuint from, GLuint to) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        for (const auto& [ax, ay, bx, by] : moverRects)
            glBlitFramebuffer(ax, ay, bx, by, ax, ay, bx, by, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    };
    copy(underFbo, shadowFbo);
    moverRects.clear();
    auto texelAt = [&](float v, int origin) {
        int t = static_cast<int>(std::clamp(std::floor(v / texel), -1e8f, 1e8f)) - origin;
        return std::clamp(t, 0, shadowSize);
    };
    for (size_t i = 0; i < casters.size(); ++i) {
        if (states[i]->inStill || !reaches(i)) continue;
        const Vec3& p = inLight[i];
        float r = casters[i].radius + texel;
        moverRects.push_back({texelAt(p.x - r, still.x0), texelAt(p.y - r, still.y0),
                              texelAt(p.x + r + texel, still.x0), texelAt(p.y + r + texel, still.y0)});
    }
    copy(shadowFbo, underFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    for (size_t i = 0; i < casters.size(); ++i)
        if (!states[i]->inStill && reaches(i)) draw(casters[i], lightViewProj);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glFrontFace(GL_CW);
    shadowValid = true;
    stats.shadowRedrawn = true;
    return lightViewProj;
}

}  // namespace wm
