// Drawing through the real renderer on SDL's offscreen video driver: pixels read back from
// a 1280 x 720 window, with input through the real SDL event queue. Covers the 3D view, shadows, textures
// (compressed too), the screen effect, render scale, UI drawing by group opacity, clicks injected as SDL
// events and headless screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/input/PlayerInput.h"
#include "engine/input/TouchControls.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/platform/Platform.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Primitives.h"
#include "engine/render/ParticleEffects.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Resources.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"
#include "RenderFixture.h"

namespace wm {
namespace {

class RenderTest : public testsupport::RenderFixture {
  protected:
    // A camera over a grey ground lit straight from above, and a roof over (x, 3, 0) that
    // shadows it.
    MeshRenderer* MakeShadowedGround(float x) {
        MakeCamera(Vec3(0, 8, -8), Vec3(0));
        MakeSun(Vec3(90, 0, 0));  // straight down
        MakeBox("Ground", Vec3(20, 0.1f, 20), Vec3(0, -0.05f, 0),
                MakeMaterial("ground", Vec4(0.8f, 0.8f, 0.8f, 1)));
        return MakeBox("Roof", Vec3(2, 0.2f, 2), Vec3(x, 3, 0), MakeMaterial("roof"));
    }
};

TEST_F(RenderTest, RedCubeColoursTheCentrePixel) {
    MakeCamera(Vec3(0, 1, -5), Vec3(0));
    MakeSun();
    MakeBox("Cube", Vec3(1), Vec3(0), MakeMaterial("red", Vec4(1, 0, 0, 1)));
    for (bool effect : {false, true}) {
        if (effect) Camera::Main(rt)->gameObject().AddBehaviour<PostProcessing>();
        rt.RunFrames(1);
        PixelImage frame = renderer->CaptureFrame();
        ASSERT_EQ(frame.width, 1280);
        ASSERT_EQ(frame.height, 720);
        Vec4 c = frame.Pixel(640, 360);
        EXPECT_GT(c.r, 0.45f) << "effect " << effect;
        EXPECT_LT(c.g, 0.2f) << "effect " << effect;
        EXPECT_LT(c.b, 0.2f) << "effect " << effect;
        // The corner shows the sky, not the cube.
        Vec4 corner = frame.Pixel(5, 5);
        EXPECT_GT(corner.b, corner.r) << "effect " << effect;
    }
    // A disabled renderer is not drawn.
    rt.Find("Cube")->GetBehaviour<MeshRenderer>()->SetEnabled(false);
    Vec4 behind = renderer->CaptureFrame().Pixel(640, 360);
    EXPECT_GT(behind.b, behind.r * 0.9f);
}

// A mesh with a far drawing is drawn in full close by and from its far list far away,
// each sub-mesh with its own material: a wall whose halves swap colours in the far list.
TEST_F(RenderTest, FarAwayAMeshDrawsItsFarDrawing) {
    MakeSun();
    Camera* cam = MakeCamera(Vec3(0, 0, -30), Vec3(0));
    auto wall = std::make_shared<Mesh>();
    for (float y : {-10.0f, 10.0f})
        for (float x : {-10.0f, 0.0f, 10.0f}) {
            wall->vertices.emplace_back(x, y, 0);
            wall->normals.emplace_back(0, 0, -1);
        }
    wall->uv.assign(6, Vec2(0));
    // Vertices 0 1 2 along the bottom, 3 4 5 along the top; the left half, then the right.
    wall->triangles = {0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4};
    wall->subMeshes = {{0, 6}, {6, 6}};
    wall->farTriangles = {1, 2, 5, 1, 5, 4, 0, 1, 4, 0, 4, 3};
    wall->farSubMeshes = {{0, 6}, {6, 6}};
    wall->RecalculateBounds();
    auto redPaint = MakeMaterial("red", Vec4(1, 0, 0, 1)), bluePaint = MakeMaterial("blue", Vec4(0, 0, 1, 1));
    redPaint->doubleSided = bluePaint->doubleSided = true;
    rt.CreateObject("Wall")->AddBehaviour<MeshRenderer>(wall, std::vector<MaterialPtr>{redPaint, bluePaint});
    for (float distance : {30.0f, 150.0f}) {
        cam->transform().SetPosition(Vec3(0, 0, -distance));
        rt.RunFrames(1);
        PixelImage frame = renderer->CaptureFrame();
        // The wall spans 2 x 10 m either side of the middle: a quarter of the way in on each side.
        int quarter = static_cast<int>(5.0f / distance * 623.5f);
        Vec4 left = frame.Pixel(640 - quarter, 360), right = frame.Pixel(640 + quarter, 360);
        bool far = distance > 100;
        for (auto [pixel, red] : {std::pair{left, !far}, {right, far}}) {
            float shown = red ? pixel.r : pixel.b, other = red ? pixel.b : pixel.r;
            EXPECT_GT(shown, 0.2f) << "distance " << distance;
            EXPECT_LT(other, shown * 0.5f) << "distance " << distance;
        }
    }
}

TEST_F(RenderTest, SunCastsShadowsOnTheGround) {
    MakeShadowedGround(3);
    Camera* cam = Camera::Main(rt);
    rt.RunFrames(1);
    PixelImage frame = renderer->CaptureFrame();
    auto at = [&](Vec3 world) {
        Vec3 s = cam->WorldToScreenPoint(world, 1280, 720);
        return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y));
    };
    Vec4 shadowed = at(Vec3(3, 0, 0));
    Vec4 lit = at(Vec3(-3, 0, 0));
    EXPECT_LT(shadowed.g, lit.g * 0.8f);
}

