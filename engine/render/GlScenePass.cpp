// The 3D view: lights and visible renderers gathered and culled, the shadow map, the
// opaque meshes front to back, the sky behind them, then transparent meshes back to
// front, particles and 3D text.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/render/GlShaders.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Resources.h"

namespace wm {

using namespace gl;

void GlRenderer::Impl::DrawScene(Camera& cam, GLuint fbo, int tw, int th) {
    RenderSettings& settings = RenderSettings::Of(rt);
    float aspect = static_cast<float>(tw) / static_cast<float>(th);
    Mat4 view = cam.ViewMatrix();
    Mat4 proj = cam.ProjectionMatrix(aspect);
    Mat4 viewProj = proj * view;
    Vec3 camPos = cam.transform().position();
    Vec3 camFwd = cam.transform().forward();

    // Lights: the brightest enabled directional light is the sun.
    Light* sun = nullptr;
    std::vector<Light*> points;
    for (Light* l : rt.FindBehaviours<Light>()) {
        if (!l->isActiveAndEnabled()) continue;
        if (l->type == LightType::Directional) {
            if (!sun || l->intensity > sun->intensity) sun = l;
        } else if (points.size() < 4) {
            points.push_back(l);
        }
    }
    Vec3 sunDir = sun ? glm::normalize(sun->transform().forward()) : glm::normalize(Vec3(0.3f, -1.0f, 0.2f));
    Vec3 sunColor = sun ? Linear(sun->color) * sun->intensity : Vec3(0.0f);

    // Visible renderers, culled against the view frustum by their bounding spheres.
    std::vector<DrawItem> opaque, transparent;
    std::vector<ShadowCaster> casters;
    glm::vec4 planes[6];
    {
        Mat4 m = glm::transpose(viewProj);
        planes[0] = m[3] + m[0];
        planes[1] = m[3] - m[0];
        planes[2] = m[3] + m[1];
        planes[3] = m[3] - m[1];
        planes[4] = m[3] + m[2];
        planes[5] = m[3] - m[2];
        for (auto& p : planes) p /= glm::length(Vec3(p));
    }
    const QualitySettings& quality = QualitySettings::Current(rt);
    float shadowDistance = std::min({settings.shadowDistance, quality.shadowDistance, cam.farClipPlane});
    Vec3 shadowCentre = camPos + camFwd * (shadowDistance * 0.5f);
    float shadowRadius = shadowDistance * 0.6f + 5.0f;
    // A mesh's far drawing is drawn where a metre spans fewer than this many rows of the
    // target: the builders keep its surface within a centimetre or two of the full one, so
    // the difference stays under half a pixel.
    constexpr float farPixelsPerMetre = 16.0f;
    const float pixelsPerMetreAt1m = proj[1][1] * 0.5f * static_cast<float>(th);
    for (MeshRenderer* r : rt.FindBehaviours<MeshRenderer>()) {
        if (!r->isActiveAndEnabled() || !r->sharedMesh) continue;
        GpuMesh* g = MeshFor(r->sharedMesh);
        if (!g) continue;
        Bounds b = r->worldBounds();
        Vec3 c = b.center();
        float radius = glm::length(b.extents());
        if (quality.shadows && sun && sun->castShadows && r->castShadows)
            casters.push_back({r, g, c, radius});
        bool visible = true;
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -radius) {
                visible = false;
                break;
            }
        if (!visible) continue;
        float dist = glm::dot(c - camPos, camFwd);
        bool far = g->farStart && (dist - radius) * farPixelsPerMetre > pixelsPerMetreAt1m;
        for (int s = 0; s < r->sharedMesh->subMeshCount(); ++s) {
            MaterialPtr m = r->MaterialForSubMesh(s);
            Material* mat = m.get();
            DrawItem item{r, g, s, mat, dist, far, c, radius};
            if (mat && mat->blend != BlendMode::Opaque)
                transparent.push_back(item);
            else
                opaque.push_back(item);
        }
    }

