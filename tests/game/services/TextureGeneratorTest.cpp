// Procedural surfaces: the noise and its draw order, the scan lines, the grey mix, the
// compressed colour texture and the normal map read back from it, failures that keep
// the old textures, the scroll and its resets, the test window acting on every generator
// by the first one's state, and the "texturegen" scene drawn to a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "content/texgen/GeneratedSurface.h"
#include "content/texgen/TextureGeneratorScene.h"
#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "engine/ui/UiSystem.h"
#include "game/services/TextureGenerator.h"
#include "game/services/TextureGeneratorUI.h"

namespace wm {
namespace {

// Gives the labels in the order the window lists its buttons, so a test can compare the whole
// window at once. The list comes from frames already run, so a state change shows after the next
// frame.
std::vector<std::string> ButtonLabels(Runtime& rt) {
    std::vector<std::string> out;
    for (auto& b : UiSystem::Ensure(rt).ImmediateButtons()) out.push_back(b.label);
    return out;
}

// A float channel as a stored byte: clamped first, since a darkened row can go below zero, then
// rounded to the nearest. 0.4 gives 102, 0.5 gives 127.5 and so 128, and -0.3 gives 0.
uint8_t Byte(float v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Shared by the surface tests. The log is captured from before the first object is made, so a
// count of messages covers the whole test unless the test clears it.
struct TextureGeneratorFixture : ::testing::Test {
    Runtime rt;
    LogCapture log;

    // Builds a quad with a material of its own, so one generator's textures cannot show up on
    // another. The fields are set before any frame runs, so a later Start generates with them,
    // while a test that runs no frame sees just the calls it makes itself.
    TextureGenerator* Make(const std::string& name, Vec2 size, EffectType effect = EffectType::Deffault,
                           LineType line = LineType::None, bool normalMap = false) {
        GameObject* g = rt.CreateObject(name);
        g->AddBehaviour<MeshRenderer>(MakeQuad(), std::vector<MaterialPtr>{MakeMaterial(name + " material")});
        auto* t = g->AddBehaviour<TextureGenerator>();
        t->Size = size;
        t->Effect = effect;
        t->Line = line;
        t->IsGenNormalMap = normalMap;
        return t;
    }
    static MaterialPtr MaterialOf(TextureGenerator* t) {
        return t->gameObject().GetBehaviour<MeshRenderer>()->material();
    }
    // The compressed colour texture that a generation from `seed` makes for `t`.
    TexturePtr Expected(TextureGenerator* t, uint64_t seed) {
        // This reseeds the runtime's shared generator and draws from it, so the caller has to seed
        // again before the generation it wants to compare.
        rt.random().Seed(seed);
        TexturePtr tex = t->MakeColourTexture();
        // Compression can change pixels, so the expected texture goes through the same step as the
        // generated one before the two are compared.
        tex->Compress(false);
        return tex;
    }
};

TEST_F(TextureGeneratorFixture, NoiseIsDrawnColumnByColumnWithTheLinesAdded) {
    struct Case {
        EffectType effect;
        LineType line;
    };
    const Case cases[] = {{EffectType::Deffault, LineType::None},
                          {EffectType::Deffault, LineType::Horizontal},
                          {EffectType::Grayscale, LineType::None},
                          {EffectType::Grayscale, LineType::Horizontal}};
    const int w = 7, h = 10;  // not square, odd width: a swapped loop or axis shows
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "effect " << static_cast<int>(c.effect) << " line " << static_cast<int>(c.line));
        // Fractions of a size are cut off, not rounded: 7.7 x 10.2 must give 7 x 10, where
        // rounding the width would give 8.
        TextureGenerator* t = Make("Noise", Vec2(w + 0.7f, h + 0.2f), c.effect, c.line);
        rt.random().Seed(99);
        TexturePtr tex = t->MakeColourTexture();
        ASSERT_TRUE(tex);
        EXPECT_EQ(tex->width(), w);
        EXPECT_EQ(tex->height(), h);
        EXPECT_EQ(tex->format(), TextureFormat::RGB24);
        EXPECT_FALSE(tex->mipmaps());
        EXPECT_FALSE(tex->compressed());
        // A second generator with the same seed replays the noise. It matches only if the draws
        // come in the same order: x outside, y inside, then red, green and blue, 7 * 10 * 3 = 210
        // draws in all.
        Random ref(99);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                float r = ref.Range(0.0f, 0.9f);
                float g = ref.Range(0.0f, 0.9f);
                float b = ref.Range(0.0f, 0.9f);
                Vec3 want(r, g, b);
                // The grey mix still uses up three draws per pixel, so the sequence stays in step
                // with the coloured cases. The weights add up to 1, which keeps grey within the
                // noise's own range.
                if (c.effect == EffectType::Grayscale) want = Vec3(0.3f * r + 0.59f * g + 0.11f * b);
                // The line is taken off after the grey mix, and the result may be negative: 0.2 -
                // 0.5 = -0.3, which is stored as 0.
                if (c.line == LineType::Horizontal && y % 2 == 0) want -= Vec3(0.5f);
                // The pixels are read as four bytes each, row by row, although the format is
                // RGB24. Pixel (2, 3) of this 7 wide texture starts at byte (3 * 7 + 2) * 4 = 92.
                const uint8_t* p = &tex->pixels32()[(static_cast<size_t>(y) * w + x) * 4];
                ASSERT_EQ(p[0], Byte(want.r)) << x << "," << y;
                ASSERT_EQ(p[1], Byte(want.g)) << x << "," << y;
                ASSERT_EQ(p[2], Byte(want.b)) << x << "," << y;
                ASSERT_EQ(p[3], 255);
            }
        rt.Destroy(&t->gameObject());
        rt.RunFrames(1);
    }
}