// Casters with a far drawing cast their shadow from it where the map's texels are coarse
// (the phone level and a higher one); with a short shadow distance the texels are fine and
// the full drawing casts. The roof's far drawing covers only its right half.
TEST_F(RenderTest, AFarDrawingCastsTheShadowOnACoarseMap) {
    MeshRenderer* roof = MakeShadowedGround(0);
    auto halves = std::make_shared<Mesh>();
    for (float z : {-1.0f, 1.0f})
        for (float x : {-2.0f, 0.0f, 2.0f}) {
            halves->vertices.emplace_back(x, 0, z);
            halves->normals.emplace_back(0, 1, 0);
        }
    halves->uv.assign(6, Vec2(0));
    halves->triangles = {0, 4, 1, 0, 3, 4};     // the left half
    halves->farTriangles = {1, 5, 2, 1, 4, 5};  // the right half
    halves->subMeshes = halves->farSubMeshes = {{0, 6}};
    halves->RecalculateBounds();
    roof->sharedMesh = halves;
    Camera* cam = Camera::Main(rt);
    struct Case {
        int level;
        float shadowDistance;
        bool far;
    };
    for (const Case& c : {Case{0, 80, true}, Case{2, 80, true}, Case{0, 10, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", distance " << c.shadowDistance);
        rt.app().SetQualityLevel(c.level);
        RenderSettings::Of(rt).shadowDistance = c.shadowDistance;
        PixelImage frame = renderer->CaptureFrame();
        auto green = [&](float x) {
            Vec3 s = cam->WorldToScreenPoint(Vec3(x, 0, 0), 1280, 720);
            return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y)).g;
        };
        float shadowed = green(c.far ? 1 : -1), lit = green(c.far ? -1 : 1);
        EXPECT_LT(shadowed, lit * 0.8f);
        EXPECT_GT(lit, green(-3) * 0.95f);
        EXPECT_EQ(renderer->stats().shadowTriangles, 2 + 12);  // half the roof and the ground
    }
}

// Above the low levels a near-matte surface (here mid-grey, smoothness 0.1) is drawn
// without the sun's highlight, which would add under two steps of 255 to it: the picture is
// the one with the highlight within 2/255, shadow and all. A surface with a dark texel
// anywhere, or a dark colour, keeps it, as do glossy ones and the low levels (which have no
// highlights at all).
TEST_F(RenderTest, ANearMatteSurfaceLeavesOutOnlyAHighlightThatWouldNotShow) {
    MakeShadowedGround(3)->sharedMaterials[0]->smoothness = 0.8f;  // a glossy roof keeps its highlight
    MeshRenderer* ground = rt.Find("Ground")->GetBehaviour<MeshRenderer>();
    ground->sharedMaterials[0] = MakeMaterial("dirt");
    struct Case {
        const char* what;
        int level;
        Vec4 colour;
        float smoothness;
        bool darkTexel;  // one black texel, outside the part the ground shows
        int highlightFree;
    };
    const Case cases[] = {{"near-matte grey", 2, Vec4(1), 0.1f, false, 1},
                          {"the same with a dark texel", 2, Vec4(1), 0.1f, true, 0},
                          {"dark", 2, Vec4(0.08f, 0.08f, 0.08f, 1), 0.1f, false, 0},
                          {"glossy", 2, Vec4(1), 0.5f, false, 0},
                          {"low level", 0, Vec4(1), 0.1f, false, 0}};
    PixelImage withoutHighlight, withHighlight;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt.app().SetQualityLevel(c.level);
        auto texture = std::make_shared<Texture>(8, 8, TextureFormat::RGB24, false);
        texture->Fill(Vec4(0.5f, 0.5f, 0.5f, 1));
        if (c.darkTexel) texture->SetPixel(7, 7, Vec4(0, 0, 0, 1));
        texture->wrap = TextureWrap::Clamp;
        texture->Apply();
        Material& m = *ground->sharedMaterials[0];
        m.mainTexture = texture;
        m.mainTextureScale = Vec2(0.5f);  // texels 0-3 across: the dark one is never sampled
        m.color = c.colour;
        m.smoothness = c.smoothness;
        PixelImage frame = renderer->CaptureFrame();
        EXPECT_EQ(renderer->stats().highlightFreeDraws, c.highlightFree);
        if (c.level == 2 && c.colour == Vec4(1) && c.smoothness < 0.2f)
            (c.darkTexel ? withHighlight : withoutHighlight) = std::move(frame);
    }
    ASSERT_EQ(withoutHighlight.rgba.size(), withHighlight.rgba.size());
    int over = 0;
    for (size_t i = 0; i < withHighlight.rgba.size(); ++i)
        over += std::abs(int(withHighlight.rgba[i]) - int(withoutHighlight.rgba[i])) > 2;
    EXPECT_EQ(over, 0);
}

