// Renderer-side objects as plain data, with no GPU: textures (pixels, compression that
// stays readable), material instances, own mesh copies, particles and the registry.
#include <gtest/gtest.h>

#include <set>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleEffects.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/Primitives.h"
#include "engine/render/Resources.h"
#include "engine/render/TextMesh.h"

namespace wm {
namespace {

TEST(Texture, PixelsRoundTripAndRgbIgnoresAlpha) {
    Texture argb(3, 2, TextureFormat::ARGB32, false);
    argb.SetPixel(2, 1, Vec4(1.0f, 0.5f, 0.0f, 0.25f));
    Vec4 p = argb.GetPixel(2, 1);
    EXPECT_NEAR(p.r, 1.0f, 1e-6);
    EXPECT_NEAR(p.g, 0.5f, 1.0 / 255);
    EXPECT_NEAR(p.a, 0.25f, 1.0 / 255);
    // Channels are clamped when stored.
    argb.SetPixel(0, 0, Vec4(2.0f, -1.0f, 0.5f, 1.0f));
    EXPECT_EQ(argb.GetPixel(0, 0).r, 1.0f);
    EXPECT_EQ(argb.GetPixel(0, 0).g, 0.0f);

    Texture rgb(2, 2, TextureFormat::RGB24, false);
    rgb.SetPixel(1, 1, Vec4(0.2f, 0.4f, 0.6f, 0.0f));
    EXPECT_EQ(rgb.GetPixel(1, 1).a, 1.0f);
}

TEST(Texture, CompressionKeepsPixelsReadableAndClose) {
    // A gradient along one colour line compresses well: decoded pixels stay close.
    for (TextureFormat f : {TextureFormat::RGB24, TextureFormat::ARGB32}) {
        Texture t(10, 7, f, true);  // sizes that are not multiples of 4
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x)
                t.SetPixel(x, y, Vec4(x / 9.0f, 0.2f + x / 18.0f, 0.3f, 0.5f + 0.05f * x));
        uint64_t before = t.version();
        t.Compress(false);
        EXPECT_TRUE(t.compressed());
        EXPECT_GT(t.version(), before);
        // DXT1 blocks are 8 bytes, DXT5 16; 3x2 blocks on the first level, then mip levels.
        ASSERT_GE(t.compressedLevels().size(), 3u);
        EXPECT_EQ(t.compressedLevels()[0].size(), 6u * (f == TextureFormat::RGB24 ? 8 : 16));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 10; ++x) {
                Vec4 p = t.GetPixel(x, y);
                EXPECT_NEAR(p.r, x / 9.0f, 0.05) << x << "," << y;
                EXPECT_NEAR(p.g, 0.2f + x / 18.0f, 0.05) << x << "," << y;
                EXPECT_NEAR(p.b, 0.3f, 0.05) << x << "," << y;
                if (f == TextureFormat::ARGB32) {
                    EXPECT_NEAR(p.a, 0.5f + 0.05f * x, 0.04);
                }
            }
        // Writing pixels again and applying makes it an uncompressed texture.
        t.SetPixel(0, 0, Vec4(1.0f));
        t.Apply();
        EXPECT_FALSE(t.compressed());
    }
}

TEST(Texture, CompressionQuantisesToWhatTheGpuShows) {
    // Noise cannot survive DXT1 exactly: the readable pixels are the decoded ones, not
    // the originals (so code reading them back sees what is drawn).
    Texture t(8, 8, TextureFormat::RGB24, false);
    Random r(7);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            t.SetPixel(x, y, Vec4(r.Range(0.0f, 0.9f), r.Range(0.0f, 0.9f), r.Range(0.0f, 0.9f), 1));
    std::vector<uint8_t> original = t.pixels32();
    t.Compress(false);
    EXPECT_NE(original, t.pixels32());
    // Each 4x4 block holds at most four distinct colours.
    std::set<uint32_t> colours;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &t.pixels32()[(y * 8 + x) * 4];
            colours.insert(p[0] | (p[1] << 8) | (p[2] << 16));
        }
    EXPECT_LE(colours.size(), 4u);
}

TEST(MeshRenderer, OwnCopiesLeaveSharedOnesAlone) {
    Runtime rt;
    auto mesh = MakeBox(Vec3(1));
    auto paint = MakeMaterial("car_skin", Vec4(1, 0, 0, 1));
    auto trim = MakeMaterial("trim");
    GameObject* a = rt.CreateObject("a");
    GameObject* b = rt.CreateObject("b");
    auto* ra = a->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{paint, trim});
    auto* rb = b->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{paint, trim});

    const auto& own = ra->materials();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0]->name, "car_skin (Instance)");
    EXPECT_NE(own[0], paint);
    EXPECT_EQ(&ra->materials(), &own);  // made once
    EXPECT_EQ(ra->materials()[0], own[0]);
    own[0]->color = Vec4(0, 0, 1, 1);
    EXPECT_EQ(paint->color, Vec4(1, 0, 0, 1));
    EXPECT_EQ(rb->MaterialForSubMesh(0), paint);
    EXPECT_EQ(ra->MaterialForSubMesh(0), own[0]);
    EXPECT_EQ(ra->MaterialForSubMesh(5), own[1]);  // the last material repeats

    Mesh& m = ra->OwnMesh();
    EXPECT_EQ(&ra->OwnMesh(), &m);
    m.vertices[0] += Vec3(0, 1, 0);
    EXPECT_NE(mesh->vertices[0], m.vertices[0]);
    EXPECT_EQ(rb->sharedMesh, mesh);
}