// Both textures are made from seed 5, so they hold the same noise and any difference between them
// comes from the lines alone.
TEST_F(TextureGeneratorFixture, HorizontalLinesDarkenEvenRowsAndLeaveOddRows) {
    TextureGenerator* t = Make("Screen", Vec2(64, 64));
    rt.random().Seed(5);
    TexturePtr plain = t->MakeColourTexture();
    t->Line = LineType::Horizontal;
    rt.random().Seed(5);
    TexturePtr lined = t->MakeColourTexture();
    float brightestEven = 0, brightestOdd = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Vec4 a = plain->GetPixel(x, y), b = lined->GetPixel(x, y);
            if (y % 2 == 1) {
                ASSERT_EQ(a, b) << x << "," << y;
                brightestOdd = std::max({brightestOdd, b.r, b.g, b.b});
            } else {
                for (int c = 0; c < 3; ++c) {
                    // The noise ends at 0.9 and the line takes 0.5, so no even row may pass 0.4.
                    // The small allowance covers the conversion from byte to float.
                    ASSERT_LE(b[c], 0.4f + 1e-6f) << x << "," << y;
                    ASSERT_LE(b[c], a[c]);
                }
                brightestEven = std::max({brightestEven, b.r, b.g, b.b});
            }
        }
    // Each set of rows holds 32 * 64 * 3 = 6144 noise values, so its brightest one lies very close
    // to the top of its range: 0.9 on odd rows, 0.4 on even ones.
    EXPECT_GT(brightestOdd, 0.85f);  // the noise reaches its top
    EXPECT_GT(brightestEven, 0.35f);
}

// No seed is set here: equal channels and the range have to hold for whatever noise comes.
TEST_F(TextureGeneratorFixture, GreyscaleHasEqualChannelsWithinTheNoiseRange) {
    TextureGenerator* t = Make("Grey", Vec2(48, 40), EffectType::Grayscale);
    TexturePtr tex = t->MakeColourTexture();
    float lo = 1, hi = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x) {
            Vec4 p = tex->GetPixel(x, y);
            ASSERT_EQ(p.r, p.g);
            ASSERT_EQ(p.g, p.b);
            ASSERT_GE(p.r, 0.0f);
            ASSERT_LE(p.r, 0.9f + 1e-6f);
            lo = std::min(lo, p.r);
            hi = std::max(hi, p.r);
        }
    EXPECT_GT(hi - lo, 0.4f);  // noise, not one flat grey
}

