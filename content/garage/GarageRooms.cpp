// The garage's two 3D rooms. The workshop ("garage"): a concrete bay under warm lamps
// with the car on show on a lift in the middle, tyre stacks, a workbench, barrels and a
// roller door, seen from the camera poses of the tuning and body shops. The showroom
// ("carShop"), away from the workshop: a bright hall with six plinths, one car on each,
// and a camera pose in front of each plinth.
#include <cmath>

#include "content/garage/GarageArt.h"
#include "content/garage/GarageBuild.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/TextMesh.h"
#include "engine/render/Texture.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/garage/OrbitCamera.h"
#include "game/garage/garageScript.h"

namespace wm {
using namespace garage_art;

namespace {

// Poured concrete with oil stains: noise and a few dark blots, tiled over the floor.
TexturePtr Concrete() {
    // One texture serves every repeat, so the blot and the joints come back in each tile of the
    // floor.
    auto t = std::make_shared<Texture>(128, 128, TextureFormat::RGB24, true);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // The product of the two waves lies between -1 and 1, so n stays within 0 to 1 and the
            // base grey v within 0.42 to 0.50. The waves do not repeat every 128 texels, so the
            // noise does not meet up where two tiles touch.
            float n = 0.5f + 0.5f * std::sin(static_cast<float>(x * 7 + y * 13) * 0.37f) *
                                 std::cos(static_cast<float>(x * 3 - y * 5) * 0.23f);
            float v = 0.42f + 0.08f * n;
            float blot = std::hypot(static_cast<float>(x) - 40, static_cast<float>(y) - 80);
            // The factor runs from 0.75 at the centre to 1 at radius 14, so the stain fades out
            // without a hard rim. At distance 7 it is 0.875.
            if (blot < 14) v *= 0.75f + 0.25f * blot / 14;
            // Joints fall on rows and columns 0 and 64, giving two slabs each way per tile. The
            // one at 0 runs along the tile's edge, where the noise breaks off.
            bool joint = x % 64 == 0 || y % 64 == 0;
            if (joint) v *= 0.6f;
            t->SetPixel(x, y, Vec4(v, v * 0.98f, v * 0.94f, 1));
        }
    t->Apply();
    return t;
}

// Yellow and black hazard stripes for the lift's edge.
TexturePtr Hazard() {
    // The bands are 16 texels wide along either axis and slant because they depend on x + y. A sum
    // of 15 gives black, 16 gives yellow. A black and yellow pair takes 32 texels, which divides
    // 64, so the pattern repeats without a seam.
    auto t = std::make_shared<Texture>(64, 64, TextureFormat::RGB24, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            t->SetPixel(x, y,
                        ((x + y) / 16) % 2 ? Vec4(0.95f, 0.75f, 0.08f, 1) : Vec4(0.08f, 0.08f, 0.08f, 1));
    t->Apply();
    return t;
}

// Showroom tiles: large polished squares.
TexturePtr Tiles() {
    auto t = std::make_shared<Texture>(64, 64, TextureFormat::RGB24, true);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // A single texel of grout at 0 and 32 splits the texture into a 2 by 2 checker of two
            // close greys, 0.8 and 0.86.
            bool grout = x % 32 < 1 || y % 32 < 1;
            float v = grout ? 0.55f : (((x / 32 + y / 32) % 2) ? 0.86f : 0.8f);
            t->SetPixel(x, y, Vec4(v, v, v * 1.02f, 1));
        }
    t->Apply();
    return t;
}

// Gives the floor a box whose top face lies at the floor object's own height. The centre drops by
// half the thickness, so a size.y of 1 spans -1 to 0. Without that shift the box would reach half
// its thickness above the visible floor.
void StaticFloorCollider(GameObject* floor, Vec3 size) {
    auto* c = floor->AddBehaviour<BoxCollider>();
    c->SetSize(size);
    c->SetCenter(Vec3(0, -size.y * 0.5f, 0));
}

void TyreStack(Runtime& rt, GameObject* parent, Vec3 at, int count, MaterialPtr rubber) {
    for (int i = 0; i < count; ++i)
        Cylinder(rt, parent, "Tyre", 0.45f, 0.3f,
                 at + Vec3(0.03f * static_cast<float>(i % 2), 0.16f + 0.31f * static_cast<float>(i), 0),
                 rubber);
}

}  // namespace

