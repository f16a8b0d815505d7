// Car templates "car1prefab" ... "car6prefab": the object tree of a car, assembled from the
// runtime's shared CarModel. The root holds the chassis body, the vehicle controller, the
// body deformation and the car behaviour; below it the painted shell and cabin, the
// "Player" collider, the breakable windows, the four wheel transforms with their fifteen
// wheel models each, the two bumper holders with eighteen bumpers each, the four loose
// panels on their joints, the lamps and trim that dent loose, and the "fire" and "Smoke"
// points. Selectable models start hidden: the car behaviour shows the fitted ones when it
// wakes, so a car that is built does not put 36 bumper bodies into the physics world and
// take them out again.
#include "content/cars/CarTemplates.h"

#include <string>

#include "content/Scenes.h"
#include "content/cars/CarModel.h"
#include "content/cars/LoosePanel.h"
#include "content/effects/Effects.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Resources.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/race/CarControl.h"
#include "game/race/CarDamage.h"
#include "game/race/ShatterPart.h"

namespace wm {
namespace {

// Break limits. A crash is an impulse, so what a joint must carry grows with the mass it
// stops: a panel's own mass, and for a bumper, which meets the wall before the body does,
// the whole car's. A panel's weld gives way in a hard crash (about 35 km/h into a wall),
// leaving it hanging on its hinge; a second hard knock tears it off. A road bumper comes
// off at about 60 km/h into a wall; armour stays on through nearly anything.
constexpr float kPanelWeldPerKg = 1000, kPanelHingePerKg = 2000;
constexpr float kBumperPerCarKg = 450, kArmouredBumperPerCarKg = 1100;
constexpr float kTorqueArm = 0.4f;  // metres: torque limits are the force limits at this arm

GameObject* Child(Runtime& rt, const std::string& name, GameObject* parent, const Vec3& position) {
    GameObject* g = rt.CreateObject(name, parent);
    g->transform().SetLocalPosition(position);
    return g;
}

MeshRenderer* Draw(GameObject* g, const MeshPtr& mesh, std::vector<MaterialPtr> materials) {
    return g->AddBehaviour<MeshRenderer>(mesh, std::move(materials));
}

void AddWheels(Runtime& rt, GameObject* root, VehicleController* vc, const CarModel& m) {
    const CarBuild& s = m.build;
    struct Corner {
        const char* name;
        const char* prefix;
        float x, z;
        bool left;
    };
    const Corner corners[4] = {{"FrontLeftWheel", "fl", -s.track, s.frontAxle, true},
                               {"RearLeftWheel", "rl", -s.track, s.rearAxle, true},
                               {"FrontRightWheel", "fr", s.track, s.frontAxle, false},
                               {"RearRightWheel", "rr", s.track, s.rearAxle, false}};
    GameObject* transforms[4];
    // Left wheels are turned round so that their outer face looks out of the car.
    const Quat turned = glm::angleAxis(glm::radians(180.0f), Vec3(0, 1, 0));
    for (int w = 0; w < 4; ++w) {
        const Corner& c = corners[w];
        GameObject* t = Child(rt, c.name, root, Vec3(c.x, s.wheelRadius, c.z));
        for (int i = 0; i < static_cast<int>(m.wheels.size()); ++i) {
            GameObject* model = rt.CreateObject(c.prefix + std::to_string(i), t);
            model->tag = "tuning";
            if (c.left) model->transform().SetLocalRotation(turned);
            auto* r = Draw(model, m.wheels[static_cast<size_t>(i)].mesh,
                           m.wheels[static_cast<size_t>(i)].materials);
            r->receiveShadows = true;
            model->SetActive(false);
        }
        transforms[w] = t;
    }
    vc->frontLeftWheel = transforms[0];
    vc->rearLeftWheel = transforms[1];
    vc->frontRightWheel = transforms[2];
    vc->rearRightWheel = transforms[3];
}

GameObject* AddBumpers(Runtime& rt, GameObject* root, Rigidbody* chassis, const CarModel& m, bool front) {
    const CarBuild& s = m.build;
    float y = s.clearance + 0.16f;
    Vec3 end = LampPoint(s, 0, y, front);
    GameObject* holder =
        Child(rt, front ? "frontBumpers" : "rearBumpers", root, end + Vec3(0, 0, front ? -0.06f : 0.06f));
    const auto& models = front ? m.frontBumpers : m.rearBumpers;
    for (size_t i = 0; i < models.size(); ++i) {
        const PartModel& p = models[i];
        GameObject* bumper = rt.CreateObject((front ? "bf" : "br") + std::to_string(i + 1), holder);
        bumper->tag = "tuning";
        Draw(bumper, p.mesh, p.materials);
        auto* body = bumper->AddBehaviour<Rigidbody>();
        body->SetMass(p.mass);
        body->interpolation = RigidbodyInterpolation::Interpolate;
        auto* weld = bumper->AddBehaviour<FixedJoint>();
        weld->SetConnectedBody(chassis);
        float limit = s.mass * (p.armoured ? kArmouredBumperPerCarKg : kBumperPerCarKg);
        weld->SetBreakForce(limit);
        weld->SetBreakTorque(limit * kTorqueArm);
        // The bumper is part of the car: a hit on it is a hit on a car.
        GameObject* hitbox = rt.CreateObject("collider", bumper);
        hitbox->tag = "Player";
        auto* box = hitbox->AddBehaviour<BoxCollider>();
        box->SetCenter(p.colliderCenter);
        box->SetSize(p.colliderSize);
        bumper->SetActive(false);
    }
    return holder;
}

GameObject* AddPanel(Runtime& rt, GameObject* root, Rigidbody* chassis, const CarModel& m, const PanelPart& p,
                     std::vector<MeshRenderer*>& painted) {
    GameObject* panel = Child(rt, p.name, root, p.position);
    painted.push_back(Draw(panel, p.mesh, {m.panelSkin}));
    auto* body = panel->AddBehaviour<Rigidbody>();
    body->SetMass(p.mass);
    body->interpolation = RigidbodyInterpolation::Interpolate;
    auto* box = panel->AddBehaviour<BoxCollider>();
    box->SetCenter(p.mesh->bounds.center());
    box->SetSize(p.colliderSize);
    auto* weld = panel->AddBehaviour<FixedJoint>();
    weld->SetConnectedBody(chassis);
    weld->SetBreakForce(p.mass * kPanelWeldPerKg);
    weld->SetBreakTorque(p.mass * kPanelWeldPerKg * kTorqueArm);
    auto* loose = panel->AddBehaviour<LoosePanel>();
    loose->car = chassis;
    loose->hingeAnchor = p.hingeAnchor;
    loose->hingeAxis = p.hingeAxis;
    loose->hingeBreakForce = p.mass * kPanelHingePerKg;
    loose->hingeBreakTorque = p.mass * kPanelHingePerKg * kTorqueArm;
    panel->SetActive(false);  // fitted panels are shown by the car behaviour
    return panel;
}

// Lamps, mirrors, exhaust and trim: small loose parts that the body deformation knocks
// askew. Returns them for its node list.
std::vector<GameObject*> AddDetails(Runtime& rt, GameObject* root, const CarModel& m) {
    const CarBuild& s = m.build;
    std::vector<GameObject*> nodes;
    auto add = [&](const std::string& name, const Vec3& at, const MeshPtr& mesh,
                   std::vector<MaterialPtr> mats, const Quat& rotation = Quat(1, 0, 0, 0)) {
        GameObject* g = Child(rt, name, root, at);
        g->transform().SetLocalRotation(rotation);
        Draw(g, mesh, std::move(mats));
        nodes.push_back(g);
        return g;
    };
    const Quat turned = glm::angleAxis(glm::radians(180.0f), Vec3(0, 1, 0));
    float lampY = s.noseHeight - 0.13f, tailY = s.tailHeight - 0.12f;
    for (int side = -1; side <= 1; side += 2) {
        float x = side * s.halfWidth * 0.58f;
        const char* l = side < 0 ? "L" : "R";
        add(std::string("Headlight") + l, LampPoint(s, x, lampY, true) - Vec3(0, 0, 0.03f), m.headLamp,
            {m.headLampMat});
        add(std::string("Taillight") + l, LampPoint(s, x, tailY, false) + Vec3(0, 0, 0.025f), m.tailLamp,
            {m.tailLampMat});
        float footX = s.halfWidth * (1 - s.tumblehome) - s.cabinInset;
        float mirrorZ = s.cabinFront - 0.2f;
        add(std::string("Mirror") + l, Vec3(side * (footX - 0.02f), BodyTop(s, mirrorZ) + 0.08f, mirrorZ),
            m.mirror, {m.blackTrim}, side < 0 ? turned : Quat(1, 0, 0, 0));
    }
    float exhaustY = s.clearance + 0.1f;
    add("Exhaust", LampPoint(s, s.halfWidth * 0.45f, exhaustY, false), m.exhaust, {m.chrome});
    if (s.spoiler)
        add("Spoiler", Vec3(0, s.tailHeight - 0.03f, -s.length * 0.5f + s.noseRound * 0.55f), m.wing,
            {m.blackTrim});
    if (s.roofLights) {
        auto blue = m.lightBarMat->Clone();
        blue->name = "lightbar_blue";
        blue->color = Vec4(0.1f, 0.2f, 0.95f, 1);
        blue->emission = Vec3(0.05f, 0.1f, 0.8f);
        add("LightBar", Vec3(0, s.roofHeight, (s.roofFront + s.roofRear) * 0.5f), m.lightBar,
            {m.blackTrim, m.lightBarMat, blue});
    }
    if (s.windowGuards) {
        for (const WindowPart& w : m.windows) {
            if (w.name != "LWindow" && w.name != "RWindow") continue;
            float side = w.name == "LWindow" ? -1.0f : 1.0f;
            add(w.name + "Guard", w.position + Vec3(side * 0.05f, 0, 0), m.guard, {m.chrome});
        }
    }
    return nodes;
}

}  // namespace

GameObject* BuildCar(Runtime& rt, int number) {
    const CarModel& m = GetCarModel(rt, number);
    const CarBuild& s = m.build;
    GameObject* root = rt.CreateObject("car" + std::to_string(s.number) + "prefab");

    auto* chassis = root->AddBehaviour<Rigidbody>();
    chassis->SetMass(s.mass);
    chassis->SetCenterOfMass(Vec3(0, s.clearance + 0.12f, (s.frontAxle + s.rearAxle) * 0.5f));
    chassis->SetAngularDrag(0.2f);
    chassis->interpolation = RigidbodyInterpolation::Interpolate;
    auto* vc = root->AddBehaviour<VehicleController>();
    vc->wheelRadius = s.wheelRadius;
    vc->suspensionDistance = 0.22f + s.clearance * 0.3f;
    vc->maxSteerAngle = s.steerAngle;
    vc->driveType = s.number >= 5 ? DriveType::AllWheels : DriveType::RearWheels;
    // Dents sized for a dense shell: the jitter stays well under the vertex spacing (about
    // 10 cm), so struck metal crumples rather than bristling, and no dent goes deeper than
    // a quarter metre.
    auto* damage = root->AddBehaviour<CarDamage>();
    damage->maxDeform = 0.25f;
    damage->deformRadius = 0.75f;
    damage->deformNoise = 0.015f;
    auto* car = root->AddBehaviour<CarControl>();

    std::vector<MeshRenderer*> painted;
    GameObject* shell = rt.CreateObject("Body", root);
    painted.push_back(Draw(shell, m.body, m.bodyMaterials));
    GameObject* cabin = rt.CreateObject("Cabin", root);
    painted.push_back(Draw(cabin, m.cabin, m.cabinMaterials));
    GameObject* hitbox = rt.CreateObject("BodyCollider", root);
    hitbox->tag = "Player";
    auto* hull = hitbox->AddBehaviour<MeshCollider>();
    hull->SetConvex(true);
    hull->SetMesh(m.hull);

    std::vector<GameObject*> glass;
    for (const WindowPart& w : m.windows) {
        GameObject* g = Child(rt, w.name, root, w.position);
        auto* r = Draw(g, w.mesh, {m.glass});
        r->castShadows = false;
        auto* part = g->AddBehaviour<ShatterPart>();
        part->brokenMaterial = m.brokenGlass;
        part->shatterParticles = kGlassShardsTemplate;
        glass.push_back(g);
    }

    AddWheels(rt, root, vc, m);
    car->frontBumpers = AddBumpers(rt, root, chassis, m, true);
    car->rearBumpers = AddBumpers(rt, root, chassis, m, false);
    for (const PanelPart& p : m.panels) {
        GameObject* panel = AddPanel(rt, root, chassis, m, p, painted);
        if (p.name == "hood") car->hood = panel;
        if (p.name == "trunk") car->trunk = panel;
        if (p.name == "LDoor") car->LDoor = panel;
        if (p.name == "RDoor") car->RDoor = panel;
    }
    std::vector<GameObject*> loose = AddDetails(rt, root, m);
    Child(rt, "fire", root, m.firePoint);
    Child(rt, "Smoke", root, m.smokePoint);

    car->carName = "car" + std::to_string(s.number);
    car->defaultTorque = s.torque;
    car->defaultMaxSpeed = s.maxSpeed;
    car->defaultBrakeTorque = s.brakeTorque;
    car->hitPoints = car->defaultHitpoints = s.hitpoints;  // a new car is whole
    car->coefficientArmor = s.armour;
    car->defaultSteerAngle = s.steerAngle;
    car->bodyMeshes = painted;
    car->bodyTextures = m.paintJobs;
    car->shatteredParts = glass;

    damage->DeformMeshes = {painted[0], painted[1]};
    for (GameObject* n : loose) damage->DeformNodes.push_back(n);
    damage->DeformColliders = {hull};
    return root;
}

void PrepareForCars(Runtime& runtime, Preferences& prefs, GameConstants& constants) {
    runtime.SetPreferences(&prefs);
    runtime.Instance<GameConstants>() = &constants;
    InstallVehicles(runtime);
    RegisterEffectTemplates(runtime);
    RegisterCarTemplates(runtime);
}

void RegisterCarTemplates(Runtime& runtime) {
    Resources& resources = Resources::Of(runtime);
    for (int n = 1; n <= kCarCount; ++n) {
        runtime.RegisterTemplate("car" + std::to_string(n) + "prefab",
                                 [n](Runtime& rt) { return BuildCar(rt, n); });
        const CarBuild& build = CarBuilds()[static_cast<size_t>(n - 1)];
        resources.AddTextureMaker("car" + std::to_string(n) + "icon", [build] { return DrawCarIcon(build); });
    }
}

}  // namespace wm
