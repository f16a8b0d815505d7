// The "texturegen" scene; see TextureGeneratorScene.h. The screen comes first in the test
// window's list, so its modes decide what the window's buttons say.
#include "content/texgen/TextureGeneratorScene.h"

#include "content/texgen/GeneratedSurface.h"
#include "engine/core/Runtime.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "game/services/TextureGenerator.h"
#include "game/services/TextureGeneratorUI.h"

namespace wm {
namespace {

// Builds a small demonstration yard when the scene is loaded. Lighting, camera and ground come
// first; the registered function then makes three generated surfaces, stands the two upright ones
// on posts and hands the generators to one window. The ground lies at height zero, and the posts
// and the water strip are placed on that assumption.
void BuildYard(Runtime& rt) {
    RenderSettings& look = RenderSettings::Of(rt);
    // The settings are held by reference and shared beyond this function, so they are reset first;
    // otherwise values set earlier would show here.
    look = RenderSettings{};
    look.ambientColor = Vec3(0.4f, 0.42f, 0.46f);

    GameObject* camera = rt.CreateObject("MainCamera");
    camera->transform().SetPosition(Vec3(0.0f, 6.0f, -13.0f));
    // LookAt works from the current position, so the position has to be set before it.
    camera->transform().LookAt(Vec3(0.0f, 2.0f, 6.0f));
    camera->AddBehaviour<Camera>()->farClipPlane = 300.0f;

    GameObject* sun = rt.CreateObject("Sun");
    sun->transform().SetEulerAngles(Vec3(50.0f, 30.0f, 0.0f));
    sun->AddBehaviour<Light>();

    GameObject* ground = rt.CreateObject("Ground");
    auto tarmac = MakeMaterial("texturegen tarmac", Vec4(0.32f, 0.31f, 0.3f, 1.0f));
    tarmac->smoothness = 0.1f;
    ground->AddBehaviour<MeshRenderer>(MakePlane(400.0f, 400.0f, 8), std::vector<MaterialPtr>{tarmac})
        ->castShadows = false;
}

// Two dark posts from the ground up to a screen's lower edge.
void AddPosts(Runtime& rt, GameObject& screen, float width, float height) {
    auto steel = MakeMaterial("texturegen post", Vec4(0.12f, 0.12f, 0.13f, 1.0f));
    float centreY = screen.transform().position().y;
    // For the 5 m high screen centred at 4.2 m this is 4.2 - 2.5 + 0.3 = 2.0 m; the post's centre
    // then sits at local y 1.0 - 4.2 = -3.2, which puts its foot on the ground.
    float postHeight = centreY - height * 0.5f + 0.3f;  // into the frame a little
    for (float side : {-1.0f, 1.0f}) {
        GameObject* post = rt.CreateObject(screen.name + "Post", &screen);
        post->transform().SetLocalPosition(Vec3(side * width * 0.35f, postHeight * 0.5f - centreY, 0.1f));
        post->AddBehaviour<MeshRenderer>(MakeBox(Vec3(0.25f, postHeight, 0.25f)),
                                         std::vector<MaterialPtr>{steel});
    }
}

}  // namespace

void RegisterTextureGeneratorScene(Runtime& runtime) {
    runtime.RegisterScene(kTextureGeneratorScene, [](Runtime& rt) {
        BuildYard(rt);

        GeneratedSurfaceStyle screenStyle = StaticScreenStyle(Vec2(9.0f, 5.0f));
        screenStyle.name = "TexGenScreen";
        GameObject* screen = MakeGeneratedSurface(rt, screenStyle, Vec3(1.5f, 4.2f, 12.0f));
        AddPosts(rt, *screen, 9.0f, 5.0f);

        GeneratedSurfaceStyle panelStyle = StaticScreenStyle(Vec2(4.0f, 3.0f));
        panelStyle.name = "TexGenGreyPanel";
        // The static screen's glow and frame are kept; the effect and the scan lines are replaced.
        panelStyle.effect = EffectType::Grayscale;
        panelStyle.line = LineType::None;
        GameObject* panel =
            MakeGeneratedSurface(rt, panelStyle, Vec3(-7.5f, 2.6f, 9.0f), EulerDegrees(0, -25, 0));
        AddPosts(rt, *panel, 4.0f, 3.0f);

        GeneratedSurfaceStyle waterStyle = WaterStripStyle(Vec2(40.0f, 6.0f));
        waterStyle.name = "TexGenWater";
        // Raised 2 cm so that the strip and the tarmac do not flicker through each other.
        GameObject* water = MakeGeneratedSurface(rt, waterStyle, Vec3(0.0f, 0.02f, 3.0f));

        auto* window = rt.CreateObject("TexGenUI")->AddBehaviour<UI>();
        for (GameObject* g : {screen, panel, water})
            window->Generators.emplace_back(g->GetBehaviour<TextureGenerator>());
    });
}

}  // namespace wm