TEST(TextureGeneratorMath, FracKeepsTheSignAndTheLinePatternAlternates) {
    const std::pair<double, double> fracs[] = {
        {2.75, 0.75}, {-2.75, -0.75}, {3.0, 0.0}, {-0.25, -0.25}, {0.5, 0.5}};
    // The fraction is cut towards zero, so -2.75 gives -0.75. Taking the floor instead would give
    // 0.25 and change the result for negative input.
    for (auto [in, out] : fracs) EXPECT_DOUBLE_EQ(TextureGenerator::Frac(in), out) << in;
    Runtime rt;
    // The line pattern needs neither a renderer nor a started object, so this one has no material
    // and no frame is run.
    auto* t = rt.CreateObject("Lines")->AddBehaviour<TextureGenerator>();
    // The pattern is worked out in floating point, where a product just under a whole number would
    // have a fraction near 1 instead of 0. A long run of rows would show such a slip.
    for (int y = 0; y < 4096; ++y) {
        Vec4 v = t->GetLine(0, y);
        ASSERT_NEAR(v.r, y % 2 == 0 ? -0.5f : 0.0f, 1e-6f) << y;
        ASSERT_EQ(v.r, v.g);
        ASSERT_EQ(v.g, v.b);
        ASSERT_EQ(v.a, 1.0f);
    }
    EXPECT_NEAR(t->GetLine(1, 3).r, 0.0f, 1e-6f);  // (0.3 + 1) * 5 = 6.5
}

TEST_F(TextureGeneratorFixture, GenerateSetsTheCompressedTextureAndItsNormalMap) {
    for (bool normalMap : {false, true}) {
        SCOPED_TRACE(normalMap ? "with normal map" : "without normal map");
        // No frame runs in this test, so Start does not generate anything: what the material holds
        // comes from the calls to Generate below.
        TextureGenerator* t =
            Make("Water", Vec2(33, 20), EffectType::Deffault, LineType::Horizontal, normalMap);
        // The expected texture is made first, and the seed is set again after it, so that Generate
        // draws the same noise from the beginning.
        TexturePtr want = Expected(t, 11);
        rt.random().Seed(11);
        ASSERT_TRUE(t->Generate());
        MaterialPtr m = MaterialOf(t);
        ASSERT_TRUE(m->mainTexture);
        const Texture& main = *m->mainTexture;
        EXPECT_EQ(main.format(), TextureFormat::RGB24);
        EXPECT_FALSE(main.mipmaps());
        EXPECT_TRUE(main.compressed());
        EXPECT_EQ(main.width(), 33);
        EXPECT_EQ(main.height(), 20);
        EXPECT_EQ(main.pixels32(), want->pixels32());
        EXPECT_EQ(m->mainTextureScale, Vec2(1.0f));  // tiling is Start's business
        if (!normalMap) {
            EXPECT_FALSE(m->normalMap);
        } else {
            ASSERT_TRUE(m->normalMap);
            const Texture& n = *m->normalMap;
            EXPECT_EQ(n.format(), TextureFormat::ARGB32);
            EXPECT_FALSE(n.mipmaps());
            EXPECT_FALSE(n.compressed());
            ASSERT_EQ(n.width(), 33);
            ASSERT_EQ(n.height(), 20);
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 33; ++x) {
                    Vec4 src = main.GetPixel(x, y), got = n.GetPixel(x, y);
                    // Green goes into the three colour channels and red into alpha: a source of
                    // (0.2, 0.6, 0.8) becomes (0.6, 0.6, 0.6, 0.2). The source is the compressed
                    // texture, so a map built from the uncompressed noise could differ.
                    ASSERT_EQ(got, Vec4(src.g, src.g, src.g, src.r)) << x << "," << y;
                }
        }
        // A second generation replaces the textures with new ones.
        TexturePtr first = m->mainTexture;
        ASSERT_TRUE(t->Generate());
        EXPECT_NE(m->mainTexture, first);
        // The seed is not set again between the two generations, so the second carries on with
        // later draws and its pixels differ as well.
        EXPECT_NE(m->mainTexture->pixels32(), first->pixels32());
    }
}

