// The building kit of the track scenes. Every track, derby bowl or lap circuit, is the
// same race scene around its own ground: the director with its start positions, the race
// controller, the follow camera, the sun and sky, the advert object and the race UI
// (countdown, pause menu, lap and position labels, result panel). TrackKit builds those
// shared parts and the pieces the ground is made of (static meshes, props, run-time
// ground textures), so that each track file only says where things go.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"

namespace wm {

class GameObject;
class Runtime;

namespace tracks {

// Name of the floating-text template the directors create their "+5" texts from.
inline constexpr const char* kTextTemplate = "TextGame";

// A start position: where a car stands and the way it faces (degrees about y).
struct StartPoint {
    Vec3 position{0.0f};
    float heading = 0;
};

// The look of a track: sky, ambient light and sun.
struct Atmosphere {
    Vec3 skyTop{0.22f, 0.42f, 0.75f};
    Vec3 skyHorizon{0.72f, 0.8f, 0.88f};
    Vec3 skyGround{0.35f, 0.33f, 0.3f};
    Vec3 ambient{0.36f, 0.38f, 0.42f};
    Vec3 sunColour{1.0f, 0.96f, 0.88f};
    Vec3 sunEuler{50, -30, 0};  // degrees; the sun shines along its forward axis
    float sunIntensity = 1.1f;
    bool fog = false;
    Vec3 fogColour{0.7f, 0.75f, 0.8f};
    float fogStart = 150, fogEnd = 800;
};

// What the shared race scene needs from a track.
struct RaceSetup {
    std::vector<StartPoint> starts;        // element 0 is the player's
    std::vector<GameObject*> checkpoints;  // circuits only; element 0 the start and finish line
    Atmosphere atmosphere;
    Vec3 cameraStart{0, 12, -20};  // where the follow camera waits before it has a car
    // Where a car may be (TrackBounds): closed (x, z) outlines, inside an odd number of
    // them, and above the floor height.
    std::vector<std::vector<Vec2>> bounds;
    float floorHeight = -2;
};

// Seals a track: solid, unseen walls of boxes standing along the closed (x, z) loop
// `ring` from `bottom` to `top`, each `thickness` deep on the side away from `inside`,
// and a lid over them, so that nothing leaves whatever its speed. The walls overlap at
// their ends so that no gap opens at a bend.
void AddSeal(Runtime& rt, GameObject* parent, const std::vector<Vec2>& ring, Vec2 inside, float bottom,
             float top, float thickness);

// The shared scene objects: director, race controller, camera, sun, adverts and UI.
void BuildRaceScene(Runtime& rt, const RaceSetup& setup);

// Registers the floating-text template (once per runtime).
void RegisterTextTemplate(Runtime& rt);

// ---- ground pieces ----

// Run-time ground textures: tiling noise in a base colour, with a pattern per kind.
enum class Surface {
    Asphalt,   // dark grey grain with light chips
    Dirt,      // brown, coarse, with tyre-worn streaks
    Concrete,  // pale slabs with seams
    Grass,     // green with darker tufts
    Sand,      // light, fine grain
    Rust,      // orange-brown corroded steel (walls of the scrapyard)
    Water,     // blue ripples
};
// The picture of a surface kind for a seed and a size. Drawn once and kept for the
// process: the same kind, seed and size give the same texture, which nothing may draw on.
TexturePtr MakeSurfaceTexture(Surface kind, unsigned seed, int size = 128);
MaterialPtr MakeSurfaceMaterial(const std::string& name, Surface kind, unsigned seed, Vec2 tiling,
                                Vec4 tint = Vec4(1.0f));

// A static piece of scenery that cars collide with: a renderer and a static triangle
// mesh collider on the "Default" layer (the computer drivers steer around it).
GameObject* AddStaticMesh(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                          GameObject* parent = nullptr);
// Scenery that is only drawn; what it collides as is built beside it (a seal, boxes).
GameObject* AddMeshOnly(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                        GameObject* parent = nullptr);
// A box: drawn, and solid unless `solid` is false; static unless `mass` > 0.
GameObject* AddBox(Runtime& rt, const std::string& name, const Vec3& position, const Vec3& size,
                   float headingDegrees, MaterialPtr material, GameObject* parent = nullptr, float mass = 0,
                   bool solid = true);
// A ramp: a wedge `size` (width, height, length) rising along its forward axis.
GameObject* AddRamp(Runtime& rt, const std::string& name, const Vec3& position, const Vec3& size,
                    float headingDegrees, MaterialPtr material, GameObject* parent = nullptr);
// A loose block that welds itself to what it first touches (blockScript).
GameObject* AddLooseBlock(Runtime& rt, const std::string& name, const Vec3& position, float sizeMetres,
                          float headingDegrees, MaterialPtr material, GameObject* parent = nullptr);
// Scenery that drifts at a constant velocity (Movement): clouds, a barge, dust.
GameObject* AddMover(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                     const Vec3& position, const Vec3& velocity, GameObject* parent = nullptr);

// Builds flat-shaded meshes from triangles and quads, each given with the way its face
// should look (its normal's rough direction); the winding is made to match, so ground
// seen from above and walls seen from the track are always front faces.
class MeshBuilder {
  public:
    void Triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Vec3 facing);
    // Corners in order around the quad.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec2 ua, Vec2 ub, Vec2 uc, Vec2 ud, Vec3 facing);
    MeshPtr Finish(const std::string& name);
    size_t triangleCount() const { return mesh->triangles.size() / 3; }

  private:
    MeshPtr mesh = std::make_shared<Mesh>();
};

// A wedge mesh: width (x), height (y) and length (z), the slope rising toward +z.
MeshPtr MakeWedge(const Vec3& size);

// A top-down picture of a track for the garage's selection, from a closed loop of (x, z)
// points in metres: a circuit draws it as a road `ribbonWidth` wide (closedRibbon true),
// an arena as a filled floor with a border (false).
TexturePtr MakeTrackPicture(const std::vector<Vec2>& outline, bool closedRibbon, float ribbonWidth,
                            Vec4 ground, Vec4 road, Vec4 edge);

}  // namespace tracks
}  // namespace wm
