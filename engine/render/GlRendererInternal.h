// Private to the GL renderer's files: the GL object wrappers, the GPU copies of meshes
// and textures, and GlRenderer::Impl with its state. Each pass has its own file:
//   GlRenderer.cpp      set-up, sizes, the frame's order, read-back, the public calls
//   GlCaches.cpp        GPU copies of meshes and textures, freed when unused
//   GlShadowPass.cpp    the sun's shadow map
//   GlScenePass.cpp     culling, the opaque meshes, the sky and transparent meshes
//   GlSprites.cpp       particles, 3D text and the batched quads they share with the UI
//   GlPostProcess.cpp   the screen effect (bloom, grading) or the plain resolve
//   GlOverlay.cpp       the UI model and the touch controls
//   GlImmediateGui.cpp  the immediate-mode GUI
#pragma once
#include <GLES3/gl3.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/core/Log.h"
#include "engine/render/GlRenderer.h"
#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"
#include "engine/render/Texture.h"
#include "engine/ui/Colour.h"
#include "engine/ui/Label.h"

namespace wm {

class Camera;
class Image;
class InputField;
class MeshRenderer;
class PostProcessing;
class UiSystem;
struct ScreenRect;
struct UiDrawItem;

namespace gl {

GLuint CompileShader(GLenum type, const char* src, const char* what);
// Attribute `index` of the bound vertex array reads `size` values of `type` at `offset`
// in each `stride` bytes of the bound buffer; integer types are normalised to 0..1.
void Attribute(GLuint index, GLint size, GLenum type, GLsizei stride, size_t offset);
// The bound texture filters linearly (no mipmaps) and clamps at its edges.
void LinearClamped();
// A fragment program's source: the version line, `defines`, the shared prelude
// (shaders::kFragmentPrelude) and `body`.
std::string Fragment(const char* body, const std::string& defines = "");

struct Program {
    GLuint id = 0;
    std::unordered_map<std::string, GLint> locations;
    void Build(const char* vs, const char* fs, const char* what);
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
    void Free();
    // A colour texture target, with a depth buffer when asked.
    void Ensure(int w, int h, bool hdr, bool withDepth);
};

struct GpuMesh {
    std::weak_ptr<Mesh> source;
    GLuint vao = 0, vbo = 0, ibo = 0;
    uint32_t farStart = 0;  // the far drawing's first index in `ibo`, after the mesh's own (0: none)
    uint64_t version = ~0ull;
    uint64_t lastUsed = 0;
    // Every triangle has one normal (see FlatNormals in GlScenePass.cpp), as of flatVersion.
    bool flatNormals = false;
    uint64_t flatVersion = ~0ull;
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
    float darkest = 0.0f;  // the brightest channel of the darkest texel, in linear light
};

struct SpriteVertex {
    Vec3 pos;
    Vec2 uv;
    Vec4 color;
};

// Looks of the sprite program (MODE in the shader), each its own variant.
enum SpriteMode : int {
    kTextured = 0,
    kText = 1,
    kPuff = 2,
    kFlame = 3,
    kSpark = 4,
    kShard = 5,
    kDisc = 6,
    kRing = 7,
    kSpriteModes = 8,
};

inline Vec4 ToVec4(const Colour& c) {
    return {c.r, c.g, c.b, c.a};
}

inline Vec3 Linear(const Vec3& c) {
    return glm::pow(glm::max(c, Vec3(0.0f)), Vec3(2.2f));
}

}  // namespace gl

struct GlRenderer::Impl {
    using Program = gl::Program;
    using Target = gl::Target;
    using GpuMesh = gl::GpuMesh;
    using GpuTexture = gl::GpuTexture;
    using SpriteVertex = gl::SpriteVertex;

    Runtime& rt;
    std::function<void(int&, int&)> drawableSize;
    float scale = 1.0f;
    bool ignoreResolutionCallback = false;
    bool hdr = false;
    bool s3tc = false;
    // A software rasteriser decodes compressed blocks texel by texel, which costs it far
    // more than the memory they save: it gets the (equally quantised) plain pixels.
    bool softwareRaster = false;
    // The GPU lets a shader read the pixel it is about to write (framebuffer fetch), so
    // blended surfaces can blend in linear light over a window that holds gamma.
    bool framebufferFetch = false;
    // This frame's 3D view goes straight into the window (no screen effect or one without
    // glow, the target would have the window's size, and framebuffer fetch for blending):
    // the resolve pass is skipped, or (toned: the effect is on) the 3D view leaves through
    // the effect's tone curve and its grade is one pass over the window's pixels. False
    // while CaptureSceneTarget asks for the target.
    bool toWindow = false;
    bool toned = false;
    float exposure = 1.0f;  // the effect's, when toned
    bool sceneTargetWanted = false;
    // Low quality levels sample mipmapped textures from the nearest level only.
    GLuint bilinearSampler[2] = {0, 0};  // clamped, repeating
    RenderStats stats;
    uint64_t frame = 0;