// Each case first generates with good settings, then breaks one thing and generates again. The
// refusal must come before the first random draw and before the material is touched.
TEST_F(TextureGeneratorFixture, FailuresLeaveTheOldTexturesAndTheRandomGeneratorAlone) {
    struct Case {
        const char* what;
        EffectType effect;
        Vec2 size;
        bool dropRenderer;
        const char* message;
    };
    // The effects 2 and -1 lie just outside the known values on either side. A width of 0.5 is
    // above zero but is cut to 0 pixels, so the check has to work on whole pixels.
    const Case cases[] = {
        {"effect 2", static_cast<EffectType>(2), Vec2(16), false, "Shader emulate function not found"},
        {"effect -1", static_cast<EffectType>(-1), Vec2(16), false, "Shader emulate function not found"},
        {"zero width", EffectType::Deffault, Vec2(0.5f, 16), false, "Size 0.5 x 16 is not a texture size"},
        {"NaN height", EffectType::Deffault, Vec2(16, std::nanf("")), false, "is not a texture size"},
        {"huge", EffectType::Deffault, Vec2(1e9f, 16), false, "is not a texture size"},
        {"no renderer", EffectType::Deffault, Vec2(16), true, "has no MeshRenderer with a material"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The normal map is switched on so that there are two textures to lose, and a failure that
        // replaced just one of them would show.
        TextureGenerator* t = Make("Board", Vec2(16), EffectType::Deffault, LineType::None, true);
        ASSERT_TRUE(t->Generate());
        // The material is fetched and held here because the last case empties the renderer's list,
        // after which it could not be reached through the renderer.
        MaterialPtr m = MaterialOf(t);
        TexturePtr oldMain = m->mainTexture, oldNormal = m->normalMap;
        if (c.dropRenderer) t->gameObject().GetBehaviour<MeshRenderer>()->sharedMaterials.clear();
        t->Effect = c.effect;
        t->Size = c.size;
        // The good generation is over, so after this the log holds what the failing call says.
        log.Clear();
        rt.random().Seed(3);
        EXPECT_FALSE(t->Generate());
        EXPECT_TRUE(log.Contains(c.message)) << (log.Lines().empty() ? "" : log.Lines().back());
        EXPECT_EQ(m->mainTexture, oldMain);
        EXPECT_EQ(m->normalMap, oldNormal);
        // The runtime's next number must be the first one of seed 3. A single draw made before the
        // refusal would shift the sequence and give another value.
        Random ref(3);
        EXPECT_EQ(rt.random().Range(0.0f, 1.0f), ref.Range(0.0f, 1.0f));  // no noise was drawn
        // Making the colour texture refuses a bad effect or size by itself. It is not asked in the
        // case without a material, since that check belongs to Generate.
        if (!c.dropRenderer) {
            EXPECT_FALSE(t->MakeColourTexture());
        }
        rt.Destroy(&t->gameObject());
        rt.RunFrames(1);
    }
}

TEST_F(TextureGeneratorFixture, StartGeneratesAndSetsTheTilingUnlessGenerationFails) {
    TextureGenerator* good = Make("Good", Vec2(8), EffectType::Grayscale, LineType::None, true);
    TextureGenerator* bad = Make("Bad", Vec2(8));
    bad->Effect = static_cast<EffectType>(2);  // set after creation, before the object starts
    // The first frame starts both objects. One fails and the other must not be affected by it.
    rt.RunFrames(1);
    MaterialPtr g = MaterialOf(good), b = MaterialOf(bad);
    ASSERT_TRUE(g->mainTexture);
    EXPECT_TRUE(g->mainTexture->compressed());
    EXPECT_TRUE(g->normalMap);
    EXPECT_EQ(g->mainTextureScale, Vec2(0.1f, 0.1f));
    EXPECT_EQ(g->normalMapScale, Vec2(1.0f));
    EXPECT_FALSE(b->mainTexture);
    // A failed generation leaves Start before the tiling is set, so the scale keeps its default of
    // 1 instead of 0.1.
    EXPECT_EQ(b->mainTextureScale, Vec2(1.0f));
    // Exactly one message: the good generator adds none, and the bad one is not tried twice.
    EXPECT_EQ(log.Count("Shader emulate function not found"), 1u);
}

// The two axes grow by 0.05 and 0.06 a step and reset separately. The value that passes 10 is
// still shown for one step; the step after it starts again from zero.
TEST_F(TextureGeneratorFixture, ScrollResetsAfterTwoHundredAndOneHundredSixtySevenSteps) {
    for (bool normalMap : {false, true}) {
        SCOPED_TRACE(normalMap ? "with normal map" : "without normal map");
        TextureGenerator* t = Make("Scroll", Vec2(4), EffectType::Deffault, LineType::None, normalMap);
        MaterialPtr m = MaterialOf(t);
        // Indexed by step number, so entry 0 stays unused and after[200] is the offset once step
        // 200 is done.
        std::vector<Vec2> after(202);
        for (int step = 1; step <= 201; ++step) {
            // Called directly with no frame in between, so the runtime adds no steps of its own
            // and the count is exact.
            t->FixedUpdate();
            after[step] = t->scrollOffset();
            ASSERT_EQ(m->mainTextureOffset, after[step]) << step;
            // The normal map's offset follows the setting, not the texture: nothing has been
            // generated here, yet it moves when the setting is on.
            ASSERT_EQ(m->normalMapOffset, normalMap ? after[step] : Vec2(0.0f)) << step;
        }
        EXPECT_FLOAT_EQ(after[1].x, 0.05f);
        EXPECT_FLOAT_EQ(after[1].y, 0.06f);
        EXPECT_LE(after[199].x, 10.0f);
        EXPECT_GT(after[200].x, 10.0f);
        // Adding 0.05f two hundred times in floats drifts up to about 10.00002, which is past the
        // limit. The product 0.05f * 200 rounds to exactly 10 and would put the reset a step
        // later.
        EXPECT_NEAR(after[200].x, 10.00002f, 1e-6f);
        EXPECT_EQ(after[201].x, 0.05f);
        EXPECT_LE(after[166].y, 10.0f);
        EXPECT_GT(after[167].y, 10.0f);
        // 166 steps make 9.96 and 167 make 10.02, so step 168 is the first one after the reset.
        EXPECT_EQ(after[168].y, 0.06f);
        EXPECT_FLOAT_EQ(after[201].y, 0.06f * 34);  // 33 steps after the reset
        rt.Destroy(&t->gameObject());
        rt.RunFrames(1);
    }
    // Driven by the runtime: one scroll step per physics step, not per frame.
    TextureGenerator* t = Make("Stepped", Vec2(4));
    uint64_t before = rt.time().fixedStepCount;
    rt.RunFrames(30, 1.0f / 30.0f);
    uint64_t steps = rt.time().fixedStepCount - before;
    // More than 40 steps over 30 frames keeps the two counts apart, so scrolling once per frame
    // would fail the next check. That check also needs fewer than 201 steps, as a reset would
    // break the plain product.
    ASSERT_GT(steps, 40u);
    EXPECT_NEAR(t->scrollOffset().x, 0.05f * steps, 1e-3f);
    EXPECT_EQ(MaterialOf(t)->mainTextureOffset, t->scrollOffset());
}

// Three generators in different modes and a window that lists them. The frame at the end of SetUp
// starts them all, so each has a texture and the window has its buttons before a test begins.
struct TestWindowFixture : TextureGeneratorFixture {
    UI* window = nullptr;
    std::vector<TextureGenerator*> gens;
    void SetUp() override {
        gens = {Make("A", Vec2(12, 8)), Make("B", Vec2(8, 12), EffectType::Grayscale, LineType::Horizontal),
                Make("C", Vec2(6), EffectType::Grayscale)};
        window = rt.CreateObject("TexGenUI")->AddBehaviour<UI>();
        for (auto* g : gens) window->Generators.emplace_back(g);
        rt.RunFrames(1);
    }
    std::vector<std::string> Labels() { return ButtonLabels(rt); }
    // Queues a press by label and runs the frame that handles it. A label that no button carries
    // would leave the press pending, which the check reports; without it a misspelt label would
    // pass as a press without effect.
    void Press(const std::string& label) {
        UiSystem::Ensure(rt).QueueImmediatePress(label);
        rt.RunFrames(1);
        ASSERT_EQ(UiSystem::Ensure(rt).PendingImmediatePresses(), 0u) << label;
    }
    // Returns the textures themselves, not copies of their pixels, so comparing two lists tells
    // whether any generator was given a new one. It reads every entry of gens, so all of them must
    // still be alive.
    std::vector<TexturePtr> Textures() {
        std::vector<TexturePtr> out;
        for (auto* g : gens) out.push_back(MaterialOf(g)->mainTexture);
        return out;
    }
};

TEST_F(TestWindowFixture, ModeButtonsGoByTheFirstGeneratorAndDoNotRegenerate) {
    const auto& buttons = UiSystem::Ensure(rt).ImmediateButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].window, "Options");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"On line", "Grayscale", "Regenerate"}));
    // The buttons have to fit a space 200 wide and 400 high from top to bottom, with a gap of at
    // least 20 that sets Regenerate apart from the two mode buttons.
    EXPECT_GE(buttons[0].rect.x, 0.0f);
    EXPECT_LE(buttons[0].rect.x + buttons[0].rect.width, 200.0f);
    EXPECT_LT(buttons[0].rect.y, buttons[1].rect.y);
    EXPECT_GE(buttons[2].rect.y - (buttons[1].rect.y + buttons[1].rect.height), 20.0f);
    EXPECT_LE(buttons[2].rect.y + buttons[2].rect.height, 400.0f);

    std::vector<TexturePtr> made = Textures();
    using L = LineType;
    using E = EffectType;
    struct Step {
        const char* press;
        std::vector<L> lines;  // A, B, C after the press
        std::vector<E> effects;
        std::vector<std::string> labelsAfter;
    };
    // From mixed modes (A plain, B lined and grey, C grey), each press brings every
    // generator to the opposite of A's state and leaves the other mode alone.
    const L lined = L::Horizontal, plain = L::None;
    const E deffault = E::Deffault, grey = E::Grayscale;
    // The steps build on each other, so their order matters. A button's label names what a press
    // will do, not the present state: once A is lined, the first button reads "Off line".
    const Step steps[] = {
        {"On line", {lined, lined, lined}, {deffault, grey, grey}, {"Off line", "Grayscale", "Regenerate"}},
        {"Grayscale", {lined, lined, lined}, {grey, grey, grey}, {"Off line", "Deffault", "Regenerate"}},
        {"Off line", {plain, plain, plain}, {grey, grey, grey}, {"On line", "Deffault", "Regenerate"}},
        {"Deffault",
         {plain, plain, plain},
         {deffault, deffault, deffault},
         {"On line", "Grayscale", "Regenerate"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.press);
        Press(s.press);
        for (size_t i = 0; i < gens.size(); ++i) {
            EXPECT_EQ(gens[i]->Line, s.lines[i]) << gens[i]->name();
            EXPECT_EQ(gens[i]->Effect, s.effects[i]) << gens[i]->name();
        }
        // The press changes the modes during its own frame; one more frame lets the window list
        // its labels from the new state.
        rt.RunFrames(1);
        EXPECT_EQ(Labels(), s.labelsAfter);
    }
    // Still the same texture objects after four mode changes: a new mode shows in the picture once
    // something regenerates it.
    EXPECT_EQ(Textures(), made);
}

