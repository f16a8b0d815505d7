// The screen effect: the bright parts blurred at a fraction of the size (bloom) and the
// grade (exposure, saturation, contrast, vignette, filter), or a plain copy, drawn from
// the 3D target into the window.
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

void GlRenderer::Impl::Resolve(GLuint finalFbo, int ww, int wh, PostProcessing* effect) {
    glBindVertexArray(emptyVao);
    const QualitySettings& quality = QualitySettings::Current(rt);
    bool glow = effect && quality.bloom;
    if (glow) {
        // The glow is thresholded and blurred at a fraction of the size: the first pass
        // averages each block of the 3D view into one texel of the blur's size, and every
        // blur pass is two draws (across, then down) of three taps.
        int down = std::max(2, quality.bloomDownscale);
        int bw = std::max(1, scene.width / down), bh = std::max(1, scene.height / down);
        bloomA.Ensure(bw, bh, hdr, false);
        bloomB.Ensure(bw, bh, hdr, false);
        glViewport(0, 0, bw, bh);
        glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
        bright.Use();
        bright.Set("uScene", 0);
        bright.Set("uThreshold", std::max(0.01f, effect->bloomThreshold));
        bright.Set("uStep", Vec2(0.25f * down / scene.width, 0.25f * down / scene.height));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        blur.Use();
        blur.Set("uSource", 0);
        for (int pass = 0; pass < quality.bloomPasses; ++pass) {
            glBindFramebuffer(GL_FRAMEBUFFER, bloomB.fbo);
            blur.Set("uStep", Vec2(1.0f / bw, 0.0f));
            glBindTexture(GL_TEXTURE_2D, bloomA.color);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
            blur.Set("uStep", Vec2(0.0f, 1.0f / bh));
            glBindTexture(GL_TEXTURE_2D, bloomB.color);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        stats.drawCalls += 1 + 2 * quality.bloomPasses;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
    glViewport(0, 0, ww, wh);
    Program& resolve = composite[scene.width == ww && scene.height == wh][!effect ? 0 : glow ? 2 : 1];
    resolve.Use();
    if (effect) {
        resolve.Set("uExposure", effect->exposure);
        resolve.Set("uBloomIntensity", glow ? effect->bloomIntensity : 0.0f);
        resolve.Set("uGrade", GradeMatrix(*effect));
        resolve.Set("uGradeOffset", effect->colorFilter * (0.5f * (1.0f - effect->contrast)));
        // 1 - v smoothstep(0.15, 0.75, 2 |d|^2) = 1 - t^2 (3v - 2v t), t = |d|^2 / 0.3 - 0.25.
        float v = std::clamp(effect->vignette, 0.0f, 1.0f);
        resolve.Set("uVignetteShape", Vec2(3.0f * v, 2.0f * v));
    }
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, glow ? bloomA.color : scene.color);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene.color);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats.drawCalls;
}

}  // namespace wm