    // [0] into the linear target, [1] straight into the window (sky in gamma, sprites
    // blending by framebuffer fetch), [2] ... through the tone curve (TONE); the window's
    // programs are built only with fetch. WindowLook() is the index for this frame.
    Program sky[3];
    int WindowLook() const { return toWindow ? 1 + toned : 0; }
    // The sprite program's variants by where they draw ([0] the UI, in the window's
    // gamma; 1 + WindowLook(): quads of the 3D view) and look (SpriteMode), built when
    // first asked for.
    Program sprites[4][gl::kSpriteModes];
    Program& SpriteProgram(int where, int mode);
    Program depthOnly, bright, blur;
    // The blur's last draw, which packs the glow into 8 bits a channel (kBlurFragment);
    // glow values up to kGlowRange keep their hue.
    Program blurPack;
    static constexpr float kGlowRange = 4.0f;
    // The lit program's variants (see kLitFragment), built when first asked for, by these
    // bits; and the frame each last had the frame's values set.
    enum LitBits : unsigned {
        kLitLow = 1u << 0,
        kLitUnlit = 1u << 1,
        kLitTextured = 1u << 2,
        kLitNormalMap = 1u << 3,
        kLitShadows = 1u << 4,
        kLitPoints = 1u << 5,
        kLitFog = 1u << 6,
        kLitDisplay = 1u << 7,  // straight into the window, in gamma
        kLitFetch = 1u << 8,    // ... and blended by framebuffer fetch
        kLitFlatNormal = 1u << 9,
        kLitTone = 1u << 10,   // ... through the screen effect's tone curve
        kLitMatte = 1u << 11,  // no highlight (above the low levels, which have none)
        kLitVariants = 1u << 12,
    };
    Program litVariants[kLitVariants];
    // What every lit draw of the frame shares: the uniform block LitFrame of the lit
    // programs (shaders::kLitFrameBlock) in its std140 layout, filled and sent once a frame.
    struct LitFrame {
        Mat4 viewProj{1.0f}, lightViewProj{1.0f};
        Vec3 sunDir{0.0f};
        float shadowStrength = 0;
        Vec3 sunColor{0.0f};
        float shadowTexel = 0;
        Vec4 ambient{0.0f}, skyTop{0.0f}, skyGround{0.0f};  // rgb, each padded to 16 bytes
        Vec3 cameraPos{0.0f};
        int pointCount = 0;
        Vec4 fogColor{0.0f}, fogRange{0.0f};  // rgb; start and end
        Vec4 pointPos[4] = {};                // position and range
        Vec4 pointColor[4] = {};              // linear colour
        Vec4 shadowWindow{0.0f};              // the shadowed area in the shadow map
    } litFrame;
    static_assert(offsetof(LitFrame, shadowTexel) == 156 && offsetof(LitFrame, pointCount) == 220 &&
                      offsetof(LitFrame, fogRange) == 240 && offsetof(LitFrame, pointPos) == 256 &&
                      offsetof(LitFrame, shadowWindow) == 384 && sizeof(LitFrame) == 400,
                  "LitFrame follows the std140 layout of the shaders' block");
    GLuint litFrameBuffer = 0;
    unsigned litBits = 0;  // kLitLow, kLitShadows, kLitPoints, kLitFog for this frame
    // The resolve to the window, one program per case so that no pixel pays for a branch
    // it does not take: [the 3D target has the window's size][plain, graded, graded with glow].
    Program composite[2][3];
    // The grade and vignette over the 3D view in the window, read by framebuffer fetch.
    Program gradeInWindow;
    GLuint emptyVao = 0;
    GLuint spriteVao = 0, spriteVbo = 0;
    GLuint guiVao = 0, guiVbo = 0, guiIbo = 0;
    // The sun's shadow map, which the lit programs read. It reaches a margin past the
    // shadowed area, which the lit programs keep to (LitFrame::shadowWindow), so the camera
    // moves over it at no cost. Its casters that have not moved (the scenery: the still
    // casters) are drawn again only when the shadowed area leaves it, the light turns or
    // one of them moves or goes; otherwise a frame in which something moves puts the still
    // casters' depth back where the moving ones were, from the under map, which keeps it
    // from under where they are drawn.
    GLuint shadowTex = 0, shadowFbo = 0;
    GLuint underTex = 0, underFbo = 0;
    int shadowSize = 0;  // texels per side of the map
    int shadowArea = 0;  // texels per side of the shadowed area
    Vec4 shadowWindow{0.0f};
    // Where the moving casters were drawn into the map: x0, y0, x1, y1 in texels.
    std::vector<std::array<int, 4>> moverRects;
    // A caster as the shadow pass is given it: its renderer, GPU mesh and bounding sphere.
    struct ShadowCaster {
        MeshRenderer* renderer;
        GpuMesh* gpu;
        Vec3 centre;
        float radius;
    };
    // A caster's mesh, version and pose: the same again next frame means the same shadow.
    struct CasterKey {
        const Mesh* mesh;
        uint64_t version;
        size_t indexCount;
        Mat4 model;
        bool operator==(const CasterKey&) const = default;
    };
    struct CasterState {
        CasterKey key;
        uint64_t firstSeen;  // the frame it was first a caster
        bool still;          // unchanged since then
        bool inStill;        // drawn as a still caster
    };
    std::unordered_map<const MeshRenderer*, CasterState> casterStates, casterStatesNext;
    // What the still casters were drawn for: the light's view, the texel size, the map's
    // lower-left texel on the light's grid, the depth its range is centred on, and how many.
    struct StillCover {
        Mat4 lightView{0.0f};
        float texel = 0;
        int x0 = 0, y0 = 0;
        float depth = 0;
        size_t casters = 0;
        bool valid = false;
    } still;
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
    Target scene, bloomA, bloomB, glowPacked;
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::set<std::string> missingPictures;