TEST_F(TestWindowFixture, RegenerateRemakesEveryGeneratorInListOrder) {
    gens[1]->Line = LineType::None;  // modes may still differ; each generator keeps its own
    std::vector<TexturePtr> made = Textures();
    // One random sequence runs through all the generators. A takes 12 * 8 * 3 = 288 draws, B the
    // next 288 and C the last 108, so another order would give each of them different noise.
    rt.random().Seed(77);
    Press("Regenerate");
    std::vector<TexturePtr> now = Textures();
    // Replays the sequence in list order. The window's results were collected above, and making a
    // colour texture does not put it on a material, so the replay cannot disturb them.
    rt.random().Seed(77);
    for (size_t i = 0; i < gens.size(); ++i) {
        SCOPED_TRACE(gens[i]->name());
        ASSERT_TRUE(now[i]);
        EXPECT_NE(now[i], made[i]);
        TexturePtr want = gens[i]->MakeColourTexture();
        want->Compress(false);
        EXPECT_EQ(now[i]->pixels32(), want->pixels32());
    }
    // A generator destroyed since the list was set is passed over: the next one leads.
    rt.Destroy(&gens[0]->gameObject());
    rt.RunFrames(2);
    // B now leads. It has no lines and is grey, so the buttons offer "On line" and "Deffault"; A's
    // state would have offered "Grayscale".
    EXPECT_EQ(Labels(), (std::vector<std::string>{"On line", "Deffault", "Regenerate"}));
    Press("On line");
    // The first entry of gens points to a destroyed object from here on, so just the other two are
    // read.
    EXPECT_EQ(gens[1]->Line, LineType::Horizontal);
    EXPECT_EQ(gens[2]->Line, LineType::Horizontal);
}

