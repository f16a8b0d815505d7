// A small drivable car for the track tests and the race benchmark, registered as
// "car1prefab" ... "car6prefab" in a test runtime: a body collider tagged "Player", four
// wheels, the vehicle controller and the game's CarControl, with just enough parts for
// the car's dressing to find what it looks for. Never registered by the game itself.
#pragma once
#include <string>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Material.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"
#include "tests/game/TestCarParts.h"

namespace wm::tracktest {

inline GameObject* BuildTrackTestCar(Runtime& rt, int number) {
    GameObject* root = rt.CreateObject("car" + std::to_string(number) + "prefab");
    auto* rb = root->AddBehaviour<Rigidbody>();
    rb->SetMass(1200);
    rb->SetCenterOfMass({0, 0.35f, 0});
    GameObject* body = rt.CreateObject("body", root);
    body->tag = "Player";
    body->transform().SetLocalPosition({0, 0.75f, 0});
    body->AddBehaviour<BoxCollider>()->SetSize({1.8f, 0.9f, 4.2f});
    auto* paint = body->AddBehaviour<MeshRenderer>(MakeBox({1.8f, 0.9f, 4.2f}));
    paint->sharedMaterials = {
        MakeMaterial("body_skin", Vec4(0.2f * static_cast<float>(number % 5), 0.4f, 0.8f, 1))};
    auto* vc = root->AddBehaviour<VehicleController>();
    vc->maxEngineTorque = 220;
    const Vec3 at[] = {
        {-0.85f, 0.4f, 1.35f}, {-0.85f, 0.4f, -1.35f}, {0.85f, 0.4f, 1.35f}, {0.85f, 0.4f, -1.35f}};
    testcar::AddWheels(rt, root, *vc, at, 13);
    auto* car = root->AddBehaviour<CarControl>();
    car->carName = "car" + std::to_string(number);
    car->bodyMeshes = {paint};
    car->bodyTextures = {WhiteTexture(), WhiteTexture()};
    testcar::AddBumpers(rt, root, *car);
    rt.CreateObject("fire", root);
    rt.CreateObject("Smoke", root);
    return root;
}

inline void RegisterTrackTestCars(Runtime& rt) {
    for (int n = 1; n <= 6; ++n)
        rt.RegisterTemplate("car" + std::to_string(n) + "prefab",
                            [n](Runtime& r) { return BuildTrackTestCar(r, n); });
}

}  // namespace wm::tracktest
