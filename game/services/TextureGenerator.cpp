// The procedural surface generator; see TextureGenerator.h. Everything runs on the main
// thread in the frame that asks for it: one per-pixel call and one pixel write per texel,
// then the fast compression and, when asked for, a pixel-by-pixel read back for the
// normal map.
#include "game/services/TextureGenerator.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/render/MeshRenderer.h"

namespace wm {
namespace {
// Far above any surface the game shows, and below what phone GPUs accept.
constexpr int kMaxSide = 4096;
// Horizontal and vertical scroll per physics step, in texture coordinates.
constexpr float kScrollX = 0.05f;
constexpr float kScrollY = 0.06f;
constexpr float kScrollLimit = 10.0f;
}  // namespace

void TextureGenerator::Start() {
    // The desktop build keeps running while the window is in the background (losing focus
    // only releases held keys), so there is nothing to switch on here.
    if (!Generate()) return;
    if (MaterialPtr m = TargetMaterial()) m->mainTextureScale = Vec2(0.1f, 0.1f);
}

void TextureGenerator::FixedUpdate() {
    // A fixed step per physics step, not per second: the scroll speed is tied to the
    // physics rate on purpose, and the offsets wrap before they lose precision.
    if (offset.y > kScrollLimit) offset.y = 0.0f;
    if (offset.x > kScrollLimit) offset.x = 0.0f;
    offset.x += kScrollX;
    offset.y += kScrollY;
    MaterialPtr m = TargetMaterial();
    if (!m) return;
    m->mainTextureOffset = offset;
    if (IsGenNormalMap) m->normalMapOffset = offset;
}

bool TextureGenerator::Generate() {
    ShaderEmulate shader = PickShader();
    if (!shader) return false;
    if (!SizeUsable()) return false;
    MaterialPtr m = TargetMaterial();
    if (!m) {
        Log::Error(Str("TextureGenerator on '", name(),
                       "': the object has no MeshRenderer with a material to fill"));
        return false;
    }
    TexturePtr tex = Fill(shader);
    // Compress also hands the blocks to the GPU at the next frame; an Apply after it
    // would undo the compression.
    tex->Compress(false);
    m->mainTexture = tex;
    if (IsGenNormalMap) NormalMap(tex);
    // The textures this generation replaced are released here: the material held the
    // only reference, and the renderer frees the GPU copies of textures that are gone.
    return true;
}

ShaderEmulate TextureGenerator::PickShader() {
    switch (Effect) {
        case EffectType::Deffault:
            return [this](int x, int y) { return GenerateDiffuse(x, y); };
        case EffectType::Grayscale:
            return [this](int x, int y) { return GenerateGrayscale(x, y); };
    }
    Log::Error("Shader emulate function not found");
    return {};
}

TexturePtr TextureGenerator::MakeColourTexture() {
    ShaderEmulate shader = PickShader();
    if (!shader || !SizeUsable()) return nullptr;
    return Fill(shader);
}

TexturePtr TextureGenerator::Fill(const ShaderEmulate& shader) {
    const int width = static_cast<int>(Size.x), height = static_cast<int>(Size.y);
    auto tex = std::make_shared<Texture>(width, height, TextureFormat::RGB24, false);
    tex->name = Str(name(), " noise");
    const bool lines = Line == LineType::Horizontal;
    // Columns outer, rows inner: the order in which the noise is drawn from the shared
    // generator, so a seeded run paints the same surface every time.
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            Vec4 colour = shader(x, y);
            if (lines) colour += GetLine(0, y);
            tex->SetPixel(x, y, colour);  // clamps each channel to 0..1
        }
    return tex;
}

Vec4 TextureGenerator::GenerateDiffuse(int, int) {
    // Three separate statements: the draws must happen in red, green, blue order.
    Random& r = random();
    float red = r.Range(0.0f, 0.9f);
    float green = r.Range(0.0f, 0.9f);
    float blue = r.Range(0.0f, 0.9f);
    return Vec4(red, green, blue, 1.0f);
}

Vec4 TextureGenerator::GenerateGrayscale(int, int) {
    Random& r = random();
    float red = r.Range(0.0f, 0.9f);
    float green = r.Range(0.0f, 0.9f);
    float blue = r.Range(0.0f, 0.9f);
    float grey = 0.3f * red + 0.59f * green + 0.11f * blue;
    return Vec4(grey, grey, grey, 1.0f);
}

Vec4 TextureGenerator::GetLine(int x, int y) const {
    double v = Frac((y * 0.1 + x) * 5.0);
    float c = static_cast<float>(v - 0.5);
    return Vec4(c, c, c, 1.0f);
}

void TextureGenerator::NormalMap(const TexturePtr& tex) {
    if (!tex) return;
    MaterialPtr m = TargetMaterial();
    if (!m) return;
    auto normal = std::make_shared<Texture>(tex->width(), tex->height(), TextureFormat::ARGB32, false);
    normal->name = Str(name(), " normal map");
    // Read back after compression: the slopes follow what the player actually sees.
    for (int x = 0; x < tex->width(); ++x)
        for (int y = 0; y < tex->height(); ++y) {
            Vec4 c = tex->GetPixel(x, y);
            normal->SetPixel(x, y, Vec4(c.g, c.g, c.g, c.r));
        }
    normal->Apply();
    m->normalMap = normal;
}

double TextureGenerator::Frac(double value) {
    return value - std::trunc(value);
}

MaterialPtr TextureGenerator::TargetMaterial() const {
    auto* renderer = gameObject().GetBehaviour<MeshRenderer>();
    return renderer ? renderer->material() : nullptr;
}

bool TextureGenerator::SizeUsable() const {
    // Compared as floats first: converting a NaN or a huge value to int is undefined.
    auto usable = [](float side) { return side >= 1.0f && side < kMaxSide + 1.0f; };
    if (usable(Size.x) && usable(Size.y)) return true;
    Log::Error(Str("TextureGenerator on '", name(), "': Size ", Size.x, " x ", Size.y,
                   " is not a texture size (1 to ", kMaxSide, " pixels a side)"));
    return false;
}

}  // namespace wm
