// The six cars of the game as data and the shared art built from that data. A CarBuild
// holds a car's proportions and, once its model is built, the driving figures (torque,
// speed, brakes, hit points, armour, steering, mass) the catalogue gives it; CarModel is everything a
// template needs that can be shared between all cars of that model: the body shell, cabin,
// glass, body panels, lamps, the fifteen wheel styles, the eighteen bumpers of each end, materials and paint
// jobs. A car that dents or repaints itself takes its own copies on request (MeshRenderer::OwnMesh and
// materials()), so sharing costs the other cars nothing, and nothing a race does to its cars reaches
// the shared art. The models outlive the runtime that built them (see GetCarModel).
#pragma once
#include <string>
#include <vector>

#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"
#include "engine/render/Texture.h"

namespace wm {

class Runtime;

struct CarBuild {
    int number = 1;  // car number N: template "car" + N + "prefab", saved-key prefix "car" + N
    std::string name;
    // Driving figures before tuning, from the light starter car to the heavy brute: copied
    // from the catalogue's vehicle entry when the runtime builds the model (GetCarModel).
    int torque = 100;
    int maxSpeed = 120;
    int brakeTorque = 1500;
    float hitpoints = 100;
    float armour = 1.0f;  // multiplies the position part of collision damage: lower is tougher
    float steerAngle = 20;
    float mass = 1100;  // kg
    // Proportions (metres; the car faces +Z, its origin on the ground between the axles).
    float length = 4.0f;
    float halfWidth = 0.85f;
    float clearance = 0.28f;   // underside above the ground
    float noseHeight = 0.72f;  // top of the body at the nose
    float hoodHeight = 0.92f;  // top of the body at the windscreen's foot
    float deckHeight = 0.95f;  // top of the body at the rear window's foot
    float tailHeight = 0.9f;   // top of the body at the tail
    float cabinFront = 0.35f;  // z of the windscreen's foot
    float cabinRear = -1.1f;   // z of the rear window's foot
    float roofFront = -0.2f;   // z where the windscreen meets the roof
    float roofRear = -0.8f;    // z where the roof meets the rear window
    float roofHeight = 1.45f;  // roof top
    float cabinInset = 0.08f;  // the cabin's foot inside the body's sides
    float roofInset = 0.2f;    // the roof inside the cabin's foot
    float frontAxle = 1.3f;    // z of the front wheels
    float rearAxle = -1.3f;    // z of the rear wheels
    float wheelRadius = 0.34f;
    float wheelWidth = 0.24f;
    float track = 0.8f;               // x of the wheels' centres
    float boxiness = 5.0f;            // superellipse power of the body's cross-section (2 round .. 8 square)
    float noseRound = 0.4f;           // length over which the ends round off
    float tumblehome = 0.1f;          // narrowing of the body's top
    Vec4 paint{0.8f, 0.1f, 0.1f, 1};  // main colour of the first paint jobs
    Vec4 paint2{0.95f, 0.95f, 0.9f, 1};  // stripe and second colour
    bool roofLights = false;             // a light bar on the roof
    bool windowGuards = false;           // mesh guards over the side windows
    bool spoiler = false;                // a wing on the tail