// Builds the workshop and hands gs its root, the spawn point, the first camera target and the main
// camera. It reads nothing that BuildShowroom writes.
void BuildGarageRoom(Runtime& rt, garageScript& gs) {
    // These settings belong to the runtime, not to the room. BuildShowroom sets none of its own.
    RenderSettings& look = RenderSettings::Of(rt);
    look.ambientColor = Vec3(0.42f, 0.39f, 0.35f);
    look.fog = false;
    look.shadowDistance = 40;

    GameObject* room = rt.CreateObject("garage");
    gs.garage = room;

    auto concrete = MakeMaterial("concrete", Vec4(1), Concrete());
    concrete->mainTextureScale = Vec2(6);
    concrete->smoothness = 0.15f;
    auto wall = Paint("wall", Vec4(0.36f, 0.37f, 0.4f, 1), 0.1f);
    auto brick = Paint("brick", Vec4(0.46f, 0.22f, 0.16f, 1), 0.05f);
    auto steel = Paint("steel", Vec4(0.5f, 0.52f, 0.55f, 1), 0.6f, 0.7f);
    auto rubber = Paint("rubber", Vec4(0.13f, 0.13f, 0.14f, 1), 0.35f);
    auto red = Paint("toolbox", Vec4(0.75f, 0.08f, 0.06f, 1), 0.5f);
    auto wood = Paint("bench", Vec4(0.45f, 0.3f, 0.17f, 1), 0.2f);
    auto barrel = Paint("barrel", Vec4(0.12f, 0.32f, 0.55f, 1), 0.4f, 0.3f);
    auto hazard = MakeMaterial("hazard", Vec4(1), Hazard());
    hazard->mainTextureScale = Vec2(4, 1);
    auto neon = Paint("neon", Vec4(1.0f, 0.55f, 0.15f, 1));
    neon->emission = Vec3(2.2f, 1.1f, 0.3f);
    // Unlit, so the lamps do not change its colour. The glow on the walls near the door comes from
    // LampDoor, which has to be moved along with the strip.
    neon->unlit = true;
    auto door = Paint("rollerDoor", Vec4(0.55f, 0.57f, 0.6f, 1), 0.35f, 0.5f);

    GameObject* floor = Floor(rt, room, "Floor", Vec2(30, 30), Vec3(0), concrete, 6);
    StaticFloorCollider(floor, Vec3(30, 1, 30));
    // The walls are longer than the room and cross at the corners, so no gaps show. The inner
    // faces leave x from -9.8 to 9.8, z from -8.8 to 11.8 and a ceiling at 7.35; camera poses have
    // to stay inside that.
    Box(rt, room, "BackWall", Vec3(30, 9, 0.4f), Vec3(0, 4.5f, -9), brick);
    Box(rt, room, "LeftWall", Vec3(0.4f, 9, 30), Vec3(-10, 4.5f, 0), wall);
    Box(rt, room, "RightWall", Vec3(0.4f, 9, 30), Vec3(10, 4.5f, 0), wall);
    Box(rt, room, "FrontWall", Vec3(30, 9, 0.4f), Vec3(0, 4.5f, 12), wall);
    Box(rt, room, "Ceiling", Vec3(30, 0.3f, 30), Vec3(0, 7.5f, 0), wall);
    // The roller door behind the car, with its slats.
    for (int i = 0; i < 12; ++i)
        Box(rt, room, "DoorSlat", Vec3(7, 0.36f, 0.12f), Vec3(0, 0.25f + 0.4f * static_cast<float>(i), -8.7f),
            door);
    // The twelfth slat is centred at 4.65 and ends at 4.83, just under the frame's lower edge at
    // 4.85. Changing the number or spacing of the slats means moving the frame too.
    Box(rt, room, "DoorFrame", Vec3(7.6f, 0.3f, 0.3f), Vec3(0, 5.0f, -8.7f), steel);
    // The lift the car stands on, and the neon strip above the door.
    Box(rt, room, "Lift", Vec3(3.2f, 0.08f, 5.4f), Vec3(0, 0.04f, 0), hazard);
    Box(rt, room, "Neon", Vec3(6.5f, 0.12f, 0.12f), Vec3(0, 5.5f, -8.6f), neon);
    Box(rt, room, "NeonLeft", Vec3(0.12f, 3.5f, 0.12f), Vec3(-9.75f, 3.5f, -4), neon);
    // Workshop clutter along the walls.
    Box(rt, room, "Workbench", Vec3(3.2f, 0.12f, 1.0f), Vec3(-7.8f, 1.0f, -4.5f), wood);
    Box(rt, room, "WorkbenchLegs", Vec3(3.0f, 1.0f, 0.9f), Vec3(-7.8f, 0.5f, -4.5f), steel);
    Box(rt, room, "Toolbox", Vec3(0.9f, 1.3f, 0.6f), Vec3(-7.9f, 0.65f, -7.2f), red);
    Box(rt, room, "ToolboxTop", Vec3(0.8f, 0.35f, 0.5f), Vec3(-7.5f, 1.3f, -4.4f), red);
    TyreStack(rt, room, Vec3(7.5f, 0, -6.5f), 5, rubber);
    TyreStack(rt, room, Vec3(6.5f, 0, -7.4f), 3, rubber);
    TyreStack(rt, room, Vec3(8.3f, 0, -4.8f), 4, rubber);
    for (int i = 0; i < 3; ++i)
        Cylinder(rt, room, "Barrel", 0.32f, 0.95f, Vec3(-8.6f + 0.7f * static_cast<float>(i), 0.48f, 5.5f),
                 barrel);
    Box(rt, room, "Shelf", Vec3(0.6f, 3.2f, 4.0f), Vec3(9.4f, 1.6f, 2.5f), steel);
    // The shelf is a solid block, so a crate shows only where it stands 0.025 proud of the shelf's
    // front at x = 9.1. Moving the crates towards the wall would hide them.
    for (int i = 0; i < 3; ++i)
        Box(rt, room, "Crate", Vec3(0.55f, 0.5f, 0.7f),
            Vec3(9.35f, 0.6f + 1.0f * static_cast<float>(i), 1.5f + 0.9f * static_cast<float>(i)), wood);

    // Light: a sun-like key light through the skylight, warm lamps over the car.
    GameObject* key = rt.CreateObject("KeyLight", room);
    key->transform().SetRotation(EulerDegrees(58, 35, 0));
    Light* sun = key->AddBehaviour<Light>();
    sun->intensity = 0.9f;
    sun->color = Vec3(1.0f, 0.93f, 0.82f);
    sun->shadowStrength = 0.7f;
    Lamp(rt, room, "LampOverCar", Vec3(0, 5.5f, 0.5f), Vec3(1.0f, 0.85f, 0.65f), 2.8f, 14);
    Lamp(rt, room, "LampFront", Vec3(-3, 3.5f, 5), Vec3(0.85f, 0.9f, 1.0f), 1.4f, 10);
    Lamp(rt, room, "LampDoor", Vec3(0, 4.5f, -7.5f), Vec3(1.0f, 0.6f, 0.25f), 1.6f, 8);
    Lamp(rt, room, "LampBench", Vec3(-7.5f, 3.0f, -4.5f), Vec3(0.9f, 0.9f, 1.0f), 1.2f, 7);
    Lamp(rt, room, "LampTyres", Vec3(7.0f, 3.0f, -5.5f), Vec3(1.0f, 0.7f, 0.45f), 1.0f, 7);

    GameObject* spawn = rt.CreateObject("spawnPoint", room);
    // Just above the lift, whose top is at 0.08.
    spawn->transform().SetLocalPose(Vec3(0, 0.1f, 0), EulerDegrees(0, 30, 0));
    // A plain pointer into an object under the room, good only while that object exists.
    gs.spawnPoint = &spawn->transform();

    // The middle of the car, shared by two of the poses and by the orbit pivot below, so the views
    // turn about the same point.
    const Vec3 car(0, 0.6f, 0);
    GameObject* paint = Pose(rt, room, "PaintPivot", Vec3(-4.6f, 2.0f, 4.4f), car);
    Pose(rt, room, "EnginePivot", Vec3(1.2f, 2.7f, 4.6f), Vec3(0.5f, 0.6f, 1.2f));
    Pose(rt, room, "BrakePivot", Vec3(-1.6f, 0.9f, 3.9f), Vec3(-0.2f, 0.35f, 1.6f));
    Pose(rt, room, "ControlPivot", Vec3(-5.6f, 1.5f, -1.0f), car);
    Pose(rt, room, "FBPivot", Vec3(1.8f, 1.1f, 5.2f), Vec3(0.9f, 0.5f, 1.8f));
    Pose(rt, room, "RBPivot", Vec3(-2.6f, 1.3f, -4.6f), Vec3(-0.9f, 0.5f, -1.6f));
    Pose(rt, room, "WheelsPivot", Vec3(-3.2f, 0.8f, 0.2f), Vec3(-0.9f, 0.4f, 1.0f));
    // The paint view is the starting target, and the camera is placed on the same pose below, so
    // the two agree from the start.
    gs.currentTarget = &paint->transform();

    // Created without a parent, so switching the workshop off leaves the camera running.
    GameObject* cam = rt.CreateObject("MainCamera");
    cam->transform().SetPose(paint->transform().position(), paint->transform().rotation());
    Camera* camera = cam->AddBehaviour<Camera>();
    camera->clearFlags = CameraClear::SolidColor;
    camera->backgroundColor = Vec4(0.08f, 0.08f, 0.1f, 1);
    camera->fieldOfView = 50;
    camera->farClipPlane = 200;
    auto* orbit = cam->AddBehaviour<OrbitCamera>();
    orbit->pivot = car;
    orbit->idleSpin = 4;
    // The player's post-processing option, applied when the garage next starts.
    cam->AddBehaviour<PostProcessing>()->prefKey = "postprocess";
    gs.mainCamera = cam;
}