    // Shadow map: an orthographic view along the sun around the part of the scene near
    // the camera, snapped to whole texels so shadows do not shimmer as the camera moves.
    EnsureShadowMap(std::min(quality.shadowMapSize, maxTextureSize));
    Mat4 lightViewProj(1.0f);
    bool shadowsOn = quality.shadows && sun && sun->castShadows && !casters.empty();
    if (shadowsOn)
        lightViewProj = DrawShadowMap(casters, sunDir, shadowCentre, shadowRadius);
    else
        shadowValid = false;
    // A draw whose bounding sphere lies wholly outside the shadowed area (far scenery) is lit
    // without reading the map, which would give full sunlight at each of its pixels. The
    // map's orthographic view scales every direction across the light alike.
    if (shadowsOn) {
        const float reach =
            static_cast<float>(shadowArea) / (2.0f * shadowRadius * static_cast<float>(shadowSize));
        for (std::vector<DrawItem>* items : {&opaque, &transparent})
            for (DrawItem& d : *items) {
                Vec2 at = Vec2(lightViewProj * Vec4(d.centre, 1.0f)) * 0.5f + 0.5f;
                float r = d.radius * reach;
                d.shadowed = at.x + r > shadowWindow.x && at.y + r > shadowWindow.y &&
                             at.x - r < shadowWindow.z && at.y - r < shadowWindow.w;
            }
    }
    Lap(stats.shadowMs);

    // The 3D target (or the window): clear, the lit objects, then the sky where none was
    // drawn. The window holds gamma, the target linear light.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, tw, th);
    // A sky covers every pixel that no opaque mesh does, so only depth needs clearing; the
    // colour is only declared stale (a tiled GPU then does not load it).
    Vec3 bg = glm::clamp(Vec3(cam.backgroundColor), 0.0f, 1.0f);
    Vec3 clear = toWindow ? bg : Linear(bg);
    glClearColor(clear.r, clear.g, clear.b, 1.0f);
    if (cam.clearFlags == CameraClear::Sky) {
        GLenum colour = fbo ? GL_COLOR_ATTACHMENT0 : GL_COLOR;
        glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &colour);
        glClear(GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    // The two low levels light without specular highlights and with one filtered
    // shadow tap; the others with specular light and a 3 x 3 shadow filter.
    LitFrame& f = litFrame;
    f.viewProj = viewProj;
    f.lightViewProj = lightViewProj;
    f.sunDir = sunDir;
    f.sunColor = sunColor;
    f.shadowStrength = sun ? std::clamp(sun->shadowStrength, 0.0f, 1.0f) : 0.0f;
    f.shadowTexel = 1.0f / static_cast<float>(shadowSize);
    f.shadowWindow = shadowWindow;
    f.ambient = Vec4(Linear(settings.ambientColor), 0.0f);
    f.skyTop = Vec4(
        glm::mix(Vec3(1.0f), settings.skyTopColor / std::max(0.01f, glm::length(settings.skyTopColor)) * 1.2f,
                 0.35f),
        0.0f);
    f.skyGround = Vec4(glm::mix(Vec3(1.0f), Vec3(0.7f), 0.5f), 0.0f);
    f.cameraPos = camPos;
    f.fogColor = Vec4(Linear(settings.fogColor), 0.0f);
    f.fogRange = Vec4(settings.fogStart, settings.fogEnd, 0.0f, 0.0f);
    f.pointCount = static_cast<int>(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        f.pointPos[i] = Vec4(points[i]->transform().position(), std::max(0.01f, points[i]->range));
        f.pointColor[i] = Vec4(Linear(points[i]->color) * points[i]->intensity, 0.0f);
    }
    glBindBuffer(GL_UNIFORM_BUFFER, litFrameBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof f, &f, GL_STREAM_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, litFrameBuffer);
    litBits = (quality.fullLighting ? 0u : kLitLow) | (shadowsOn ? kLitShadows : 0u) |
              (points.empty() ? 0u : kLitPoints) | (settings.fog ? kLitFog : 0u);
    current = nullptr;
    bilinear = !quality.fullLighting;
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, shadowTex);