// A mesh wholly outside the shadowed area is lit without reading the shadow map; one that
// reaches into it, however far its middle lies, still takes the shadows there.
TEST_F(RenderTest, OnlyMeshesReachingIntoTheShadowedAreaReadTheShadowMap) {
    MakeShadowedGround(3);
    rt.Find("Ground")->transform().SetPosition(Vec3(0, -0.05f, 590));
    rt.Find("Ground")->transform().SetLocalScale(Vec3(1, 1, 60));  // 1.2 km from z = -10 on
    MakeBox("Far", Vec3(10), Vec3(0, 5, 600), MakeMaterial("far"));
    Camera* cam = Camera::Main(rt);
    cam->transform().LookAt(Vec3(0, 0, 12));  // the horizon in view
    cam->farClipPlane = 2000;
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        rt.app().SetQualityLevel(level);
        PixelImage frame = renderer->CaptureFrame();
        auto green = [&](float x) {
            Vec3 s = cam->WorldToScreenPoint(Vec3(x, 0, 0), 1280, 720);
            return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y)).g;
        };
        EXPECT_LT(green(3), green(-3) * 0.8f);
        EXPECT_EQ(renderer->stats().unshadowedDraws, 1);  // the far box alone
    }
}

// The shadow map is drawn again only when something in it moved, and the shadow then
// follows its caster, at the phone level (one filtered tap) and at a higher one (3 x 3).
TEST_F(RenderTest, ShadowMapIsKeptUntilACasterMoves) {
    MeshRenderer* roof = MakeShadowedGround(3);
    Camera* cam = Camera::Main(rt);
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        rt.app().SetQualityLevel(level);
        roof->transform().SetPosition(Vec3(3, 3, 0));
        rt.RunFrames(1);
        PixelImage frame;
        auto green = [&](float x) {
            Vec3 s = cam->WorldToScreenPoint(Vec3(x, 0, 0), 1280, 720);
            return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y)).g;
        };
        struct Step {
            float roofX;    // where the roof is moved before the frame (0: left where it is)
            bool redrawn;   // the frame draws the shadow map
            float shadowX;  // where its shadow falls
        };
        const Step steps[] = {{0, false, 3}, {-3, true, -3}, {0, false, -3}, {3, true, 3}, {0, false, 3}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.roofX);
            if (step.roofX != 0) roof->transform().SetPosition(Vec3(step.roofX, 3, 0));
            frame = renderer->CaptureFrame();
            EXPECT_EQ(renderer->stats().shadowRedrawn, step.redrawn);
            EXPECT_LT(green(step.shadowX), green(-step.shadowX) * 0.8f);
        }
    }
}

// Casters that stay put are drawn once; a frame in which only a car moves puts their
// depth back where the car was and draws the car where it is, and a camera that moves a
// little draws nothing. The still casters are drawn again when one of them moves or goes,
// or when the camera leaves the map's margin, and no shadow is left behind or lost on the
// way. At the phone level and a higher one.
class StillShadowTest : public RenderTest, public ::testing::WithParamInterface<int> {};

TEST_P(StillShadowTest, ScenerysShadowsStayRightAsThingsMove) {
    rt.app().SetQualityLevel(GetParam());
    MeshRenderer* roof = MakeShadowedGround(3);
    MeshRenderer* shed = MakeBox("Shed", Vec3(2, 0.2f, 2), Vec3(-3, 3, 3), MakeMaterial("shed"));
    MeshRenderer* car = MakeBox("Car", Vec3(1), Vec3(-3, 3, -2), MakeMaterial("car"));
    MakeBox("Sign", Vec3(1, 0.2f, 1), Vec3(-1, 3, -4), MakeMaterial("sign"));  // never moves
    Camera* cam = Camera::Main(rt);
    Transform& eye = cam->transform();
    const Vec3 home = eye.position();
    auto place = [](Transform& t, Vec3 p) { return [&t, p] { t.SetPosition(p); }; };
    struct Step {
        const char* what;
        std::function<void()> act;
        bool redrawn, stillRedrawn;   // the frame draws the shadow map, and its still casters
        std::vector<Vec3> dark, lit;  // ground points in shadow and in the sun after the step
    };
    // The car stood still long enough to count among the still casters: its first move
    // draws them again without it, and from then on it is drawn every frame.
    const Step steps[] = {
        {"car moves",
         place(car->transform(), {-3, 3, 0}),
         true,
         true,
         {{3, 0, 0}, {-3, 0, 3}, {-3, 0, 0}},
         {{-3, 0, -2}}},
        {"car moves on",
         place(car->transform(), {0, 3, -2}),
         true,
         false,
         {{3, 0, 0}, {0, 0, -2}},
         {{-3, 0, 0}}},
        {"roof moves", place(roof->transform(), {3, 3, 3}), true, true, {{3, 0, 3}, {-3, 0, 3}}, {{3, 0, 0}}},
        {"roof moves back", place(roof->transform(), {3, 3, 0}), true, false, {{3, 0, 0}}, {{3, 0, 3}}},
        {"shed goes",
         [&] { shed->gameObject().SetActive(false); },
         true,
         true,
         {{3, 0, 0}, {0, 0, -2}},
         {{-3, 0, 3}}},
        {"camera slides",
         place(eye, home + Vec3(1, 0, 0)),
         false,
         false,
         {{3, 0, 0}, {0, 0, -2}},
         {{-3, 0, 3}}},
        {"car moves, camera slides back",
         [&] {
             car->transform().SetPosition({-3, 3, 0}), eye.SetPosition(home);
         },
         true,
         false,
         {{3, 0, 0}, {-3, 0, 0}},
         {{0, 0, -2}, {-3, 0, 3}}},
        // Out past the margin and home again in slides of less than half the map: the
        // sign's shadow goes out of the map and comes back in a new strip.
        {"camera slides past the margin", place(eye, home + Vec3(55, 0, 0)), true, true, {}, {}},
        {"camera slides on", place(eye, home + Vec3(110, 0, 0)), true, true, {}, {}},
        {"camera slides back", place(eye, home + Vec3(55, 0, 0)), true, true, {}, {}},
        {"camera slides home",
         place(eye, home),
         true,
         true,
         {{3, 0, 0}, {-3, 0, 0}, {-1, 0, -4}},
         {{0, 0, -2}, {-3, 0, 3}}},
        {"camera leaves", place(eye, home + Vec3(200, 0, 0)), true, true, {}, {}},
        {"camera returns", place(eye, home), true, true, {{3, 0, 0}, {-3, 0, 0}, {-1, 0, -4}}, {{-3, 0, 3}}},
    };
    PixelImage frame;
    // Frames for what stands still to settle among the still casters.
    for (int i = 0; i < 4; ++i) frame = renderer->CaptureFrame();
    auto green = [&](Vec3 p) {
        Vec3 s = cam->WorldToScreenPoint(p, 1280, 720);
        return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y)).g;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        frame = renderer->CaptureFrame();
        EXPECT_EQ(renderer->stats().shadowRedrawn, step.redrawn);
        EXPECT_EQ(renderer->stats().stillShadowRedrawn, step.stillRedrawn);
        float open = green(Vec3(0, 0, 4));  // in the sun, and in sight, at every step
        for (Vec3 p : step.dark) EXPECT_LT(green(p), open * 0.8f) << p.x << " " << p.z;
        for (Vec3 p : step.lit) EXPECT_GT(green(p), open * 0.95f) << p.x << " " << p.z;
    }
}
INSTANTIATE_TEST_SUITE_P(Levels, StillShadowTest, ::testing::Values(0, 2));

