// The six cars side by side in a lit scene, drawn by the real renderer on SDL's offscreen
// driver and written to <build>/cars/showroom.png to be looked at: the Rattler fully
// dressed, the Mule burning, the Vandal an exploded wreck without its wheels, the rest in
// their other paint jobs. Checks that each car is actually drawn where it stands. The
// catalogue's car pictures go on a sheet beside it, <build>/cars/icons.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "content/Content.h"
#include "content/Scenes.h"
#include "content/cars/CarTemplates.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/platform/Platform.h"
#include "engine/render/Primitives.h"
#include "engine/render/Renderer.h"
#include "engine/render/Resources.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/race/CarControl.h"
#include "game/race/ShatterPart.h"

namespace wm {
namespace {

// The catalogue's six car pictures on one sheet, <build>/cars/icons.png, over a grey
// ground so their clear background shows.
TEST(CarShowroom, CarPicturesSheet) {
    Runtime rt;
    RegisterCarTemplates(rt);
    PixelImage sheet;
    sheet.width = 3 * 256;
    sheet.height = 2 * 128;
    sheet.rgba.assign(static_cast<size_t>(sheet.width * sheet.height * 4), 128);  // mid grey
    for (int n = 1; n <= kCarCount; ++n) {
        TexturePtr icon = Resources::Of(rt).FindTexture("car" + std::to_string(n) + "icon");
        ASSERT_TRUE(icon);
        ASSERT_EQ(icon->width(), 256);
        ASSERT_EQ(icon->height(), 128);
        int ox = ((n - 1) % 3) * 256, oy = ((n - 1) / 3) * 128;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                Vec4 c = icon->GetPixel(x, 127 - y);  // textures count rows from the bottom
                size_t i = static_cast<size_t>(((oy + y) * sheet.width + ox + x) * 4);
                for (int k = 0; k < 3; ++k)
                    sheet.rgba[i + k] = static_cast<uint8_t>((c[k] * c.a + 0.5f * (1 - c.a)) * 255);
                sheet.rgba[i + 3] = 255;
            }
    }
    std::string dir = std::string(WM_TEST_BINARY_DIR) + "/cars";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(sheet.SavePng(dir + "/icons.png", error)) << error;
}

TEST(CarShowroom, SixCarsDressedBurningAndWrecked) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    MemoryPreferences prefs;
    Runtime rt;
    GameConstants constants = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    PrepareForCars(rt, prefs, constants);
    rt.RegisterScene("showroom", [](Runtime& r) {
        GameObject* ground = r.CreateObject("ground");
        ground->transform().SetPosition(Vec3(0, -0.5f, 0));
        ground->AddBehaviour<BoxCollider>()->SetSize(Vec3(200, 1, 200));
        GameObject* floor = r.CreateObject("floor");
        floor->AddBehaviour<MeshRenderer>(
            MakePlane(120, 120, 8),
            std::vector<MaterialPtr>{MakeMaterial("asphalt", Vec4(0.36f, 0.35f, 0.33f, 1))});
        GameObject* sun = r.CreateObject("Sun");
        sun->transform().SetEulerAngles(Vec3(50, -35, 0));
        sun->AddBehaviour<Light>()->shadowStrength = 0.7f;
    });
    rt.LoadSceneNow("showroom");

    // Car 1 fully dressed: gold bumpers, off-road wheels, every panel, flames.
    const char* parts[] = {"hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"};
    for (int n = 1; n <= kCarCount; ++n) {
        std::string key = "car" + std::to_string(n);
        for (const char* p : parts) prefs.SetInt(key + p, n == 1 || n == 2 || n >= 4 ? 1 : 0);
        prefs.SetInt(key + "bodyTextureIndex", (n + 1) % 5);
        prefs.SetInt(key + "wheelIndex", (n * 3) % 15);
        prefs.SetInt(key + "frontBumperIndex", n == 1 ? 18 : n + 8);
        prefs.SetInt(key + "rearBumperIndex", n == 1 ? 13 : n);
    }
    prefs.SetInt("car1bodyTextureIndex", 2);
    prefs.SetInt("car1wheelIndex", 4);
    std::vector<CarControl*> cars;
    for (int n = 1; n <= kCarCount; ++n) {
        float x = (n - 3.5f) * 3.2f;
        GameObject* g = rt.Instantiate("car" + std::to_string(n) + "prefab", Vec3(x, 0.2f, 0),
                                       glm::angleAxis(glm::radians(-30.0f), Vec3(0, 1, 0)));
        auto* car = g->GetBehaviour<CarControl>();
        car->SetBumpers();
        car->carControler->SetHandbrake(1);
        cars.push_back(car);
    }
    rt.RunFor(1.0);
    // Car 2 burns; car 3 has blown up and lost its wheels.
    for (const std::string& fx : {constants.smoke, constants.fire}) {
        Transform* at = fx == constants.smoke ? cars[1]->smoke : cars[1]->fire;
        GameObject* e = rt.Instantiate(fx, at->position(), at->rotation());
        e->transform().SetParent(&cars[1]->transform(), true);
    }
    cars[2]->hitPoints = -1;
    cars[2]->DeathExplosion();
    for (GameObject* g : cars[2]->shatteredParts) g->GetBehaviour<ShatterPart>()->Shatter();
    rt.RunFor(1.2);

    GameObject* camera = rt.CreateObject("MainCamera");
    camera->transform().SetPosition(Vec3(-2.0f, 5.5f, 13.5f));
    camera->transform().LookAt(Vec3(0, 0.6f, 0));
    Camera* cam = camera->AddBehaviour<Camera>();
    cam->fieldOfView = 50;
    rt.RunFrames(2);

    std::string path = std::string(WM_TEST_BINARY_DIR) + "/cars/showroom.png";
    std::string error;
    ASSERT_TRUE(SaveScreenshot(rt, path, error)) << error;
    Renderer* renderer = Renderer::Of(rt);
    ASSERT_TRUE(renderer);
    PixelImage frame = renderer->CaptureFrame();
    // Every car shows on screen: the pixel at its body's middle is not the bare floor.
    Vec4 floorColour = frame.Pixel(frame.width / 2, frame.height - 4);
    for (CarControl* car : cars) {
        Vec3 s = cam->WorldToScreenPoint(car->transform().TransformPoint(Vec3(0, 0.8f, 0.6f)),
                                         static_cast<float>(frame.width), static_cast<float>(frame.height));
        Vec4 c = frame.Pixel(static_cast<int>(s.x), frame.height - static_cast<int>(s.y));
        EXPECT_GT(glm::length(Vec3(c) - Vec3(floorColour)), 0.05f) << car->carName;
    }
}

}  // namespace
}  // namespace wm
