// The OpenGL ES 3.0 renderer; see Renderer.h and GlRenderer.h.
//
// A frame: the sun's shadow map → the 3D target (opaque meshes, then the sky only where
// nothing was drawn, then transparent meshes, particles and 3D text) in linear light →
// the screen effect or a plain resolve, scaled up to the window → the UI model, the touch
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
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/input/TouchControls.h"
#include "engine/render/Camera.h"
#include "engine/render/Font.h"
#include "engine/render/GlShaders.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/QualitySettings.h"
#include "engine/render/Resources.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GuiInternal.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiSystem.h"

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace wm {
namespace {

GLuint CompileShader(GLenum type, const char* src, const char* what) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        Log::Error(Str("The ", what, " shader does not compile: ", log));
    }
    return s;
}

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    void Build(const char* vs, const char* fs, const char* what) {
        GLuint v = CompileShader(GL_VERTEX_SHADER, vs, what);
        GLuint f = CompileShader(GL_FRAGMENT_SHADER, fs, what);
        id = glCreateProgram();
        glAttachShader(id, v);
        glAttachShader(id, f);
        glLinkProgram(id);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048];
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            Log::Error(Str("The ", what, " program does not link: ", log));
        }
        glDeleteShader(v);
        glDeleteShader(f);
    }
    GLint At(const char* name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        GLint l = glGetUniformLocation(id, name);
        locations.emplace(name, l);
        return l;
    }
    void Use() const { glUseProgram(id); }
    void Set(const char* n, int v) { glUniform1i(At(n), v); }
    void Set(const char* n, float v) { glUniform1f(At(n), v); }
    void Set(const char* n, const Vec2& v) { glUniform2f(At(n), v.x, v.y); }
    void Set(const char* n, const Vec3& v) { glUniform3f(At(n), v.x, v.y, v.z); }
    void Set(const char* n, const Vec4& v) { glUniform4f(At(n), v.x, v.y, v.z, v.w); }
    void Set(const char* n, const Mat4& m) { glUniformMatrix4fv(At(n), 1, GL_FALSE, &m[0][0]); }
    void Set(const char* n, const glm::mat3& m) { glUniformMatrix3fv(At(n), 1, GL_FALSE, &m[0][0]); }
};

struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int width = 0, height = 0;
    void Free() {
        if (fbo) glDeleteFramebuffers(1, &fbo);
        if (color) glDeleteTextures(1, &color);
        if (depth) glDeleteRenderbuffers(1, &depth);
        fbo = color = depth = 0;
        width = height = 0;
    }
    // A colour texture target, with a depth buffer when asked.
    void Ensure(int w, int h, bool hdr, bool withDepth) {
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
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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
};

struct GpuMesh {
    std::weak_ptr<Mesh> source;
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint64_t version = ~0ull;
    uint64_t lastUsed = 0;
    void Free() {
        if (vao) glDeleteVertexArrays(1, &vao);
        if (vbo) glDeleteBuffers(1, &vbo);
        if (ibo) glDeleteBuffers(1, &ibo);
        vao = vbo = ibo = 0;
    }
};

struct GpuTexture {
    std::weak_ptr<Texture> source;
    GLuint id = 0;
    uint64_t version = 0;
    uint64_t lastUsed = 0;
    bool trilinear = false;  // filtered between mip levels
    bool repeat = false;
};

struct SpriteVertex {
    Vec3 pos;
    Vec2 uv;
    Vec4 color;
    float mode;
};

// Looks of the sprite program (vMode in the shader).
enum SpriteMode : int {
    kTextured = 0,
    kText = 1,
    kPuff = 2,
    kFlame = 3,
    kSpark = 4,
    kShard = 5,
    kDisc = 6,
    kRing = 7,
};

Vec4 ToVec4(const Colour& c) {
    return {c.r, c.g, c.b, c.a};
}

Vec3 Linear(const Vec3& c) {
    return glm::pow(glm::max(c, Vec3(0.0f)), Vec3(2.2f));
}

}  // namespace

struct GlRenderer::Impl {
    Runtime& rt;
    std::function<void(int&, int&)> drawableSize;
    float scale = 1.0f;
    bool ignoreResolutionCallback = false;
    bool hdr = false;
    bool s3tc = false;
    // A software rasteriser decodes compressed blocks texel by texel, which costs it far
    // more than the memory they save: it gets the (equally quantised) plain pixels.
    bool softwareRaster = false;
    // Low quality levels sample mipmapped textures from the nearest level only.
    GLuint bilinearSampler[2] = {0, 0};  // clamped, repeating
    RenderStats stats;
    uint64_t frame = 0;