    std::vector<SpriteVertex> spriteVerts;
    struct SpriteBatch {
        GLuint texture;
        BlendMode blend;
        size_t first, count;
        int mode;  // a SpriteMode; -1 until the first quad
    };
    std::vector<SpriteBatch> batches;

    struct DrawItem {
        MeshRenderer* renderer;
        GpuMesh* gpu;
        int subMesh;
        Material* material;
        float distance;
        bool far;     // the mesh's far drawing
        Vec3 centre;  // the bounding sphere
        float radius;
        bool shadowed = true;  // reaches into the shadowed area
    };
    Program* current = nullptr;  // the lit program in use
    bool bilinear = false;       // main textures are filtered from one mip level this frame

    Impl(Runtime& r, std::function<void(int&, int&)> size) : rt(r), drawableSize(std::move(size)) {}

    // Set-up and the frame (GlRenderer.cpp).
    void Init();
    void Shutdown();
    void WindowSize(int& w, int& h);
    // The quality level caps the scale: weak levels never draw the 3D view above the
    // window's size, however the scale was asked for.
    float EffectiveScale() const;
    void TargetSize(int ww, int wh, int& tw, int& th);
    // Keeps the application's screen size and render size in step with the window.
    void SyncApplication(int ww, int wh);
    void OnResolution(int w, int h);
    void Render(GLuint finalFbo);
    PixelImage ReadBack(GLuint fbo, int w, int h, bool floatTarget);

    // GPU copies (GlCaches.cpp).
    GpuMesh* MeshFor(const MeshPtr& mesh);
    GLuint TextureFor(const TexturePtr& tex) { return GpuTextureFor(tex).id; }
    GpuTexture& GpuTextureFor(const TexturePtr& tex);
    void CollectGarbage();

    // The sun's shadow map (GlShadowPass.cpp).
    void EnsureShadowMap(int size);
    // Draws the casters into the map around `centre` (or keeps the map of the frame
    // before) and returns the light's view-projection.
    Mat4 DrawShadowMap(const std::vector<ShadowCaster>& casters, const Vec3& sunDir, const Vec3& centre,
                       float radius);
    void FreeShadowMaps();

    // The 3D view (GlScenePass.cpp), into `fbo` (the target, or the window when toWindow).
    void DrawScene(Camera& cam, GLuint fbo, int tw, int th);
    void DrawMesh(const DrawItem& d);
    // The lit variant of `bits`, in use.
    Program& UseLit(unsigned bits);

    // Batched quads (GlSprites.cpp).
    void Batch(GLuint texture, BlendMode blend);
    // A quad from four corners (counter-clockwise from the first), in the current batch
    // (or in a new one with the same texture and blending when its look differs).
    void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, Vec2 uv0, Vec2 uv1,
              const Vec4& colour, int mode);
    void AddParticles(Camera& cam, const Vec3& camPos, const Vec3& camFwd);
    void AddWorldText();
    // `linear`: quads of the 3D view, in linear light (blended by fetch when toWindow);
    // else the UI's, in the window's gamma.
    void FlushSprites(const Mat4& matrix, bool linear);

    // The screen effect (GlPostProcess.cpp).
    void Resolve(GLuint finalFbo, int ww, int wh, PostProcessing* effect);
    // The grade's settings in `p` (a program of kCompositeVertex).
    void SetGrade(Program& p, const PostProcessing& effect, bool glow);
    // The grade over the toned 3D view already in the window.
    void GradeInWindow(GLuint finalFbo, int ww, int wh, const PostProcessing& effect);

    // The UI (GlOverlay.cpp, GlImmediateGui.cpp).
    // Window pixels (origin top-left) to clip space.
    Mat4 ScreenMatrix(int ww, int wh) const;
    void Rect2(float x0, float y0, float x1, float y1, Vec2 uv0, Vec2 uv1, const Vec4& c, int mode);
    void DrawImage(const wm::Image& img, const ScreenRect& r, const Vec4& colour, float pixelScale);
    // Draws label text in `r`; returns where the text of the last line ends (for a caret).
    Vec2 DrawText(const std::string& text, const ScreenRect& r, float size, TextAlign align,
                  const Vec4& colour);
    void DrawOverlay(GLuint finalFbo, int ww, int wh);
    void DrawCaret(UiSystem& ui, const InputField& field, const UiDrawItem& item);
    void DrawImmediateGui(int ww, int wh);
};

}  // namespace wm