// Each thing a lit surface can carry shows, at the phone level and at a higher one: a
// point light brightens the ground, fog fades it to the fog colour, a tilted normal map
// turns it from the sun, a roof's shadow darkens it unless the ground takes no shadows,
// and an unlit material shows its colour as it is.
TEST_F(RenderTest, EachLitFeatureShowsOnTheGround) {
    Camera* cam = MakeCamera(Vec3(0, 8, -8), Vec3(0));
    MakeSun(Vec3(90, 0, 0));  // straight down
    MaterialPtr ground = MakeMaterial("ground", Vec4(0.5f, 0.5f, 0.5f, 1));
    MeshRenderer* floor = MakeBox("Ground", Vec3(20, 0.1f, 20), Vec3(0, -0.05f, 0), ground);
    MeshRenderer* roof = MakeBox("Roof", Vec3(2, 0.2f, 2), Vec3(0, 3, 0), MakeMaterial("roof"));
    GameObject* lamp = rt.CreateObject("Lamp");
    lamp->transform().SetPosition(Vec3(0, 1, 0));
    Light* bulb = lamp->AddBehaviour<Light>();
    bulb->type = LightType::Point;
    bulb->intensity = 3;
    bulb->range = 4;
    auto tilted = std::make_shared<Texture>(4, 4, TextureFormat::ARGB32, false);
    tilted->Fill(Vec4(0.5f, 0.5f, 1.0f, 1.0f));  // x from alpha, y from green: a normal lying flat
    RenderSettings& settings = RenderSettings::Of(rt);
    auto reset = [&] {
        roof->gameObject().SetActive(false);
        lamp->SetActive(false);
        settings.fog = false;
        ground->normalMap = nullptr;
        ground->unlit = false;
        floor->receiveShadows = true;
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        float lowest, highest;  // the centre's green over the plain ground's
    };
    const Case cases[] = {
        {"point light", [&] { lamp->SetActive(true); }, 1.2f, 100},
        {"fog",
         [&] {
             settings.fog = true, settings.fogColor = Vec3(0), settings.fogStart = 0, settings.fogEnd = 1;
         },
         0, 0.1f},
        {"normal map", [&] { ground->normalMap = tilted; }, 0, 0.8f},
        {"shadow", [&] { roof->gameObject().SetActive(true); }, 0, 0.8f},
        {"shadow not taken", [&] { roof->gameObject().SetActive(true), floor->receiveShadows = false; },
         0.95f, 1.05f},
        {"unlit", [&] { ground->unlit = true; }, 0, 100},
    };
    auto centreGreen = [&] {
        PixelImage frame = renderer->CaptureFrame();
        Vec3 at = cam->WorldToScreenPoint(Vec3(0), 1280, 720);
        return frame.Pixel(static_cast<int>(at.x), 720 - static_cast<int>(at.y)).g;
    };
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        rt.app().SetQualityLevel(level);
        reset();
        float plain = centreGreen();
        ASSERT_GT(plain, 0.1f);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.change();
            float g = centreGreen() / plain;
            EXPECT_GE(g, c.lowest);
            EXPECT_LE(g, c.highest);
            reset();
        }
        // Unlit shows the colour itself: 0.5 in, about 0.5 out (no light, no shadow).
        ground->unlit = true;
        EXPECT_NEAR(centreGreen(), 0.5f, 0.03f);
        reset();
    }
}