    Program lit, litLow, depthOnly, sky, sprite, bright, blur, composite, gui;
    GLuint emptyVao = 0;
    GLuint spriteVao = 0, spriteVbo = 0;
    GLuint guiVao = 0, guiVbo = 0, guiIbo = 0;
    GLuint shadowTex = 0, shadowFbo = 0;
    int shadowSize = 0;
    // What the shadow map holds: the light's matrix and every caster's mesh, version and
    // pose when it was drawn. The same again next frame means the same map.
    struct CasterKey {
        const Mesh* mesh;
        uint64_t version;
        size_t indexCount;
        Mat4 model;
        bool operator==(const CasterKey&) const = default;
    };
    std::vector<CasterKey> shadowHeld, shadowNext;
    Mat4 shadowHeldMatrix{0.0f};
    bool shadowValid = false;

    bool passTiming = false;
    std::chrono::steady_clock::time_point lapStart;
    // Ends a timed pass: waits for the GPU and adds the time since the last lap to `into`.
    void Lap(double& into) {
        if (!passTiming) return;
        glFinish();
        auto now = std::chrono::steady_clock::now();
        into += std::chrono::duration<double, std::milli>(now - lapStart).count();
        lapStart = now;
    }
    int maxTextureSize = 2048;
    GLuint guiFontTex = 0;
    Target scene, bloomA, bloomB;
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::set<std::string> missingPictures;

    std::vector<SpriteVertex> spriteVerts;
    struct SpriteBatch {
        GLuint texture;
        BlendMode blend;
        size_t first, count;
    };
    std::vector<SpriteBatch> batches;

    Impl(Runtime& r, std::function<void(int&, int&)> size) : rt(r), drawableSize(std::move(size)) {}