    // Opaque front to back (fewer shaded pixels), transparent back to front.
    std::sort(opaque.begin(), opaque.end(),
              [](const DrawItem& a, const DrawItem& b) { return a.distance < b.distance; });
    std::sort(transparent.begin(), transparent.end(),
              [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
    for (const DrawItem& d : opaque) DrawMesh(d);
    Lap(stats.opaqueMs);

    // The sky lies on the far plane: the depth test keeps it to the pixels that no
    // opaque mesh covered, so it is shaded once per visible pixel at most.
    if (cam.clearFlags == CameraClear::Sky) {
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        Program& p = sky[WindowLook()];
        p.Use();
        if (toned) p.Set("uExposure", exposure);
        p.Set("uInvViewProj", glm::inverse(viewProj));
        p.Set("uCameraPos", camPos);
        p.Set("uTop", Linear(settings.skyTopColor));
        p.Set("uHorizon", Linear(settings.skyHorizonColor));
        p.Set("uGround", Linear(settings.skyGroundColor));
        p.Set("uSunDir", sunDir);
        p.Set("uSunColor", sunColor);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
        glDepthMask(GL_TRUE);
        current = nullptr;
    }
    Lap(stats.skyMs);

    // Into the window, blended surfaces blend in their shader (framebuffer fetch).
    if (!toWindow) glEnable(GL_BLEND);
    glDepthMask(GL_FALSE);
    for (const DrawItem& d : transparent) {
        if (d.material->blend == BlendMode::Additive)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        DrawMesh(d);
    }

    glBindSampler(0, 0);

    // Particles and 3D text, as camera-facing or rotation-facing quads.
    spriteVerts.clear();
    batches.clear();
    AddParticles(cam, camPos, camFwd);
    AddWorldText();
    glDisable(GL_CULL_FACE);
    FlushSprites(viewProj, true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    Lap(stats.alphaMs);
}

GlRenderer::Impl::Program& GlRenderer::Impl::UseLit(unsigned bits) {
    Program& p = litVariants[bits];
    if (!p.id) {
        std::string defines, vertexDefines;
        const std::pair<unsigned, const char*> names[] = {
            {kLitLow, "LOW_QUALITY"},   {kLitUnlit, "UNLIT"},
            {kLitTextured, "TEXTURED"}, {kLitNormalMap, "NORMAL_MAP"},
            {kLitShadows, "SHADOWS"},   {kLitPoints, "POINT_LIGHTS"},
            {kLitFog, "FOG"},           {kLitDisplay, "DISPLAY"},
            {kLitFetch, "FETCH"},       {kLitFlatNormal, "FLAT_NORMAL"},
            {kLitTone, "TONE"},         {kLitMatte, "MATTE"}};
        for (auto [bit, name] : names)
            if (bits & bit) {
                defines += Str("#define ", name, " 1\n");
                // Where the colour goes is the fragments' business alone.
                if (!(bit & (kLitDisplay | kLitFetch | kLitTone)))
                    vertexDefines += Str("#define ", name, " 1\n");
            }
        std::string vertex = Str("#version 300 es\n", vertexDefines, shaders::kLitSwitches,
                                 shaders::kLitFrameBlock, shaders::kLitVertex);
        std::string fragment = gl::Fragment(
            Str(shaders::kLitSwitches, shaders::kLitFrameBlock, shaders::kLitFragment).c_str(), defines);
        p.Build(vertex.c_str(), fragment.c_str(),
                Str("lit (", defines.empty() ? "plain" : defines, ")").c_str());
        glUniformBlockBinding(p.id, glGetUniformBlockIndex(p.id, "LitFrame"), 0);
        p.Use();
        p.Set("uMain", 0);
        p.Set("uNormalMap", 1);
        p.Set("uShadow", 2);
    }
    if (&p != current) {
        p.Use();
        current = &p;
    }
    return p;
}

namespace {

// Whether every triangle of `mesh` has one normal at its three corners (boxes, walls,
// ramps, flat-shaded scenery): the light is then the same all over a triangle. Normals
// within about half a degree of each other count as one.
bool FlatNormals(const Mesh& mesh) {
    const std::vector<Vec3>& normals = mesh.normals;
    const std::vector<uint32_t>& tri = mesh.triangles;
    const size_t n = normals.size();
    for (size_t i = 0; i + 2 < tri.size(); i += 3) {
        uint32_t a = tri[i], b = tri[i + 1], c = tri[i + 2];
        if (a >= n || b >= n || c >= n) {
            if (a >= n && b >= n && c >= n) continue;  // all up: the default normal
            return false;
        }
        const Vec3 &na = normals[a], &nb = normals[b], &nc = normals[c];
        float limit = 0.99996f * glm::dot(na, na);
        if (glm::dot(na, nb) < limit || glm::dot(na, nc) < limit) return false;
    }
    return true;
}

// Whether the sun's highlight on `m` stays under two steps of 255 on every pixel: near-
// matte surfaces such as dirt are then drawn without it, dark ones (black trim, palettes
// with black cells) keep it. The highlight adds at most its reflectance (the texture is at
// most 1) times its strength and the sunlight, which also lights the surface; it is
// judged on the surface's darkest texel, lit by the ambient light and the sun at any angle,
// in the sun or in shadow.
bool HighlightUnseen(const Material& m, float darkestTexel, const GlRenderer::Impl::LitFrame& f) {
    auto brightest = [](const Vec3& v) { return std::max({v.r, v.g, v.b}); };
    const float smoothness = std::clamp(m.smoothness, 0.0f, 1.0f),
                metallic = std::clamp(m.metallic, 0.0f, 1.0f);
    const Vec3 colour = Linear(Vec3(m.color));
    const float sun = brightest(f.sunColor),
                albedo = brightest(colour) * darkestTexel * (1.0f - 0.6f * metallic);
    const float peak = glm::mix(0.04f, brightest(colour), metallic) * smoothness *
                       (std::exp2(10.0f * smoothness + 1.0f) + 8.0f) / 25.0f * sun;
    const float ambient = albedo * brightest(Vec3(f.ambient));
    auto gamma = [](float x) { return std::pow(x, 1.0f / 2.2f); };
    for (float shade : {1.0f, 1.0f - f.shadowStrength})
        for (float ndl : {1.0f / 16, 1.0f / 8, 1.0f / 4, 1.0f / 2, 1.0f}) {
            float lit = ambient + albedo * sun * shade * ndl;
            if (gamma(lit + peak * shade * ndl) - gamma(lit) >= 2.0f / 255.0f) return false;
        }
    return true;
}

}  // namespace

void GlRenderer::Impl::DrawMesh(const DrawItem& d) {
    static Material fallback("default");
    const Material& m = d.material ? *d.material : fallback;
    MeshRenderer& r = *d.renderer;
    unsigned bits = m.mainTexture ? kLitTextured : 0u;
    GpuTexture* main = nullptr;
    if (m.mainTexture) {
        glActiveTexture(GL_TEXTURE0);
        main = &GpuTextureFor(m.mainTexture);
    }
    if (m.unlit) {
        bits |= kLitUnlit;
    } else {
        bits |= litBits & (r.receiveShadows && d.shadowed ? ~0u : ~unsigned(kLitShadows));
        stats.unshadowedDraws += r.receiveShadows && !d.shadowed && (litBits & kLitShadows);
        if (m.normalMap) bits |= kLitNormalMap;
        if (!(litBits & kLitLow) && HighlightUnseen(m, main ? main->darkest : 1.0f, litFrame)) {
            bits |= kLitMatte;
            ++stats.highlightFreeDraws;
        }
        GpuMesh& g = *d.gpu;
        if (g.flatVersion != g.version) {
            g.flatNormals = FlatNormals(*r.sharedMesh);
            g.flatVersion = g.version;
        }
        // Two-sided surfaces turn their normal to the viewer per pixel; normal maps bend it.
        if (g.flatNormals && !m.doubleSided && !m.normalMap) {
            bits |= kLitFlatNormal;
            ++stats.flatLitDraws;
        }
    }
    bool fetch = toWindow && m.blend != BlendMode::Opaque;
    if (toWindow) bits |= kLitDisplay;
    if (toned) bits |= kLitTone;
    if (fetch) bits |= kLitFetch;
    Program& p = UseLit(bits);
    if (toned) p.Set("uExposure", exposure);
    if (fetch) p.Set("uAdditive", m.blend == BlendMode::Additive ? 1.0f : 0.0f);
    const Mat4& model = r.transform().localToWorld();
    p.Set("uModel", model);
    p.Set("uNormalMat", glm::mat3(glm::transpose(glm::inverse(model))));
    p.Set("uColor", Vec4(Linear(Vec3(m.color)), m.color.a));
    p.Set("uMainST", Vec4(m.mainTextureScale, m.mainTextureOffset));
    p.Set("uEmission", Linear(m.emission));
    float smoothness = std::clamp(m.smoothness, 0.0f, 1.0f);
    p.Set("uSurface", Vec4(smoothness, std::exp2(10.0f * smoothness + 1.0f),
                           std::clamp(m.metallic, 0.0f, 1.0f), m.normalStrength));
    if (main) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, main->id);
        glBindSampler(0, bilinear && main->trilinear ? bilinearSampler[main->repeat] : 0);
    }
    if (bits & kLitNormalMap) {
        p.Set("uNormalST", Vec4(m.normalMapScale, m.normalMapOffset));
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, TextureFor(m.normalMap));
    }
    if (m.doubleSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    const Mesh& mesh = *r.sharedMesh;
    SubMesh sm = d.far ? mesh.GetFarSubMesh(d.subMesh) : mesh.GetSubMesh(d.subMesh);
    uint32_t total = static_cast<uint32_t>(d.far ? mesh.farTriangles.size() : mesh.triangles.size());
    if (sm.indexStart >= total) return;
    uint32_t count = std::min(sm.indexCount, total - sm.indexStart);
    uintptr_t first = sm.indexStart + (d.far ? d.gpu->farStart : 0u);
    glBindVertexArray(d.gpu->vao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(first * sizeof(uint32_t)));
    ++stats.drawCalls;
    stats.triangles += static_cast<int>(count / 3);
}

}  // namespace wm