// A mesh whose every triangle has one normal is lit from its vertices; it must look as
// the light worked out for every pixel does, to a step of 255 or two, on faces turned up,
// sideways and down, in and out of a shadow, textured or not, with a point light and fog,
// and with highlights at the higher level. The per-pixel picture is of the same boxes
// with one more triangle each, of no area and with three normals, which sends them the
// per-pixel way.
TEST_F(RenderTest, FacesLitFromTheirVerticesLookAsLitPerPixel) {
    MakeCamera(Vec3(0, 1, -6), Vec3(0, 1.8f, 0));  // from under the boxes: faces turned down show
    Light* sun = MakeSun(Vec3(55, 20, 0));
    sun->shadowStrength = 0.7f;
    MakeBox("Ground", Vec3(20, 0.1f, 20), Vec3(0, -0.05f, 0),
            MakeMaterial("ground", Vec4(0.5f, 0.5f, 0.5f, 1)));
    MakeBox("Roof", Vec3(1.2f, 0.1f, 6), Vec3(-0.6f, 5, 0), MakeMaterial("roof"));
    auto stripes = std::make_shared<Texture>(8, 8, TextureFormat::RGB24, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            stripes->SetPixel(x, y, Vec4(x < 4 ? 0.9f : 0.5f, 0.8f, y < 4 ? 0.9f : 0.6f, 1));
    MaterialPtr paint = MakeMaterial("paint", Vec4(0.8f, 0.45f, 0.25f, 1));
    paint->smoothness = 0.5f;
    paint->metallic = 0.3f;
    MaterialPtr tiles = MakeMaterial("tiles", Vec4(0.9f, 0.9f, 1.0f, 1), stripes);
    tiles->emission = Vec3(0.05f, 0.02f, 0.0f);
    std::vector<MeshRenderer*> boxes;
    std::vector<MeshPtr> flat, perPixel;
    for (int i = 0; i < 2; ++i) {
        MeshRenderer* box =
            MakeBox(i ? "Tiled" : "Painted", Vec3(1.6f), Vec3(i ? 1.1f : -1.1f, 1.9f, 0), i ? tiles : paint);
        box->transform().SetEulerAngles(i ? Vec3(30, 100, 20) : Vec3(20, 15, 0));
        flat.push_back(box->sharedMesh);
        MeshPtr m = box->sharedMesh->Clone();
        for (const Vec3& n : {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)}) {
            m->triangles.push_back(static_cast<uint32_t>(m->vertices.size()));
            m->vertices.push_back(m->vertices[0]);
            m->normals.push_back(n);
            m->uv.push_back(Vec2(0));
        }
        perPixel.push_back(m);
        boxes.push_back(box);
    }
    GameObject* lamp = rt.CreateObject("Lamp");
    lamp->transform().SetPosition(Vec3(0, 1.2f, -1.5f));
    Light* bulb = lamp->AddBehaviour<Light>();
    bulb->type = LightType::Point;
    bulb->intensity = 2;
    bulb->range = 3;
    RenderSettings& settings = RenderSettings::Of(rt);
    settings.fog = true, settings.fogColor = Vec3(0.3f, 0.35f, 0.4f), settings.fogStart = 3,
    settings.fogEnd = 14;
    auto draw = [&](const std::vector<MeshPtr>& meshes) {
        for (size_t i = 0; i < boxes.size(); ++i) boxes[i]->sharedMesh = meshes[i];
        return renderer->CaptureFrame();
    };
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        rt.app().SetQualityLevel(level);
        PixelImage perPixelFrame = draw(perPixel);
        int perPixelFlat = renderer->stats().flatLitDraws;
        PixelImage flatFrame = draw(flat);
        // The ground and the roof are flat in both pictures, the boxes only in the second.
        EXPECT_EQ(renderer->stats().flatLitDraws, perPixelFlat + 2);
        int worst = 0;
        for (size_t i = 0; i < flatFrame.rgba.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(flatFrame.rgba[i] - perPixelFrame.rgba[i]));
        EXPECT_LE(worst, 2);
        // The boxes show, and part of them lies in the roof's shadow.
        Vec3 painted = Camera::Main(rt)->WorldToScreenPoint(boxes[0]->transform().position(), 1280, 720);
        EXPECT_GT(flatFrame.Pixel(static_cast<int>(painted.x), 720 - static_cast<int>(painted.y)).r, 0.2f);
    }
}

// With no screen effect the 3D view goes straight into the window, which holds gamma;
// glass, glowing surfaces and particles must still blend in linear light there, as they
// do in the linear 3D target: the two pictures agree to a step or two of 255.
TEST_F(RenderTest, BlendingIsTheSameInTheWindowAsInTheTarget) {
    MakeCamera(Vec3(0, 3, -7), Vec3(0, 0.5f, 0));
    MakeSun();
    MakeBox("Ground", Vec3(12, 0.1f, 12), Vec3(0, -0.05f, 0),
            MakeMaterial("ground", Vec4(0.9f, 0.3f, 0.2f, 1)));
    MaterialPtr glass = MakeMaterial("glass", Vec4(0.1f, 0.3f, 0.9f, 0.5f));
    glass->blend = BlendMode::Transparent;
    MakeBox("Glass", Vec3(2, 2, 0.2f), Vec3(-1.2f, 1, 0), glass);
    MaterialPtr glow = MakeMaterial("glow", Vec4(0.2f, 0.8f, 0.3f, 0.6f));
    glow->blend = BlendMode::Additive;
    glow->unlit = true;
    MakeBox("Glow", Vec3(2, 2, 0.2f), Vec3(1.2f, 1, -0.5f), glow);
    GameObject* smoke = rt.CreateObject("Smoke");
    smoke->transform().SetPosition(Vec3(0, 0.5f, 0));
    MakeSmoke(*smoke->AddBehaviour<ParticleSystem>());
    rt.RunFrames(20);
    PixelImage window = renderer->CaptureFrame();
    ASSERT_TRUE(renderer->stats().viewInWindow);
    PixelImage target = renderer->CaptureSceneTarget();
    ASSERT_FALSE(renderer->stats().viewInWindow);
    ASSERT_EQ(target.width, window.width);
    ASSERT_EQ(target.height, window.height);
    int worst = 0;
    for (size_t i = 0; i < window.rgba.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(window.rgba[i] - target.rgba[i]));
    EXPECT_LE(worst, 2);
    // The blended surfaces are there: glass over the ground, glow over the sky.
    EXPECT_GT(window.Pixel(470, 330).b, window.Pixel(470, 600).b + 0.1f);
}