    void Init() {
        GLint n = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &n);
        for (GLint i = 0; i < n; ++i) {
            const char* e =
                reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (!e) continue;
            if (!std::strcmp(e, "GL_EXT_texture_compression_s3tc")) s3tc = true;
            if (!std::strcmp(e, "GL_EXT_color_buffer_float") ||
                !std::strcmp(e, "GL_EXT_color_buffer_half_float"))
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
        lit.Build(shaders::kLitVertex, shaders::kLitFragment, "lit");
        std::string low = shaders::kLitFragment;
        low.insert(low.find('\n') + 1, "#define LOW_QUALITY 1\n");
        litLow.Build(shaders::kLitVertex, low.c_str(), "lit (low quality)");
        depthOnly.Build(shaders::kDepthVertex, shaders::kDepthFragment, "shadow");
        sky.Build(shaders::kSkyVertex, shaders::kSkyFragment, "sky");
        sprite.Build(shaders::kSpriteVertex, shaders::kSpriteFragment, "sprite");
        bright.Build(shaders::kFullscreenVertex, shaders::kBrightFragment, "bloom threshold");
        blur.Build(shaders::kFullscreenVertex, shaders::kBlurFragment, "blur");
        composite.Build(shaders::kFullscreenVertex, shaders::kCompositeFragment, "composite");
        gui.Build(shaders::kGuiVertex, shaders::kGuiFragment, "immediate GUI");
        for (Program* p : {&lit, &litLow}) {
            p->Use();
            p->Set("uMain", 0);
            p->Set("uNormalMap", 1);
            p->Set("uShadow", 2);
        }
        composite.Use();
        composite.Set("uScene", 0);
        composite.Set("uBloom", 1);

        glGenVertexArrays(1, &emptyVao);
        glGenVertexArrays(1, &spriteVao);
        glGenBuffers(1, &spriteVbo);
        glBindVertexArray(spriteVao);
        glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
        const GLsizei stride = sizeof(SpriteVertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteVertex, pos)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteVertex, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteVertex, color)));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(SpriteVertex, mode)));

        glGenVertexArrays(1, &guiVao);
        glGenBuffers(1, &guiVbo);
        glGenBuffers(1, &guiIbo);
        glBindVertexArray(guiVao);
        glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                              reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
        glBindVertexArray(0);
        EnsureShadowMap(2048);
    }

    void Shutdown() {
        for (auto& [k, m] : meshes) m.Free();
        for (auto& [k, t] : textures) glDeleteTextures(1, &t.id);
        meshes.clear();
        textures.clear();
        scene.Free();
        bloomA.Free();
        bloomB.Free();
        if (shadowTex) glDeleteTextures(1, &shadowTex);
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        if (guiFontTex) glDeleteTextures(1, &guiFontTex);
        glDeleteSamplers(2, bilinearSampler);
        GLuint vaos[] = {emptyVao, spriteVao, guiVao};
        glDeleteVertexArrays(3, vaos);
        GLuint bufs[] = {spriteVbo, guiVbo, guiIbo};
        glDeleteBuffers(3, bufs);
        for (Program* p : {&lit, &litLow, &depthOnly, &sky, &sprite, &bright, &blur, &composite, &gui})
            glDeleteProgram(p->id);
    }

    void EnsureShadowMap(int size) {
        if (size == shadowSize) return;
        if (shadowTex) glDeleteTextures(1, &shadowTex);
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        shadowSize = size;
        shadowValid = false;
        glGenTextures(1, &shadowTex);
        glBindTexture(GL_TEXTURE_2D, shadowTex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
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

    // ------------------------------------------------------------ GPU copies

    GpuMesh* MeshFor(const MeshPtr& mesh) {
        if (!mesh || mesh->vertices.empty() || mesh->triangles.empty()) return nullptr;
        GpuMesh& g = meshes[mesh.get()];
        if (g.source.lock() != mesh) {
            g.Free();
            g.source = mesh;
            g.version = ~0ull;
        }
        g.lastUsed = frame;
        if (g.version == mesh->version && g.vao) return &g;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
        }
        const size_t n = mesh->vertices.size();
        std::vector<float> data(n * 8);
        for (size_t i = 0; i < n; ++i) {
            float* d = &data[i * 8];
            const Vec3& p = mesh->vertices[i];
            Vec3 nn = i < mesh->normals.size() ? mesh->normals[i] : Vec3(0, 1, 0);
            Vec2 uv = i < mesh->uv.size() ? mesh->uv[i] : Vec2(0);
            d[0] = p.x, d[1] = p.y, d[2] = p.z, d[3] = nn.x, d[4] = nn.y, d[5] = nn.z, d[6] = uv.x,
            d[7] = uv.y;
        }
        // Indices out of range would read past the vertex buffer: drop those triangles.
        std::vector<uint32_t> idx = mesh->triangles;
        for (size_t i = 0; i + 2 < idx.size(); i += 3)
            if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) idx[i] = idx[i + 1] = idx[i + 2] = 0;
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                     GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)),
                     idx.data(), GL_DYNAMIC_DRAW);
        for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
        glBindVertexArray(0);
        g.version = mesh->version;
        return &g;
    }

    GLuint TextureFor(const TexturePtr& tex) { return GpuTextureFor(tex).id; }

    GpuTexture& GpuTextureFor(const TexturePtr& tex) {
        const TexturePtr& t = tex ? tex : WhiteTexture();
        GpuTexture& g = textures[t.get()];
        if (g.source.lock() != t) {
            if (g.id) glDeleteTextures(1, &g.id);
            g.id = 0;
            g.source = t;
            g.version = 0;
        }
        g.lastUsed = frame;
        if (g.id && g.version == t->version()) return g;
        if (!g.id) glGenTextures(1, &g.id);
        glBindTexture(GL_TEXTURE_2D, g.id);
        bool mips = t->mipmaps();
        bool uploadedMips = false;
        if (t->compressed() && s3tc && !softwareRaster) {
            GLenum fmt = t->format() == TextureFormat::RGB24 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                                             : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
            int w = t->width(), h = t->height();
            const auto& levels = t->compressedLevels();
            for (size_t l = 0; l < levels.size(); ++l) {
                glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), fmt, w, h, 0,
                                       static_cast<GLsizei>(levels[l].size()), levels[l].data());
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            mips = mips && levels.size() > 1;
            uploadedMips = true;
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         t->pixels32().data());
        }
        if (mips && !uploadedMips) glGenerateMipmap(GL_TEXTURE_2D);
        GLint wrap = t->wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        bool point = t->filter == TextureFilter::Point;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                        mips ? (point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                             : (point ? GL_NEAREST : GL_LINEAR));
        g.version = t->version();
        g.trilinear = mips && !point;
        g.repeat = wrap == GL_REPEAT;
        return g;
    }

    void CollectGarbage() {
        if (frame % 120 != 0) return;
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.source.expired() || frame - it->second.lastUsed > 600) {
                it->second.Free();
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.source.expired() || frame - it->second.lastUsed > 600) {
                glDeleteTextures(1, &it->second.id);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ------------------------------------------------------------ sizes

    void WindowSize(int& w, int& h) {
        drawableSize(w, h);
        w = std::max(1, w);
        h = std::max(1, h);
    }

    // The quality level caps the scale: weak levels never draw the 3D view above the
    // window's size, however the scale was asked for.
    float EffectiveScale() const { return std::min(scale, QualitySettings::Current(rt).maxRenderScale); }

    void TargetSize(int ww, int wh, int& tw, int& th) {
        float s = EffectiveScale();
        tw = std::max(1, static_cast<int>(std::lround(ww * s)));
        th = std::max(1, static_cast<int>(std::lround(wh * s)));
    }

    // Keeps the application's screen size and render size in step with the window.
    void SyncApplication(int ww, int wh) {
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

    void OnResolution(int w, int h) {
        if (ignoreResolutionCallback) return;
        int ww = 0, wh = 0;
        WindowSize(ww, wh);
        scale = std::clamp(static_cast<float>(w) / static_cast<float>(ww), 0.1f, 2.0f);
    }

    // ------------------------------------------------------------ the frame

    struct DrawItem {
        MeshRenderer* renderer;
        GpuMesh* gpu;
        int subMesh;
        Material* material;
        float distance;
    };

    void Render(GLuint finalFbo) {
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
        scene.Ensure(tw, th, hdr, true);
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
        PostProcessing* effect = nullptr;
        if (cam) {
            effect = cam->gameObject().GetBehaviour<PostProcessing>();
            if (effect && !effect->isActiveAndEnabled()) effect = nullptr;
            DrawScene(*cam, tw, th);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
            glViewport(0, 0, tw, th);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            Lap(stats.opaqueMs);
        }
        Resolve(finalFbo, ww, wh, effect);
        Lap(stats.effectMs);
        DrawOverlay(finalFbo, ww, wh);
        Lap(stats.overlayMs);
        CollectGarbage();
    }

    void DrawScene(Camera& cam, int tw, int th) {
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
        Vec3 sunDir =
            sun ? glm::normalize(sun->transform().forward()) : glm::normalize(Vec3(0.3f, -1.0f, 0.2f));
        Vec3 sunColor = sun ? Linear(sun->color) * sun->intensity : Vec3(0.0f);

        // Visible renderers, culled against the view frustum by their bounding spheres.
        std::vector<DrawItem> opaque, transparent;
        std::vector<std::pair<MeshRenderer*, GpuMesh*>> casters;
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
        for (MeshRenderer* r : rt.FindBehaviours<MeshRenderer>()) {
            if (!r->isActiveAndEnabled() || !r->sharedMesh) continue;
            GpuMesh* g = MeshFor(r->sharedMesh);
            if (!g) continue;
            Bounds b = r->worldBounds();
            Vec3 c = b.center();
            float radius = glm::length(b.extents());
            if (quality.shadows && sun && sun->castShadows && r->castShadows &&
                glm::length(c - shadowCentre) < shadowRadius + radius)
                casters.push_back({r, g});
            bool visible = true;
            for (auto& p : planes)
                if (glm::dot(Vec3(p), c) + p.w < -radius) {
                    visible = false;
                    break;
                }
            if (!visible) continue;
            float dist = glm::dot(c - camPos, camFwd);
            for (int s = 0; s < r->sharedMesh->subMeshCount(); ++s) {
                MaterialPtr m = r->MaterialForSubMesh(s);
                Material* mat = m.get();
                DrawItem item{r, g, s, mat, dist};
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
        if (shadowsOn) {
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
                shadowNext.push_back({r->sharedMesh.get(), r->sharedMesh->version,
                                      r->sharedMesh->triangles.size(), r->transform().localToWorld()});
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
        } else {
            shadowValid = false;
        }
        Lap(stats.shadowMs);

        // The 3D target: clear, the lit objects, then the sky where none was drawn.
        glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
        glViewport(0, 0, tw, th);
        Vec4 bg = cam.backgroundColor;
        Vec3 bgl = Linear(Vec3(bg));
        glClearColor(bgl.r, bgl.g, bgl.b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // The two low levels light without specular highlights and with one filtered
        // shadow tap; the others with specular light and a 3 x 3 shadow filter.
        Program& shade = quality.fullLighting ? lit : litLow;
        current = &shade;
        bilinear = !quality.fullLighting;
        shade.Use();
        shade.Set("uViewProj", viewProj);
        shade.Set("uLightViewProj", lightViewProj);
        shade.Set("uSunDir", sunDir);
        shade.Set("uSunColor", sunColor);
        shade.Set("uShadowStrength", sun ? std::clamp(sun->shadowStrength, 0.0f, 1.0f) : 0.0f);
        shade.Set("uShadowOn", shadowsOn ? 1 : 0);
        shade.Set("uShadowTexel", 1.0f / static_cast<float>(shadowSize));
        shade.Set("uAmbient", Linear(settings.ambientColor));
        shade.Set("uSkyTop",
                  glm::mix(Vec3(1.0f),
                           settings.skyTopColor / std::max(0.01f, glm::length(settings.skyTopColor)) * 1.2f,
                           0.35f));
        shade.Set("uSkyGround", glm::mix(Vec3(1.0f), Vec3(0.7f), 0.5f));
        shade.Set("uCameraPos", camPos);
        shade.Set("uFog", settings.fog ? 1 : 0);
        shade.Set("uFogColor", Linear(settings.fogColor));
        shade.Set("uFogRange", Vec2(settings.fogStart, settings.fogEnd));
        shade.Set("uPointCount", static_cast<int>(points.size()));
        for (size_t i = 0; i < points.size(); ++i) {
            std::string a = "uPointPos[" + std::to_string(i) + "]";
            std::string b = "uPointColor[" + std::to_string(i) + "]";
            shade.Set(a.c_str(), Vec4(points[i]->transform().position(), std::max(0.01f, points[i]->range)));
            shade.Set(b.c_str(), Linear(points[i]->color) * points[i]->intensity);
        }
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
            sky.Use();
            sky.Set("uInvViewProj", glm::inverse(viewProj));
            sky.Set("uCameraPos", camPos);
            sky.Set("uTop", Linear(settings.skyTopColor));
            sky.Set("uHorizon", Linear(settings.skyHorizonColor));
            sky.Set("uGround", Linear(settings.skyGroundColor));
            sky.Set("uSunDir", sunDir);
            sky.Set("uSunColor", sunColor);
            glBindVertexArray(emptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++stats.drawCalls;
            glDepthMask(GL_TRUE);
        }
        Lap(stats.skyMs);

        shade.Use();
        glEnable(GL_BLEND);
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

    Program* current = nullptr;  // the lit program of the frame
    bool bilinear = false;       // its main textures are filtered from one mip level
    void DrawMesh(const DrawItem& d) {
        static Material fallback("default");
        const Material& m = d.material ? *d.material : fallback;
        MeshRenderer& r = *d.renderer;
        const Mat4& model = r.transform().localToWorld();
        current->Set("uModel", model);
        current->Set("uNormalMat", glm::mat3(glm::transpose(glm::inverse(model))));
        current->Set("uColor", m.color);
        current->Set("uMainST", Vec4(m.mainTextureScale, m.mainTextureOffset));
        current->Set("uNormalST", Vec4(m.normalMapScale, m.normalMapOffset));
        current->Set("uNormalStrength", m.normalStrength);
        current->Set("uHasNormal", m.normalMap ? 1 : 0);
        current->Set("uSmoothness", std::clamp(m.smoothness, 0.0f, 1.0f));
        current->Set("uMetallic", std::clamp(m.metallic, 0.0f, 1.0f));
        current->Set("uEmission", Linear(m.emission));
        current->Set("uUnlit", m.unlit ? 1 : 0);
        current->Set("uReceiveShadows", r.receiveShadows ? 1 : 0);
        glActiveTexture(GL_TEXTURE0);
        GpuTexture& main = GpuTextureFor(m.mainTexture);
        glBindTexture(GL_TEXTURE_2D, main.id);
        glBindSampler(0, bilinear && main.trilinear ? bilinearSampler[main.repeat] : 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, TextureFor(m.normalMap ? m.normalMap : FlatNormalTexture()));
        if (m.doubleSided)
            glDisable(GL_CULL_FACE);
        else
            glEnable(GL_CULL_FACE);
        SubMesh sm = r.sharedMesh->GetSubMesh(d.subMesh);
        uint32_t total = static_cast<uint32_t>(r.sharedMesh->triangles.size());
        if (sm.indexStart >= total) return;
        uint32_t count = std::min(sm.indexCount, total - sm.indexStart);
        glBindVertexArray(d.gpu->vao);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(sm.indexStart) * sizeof(uint32_t)));
        ++stats.drawCalls;
        stats.triangles += static_cast<int>(count / 3);
    }

    // ------------------------------------------------------------ sprites

    void Batch(GLuint texture, BlendMode blend) {
        if (batches.empty() || batches.back().texture != texture || batches.back().blend != blend)
            batches.push_back({texture, blend, spriteVerts.size(), 0});
    }

    // A quad from four corners (counter-clockwise from the first), in the current batch.
    void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, Vec2 uv0, Vec2 uv1,
              const Vec4& colour, int mode) {
        float m = static_cast<float>(mode);
        SpriteVertex v[4] = {{a, {uv0.x, uv0.y}, colour, m},
                             {b, {uv1.x, uv0.y}, colour, m},
                             {c, {uv1.x, uv1.y}, colour, m},
                             {d, {uv0.x, uv1.y}, colour, m}};
        for (int i : {0, 1, 2, 0, 2, 3}) spriteVerts.push_back(v[i]);
        batches.back().count += 6;
    }

    void AddParticles(Camera& cam, const Vec3& camPos, const Vec3& camFwd) {
        Vec3 right = cam.transform().right(), up = cam.transform().up();
        struct Entry {
            ParticleSystem* ps;
            float distance;
        };
        std::vector<Entry> systems;
        for (ParticleSystem* ps : rt.FindBehaviours<ParticleSystem>())
            if (ps->isActiveAndEnabled() && ps->particleCount() > 0)
                systems.push_back({ps, glm::dot(ps->transform().position() - camPos, camFwd)});
        std::sort(systems.begin(), systems.end(),
                  [](const Entry& a, const Entry& b) { return a.distance > b.distance; });
        GLuint white = TextureFor(WhiteTexture());
        // Over the quality level's budget every n-th particle of each system is drawn, a
        // little larger so the effect keeps its body.
        size_t alive = 0;
        for (const Entry& e : systems) alive += static_cast<size_t>(e.ps->particleCount());
        size_t budget = static_cast<size_t>(std::max(1, QualitySettings::Current(rt).particleBudget));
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
                float cs = std::cos(rad) * half, sn = std::sin(rad) * half;
                Vec3 ax = right * cs + up * sn, ay = -right * sn + up * cs;
                Quad(pos - ax - ay, pos + ax - ay, pos + ax + ay, pos - ax + ay, Vec2(0), Vec2(1), p->color,
                     mode);
                ++stats.particles;
            }
        }
    }

    void AddWorldText() {
        const Font& font = Font::Get();
        GLuint atlas = TextureFor(font.atlas());
        int mode = font.loaded() ? kText : kTextured;
        std::vector<GlyphQuad> quads;
        for (TextMesh* t : rt.FindBehaviours<TextMesh>()) {
            if (!t->isActiveAndEnabled() || t->text.empty() || t->color.a <= 0.0f) continue;
            float h = t->lineHeight();
            Vec2 size = t->Size();
            int a = static_cast<int>(t->anchor);
            int col = a % 3, row = a / 3;  // 0 left/upper, 1 centre/middle, 2 right/lower
            float top = row == 0 ? 0.0f : row == 1 ? size.y * 0.5f : size.y;
            const Mat4& m = t->transform().localToWorld();
            Batch(atlas, BlendMode::Transparent);
            auto lines = SplitLines(t->text);
            for (size_t i = 0; i < lines.size(); ++i) {
                float w = font.LineWidth(lines[i], h);
                float left = col == 0 ? 0.0f : col == 1 ? -w * 0.5f : -w;
                quads.clear();
                font.Layout(lines[i], h, &quads, left, static_cast<float>(i) * h * t->lineSpacing - top);
                for (const GlyphQuad& q : quads) {
                    // Layout runs y down; the text plane's +Y is up.
                    auto at = [&](float x, float y) { return Vec3(m * Vec4(x, -y, 0.0f, 1.0f)); };
                    Quad(at(q.min.x, q.max.y), at(q.max.x, q.max.y), at(q.max.x, q.min.y),
                         at(q.min.x, q.min.y), q.uvMin, q.uvMax, t->color, mode);
                }
            }
        }
    }

    void FlushSprites(const Mat4& matrix, bool linear) {
        if (spriteVerts.empty()) return;
        sprite.Use();
        sprite.Set("uMatrix", matrix);
        sprite.Set("uLinear", linear ? 1 : 0);
        sprite.Set("uTex", 0);
        glBindVertexArray(spriteVao);
        glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(spriteVerts.size() * sizeof(SpriteVertex)),
                     spriteVerts.data(), GL_STREAM_DRAW);
        glEnable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        for (const SpriteBatch& b : batches) {
            if (b.count == 0) continue;
            if (b.blend == BlendMode::Additive)
                glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            else
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glBindTexture(GL_TEXTURE_2D, b.texture);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
            ++stats.drawCalls;
        }
        spriteVerts.clear();
        batches.clear();
    }

    // ------------------------------------------------------------ screen effect

    void Resolve(GLuint finalFbo, int ww, int wh, PostProcessing* effect) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(emptyVao);
        const QualitySettings& quality = QualitySettings::Current(rt);
        bool glow = effect && quality.bloom;
        if (glow) {
            int down = std::max(1, quality.bloomDownscale);
            int bw = std::max(1, scene.width / down), bh = std::max(1, scene.height / down);
            bloomA.Ensure(bw, bh, hdr, false);
            bloomB.Ensure(bw, bh, hdr, false);
            glViewport(0, 0, bw, bh);
            glBindFramebuffer(GL_FRAMEBUFFER, bloomA.fbo);
            bright.Use();
            bright.Set("uScene", 0);
            bright.Set("uThreshold", std::max(0.01f, effect->bloomThreshold));
            bright.Set("uTexel", Vec2(1.0f / scene.width, 1.0f / scene.height));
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
        composite.Use();
        composite.Set("uEffect", effect ? 1 : 0);
        if (effect) {
            composite.Set("uExposure", effect->exposure);
            composite.Set("uBloomIntensity", glow ? effect->bloomIntensity : 0.0f);
            composite.Set("uSaturation", effect->saturation);
            composite.Set("uContrast", effect->contrast);
            composite.Set("uVignette", std::clamp(effect->vignette, 0.0f, 1.0f));
            composite.Set("uFilter", effect->colorFilter);
        }
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, glow ? bloomA.color : scene.color);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene.color);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++stats.drawCalls;
    }

    // ------------------------------------------------------------ UI

    // Window pixels (origin top-left) to clip space.
    Mat4 ScreenMatrix(int ww, int wh) const {
        return glm::ortho(0.0f, static_cast<float>(ww), static_cast<float>(wh), 0.0f, -1.0f, 1.0f);
    }

    void Rect2(float x0, float y0, float x1, float y1, Vec2 uv0, Vec2 uv1, const Vec4& c, int mode) {
        // Screen y runs down while texture v runs up: the top edge takes uv1.y.
        Quad(Vec3(x0, y1, 0), Vec3(x1, y1, 0), Vec3(x1, y0, 0), Vec3(x0, y0, 0), uv0, uv1, c, mode);
    }

    void DrawImage(const wm::Image& img, const ScreenRect& r, const Vec4& colour, float pixelScale) {
        TexturePtr tex;
        if (!img.sprite.empty()) {
            Resources& res = Resources::Of(rt);
            if (res.HasTexture(img.sprite)) {
                tex = res.FindTexture(img.sprite);
            } else if (missingPictures.insert(img.sprite).second) {
                Log::Warning(Str("No picture named '", img.sprite, "' is registered; '",
                                 img.gameObject().name, "' is drawn as a plain rectangle"));
            }
        }
        Batch(TextureFor(tex), BlendMode::Transparent);
        float x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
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
        float sx = std::min(1.0f, (x1 - x0) / std::max(bl + br, 1e-3f));
        float sy = std::min(1.0f, (y1 - y0) / std::max(bt + bb, 1e-3f));
        bl *= sx, br *= sx, bt *= sy, bb *= sy;
        float xs[4] = {x0, x0 + bl, x1 - br, x1};
        float ys[4] = {y0, y0 + bt, y1 - bb, y1};  // top to bottom
        float us[4] = {0, border.x / tw, 1 - border.z / tw, 1};
        float vs[4] = {1, 1 - border.w / th, border.y / th, 0};  // top to bottom
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                if (i == 1 && j == 1 && !img.fillCenter) continue;
                if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
                Quad(Vec3(xs[i], ys[j + 1], 0), Vec3(xs[i + 1], ys[j + 1], 0), Vec3(xs[i + 1], ys[j], 0),
                     Vec3(xs[i], ys[j], 0), Vec2(us[i], vs[j + 1]), Vec2(us[i + 1], vs[j]), colour,
                     kTextured);
            }
    }

    // Breaks text into lines that fit `width` at `size`, at spaces where it can.
    static std::vector<std::string> WrapText(const std::string& text, float size, float width) {
        const Font& font = Font::Get();
        std::vector<std::string> out;
        for (std::string_view para : SplitLines(text)) {
            std::string line;
            size_t i = 0;
            while (i <= para.size()) {
                size_t sp = para.find(' ', i);
                if (sp == std::string_view::npos) sp = para.size();
                std::string word(para.substr(i, sp - i));
                std::string candidate = line.empty() ? word : line + " " + word;
                if (!line.empty() && font.LineWidth(candidate, size) > width + 0.5f) {
                    out.push_back(line);
                    line = word;
                } else {
                    line = candidate;
                }
                i = sp + 1;
            }
            out.push_back(line);
        }
        return out;
    }

    // Draws label text in `r`; returns where the text of the last line ends (for a caret).
    Vec2 DrawText(const std::string& text, const ScreenRect& r, float size, TextAlign align,
                  const Vec4& colour) {
        const Font& font = Font::Get();
        Batch(TextureFor(font.atlas()), BlendMode::Transparent);
        int mode = font.loaded() ? kText : kTextured;
        auto lines = WrapText(text, size, r.width);
        int a = static_cast<int>(align);
        int col = a % 3, row = a / 3;
        float blockH = size * static_cast<float>(lines.size());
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

    void DrawOverlay(GLuint finalFbo, int ww, int wh) {
        glBindFramebuffer(GL_FRAMEBUFFER, finalFbo);
        glViewport(0, 0, ww, wh);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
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
                if (auto* field = dynamic_cast<const InputField*>(item.control)) DrawCaret(*ui, *field, item);
            }
        }
        for (TouchControls* tc : rt.FindBehaviours<TouchControls>()) {
            if (!tc->isActiveAndEnabled() || !tc->visible()) continue;
            GLuint white = TextureFor(WhiteTexture());
            float px = static_cast<float>(wh) / 1080.0f;
            for (const TouchShape& s : tc->shapes()) {
                Batch(white, BlendMode::Transparent);
                Vec2 h = s.size * 0.5f;
                int mode = s.kind == TouchShape::Kind::Circle ? kDisc
                           : s.kind == TouchShape::Kind::Ring ? kRing
                                                              : kTextured;
                Rect2(s.center.x - h.x, s.center.y - h.y, s.center.x + h.x, s.center.y + h.y, Vec2(0),
                      Vec2(1), s.color, mode);
                if (!s.label.empty()) {
                    ScreenRect r{s.center.x - h.x, s.center.y - h.y, s.size.x, s.size.y};
                    DrawText(s.label, r, 34.0f * px, TextAlign::MiddleCenter,
                             Vec4(1, 1, 1, std::min(1.0f, s.color.a * 2.0f)));
                }
            }
        }
        FlushSprites(ScreenMatrix(ww, wh), false);
        DrawImmediateGui(ww, wh);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
    }

    void DrawCaret(UiSystem& ui, const InputField& field, const UiDrawItem& item) {
        if (!field.isFocused()) return;
        // Blinks twice a second on real time, so it blinks in a paused game too.
        if (std::fmod(rt.time().unscaledTime, 1.0) > 0.5) return;
        const Label* label = field.textComponent.Get();
        ScreenRect r = item.rect;
        float size = 32.0f * item.pixelScale;
        Vec4 colour(0, 0, 0, item.alpha);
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
            float top = row == 0   ? r.y
                        : row == 1 ? r.y + (r.height - blockH) * 0.5f
                                   : r.y + r.height - blockH;
            float left = col == 0 ? r.x : col == 1 ? r.x + (r.width - w) * 0.5f : r.x + r.width - w;
            end = Vec2(left + w, top + size * static_cast<float>(lines.size() - 1));
        }
        Batch(TextureFor(WhiteTexture()), BlendMode::Transparent);
        float thick = std::max(1.0f, 2.0f * item.pixelScale);
        Rect2(end.x + 1, end.y + size * 0.1f, end.x + 1 + thick, end.y + size * 0.95f, Vec2(0), Vec2(1),
              colour, kTextured);
    }

    void DrawImmediateGui(int ww, int wh) {
        if (!rt.GetSystem<UiSystem>()) return;
        ImDrawData* data = GuiDrawData(rt);
        if (!data || data->CmdListsCount == 0) return;
        ImGuiIO& io = ImGui::GetIO();
        if (!guiFontTex) {
            unsigned char* pixels = nullptr;
            int fw = 0, fh = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
            glGenTextures(1, &guiFontTex);
            glBindTexture(GL_TEXTURE_2D, guiFontTex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(guiFontTex)));
        gui.Use();
        gui.Set("uTex", 0);
        ImVec2 off = data->DisplayPos;
        ImVec2 sz = data->DisplaySize;
        float sxs = sz.x > 0 ? static_cast<float>(ww) / sz.x : 1.0f;
        float sys = sz.y > 0 ? static_cast<float>(wh) / sz.y : 1.0f;
        gui.Set("uMatrix", glm::ortho(off.x, off.x + sz.x, off.y + sz.y, off.y, -1.0f, 1.0f));
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_SCISSOR_TEST);
        glBindVertexArray(guiVao);
        glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
        glActiveTexture(GL_TEXTURE0);
        for (int n = 0; n < data->CmdListsCount; ++n) {
            const ImDrawList* list = data->CmdLists[n];
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                         list->VtxBuffer.Data, GL_STREAM_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(list->IdxBuffer.Size * sizeof(ImDrawIdx)),
                         list->IdxBuffer.Data, GL_STREAM_DRAW);
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback) continue;
                float cx0 = (cmd.ClipRect.x - off.x) * sxs, cy0 = (cmd.ClipRect.y - off.y) * sys;
                float cx1 = (cmd.ClipRect.z - off.x) * sxs, cy1 = (cmd.ClipRect.w - off.y) * sys;
                if (cx1 <= cx0 || cy1 <= cy0) continue;
                glScissor(static_cast<GLint>(cx0), static_cast<GLint>(wh - cy1),
                          static_cast<GLsizei>(cx1 - cx0), static_cast<GLsizei>(cy1 - cy0));
                GLuint tex = static_cast<GLuint>(reinterpret_cast<uintptr_t>(cmd.GetTexID()));
                glBindTexture(GL_TEXTURE_2D, tex ? tex : guiFontTex);
                glDrawElements(
                    GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                    sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                    reinterpret_cast<void*>(static_cast<uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
                ++stats.drawCalls;
            }
        }
        glDisable(GL_SCISSOR_TEST);
    }

    PixelImage ReadBack(GLuint fbo, int w, int h, bool floatTarget) {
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
            std::memcpy(&img.rgba[static_cast<size_t>(y) * row], &raw[static_cast<size_t>(h - 1 - y) * row],
                        row);
        return img;
    }
};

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
    if (!impl->scene.fbo) return {};
    return impl->ReadBack(impl->scene.fbo, impl->scene.width, impl->scene.height, impl->hdr);
}

const RenderStats& GlRenderer::stats() const {
    return impl->stats;
}

bool GlRenderer::compressedTexturesSupported() const {
    return impl->s3tc;
}

}  // namespace wm
