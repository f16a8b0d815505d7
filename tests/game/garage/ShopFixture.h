// The garage with one owned car on show that has everything the tuning and body shops
// touch: three paint jobs on a "skin" material, fifteen wheel styles on each wheel,
// eighteen bumpers front and rear and the four armour panels. The purse and the car's
// saved customisation are set before the garage opens.
#pragma once
#include <map>

#include "GarageFixture.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Selectable.h"

namespace wm::test {

// From the garage menu into the body shop.
inline const std::string kIntoBodyShop = "click Tuning\nwait 0.3\nclick BodyTuningButton\nwait 0.3\n";

inline GameObject* BuildDressedTestCar(Runtime& rt, int number) {
    GameObject* root = BuildGarageTestCar(rt, number);
    auto* car = root->GetBehaviour<CarControl>();
    auto* vc = root->GetBehaviour<VehicleController>();
    const char* corners[][2] = {{"FL", "fl"}, {"RL", "rl"}, {"FR", "fr"}, {"RR", "rr"}};
    Ref<GameObject>* slots[] = {&vc->frontLeftWheel, &vc->rearLeftWheel, &vc->frontRightWheel,
                                &vc->rearRightWheel};
    for (int w = 0; w < 4; ++w) {
        GameObject* wheel = rt.CreateObject(corners[w][0], root);
        for (int i = 0; i < 15; ++i)
            rt.CreateObject(corners[w][1] + std::to_string(i), wheel)->tag = "tuning";
        *slots[w] = wheel;
    }
    for (int t = 0; t < 3; ++t) {
        auto texture = std::make_shared<Texture>(1, 1);
        texture->name = "paint" + std::to_string(t);
        car->bodyTextures.push_back(texture);
    }
    GameObject* body = rt.CreateObject("Body", root);
    car->bodyMeshes.push_back(
        body->AddBehaviour<MeshRenderer>(nullptr, std::vector<MaterialPtr>{MakeMaterial("carskin")}));
    car->hood = rt.CreateObject("hood", root);
    car->trunk = rt.CreateObject("trunk", root);
    car->LDoor = rt.CreateObject("LDoor", root);
    car->RDoor = rt.CreateObject("RDoor", root);
    return root;
}

struct ShopFixture : GarageFixture {
    ShopFixture() {
        constants.money = "moneyIcon";
        constants.gold = "goldIcon";
        rt.RegisterTemplate("car1prefab", [](Runtime& r) { return BuildDressedTestCar(r, 1); });
    }

    // Opens the garage menu with car 1 on show, the given purse and the car's saved keys
    // (suffix -> value; the others 0).
    garageScript& OpenWithCar(int money, int gold, const std::map<std::string, int>& saved = {}) {
        Own({0});
        prefs.SetInt("menuIndex", 2);
        prefs.SetInt("playerMoney", money);
        prefs.SetInt("playerGold", gold);
        for (const char* suffix : {"wheelIndex", "engineTuningIndex", "brakesTuningIndex",
                                   "controlTuningIndex", "frontBumperIndex", "rearBumperIndex",
                                   "bodyTextureIndex", "hoodIndex", "trunkIndex", "LDoorIndex", "RDoorIndex"})
            prefs.SetInt(std::string("car1") + suffix, 0);
        for (const auto& [suffix, value] : saved) prefs.SetInt("car1" + suffix, value);
        garageScript& gs = Open();
        EXPECT_NE(CarOnShow(gs), nullptr);
        return gs;
    }

    GameObject* Object(const std::string& path) {
        std::string first = path.substr(0, path.find('/'));
        GameObject* g = rt.Find(first);
        size_t at = path.find('/');
        while (g && at != std::string::npos) {
            size_t next = path.find('/', at + 1);
            g = g->FindChild(
                path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
            at = next;
        }
        EXPECT_NE(g, nullptr) << path;
        return g;
    }
    bool Interactable(const std::string& path) {
        GameObject* g = Object(path);
        return g && g->GetBehaviour<Selectable>()->interactable;
    }
    std::string Text(const std::string& path) {
        GameObject* g = Object(path);
        return g ? g->GetBehaviour<Label>()->text : std::string();
    }
    // The paint job the car's body shows.
    std::string PaintOnCar(garageScript& gs) {
        CarControl* car = CarOnShow(gs);
        return car->bodyMeshes[0]->materials()[0]->mainTexture->name;
    }
    // The wheel style the front-left wheel shows (-1: none or several).
    int WheelOnCar(garageScript& gs) {
        GameObject* wheel = CarOnShow(gs)->vehicleController()->WheelTransform(WheelPosition::FrontLeft);
        int shown = -1;
        for (int i = 0; i < 15; ++i)
            if (wheel->FindChild("fl" + std::to_string(i))->activeSelf()) shown = shown == -1 ? i : -2;
        return shown;
    }
    // The bumper shown under a holder (0: none, -1: several).
    int BumperOnCar(GameObject* holder, const char* prefix) {
        int shown = 0;
        for (int i = 1; i <= 18; ++i)
            if (holder->FindChild(prefix + std::to_string(i))->activeSelf()) shown = shown == 0 ? i : -1;
        return shown;
    }
};

}  // namespace wm::test