// Builds the hall, fills gs.carShop and gs.carCameraPivots, and leaves the hall switched off. It
// creates no camera of its own.
void BuildShowroom(Runtime& rt, garageScript& gs) {
    // The hall stands away from the workshop; only one of the two is active at a time.
    const Vec3 origin(0, 0, 200);
    GameObject* hall = rt.CreateObject("carShop");
    // Children placed through the helpers use positions relative to the hall, so origin is added
    // by hand only where a world position is needed.
    hall->transform().SetPosition(origin);
    gs.carShop = hall;

    auto tiles = MakeMaterial("showroomFloor", Vec4(1), Tiles());
    tiles->mainTextureScale = Vec2(10);
    tiles->smoothness = 0.8f;
    auto white = Paint("showroomWall", Vec4(0.86f, 0.87f, 0.9f, 1), 0.2f);
    auto plinth = Paint("plinth", Vec4(0.12f, 0.12f, 0.14f, 1), 0.7f, 0.4f);
    auto ring = Paint("plinthRing", Vec4(1.0f, 0.55f, 0.15f, 1));
    ring->emission = Vec3(1.2f, 0.6f, 0.15f);
    ring->unlit = true;

    GameObject* floor = Floor(rt, hall, "Floor", Vec2(60, 30), Vec3(0), tiles, 10);
    StaticFloorCollider(floor, Vec3(60, 1, 30));
    Box(rt, hall, "BackWall", Vec3(60, 10, 0.4f), Vec3(0, 5, -8), white);
    Box(rt, hall, "Ceiling", Vec3(60, 0.3f, 30), Vec3(0, 8, 0), white);
    Box(rt, hall, "LeftWall", Vec3(0.4f, 10, 30), Vec3(-24, 5, 0), white);
    Box(rt, hall, "RightWall", Vec3(0.4f, 10, 30), Vec3(24, 5, 0), white);
    Box(rt, hall, "FrontWall", Vec3(60, 10, 0.4f), Vec3(0, 5, 14), white);
    GameObject* key = rt.CreateObject("ShowroomLight", hall);
    key->transform().SetRotation(EulerDegrees(62, -25, 0));
    Light* sun = key->AddBehaviour<Light>();
    sun->intensity = 1.0f;
    sun->shadowStrength = 0.55f;

    // May be null; the sign text below copes with that.
    GameConstants* catalogue = rt.Instance<GameConstants>();
    // Emptied first so that a second build does not leave pointers to the earlier poses ahead of
    // the new ones.
    gs.carCameraPivots.clear();
    for (int i = 0; i < 6; ++i) {
        // Plinths run from x = -17.5 to 17.5, centred on the hall. With a spacing of 7 and rings
        // 5.96 across, about 1 unit stays free between neighbours.
        Vec3 at(-17.5f + 7.0f * static_cast<float>(i), 0, 0);
        Cylinder(rt, hall, "Plinth", 2.9f, 0.26f, at + Vec3(0, 0.13f, 0), plinth);
        // It is 0.08 wider in radius than the plinth, and only that rim shows.
        Cylinder(rt, hall, "PlinthRing", 2.98f, 0.06f, at + Vec3(0, 0.1f, 0),
                 ring);  // a glowing band at the foot
        Lamp(rt, hall, "Spot", at + Vec3(0, 5, 1.5f), Vec3(1, 0.95f, 0.9f), 1.8f, 9);
        GameObject* pose = Pose(rt, hall, "ShopPivot", at + Vec3(-3.6f, 2.1f, 5.6f), at + Vec3(0, 0.7f, 0));
        // Added before the car is looked up, so entry i belongs to plinth i even when that plinth
        // stays empty.
        gs.carCameraPivots.push_back(&pose->transform());
        // The name of the car on a sign behind its plinth.
        GameObject* sign = rt.CreateObject("Sign", hall);
        sign->transform().SetLocalPose(at + Vec3(0, 3.2f, -3.2f),
                                       EulerDegrees(0, 180, 0));  // faces the camera
        auto* text = sign->AddBehaviour<TextMesh>();
        // The list counts from 0 while the fallback label and the template key count from 1. With
        // no catalogue, or one of only four vehicles, the fifth sign reads "Car 5".
        text->text = catalogue && static_cast<size_t>(i) < catalogue->vehicles.size()
                         ? catalogue->vehicles[static_cast<size_t>(i)].name
                         : Str("Car ", i + 1);
        text->fontSize = 60;
        text->color = Vec4(0.15f, 0.15f, 0.17f, 1);
        // The car on show on the plinth, when its template is registered.
        std::string name = keys::CarPrefab(i + 1);
        // Skips only the car; the pose, lamp and sign of this plinth are already in place.
        if (!rt.HasTemplate(name)) continue;
        // Takes a world position, hence origin. The first car goes to (-17.5, 0.3, 200), 0.04
        // above the plinth's top at 0.26.
        GameObject* car = rt.Instantiate(name, origin + at + Vec3(0, 0.3f, 0), EulerDegrees(0, 35, 0));
        if (!car) continue;
        // Keeps the world pose while parenting; read as a local one, the offset of 200 would count
        // twice. As a child of the hall, the car is hidden and shown with it.
        car->transform().SetParent(&hall->transform(), true);
        if (auto* body = car->GetBehaviour<Rigidbody>())
            body->SetKinematic(true);  // cars on plinths stay put
    }
    // Comes last, once everything is attached, so the workshop is the room that shows first.
    hall->SetActive(false);
}

}  // namespace wm