TEST_F(RenderTest, TexturesAreSampledCompressedOrNot) {
    MakeCamera(Vec3(0, 0, -3), Vec3(0));
    auto tex = std::make_shared<Texture>(16, 16, TextureFormat::RGB24, false);
    tex->Fill(Vec4(0, 1, 0, 1));
    auto m = MakeMaterial("screen", Vec4(1), tex);
    m->unlit = true;
    GameObject* g = rt.CreateObject("Quad");
    g->AddBehaviour<MeshRenderer>(MakeQuad(2, 2), std::vector<MaterialPtr>{m});
    tex->Apply();
    Vec4 c = renderer->CaptureFrame().Pixel(640, 360);
    EXPECT_GT(c.g, 0.9f);
    EXPECT_LT(c.r, 0.1f);
    // Changing the pixels shows after Apply; compression keeps the colour.
    tex->Fill(Vec4(0, 0, 1, 1));
    tex->Compress(false);
    c = renderer->CaptureFrame().Pixel(640, 360);
    EXPECT_GT(c.b, 0.9f);
    EXPECT_LT(c.g, 0.1f);
}

TEST_F(RenderTest, RenderScaleHalvesTheTargetAndKeepsTheWindow) {
    MakeCamera(Vec3(0, 0, -5), Vec3(0));
    rt.app().SetResolution(640, 360);
    EXPECT_FLOAT_EQ(renderer->renderScale(), 0.5f);
    rt.RunFrames(1);
    PixelImage target = renderer->CaptureSceneTarget();
    EXPECT_EQ(target.width, 640);
    EXPECT_EQ(target.height, 360);
    EXPECT_EQ(rt.app().renderWidth(), 640);
    EXPECT_EQ(rt.app().renderHeight(), 360);
    EXPECT_EQ(rt.app().screenWidth, 1280);
    PixelImage frame = renderer->CaptureFrame();
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.height, 720);
    EXPECT_EQ(renderer->stats().targetWidth, 640);
    rt.app().SetResolution(1280, 720);
    rt.RunFrames(1);
    EXPECT_EQ(renderer->CaptureSceneTarget().width, 1280);
}

struct UiScene {
    Panel* panel;
    Button* button;
    int clicks = 0;
};

UiScene MakeUi(Runtime& rt) {
    UiScene s;
    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    GameObject* p = rt.CreateObject("Menu", canvas);
    UiRect::Of(*p).Stretch();
    s.panel = p->AddBehaviour<Panel>();
    GameObject* b = rt.CreateObject("OK", p);
    UiRect::Of(*b).Place({0.5f, 0.5f}, {0, 0}, {600, 300});
    b->AddBehaviour<Image>()->color = Colour(1, 1, 1, 1);
    s.button = b->AddBehaviour<Button>();
    return s;
}

// The touch controls' discs, rings and boxes go into batches of quads by texture and
// blending (the joystick's ring and its knob share one): each keeps its own look. Over a
// black window a ring is hollow between the knob in its middle and its band, a disc is
// filled but not in its square's corners, a box fills its corners too.
TEST_F(RenderTest, TouchControlsDrawEachShapeWithItsOwnLook) {
    ControlSchemeChoice::Of(rt).scheme = ControlScheme::Joystick;
    auto* touch = rt.CreateObject("Touch")->AddBehaviour<TouchControls>();
    touch->alwaysVisible = true;
    rt.RunFrames(2);
    PixelImage frame = renderer->CaptureFrame();
    auto lit = [&](Vec2 at) {
        Vec4 c = frame.Pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        return std::max({c.r, c.g, c.b}) > 0.08f;
    };
    int kinds[3] = {0, 0, 0};
    for (const TouchShape& s : touch->shapes()) {
        Vec2 h = s.size * 0.5f;
        SCOPED_TRACE(testing::Message() << "shape of kind " << static_cast<int>(s.kind) << " at "
                                        << s.center.x << "," << s.center.y);
        ++kinds[static_cast<int>(s.kind)];
        // Beside the middle (clear of a label), and in a corner of the shape's square.
        Vec2 inside = s.center + Vec2(-0.6f * h.x, 0.0f), corner = s.center + 0.9f * h;
        switch (s.kind) {
            case TouchShape::Kind::Ring:
                EXPECT_FALSE(lit(s.center + Vec2(0.0f, 0.63f * h.y)));  // past the knob
                EXPECT_TRUE(lit(s.center + Vec2(0.0f, 0.95f * h.y)));
                break;
            case TouchShape::Kind::Circle:
                EXPECT_TRUE(lit(inside));
                EXPECT_FALSE(lit(corner));
                break;
            case TouchShape::Kind::Box:
                EXPECT_TRUE(lit(inside));
                EXPECT_TRUE(lit(corner));
                break;
        }
    }
    EXPECT_EQ(kinds[0], 3);  // handbrake, NOS and the stick's knob
    EXPECT_EQ(kinds[1], 1);
    EXPECT_EQ(kinds[2], 2);
}