TEST(MeshRenderer, WorldBoundsFollowTheTransform) {
    Runtime rt;
    GameObject* g = rt.CreateObject("g");
    auto* r = g->AddBehaviour<MeshRenderer>(MakeBox(Vec3(2, 1, 4)));
    g->transform().SetPosition(Vec3(10, 0, 0));
    g->transform().SetRotation(EulerDegrees(0, 90, 0));
    Bounds b = r->worldBounds();
    EXPECT_NEAR(b.size().x, 4.0f, 1e-4);
    EXPECT_NEAR(b.size().z, 2.0f, 1e-4);
    EXPECT_NEAR(b.center().x, 10.0f, 1e-4);
}

TEST(Primitives, FaceNormalsPointOutwards) {
    for (MeshPtr m : {MakeBox(Vec3(1, 2, 3)), MakeSphere(1.0f, 12, 8), MakeCylinder(0.5f, 1.0f, 10)}) {
        for (size_t i = 0; i < m->triangles.size(); i += 3) {
            Vec3 a = m->vertices[m->triangles[i]], b = m->vertices[m->triangles[i + 1]],
                 c = m->vertices[m->triangles[i + 2]];
            Vec3 face = glm::cross(b - a, c - a);
            EXPECT_GT(glm::dot(face, (a + b + c) / 3.0f), 0.0f) << m->name << " triangle " << i / 3;
        }
    }
}

TEST(Camera, ScreenMappingAndMainCamera) {
    Runtime rt;
    GameObject* g = rt.CreateObject("cam");
    auto* cam = g->AddBehaviour<Camera>();
    g->transform().SetPosition(Vec3(0, 0, -10));
    Vec3 centre = cam->WorldToScreenPoint(Vec3(0, 0, 0), 800, 600);
    EXPECT_NEAR(centre.x, 400, 1e-3);
    EXPECT_NEAR(centre.y, 300, 1e-3);
    EXPECT_NEAR(centre.z, 10, 1e-4);
    // +X is to the right of the screen, +Y up.
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(1, 1, 0), 800, 600).x, 400);
    EXPECT_GT(cam->WorldToScreenPoint(Vec3(1, 1, 0), 800, 600).y, 300);
    Ray r = cam->ScreenPointToRay(Vec2(400, 300), 800, 600);
    EXPECT_NEAR(r.direction.z, 1.0f, 1e-4);

    GameObject* h = rt.CreateObject("cam2");
    auto* second = h->AddBehaviour<Camera>();
    EXPECT_EQ(Camera::Main(rt), cam);  // first found wins a tie
    second->depth = 1;
    EXPECT_EQ(Camera::Main(rt), second);
    h->SetActive(false);
    EXPECT_EQ(Camera::Main(rt), cam);
    // Cameras switched on and off, and destroyed, count from that moment on; a tie goes
    // to scene order, not to the order the cameras were switched on.
    h->SetActive(true);
    EXPECT_EQ(Camera::Main(rt), second);
    second->SetEnabled(false);
    EXPECT_EQ(Camera::Main(rt), cam);
    second->SetEnabled(true);
    second->depth = 0;
    g->SetActive(false);
    g->SetActive(true);
    EXPECT_EQ(Camera::Main(rt), cam);
    rt.Destroy(g);
    rt.RunFrames(1);
    EXPECT_EQ(Camera::Main(rt), second);
    rt.Destroy(h);
    rt.RunFrames(1);
    EXPECT_EQ(Camera::Main(rt), nullptr);
}

TEST(ParticleSystem, EmitsByRateAndBurstAndAgesOut) {
    Runtime rt;
    GameObject* g = rt.CreateObject("fx");
    auto* ps = g->AddBehaviour<ParticleSystem>();
    ps->looping = false;
    ps->duration = 1.0f;
    ps->emissionRate = 20.0f;
    ps->bursts = {{0.5f, 7}};
    ps->startLifetime = {10.0f, 10.0f};
    ps->gravityModifier = 1.0f;
    ps->startSpeed = {0.0f, 0.0f};
    EXPECT_TRUE(ps->isPlaying());  // plays on awake
    ps->Simulate(0.25f);
    EXPECT_EQ(ps->particleCount(), 5);
    ps->Simulate(0.5f);
    EXPECT_EQ(ps->particleCount(), 15 + 7);
    ps->Simulate(1.0f);  // the cycle ends at 1 s: 5 more, then no emission
    EXPECT_EQ(ps->particleCount(), 27);
    EXPECT_FALSE(ps->isPlaying());
    // Gravity pulls the particles down.
    EXPECT_LT(ps->particles()[0].position.y, -1.0f);
    ps->Simulate(20.0f);
    EXPECT_EQ(ps->particleCount(), 0);
    EXPECT_FALSE(ps->IsAlive());
    ps->Emit(3);
    EXPECT_EQ(ps->particleCount(), 3);
    ps->maxParticles = 4;
    ps->Emit(10);
    EXPECT_EQ(ps->particleCount(), 4);
}

