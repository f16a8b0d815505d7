// The OpenGL ES 3.0 renderer; see Renderer.h and GlRenderer.h, and GlRendererInternal.h
// for the file of each pass.
//
// A frame: the sun's shadow map → the 3D target (opaque meshes, then the sky only where
// nothing was drawn, then transparent meshes, particles and 3D text) in linear light →
// the screen effect or a plain resolve, scaled up to the window (or, with no effect and
// the target at the window's size, the 3D view drawn straight into the window) → the UI model, the touch
// controls and the immediate-mode GUI at full window resolution. GPU copies of meshes and
// textures are cached by object and refreshed when their `version` changes; copies of
// objects that are gone are freed.
//
// On a software rasteriser (and a phone's GPU) the cost is in shaded pixels, so the sky
// comes after the opaque meshes (their depth rejects it), the low quality levels use a
// lit shader without specular light and with a single hardware-filtered shadow tap and
// sample textures from one mip level, and the shadow map is kept from the frame before
// when no caster, light or view moved.
#include "engine/render/GlRenderer.h"

#include <GLES3/gl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/render/GlShaders.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/QualitySettings.h"
#include "engine/ui/GuiInternal.h"

namespace wm {

namespace gl {

namespace {

// Logs the driver's account when a shader did not compile or a program did not link.
template <typename GetStatus, typename GetLog>
void LogFailure(GLuint id, GLenum status, GetStatus getStatus, GetLog getLog, const std::string& failure) {
    GLint ok = 0;
    getStatus(id, status, &ok);
    if (ok) return;
    char log[2048];
    getLog(id, sizeof log, nullptr, log);
    Log::Error(Str(failure, ": ", log));
}

}  // namespace

GLuint CompileShader(GLenum type, const char* src, const char* what) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    LogFailure(s, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog,
               Str("The ", what, " shader does not compile"));
    return s;
}

std::string Fragment(const char* body, const std::string& defines) {
    return Str("#version 300 es\n", defines, shaders::kFragmentPrelude, body);
}

void Program::Build(const char* vs, const char* fs, const char* what) {
    GLuint v = CompileShader(GL_VERTEX_SHADER, vs, what);
    GLuint f = CompileShader(GL_FRAGMENT_SHADER, fs, what);
    id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    glLinkProgram(id);
    LogFailure(id, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog,
               Str("The ", what, " program does not link"));
    glDeleteShader(v);
    glDeleteShader(f);
}

void Attribute(GLuint index, GLint size, GLenum type, GLsizei stride, size_t offset) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, type, type == GL_FLOAT ? GL_FALSE : GL_TRUE, stride,
                          reinterpret_cast<void*>(offset));
}

void LinearClamped() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void Target::Free() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (color) glDeleteTextures(1, &color);
    if (depth) glDeleteRenderbuffers(1, &depth);
    fbo = color = depth = 0;
    width = height = 0;
}

void Target::Ensure(int w, int h, bool hdr, bool withDepth) {
    if (w == width && h == height && fbo) return;
    Free();
    width = w;
    height = h;
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    if (hdr)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    LinearClamped();
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    if (withDepth) {
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        Log::Error(Str("An off-screen target of ", w, "x", h, " is incomplete"));
}

}  // namespace gl