// With no sun, the sky fades from its horizon colour to its top colour as |y|^0.55 of
// the view direction upwards, and to its ground colour as |y|^0.35 downwards, mixed in
// linear light: the middle of the window, looking up or down by each angle.
TEST_F(RenderTest, TheSkyFadesFromTheHorizonUpAndDown) {
    Camera* cam = MakeCamera(Vec3(0), Vec3(0, 0, 1));
    const RenderSettings& sky = RenderSettings::Of(rt);
    for (float degrees : {80.0f, 45.0f, 20.0f, 6.0f, 1.5f, 0.3f, -0.3f, -2.0f, -10.0f, -35.0f, -85.0f}) {
        float a = glm::radians(degrees);
        cam->transform().LookAt(Vec3(0, std::sin(a), std::cos(a)));
        PixelImage frame = renderer->CaptureFrame();
        float y = std::abs(std::sin(a));
        Vec3 towards = degrees > 0 ? sky.skyTopColor : sky.skyGroundColor;
        Vec3 linear = glm::mix(glm::pow(sky.skyHorizonColor, Vec3(2.2f)), glm::pow(towards, Vec3(2.2f)),
                               std::pow(y, degrees > 0 ? 0.55f : 0.35f));
        Vec3 want = glm::pow(linear, Vec3(1.0f / 2.2f));
        Vec4 got = frame.Pixel(640, 360);
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 2.0f / 255.0f) << degrees << " degrees";
    }
}

TEST_F(RenderTest, PanelAtOpacityZeroDrawsNothing) {
    Camera* cam = MakeCamera(Vec3(0, 0, -5), Vec3(0));
    cam->clearFlags = CameraClear::SolidColor;
    cam->backgroundColor = Vec4(0, 0, 0, 1);
    UiScene ui = MakeUi(rt);
    rt.RunFrames(1);
    PixelImage shown = renderer->CaptureFrame();
    EXPECT_GT(shown.Pixel(640, 360).r, 0.95f);
    ui.panel->SetAlpha(0.5f);
    Vec4 half = renderer->CaptureFrame().Pixel(640, 360);
    EXPECT_NEAR(half.r, 0.5f, 0.05f);
    ui.panel->SetAlpha(0.0f);
    PixelImage hidden = renderer->CaptureFrame();
    // Every pixel is the background.
    for (int y = 0; y < hidden.height; y += 7)
        for (int x = 0; x < hidden.width; x += 7) ASSERT_LT(hidden.Pixel(x, y).r, 0.02f) << x << "," << y;
}

TEST_F(RenderTest, MouseClickInjectedAsSdlEventsPressesAButton) {
    MakeCamera(Vec3(0, 0, -5), Vec3(0));
    UiScene ui = MakeUi(rt);
    int clicks = 0;
    ui.button->onClick.AddListener([&] { ++clicks; });
    rt.RunFrames(1);
    auto push = [](MouseEventKind kind, int x, int y) { ASSERT_TRUE(PushMouseEvent(kind, x, y)); };
    // Off the button: nothing. On it: one click.
    push(MouseEventKind::LeftDown, 50, 50);
    push(MouseEventKind::LeftUp, 50, 50);
    rt.RunFrames(1);
    EXPECT_EQ(clicks, 0);
    push(MouseEventKind::Move, 640, 360);
    push(MouseEventKind::LeftDown, 640, 360);
    rt.RunFrames(1);
    EXPECT_EQ(UiSystem::Ensure(rt).StateOf(*ui.button), UiVisualState::Pressed);
    push(MouseEventKind::LeftUp, 640, 360);
    rt.RunFrames(1);
    EXPECT_EQ(clicks, 1);
    // A locked button draws darker and takes no click.
    Vec4 normal = renderer->CaptureFrame().Pixel(640, 360);
    ui.button->interactable = false;
    Vec4 locked = renderer->CaptureFrame().Pixel(640, 360);
    EXPECT_LT(locked.r, normal.r - 0.1f);
    push(MouseEventKind::LeftDown, 640, 360);
    push(MouseEventKind::LeftUp, 640, 360);
    rt.RunFrames(1);
    EXPECT_EQ(clicks, 1);
}