TEST(ParticleSystem, OneShotEffectsDestroyThemselvesAndFollowGameTime) {
    Runtime rt;
    GameObject* g = rt.CreateObject("explosion");
    auto* ps = g->AddBehaviour<ParticleSystem>();
    MakeExplosion(*ps);
    Ref<GameObject> ref(g);
    rt.RunFrames(1);
    EXPECT_GT(ps->particleCount(), 0);
    rt.time().timeScale = 0;  // paused: the effect stands still
    int count = ps->particleCount();
    rt.RunFrames(200);
    EXPECT_EQ(ps->particleCount(), count);
    rt.time().timeScale = 1;
    rt.RunFor(3.0);
    EXPECT_FALSE(ref);
}

TEST(ParticleSystem, ColourOverLifeBlendsKeys) {
    Runtime rt;
    auto* ps = rt.CreateObject("fx")->AddBehaviour<ParticleSystem>();
    ps->Stop(true);
    ps->startLifetime = {2.0f, 2.0f};
    ps->startColor = ps->startColorAlt = Vec4(1.0f);
    ps->colorOverLifetime = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 0}}};
    ps->sizeOverLifetime = {1.0f, 3.0f};
    ps->startSize = {1.0f, 1.0f};
    ps->Emit(1);
    ps->Simulate(1.0f);
    const Particle& p = ps->particles()[0];
    EXPECT_NEAR(p.color.r, 0.5f, 1e-4);
    EXPECT_NEAR(p.color.b, 0.5f, 1e-4);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-4);
    EXPECT_NEAR(p.size, 2.0f, 1e-4);
}

// A runtime's effects look the same however many effects other runtimes of the process
// made before it (a screenshot of one seeded game repeats in a test run of many).
TEST(ParticleSystem, EffectsOfARuntimeDoNotDependOnOtherRuntimes) {
    auto firstBurst = [] {
        Runtime rt;
        auto* ps = rt.CreateObject("explosion")->AddBehaviour<ParticleSystem>();
        MakeExplosion(*ps);
        rt.RunFrames(1);
        std::vector<Vec3> at;
        for (const Particle& p : ps->particles()) at.push_back(p.velocity);
        return at;
    };
    std::vector<Vec3> alone = firstBurst();
    ASSERT_FALSE(alone.empty());
    {
        Runtime busy;
        for (int k = 0; k < 5; ++k)
            MakeExplosion(*busy.CreateObject("other")->AddBehaviour<ParticleSystem>());
        busy.RunFrames(1);
    }
    EXPECT_EQ(firstBurst(), alone);
}

TEST(Resources, NamesMakersAndMisses) {
    Runtime rt;
    Resources& res = Resources::Of(rt);
    EXPECT_EQ(&res, &Resources::Of(rt));
    int made = 0;
    res.AddTextureMaker("car1icon", [&] {
        ++made;
        return std::make_shared<Texture>(8, 8);
    });
    EXPECT_TRUE(res.HasTexture("car1icon"));
    EXPECT_EQ(made, 0);
    TexturePtr t = res.FindTexture("car1icon");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "car1icon");
    EXPECT_EQ(res.FindTexture("car1icon"), t);
    EXPECT_EQ(made, 1);
    LogCapture log;
    EXPECT_EQ(res.FindTexture("nothing"), nullptr);
    EXPECT_TRUE(log.Contains("nothing"));
    Runtime other;
    EXPECT_FALSE(Resources::Of(other).HasTexture("car1icon"));
}

TEST(TextMesh, SizeGrowsWithTextAndFontSize) {
    Runtime rt;
    auto* t = rt.CreateObject("text")->AddBehaviour<TextMesh>();
    t->text = "+100";
    t->fontSize = 50;
    Vec2 a = t->Size();
    EXPECT_NEAR(a.y, 0.5f, 1e-5);
    EXPECT_GT(a.x, 0.5f);
    t->text = "+100\n+100";
    EXPECT_NEAR(t->Size().x, a.x, 1e-5);
    EXPECT_NEAR(t->Size().y, 1.0f, 1e-5);
    t->fontSize = 100;
    EXPECT_NEAR(t->Size().x, a.x * 2, 1e-4);
}

}  // namespace
}  // namespace wm
