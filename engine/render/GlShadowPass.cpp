// The sun's shadow map: depth from an orthographic view along the sun, kept from the
// frame before while neither the light's view nor any caster changed.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/GlRendererInternal.h"
#include "engine/render/MeshRenderer.h"

namespace wm {

void GlRenderer::Impl::EnsureShadowMap(int size) {
    if (size == shadowSize) return;
    if (shadowTex) glDeleteTextures(1, &shadowTex);
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    shadowSize = size;
    shadowValid = false;
    glGenTextures(1, &shadowTex);
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                 nullptr);
    gl::LinearClamped();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Mat4 GlRenderer::Impl::DrawShadowMap(const std::vector<std::pair<MeshRenderer*, GpuMesh*>>& casters,
                                     const Vec3& sunDir, const Vec3& shadowCentre, float shadowRadius) {
    Mat4 lightViewProj(1.0f);
    Vec3 up = std::abs(sunDir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    Mat4 lightView = glm::lookAt(Vec3(0.0f), sunDir, up);
    Vec3 lc = Vec3(lightView * Vec4(shadowCentre, 1.0f));
    float texel = 2.0f * shadowRadius / static_cast<float>(shadowSize);
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    Mat4 lightProj = glm::ortho(lc.x - shadowRadius, lc.x + shadowRadius, lc.y - shadowRadius,
                                lc.y + shadowRadius, -lc.z - 400.0f, -lc.z + 400.0f);
    lightViewProj = lightProj * lightView;
    // The map of the frame before still holds when the light's view and every caster
    // (its mesh, the mesh's version and its pose) are exactly as they were then.
    shadowNext.clear();
    for (auto& [r, g] : casters)
        shadowNext.push_back({r->sharedMesh.get(), r->sharedMesh->version, r->sharedMesh->triangles.size(),
                              r->transform().localToWorld()});
    bool keep = shadowValid && lightViewProj == shadowHeldMatrix && shadowNext == shadowHeld;
    if (!keep) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, shadowSize, shadowSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        depthOnly.Use();
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);
        // glm::lookAt is right-handed and our world left-handed, so winding flips here too.
        glFrontFace(GL_CCW);
        glDisable(GL_CULL_FACE);
        for (auto& [r, g] : casters) {
            depthOnly.Set("uMvp", lightViewProj * r->transform().localToWorld());
            glBindVertexArray(g->vao);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r->sharedMesh->triangles.size()),
                           GL_UNSIGNED_INT, nullptr);
            ++stats.drawCalls;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glFrontFace(GL_CW);
        shadowHeld.swap(shadowNext);
        shadowHeldMatrix = lightViewProj;
        shadowValid = true;
        stats.shadowRedrawn = true;
    }
    return lightViewProj;
}

}  // namespace wm
