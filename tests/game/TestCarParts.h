// The parts a test car's dressing looks for, shared by the cars of the car, track and
// online tests: the body and its hull, four wheels named as the game's cars name them, each holding its
// tagged wheel models ("fl0", "fl1", ...), hung on the vehicle controller; and the front and rear bumper
// holders with their eighteen tagged bumpers each.
#pragma once
#include <string>

#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"

namespace wm::testcar {

// A body of `mass` on `root` and its hull: a child "body", tagged "Player" as the
// game's cars are, with a box collider of `size`. Returns the hull's object.
inline GameObject* AddBody(Runtime& rt, GameObject* root, float mass, const Vec3& size) {
    root->AddBehaviour<Rigidbody>()->SetMass(mass);
    GameObject* body = rt.CreateObject("body", root);
    body->tag = "Player";
    body->AddBehaviour<BoxCollider>()->SetSize(size);
    return body;
}

// `at`: where the front-left, rear-left, front-right and rear-right wheels sit in the
// car's frame.
inline void AddWheels(Runtime& rt, GameObject* root, VehicleController& vc, const Vec3 (&at)[4], int models) {
    const char* names[] = {"FL", "RL", "FR", "RR"};
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    GameObject* wheels[4];
    for (int w = 0; w < 4; ++w) {
        GameObject* t = rt.CreateObject(names[w], root);
        t->transform().SetLocalPosition(at[w]);
        for (int i = 0; i < models; ++i) rt.CreateObject(prefixes[w] + std::to_string(i), t)->tag = "tuning";
        wheels[w] = t;
    }
    vc.frontLeftWheel = wheels[0];
    vc.rearLeftWheel = wheels[1];
    vc.frontRightWheel = wheels[2];
    vc.rearRightWheel = wheels[3];
}

inline void AddBumpers(Runtime& rt, GameObject* root, CarControl& car) {
    car.frontBumpers = rt.CreateObject("frontBumpers", root);
    car.rearBumpers = rt.CreateObject("rearBumpers", root);
    for (int i = 1; i <= 18; ++i) {
        rt.CreateObject("bf" + std::to_string(i), car.frontBumpers)->tag = "tuning";
        rt.CreateObject("br" + std::to_string(i), car.rearBumpers)->tag = "tuning";
    }
}

}  // namespace wm::testcar