    // Two builds that compare equal build the same art.
    bool operator==(const CarBuild&) const = default;
};

// The six cars' proportions, car number 1 first; their figures come with GetCarModel.
const std::vector<CarBuild>& CarBuilds();

// One breakable window of a cabin, in the car root's frame.
struct WindowPart {
    std::string name;  // "windscreen", "rearWindow", "LWindow", "RWindow"
    MeshPtr mesh;
    Vec3 position{0.0f};
};

// One removable body panel: its mesh in its own frame, where it sits, its hinge and size.
struct PanelPart {
    std::string name;  // "hood", "trunk", "LDoor", "RDoor"
    MeshPtr mesh;
    Vec3 position{0.0f};      // in the car root's frame
    Vec3 colliderSize{1.0f};  // a box around the panel, a little inside its outline
    Vec3 hingeAnchor{0.0f};   // in the panel's frame
    Vec3 hingeAxis{1, 0, 0};
    float mass = 15;
};

// A selectable part model (a bumper) with the box its collider takes.
struct PartModel {
    MeshPtr mesh;
    std::vector<MaterialPtr> materials;
    Vec3 colliderCenter{0.0f};
    Vec3 colliderSize{1.0f};
    float mass = 30;
    bool armoured = false;
};

// A wheel style: the mesh (axle along X, outer face towards +X) and its materials.
struct WheelStyle {
    MeshPtr mesh;
    std::vector<MaterialPtr> materials;
};

struct CarModel {
    CarBuild build;
    MeshPtr body;   // sub-meshes: paint ("skin"), bare metal under the panels, trim
    MeshPtr cabin;  // sub-meshes: paint, the dark interior behind the glass
    MeshPtr hull;   // low-detail convex collision mesh of body and cabin
    MeshPtr headLamp, tailLamp, mirror, exhaust, lightBar, wing, guard;
    std::vector<MaterialPtr> bodyMaterials;   // {skin, bare, trim}
    std::vector<MaterialPtr> cabinMaterials;  // {skin, interior}
    MaterialPtr panelSkin;                    // double-sided paint of the loose panels
    MaterialPtr glass, brokenGlass, headLampMat, tailLampMat, chrome, blackTrim, lightBarMat;
    std::vector<WindowPart> windows;
    std::vector<PanelPart> panels;
    std::vector<WheelStyle> wheels;       // 15 styles
    std::vector<PartModel> frontBumpers;  // "bf1" .. "bf18" at index 0 .. 17
    std::vector<PartModel> rearBumpers;   // "br1" .. "br18"
    std::vector<TexturePtr> paintJobs;    // solid, stripes, flames, camouflage, and a showroom finish
    Vec3 firePoint{0.0f};                 // where flames come out (engine bay)
    Vec3 smokePoint{0.0f};                // where smoke rises; explosions start here too
};

// The shared model of car number `number` (1-based) with the figures of the runtime's
// catalogue; throws when the catalogue has no such car. A runtime keeps the model it was
// first given for as long as it lives. The models are kept for the whole process, keyed by
// the whole build (proportions and figures), so the next race's runtime, or the next test's,
// finds the art built; a runtime whose catalogue gives other figures gets a model of its own.
const CarModel& GetCarModel(Runtime& runtime, int number);

// The process's store of built car models: the most recently used are kept while they fit
// in the byte budget (the newest always stays); a model dropped from the store lives on in
// the runtimes that use it.
struct CarArtStore {
    size_t models = 0;  // models kept
    size_t bytes = 0;   // their meshes and textures
    size_t builds = 0;  // models built since the process started
    size_t reuses = 0;  // times a kept model served a runtime
};
CarArtStore CarArtStoreState();
// The budget the store starts with: a model is about 2.4 MB, so the six cars of one
// catalogue take 14 MB and the store holds some twenty-five models.
inline constexpr size_t kCarArtBudget = size_t{64} << 20;
// Sets the byte budget and drops what no longer fits.
void SetCarArtBudget(size_t bytes);
// Drops every kept model, so the next runtime builds its art again (for benchmarks).
void ClearCarArt();
// The bytes of a model's meshes and textures, as the store counts them.
size_t CarArtBytes(const CarModel& model);

// Builders used by GetCarModel (CarBody.cpp, CarWheels.cpp, CarBumpers.cpp, CarPaint.cpp).
// TakeFigures copies car s.number's driving figures from the runtime's catalogue.
void TakeFigures(Runtime& runtime, CarBuild& s);
void BuildBody(CarModel& model);
std::vector<WheelStyle> BuildWheelStyles(const CarBuild& build);
std::vector<PartModel> BuildBumpers(const CarBuild& build, bool front);
std::vector<TexturePtr> BuildPaintJobs(const CarBuild& build);
TexturePtr MakeBrokenGlassTexture();
// A drawn side view of the car for the catalogue and the room screen ("car" + N + "icon").
TexturePtr DrawCarIcon(const CarBuild& build);

// Height of the body's top surface at z, and the underside (with the wheel arches).
float BodyTop(const CarBuild& build, float z);
float BodyBottom(const CarBuild& build, float z);
// The car's outline seen from the side at z: the shell's underside and top (rounded off at
// the ends) and the cabin's top (the shell's top outside the cabin). False off the car.
bool SideProfile(const CarBuild& build, float z, float& bottom, float& top, float& cabinTop);
// A point on the nose (front) or tail surface at side offset x and height y.
Vec3 LampPoint(const CarBuild& build, float x, float y, bool front);

}  // namespace wm
