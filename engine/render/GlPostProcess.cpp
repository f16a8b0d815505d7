// The screen effect: the bright parts blurred at a fraction of the size (bloom) and the
// grade (exposure, saturation, contrast, vignette, filter), or a plain copy, drawn from
// the 3D target into the window; without the glow, the grade over the 3D view that is
// in the window already (the tone curve applied as it was drawn).
#include <algorithm>

#include "engine/core/Runtime.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/QualitySettings.h"

namespace wm {

namespace {

// Saturation about the luma, then contrast about middle grey, then the colour filter: all
// affine in the gamma colour, so one matrix (and the offset the contrast leaves).
glm::mat3 GradeMatrix(const PostProcessing& effect) {
    const Vec3 luma(0.2126f, 0.7152f, 0.0722f);
    const float s = effect.saturation;
    glm::mat3 m(0.0f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[col][row] = effect.contrast * effect.colorFilter[row] *
                          ((1.0f - s) * luma[col] + (row == col ? s : 0.0f));
    return m;
}

}  // namespace

void GlRenderer::Impl::SetGrade(Program& p, const PostProcessing& effect, bool glow) {
    p.Set("uExposure", effect.exposure);
    p.Set("uBloomIntensity", glow ? effect.bloomIntensity * kGlowRange : 0.0f);
    p.Set("uGrade", GradeMatrix(effect));
    p.Set("uGradeOffset", effect.colorFilter * (0.5f * (1.0f - effect.contrast)));
    // 1 - v smoothstep(0.15, 0.75, 2 |d|^2) = 1 - t^2 (3v - 2v t), t = |d|^2 / 0.3 - 0.25.
    float v = std::clamp(effect.vignette, 0.0f, 1.0f);
    p.Set("uVignetteShape", Vec2(3.0f * v, 2.0f * v));
}

void GlRenderer::Impl::GradeInWindow(GLuint finalFbo, int ww, int wh, const PostProcessing& effect) {
    glBindVertexArray(emptyVao);
    glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
    glViewport(0, 0, ww, wh);
    gradeInWindow.Use();
    gradeInWindow.Set("uInvSize", Vec2(1.0f / ww, 1.0f / wh));
    SetGrade(gradeInWindow, effect, false);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
}

void GlRenderer::Impl::Resolve(GLuint finalFbo, int ww, int wh, PostProcessing* effect) {
    glBindVertexArray(emptyVao);
    const QualitySettings& quality = QualitySettings::Current(rt);
    bool glow = effect && quality.bloom;
    if (glow) {
        // The glow is thresholded and blurred at a fraction of the size: the first pass
        // averages each block of the 3D view into one texel of the blur's size, and every
        // blur pass is two draws (across, then down) of three taps; the last draw packs the
        // glow into 8 bits a channel for the resolve.
        int down = std::max(2, quality.bloomDownscale);
        int bw = std::max(1, scene.width / down), bh = std::max(1, scene.height / down);
        bloomA.Ensure(bw, bh, hdr, false);
        bloomB.Ensure(bw, bh, hdr, false);
        glowPacked.Ensure(bw, bh, false, false);
        glViewport(0, 0, bw, bh);
        glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
        bright.Use();
        bright.Set("uScene", 0);
        bright.Set("uThreshold", std::max(0.01f, effect->bloomThreshold));
        bright.Set("uStep", Vec2(0.25f * down / scene.width, 0.25f * down / scene.height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        int passes = std::max(1, quality.bloomPasses);
        for (int pass = 0; pass < passes; ++pass) {
            bool last = pass == passes - 1;
            blur.Use();
            blur.Set("uSource", 0);
            blur.Set("uStep", Vec2(1.0f / bw, 0.0f));
            glBindFramebuffer(GL_FRAMEBUFFER, bloomB.fbo);
            glBindTexture(GL_TEXTURE_2D, bloomA.color);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            Program& downward = last ? blurPack : blur;
            downward.Use();
            downward.Set("uSource", 0);
            downward.Set("uStep", Vec2(0.0f, 1.0f / bh));
            glBindFramebuffer(GL_FRAMEBUFFER, last ? glowPacked.fbo : bloomA.fbo);
            glBindTexture(GL_TEXTURE_2D, bloomB.color);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        stats.drawCalls += 1 + 2 * passes;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
    glViewport(0, 0, ww, wh);
    Program& resolve = composite[scene.width == ww && scene.height == wh][!effect ? 0 : glow ? 2 : 1];
    resolve.Use();
    resolve.Set("uInvSize", Vec2(1.0f / ww, 1.0f / wh));
    if (effect) SetGrade(resolve, *effect, glow);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, glow ? glowPacked.color : scene.color);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene.color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
}

}  // namespace wm