TEST_F(TextureGeneratorFixture, TheSceneShowsItsSurfacesAndTheTestWindow) {
    RegisterTextureGeneratorScene(rt);
    rt.LoadSceneNow(kTextureGeneratorScene);
    // The surfaces have to start, and the window has to list its buttons, before either can be
    // checked.
    rt.RunFrames(3);
    GameObject* ui = rt.Find("TexGenUI");
    ASSERT_TRUE(ui);
    UI* window = ui->GetBehaviour<UI>();
    ASSERT_TRUE(window);
    ASSERT_EQ(window->Generators.size(), 3u);
    for (auto& g : window->Generators) {
        ASSERT_TRUE(g);
        MaterialPtr m = MaterialOf(g.Get());
        ASSERT_TRUE(m->mainTexture) << g->name();
        EXPECT_EQ(m->mainTextureScale, Vec2(0.1f)) << g->name();
        // A normal map must be there exactly when the generator asks for one, so both a missing
        // map and an unwanted one fail.
        EXPECT_EQ(static_cast<bool>(m->normalMap), g->IsGenNormalMap) << g->name();
    }
    EXPECT_EQ(window->Generators[0]->Line, LineType::Horizontal);
    EXPECT_TRUE(window->Generators[2]->IsGenNormalMap);
    EXPECT_EQ(ButtonLabels(rt), (std::vector<std::string>{"Off line", "Grayscale", "Regenerate"}));

    std::string dir = std::string(WM_TEST_BINARY_DIR) + "/texturegen";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(SaveScreenshot(rt, dir + "/texturegen.png", error)) << error;
    Renderer* renderer = Renderer::Of(rt);
    ASSERT_TRUE(renderer);
    PixelImage frame = renderer->CaptureFrame();
    ASSERT_FALSE(frame.empty());
    // The screen's picture is noise: a patch around its centre varies from pixel to pixel.
    Camera* cam = Camera::Main(rt);
    ASSERT_TRUE(cam);
    Vec3 at = cam->WorldToScreenPoint(rt.Find("TexGenScreen")->transform().position(),
                                      static_cast<float>(frame.width), static_cast<float>(frame.height));
    // Screen points count y upwards from the bottom and the picture's rows count from the top, so
    // y is turned over: in a picture 600 high, a point at 450 is row 150.
    int cx = static_cast<int>(at.x), cy = frame.height - static_cast<int>(at.y);
    // The sum of three channels lies between 0 and 3, so starting from the opposite ends lets the
    // first pixel set both limits.
    float lo = 3, hi = 0;
    for (int dy = -20; dy <= 20; ++dy)
        for (int dx = -20; dx <= 20; ++dx) {
            Vec4 p = frame.Pixel(cx + dx, cy + dy);
            lo = std::min(lo, p.r + p.g + p.b);
            hi = std::max(hi, p.r + p.g + p.b);
        }
    // The patch is 41 x 41 pixels. A flat colour or a missing texture would leave the sums close
    // together, while noise spreads them well over a fifth of the full range.
    EXPECT_GT(hi - lo, 0.6f) << "at " << cx << "," << cy;
}

}  // namespace
}  // namespace wm