// A lit, shadowed, textured scene with smoke, 3D text and UI text, written to the build
// folder so it can be looked at; checks that the shadow under the car is darker than the
// open ground beside it and that the label's text is drawn.
TEST_F(RenderTest, TestSceneScreenshot) {
    Camera* cam = MakeCamera(Vec3(-6, 4.5f, -8), Vec3(0, 0.5f, 0));
    cam->gameObject().AddBehaviour<PostProcessing>();
    Light* sun = MakeSun(Vec3(55, -40, 0));
    sun->shadowStrength = 0.8f;
    auto checker = std::make_shared<Texture>(64, 64, TextureFormat::RGB24, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker->SetPixel(
                x, y, ((x / 8 + y / 8) % 2) ? Vec4(0.55f, 0.5f, 0.42f, 1) : Vec4(0.42f, 0.4f, 0.35f, 1));
    checker->Compress(false);
    auto ground = MakeMaterial("ground", Vec4(1), checker);
    ground->mainTextureScale = Vec2(8.0f);
    GameObject* g = rt.CreateObject("Ground");
    g->AddBehaviour<MeshRenderer>(MakePlane(40, 40, 4), std::vector<MaterialPtr>{ground});
    MakeBox("Body", Vec3(1.8f, 0.7f, 4.0f), Vec3(0, 0.75f, 0),
            MakeMaterial("car_skin", Vec4(0.85f, 0.1f, 0.08f, 1)));
    MakeBox("Cabin", Vec3(1.5f, 0.55f, 2.0f), Vec3(0, 1.35f, -0.3f),
            MakeMaterial("glass", Vec4(0.2f, 0.25f, 0.3f, 1)));
    for (int i = 0; i < 4; ++i) {
        GameObject* w = rt.CreateObject("Wheel");
        w->transform().SetPosition(Vec3(i % 2 ? 0.95f : -0.95f, 0.4f, i / 2 ? 1.3f : -1.3f));
        w->transform().SetEulerAngles(Vec3(0, 0, 90));
        w->AddBehaviour<MeshRenderer>(MakeCylinder(0.4f, 0.3f), std::vector<MaterialPtr>{MakeMaterial(
                                                                    "tyre", Vec4(0.08f, 0.08f, 0.08f, 1))});
    }
    GameObject* smoke = rt.CreateObject("Smoke");
    smoke->transform().SetPosition(Vec3(0, 1.2f, 1.8f));
    MakeSmoke(*smoke->AddBehaviour<ParticleSystem>());
    GameObject* text = rt.CreateObject("TextFade");
    text->transform().SetPosition(Vec3(0, 2.6f, 0));
    text->transform().SetRotation(cam->transform().rotation());
    auto* tm = text->AddBehaviour<TextMesh>();
    tm->text = "+250";
    tm->fontSize = 60;
    tm->color = Vec4(1, 0.85f, 0.1f, 1);
    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    GameObject* bar = rt.CreateObject("TopBar", canvas);
    UiRect::Of(*bar).Place({0.5f, 1}, {0, -70}, {900, 110});
    bar->AddBehaviour<Image>()->color = Colour(0, 0, 0, 0.55f);
    GameObject* label = rt.CreateObject("PosText", bar);
    UiRect::Of(*label).Stretch(10);
    auto* l = label->AddBehaviour<Label>("POS 1/5   LAP 2/6");
    l->color = Colour::White();
    l->fontSize = 60;
    rt.RunFrames(30);

    std::string path = std::string(WM_TEST_BINARY_DIR) + "/render_test/scene.png";
    std::string error;
    ASSERT_TRUE(SaveScreenshot(rt, path, error)) << error;
    PixelImage frame = renderer->CaptureFrame();
    auto at = [&](Vec3 world) {
        Vec3 s = cam->WorldToScreenPoint(world, 1280, 720);
        return frame.Pixel(static_cast<int>(s.x), 720 - static_cast<int>(s.y));
    };
    // The sun shines from behind the camera's left: the shadow falls to the car's right.
    Vec3 toShadow = -Vec3(sun->transform().forward().x, 0, sun->transform().forward().z);
    Vec4 shade = at(Vec3(0, 0, 0) - glm::normalize(toShadow) * 1.5f);
    Vec4 open = at(Vec3(-6, 0, 3));
    EXPECT_LT(shade.r + shade.g, (open.r + open.g) * 0.8f);
    // Text pixels: white on the dark bar, somewhere along its middle row.
    ScreenRect r = UiSystem::Ensure(rt).ScreenRectOf(*bar);
    int bright = 0;
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x)
        if (frame.Pixel(x, static_cast<int>(r.Center().y)).r > 0.8f) ++bright;
    EXPECT_GT(bright, 10);
}

TEST(Screenshot, HeadlessRunDrawsThroughAnOffscreenContext) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Runtime rt;
    GameObject* cam = rt.CreateObject("MainCamera");
    cam->transform().SetPosition(Vec3(0, 0, -5));
    cam->AddBehaviour<Camera>();
    GameObject* cube = rt.CreateObject("Cube");
    cube->AddBehaviour<MeshRenderer>(MakeBox(Vec3(1)),
                                     std::vector<MaterialPtr>{MakeMaterial("red", Vec4(1, 0, 0, 1))});
    rt.RunFrames(2);
    EXPECT_EQ(Renderer::Of(rt), nullptr);  // game logic never needed one
    std::string path = std::string(WM_TEST_BINARY_DIR) + "/render_test/headless.png";
    std::filesystem::remove(path);
    std::string error;
    ASSERT_TRUE(SaveScreenshot(rt, path, error)) << error;
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::string(sig + 1, 3), "PNG");
    ASSERT_TRUE(Renderer::Of(rt));
    Vec4 c = Renderer::Of(rt)->CaptureFrame().Pixel(640, 360);  // no sun: the ambient light alone
    EXPECT_GT(c.r, 0.2f);
    EXPECT_LT(c.g, c.r * 0.3f);
    // A path that cannot be written is an error that says so.
    EXPECT_FALSE(SaveScreenshot(rt, "/proc/no/such/dir/x.png", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace wm