void GlRenderer::Impl::Init() {
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!e) continue;
        if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc")) s3tc = true;
        if (!std::strcmp(e, "GL_EXT_shader_framebuffer_fetch")) framebufferFetch = true;
        if (!std::strcmp(e, "GL_EXT_color_buffer_float") || !std::strcmp(e, "GL_EXT_color_buffer_half_float"))
            hdr = true;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
        softwareRaster = std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe");
    glGenSamplers(2, bilinearSampler);
    for (int i = 0; i < 2; ++i) {
        GLint wrap = i ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glSamplerParameteri(bilinearSampler[i], GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(bilinearSampler[i], GL_TEXTURE_WRAP_T, wrap);
        glSamplerParameteri(bilinearSampler[i], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(bilinearSampler[i], GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    }
    depthOnly.Build(shaders::kDepthVertex, shaders::kDepthFragment, "shadow");
    for (int window = 0; window < (framebufferFetch ? 3 : 1); ++window)
        sky[window].Build(
            shaders::kSkyVertex,
            gl::Fragment(shaders::kSkyFragment,
                         window ? Str("#define DISPLAY 1\n", window == 2 ? "#define TONE 1\n" : "") : "")
                .c_str(),
            "sky");
    if (framebufferFetch)
        gradeInWindow.Build(shaders::kCompositeVertex,
                            gl::Fragment(shaders::kCompositeFragment,
                                         "#define FETCH 1\n#define IN_WINDOW 1\n#define EFFECT 1\n")
                                .c_str(),
                            "grade");
    bright.Build(shaders::kBloomVertex, shaders::kBrightFragment, "bloom threshold");
    blur.Build(shaders::kBloomVertex, Str("#version 300 es\n", shaders::kBlurFragment).c_str(), "blur");
    blurPack.Build(shaders::kBloomVertex,
                   Str("#version 300 es\n#define PACK 1\n#define GLOW_RANGE float(", kGlowRange, ")\n",
                       shaders::kBlurFragment)
                       .c_str(),
                   "blur");
    for (int same = 0; same < 2; ++same)
        for (int kind = 0; kind < 3; ++kind) {
            std::string defines = same ? "#define SAME_SIZE 1\n" : "";
            if (kind >= 1) defines += "#define EFFECT 1\n";
            if (kind == 2) defines += "#define BLOOM 1\n";
            composite[same][kind].Build(shaders::kCompositeVertex,
                                        gl::Fragment(shaders::kCompositeFragment, defines).c_str(),
                                        "composite");
        }
    for (auto& row : composite)
        for (Program& p : row) {
            p.Use();
            p.Set("uScene", 0);
            p.Set("uBloom", 1);
        }

    glGenBuffers(1, &litFrameBuffer);
    glGenVertexArrays(1, &emptyVao);
    glGenVertexArrays(1, &spriteVao);
    glGenBuffers(1, &spriteVbo);
    glBindVertexArray(spriteVao);
    glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
    const GLsizei stride = sizeof(SpriteVertex);
    gl::Attribute(0, 3, GL_FLOAT, stride, offsetof(SpriteVertex, pos));
    gl::Attribute(1, 2, GL_FLOAT, stride, offsetof(SpriteVertex, uv));
    gl::Attribute(2, 4, GL_FLOAT, stride, offsetof(SpriteVertex, color));

    glGenVertexArrays(1, &guiVao);
    glGenBuffers(1, &guiVbo);
    glGenBuffers(1, &guiIbo);
    glBindVertexArray(guiVao);
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
    gl::Attribute(0, 2, GL_FLOAT, sizeof(ImDrawVert), offsetof(ImDrawVert, pos));
    gl::Attribute(1, 2, GL_FLOAT, sizeof(ImDrawVert), offsetof(ImDrawVert, uv));
    gl::Attribute(2, 4, GL_UNSIGNED_BYTE, sizeof(ImDrawVert), offsetof(ImDrawVert, col));
    glBindVertexArray(0);
    EnsureShadowMap(std::min(QualitySettings::Current(rt).shadowMapSize, maxTextureSize));
}

void GlRenderer::Impl::Shutdown() {
    for (auto& [k, m] : meshes) m.Free();
    for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
    meshes.clear();
    textures.clear();
    scene.Free();
    bloomA.Free();
    bloomB.Free();
    glowPacked.Free();
    FreeShadowMaps();
    if (guiFontTex) glDeleteTextures(1, &guiFontTex);
    glDeleteSamplers(2, bilinearSampler);
    GLuint vaos[] = {emptyVao, spriteVao, guiVao};
    glDeleteVertexArrays(3, vaos);
    GLuint bufs[] = {spriteVbo, guiVbo, guiIbo, litFrameBuffer};
    glDeleteBuffers(4, bufs);
    for (Program* p : {&depthOnly, &sky[0], &sky[1], &sky[2], &bright, &blur, &blurPack, &gradeInWindow})
        if (p->id) glDeleteProgram(p->id);
    for (auto& row : sprites)
        for (Program& p : row)
            if (p.id) glDeleteProgram(p.id);
    for (Program& p : litVariants)
        if (p.id) glDeleteProgram(p.id);
    for (auto& row : composite)
        for (Program& p : row) glDeleteProgram(p.id);
}

void GlRenderer::Impl::WindowSize(int& w, int& h) {
    drawableSize(w, h);
    w = std::max(1, w);
    h = std::max(1, h);
}

float GlRenderer::Impl::EffectiveScale() const {
    return std::min(scale, QualitySettings::Current(rt).maxRenderScale);
}

void GlRenderer::Impl::TargetSize(int ww, int wh, int& tw, int& th) {
    float s = EffectiveScale();
    tw = std::max(1, static_cast<int>(std::lround(ww * s)));
    th = std::max(1, static_cast<int>(std::lround(wh * s)));
}

void GlRenderer::Impl::SyncApplication(int ww, int wh) {
    Application& app = rt.app();
    app.screenWidth = ww;
    app.screenHeight = wh;
    int tw = 0, th = 0;
    TargetSize(ww, wh, tw, th);
    if (app.renderWidth() != tw || app.renderHeight() != th) {
        ignoreResolutionCallback = true;
        app.SetResolution(tw, th);
        ignoreResolutionCallback = false;
    }
}

void GlRenderer::Impl::OnResolution(int w, int h) {
    if (ignoreResolutionCallback) return;
    int ww = 0, wh = 0;
    WindowSize(ww, wh);
    scale = std::clamp(static_cast<float>(w) / static_cast<float>(ww), 0.1f, 2.0f);
}

void GlRenderer::Impl::Render(GLuint finalFbo) {
    ++frame;
    stats = RenderStats{};
    if (passTiming) {
        glFinish();
        lapStart = std::chrono::steady_clock::now();
    }
    int ww = 0, wh = 0;
    WindowSize(ww, wh);
    SyncApplication(ww, wh);
    int tw = 0, th = 0;
    TargetSize(ww, wh, tw, th);
    stats.targetWidth = tw;
    stats.targetHeight = th;
    stats.windowWidth = ww;
    stats.windowHeight = wh;

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // The view matrix mirrors Z (Camera.cpp), so outward faces wind clockwise on screen.
    glFrontFace(GL_CW);

    Camera* cam = Camera::Main(rt);
    PostProcessing* effect = cam ? cam->gameObject().GetBehaviour<PostProcessing>() : nullptr;
    if (effect && !effect->isActiveAndEnabled()) effect = nullptr;
    // With nothing to do between the 3D view and the window, the view is drawn into the
    // window itself: a full-screen pass less. An effect without glow needs no light above
    // white kept apart: the view leaves through its tone curve and the grade is applied to
    // the window's pixels, read back eight bits a channel instead of a half-float target.
    // The glow (the higher quality levels) thresholds and blurs that light, so it keeps
    // the target.
    bool glow = effect && QualitySettings::Current(rt).bloom;
    toWindow = framebufferFetch && !glow && !sceneTargetWanted && tw == ww && th == wh;
    toned = toWindow && effect;
    exposure = effect ? effect->exposure : 1.0f;
    stats.viewInWindow = toWindow;
    if (!toWindow) scene.Ensure(tw, th, hdr, true);
    GLuint viewFbo = toWindow ? finalFbo : scene.fbo;
    if (cam) {
        DrawScene(*cam, viewFbo, tw, th);
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, viewFbo);
        glViewport(0, 0, tw, th);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Lap(stats.opaqueMs);
    }
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    if (!toWindow)
        Resolve(finalFbo, ww, wh, effect);
    else if (toned)
        GradeInWindow(finalFbo, ww, wh, *effect);
    Lap(stats.effectMs);
    DrawOverlay(finalFbo, ww, wh);
    Lap(stats.overlayMs);
    CollectGarbage();
}

PixelImage GlRenderer::Impl::ReadBack(GLuint fbo, int w, int h, bool floatTarget) {
    PixelImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> raw(img.rgba.size());
    if (floatTarget) {
        std::vector<float> f(img.rgba.size());
        glReadPixels(0, 0, w, h, GL_RGBA, GL_FLOAT, f.data());
        for (size_t i = 0; i < f.size(); ++i) {
            float v = (i % 4 == 3) ? f[i] : std::pow(std::clamp(f[i], 0.0f, 1.0f), 1.0f / 2.2f);
            raw[i] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
    } else {
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    }
    // GL rows run bottom-up; pictures top-down.
    size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(&img.rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(h - 1 - y) * row], row);
    return img;
}

GlRenderer::GlRenderer(Runtime& runtime, std::function<void(int&, int&)> drawableSize)
    : impl(std::make_unique<Impl>(runtime, std::move(drawableSize))) {
    impl->Init();
    Impl* i = impl.get();
    runtime.app().onResolutionChanged = [i](int w, int h) { i->OnResolution(w, h); };
    Log::Info(Str("Renderer ready: ", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                  impl->s3tc ? ", S3TC textures" : ", no S3TC",
                  impl->hdr ? ", HDR target" : ", 8-bit target"));
}

GlRenderer::~GlRenderer() {
    impl->rt.app().onResolutionChanged = nullptr;
    impl->Shutdown();
}

void GlRenderer::Render() {
    impl->Render(0);
}

float GlRenderer::renderScale() const {
    return impl->scale;
}

void GlRenderer::SetRenderScale(float s) {
    impl->scale = std::clamp(std::isfinite(s) ? s : 1.0f, 0.1f, 2.0f);
    int ww = 0, wh = 0;
    impl->WindowSize(ww, wh);
    impl->SyncApplication(ww, wh);
}

PixelImage GlRenderer::CaptureFrame() {
    impl->Render(0);
    glFinish();
    return impl->ReadBack(0, impl->stats.windowWidth, impl->stats.windowHeight, false);
}

void GlRenderer::DrawFrame() {
    impl->Render(0);
    glFinish();
}

void GlRenderer::SetPassTiming(bool on) {
    impl->passTiming = on;
}

PixelImage GlRenderer::CaptureSceneTarget() {
    impl->sceneTargetWanted = true;
    impl->Render(0);
    impl->sceneTargetWanted = false;
    glFinish();
    return impl->ReadBack(impl->scene.fbo, impl->scene.width, impl->scene.height, impl->hdr);
}

const RenderStats& GlRenderer::stats() const {
    return impl->stats;
}

bool GlRenderer::compressedTexturesSupported() const {
    return impl->s3tc;
}

}  // namespace wm
