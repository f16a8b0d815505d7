// Scenery props that cost few draw calls: tyre stacks, wrecks, flags, bunting, floodlights,
// stands with their crowds, cranes, and the advertising blimp. A PropBatch merges every
// piece it is given into one mesh per square cell of the ground (so the renderer still
// culls what the camera cannot see), all drawn with one material: a small palette
// texture, point-sampled, whose cells give each piece its flat colour. A track's props
// are a handful of draws however many pieces they hold.
//
// Props are only drawn. Whatever a car should hit is given its collider by the track
// beside them (and must then stay inside the sealed arena, clear of pockets a car could
// be caught in).
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/render/Material.h"
#include "engine/geometry/Mesh.h"

namespace wm {

class GameObject;
class Runtime;

namespace tracks {

// The faces of a box, by the axis each faces along in the box's own frame.
enum BoxFace : unsigned {
    kRightFace = 1,  // +x
    kLeftFace = 2,   // -x
    kTopFace = 4,    // +y
    kBottomFace = 8,
    kFrontFace = 16,  // +z
    kBackFace = 32,
};

class PropBatch {
  public:
    // `cellSize`: the side of the ground cells, in metres. A batch that glows draws
    // unlit (floodlight lamps, lit windows).
    explicit PropBatch(float cellSize = 90, bool glow = false);  // cellSize 0: one mesh

    // A mesh made about its own origin, scaled, turned and moved, in one colour.
    void Add(const Mesh& mesh, const Vec3& position, const Quat& rotation, const Vec3& scale,
             const Vec4& colour);
    // A box, less the faces in `hidden` (BoxFace bits, in the box's own frame): faces that no
    // camera of the game can ever see, on the ground or against another face.
    void Box(const Vec3& centre, const Vec3& size, const Quat& rotation, const Vec4& colour,
             unsigned hidden = 0);
    void Box(const Vec3& centre, const Vec3& size, float headingDegrees, const Vec4& colour);
    // Upright, standing on `base`; `bottom`: with its underside (false on the ground).
    void Cylinder(const Vec3& base, float radius, float height, const Vec4& colour, int segments = 10,
                  bool bottom = true);
    // A post or beam between two points.
    void Beam(const Vec3& from, const Vec3& to, float thickness, const Vec4& colour);
    void Ball(const Vec3& centre, const Vec3& radii, const Vec4& colour, int segments = 10);
    // A flat triangle seen from both sides (pennants, flag cloth).
    void Sheet(const Vec3& a, const Vec3& b, const Vec3& c, const Vec4& colour);

    size_t triangleCount() const;
    size_t pieceCount() const { return pieces; }
    // One drawn object per occupied cell under `parent`, named `name` and the cell's
    // number; the batch is empty afterwards.
    std::vector<GameObject*> Finish(Runtime& rt, const std::string& name, GameObject* parent,
                                    bool castShadows = true);

  private:
    Mesh& CellFor(const Vec3& position);
    Vec2 PaletteUv(const Vec4& colour);

    float cellSize;
    bool glow;
    size_t pieces = 0;
    std::map<std::pair<int, int>, Mesh> cells;
    std::vector<Vec4> palette;
};

// A stack of `count` tyres on `base`, black, the top one painted when `paint` has alpha.
void TyreStack(PropBatch& b, const Vec3& base, int count, const Vec4& paint = Vec4(0.0f));
// A row of tyre stacks from `from` to `to`, in alternating paint.
void TyreWall(PropBatch& b, const Vec3& from, const Vec3& to, int high, const Vec4& paintA,
              const Vec4& paintB);
// A crushed car without wheels: `crush` 0 (whole) .. 1 (flat), heading in degrees.
void Wreck(PropBatch& b, const Vec3& base, float heading, const Vec4& paint, float crush);
// A pile of `count` flattened wrecks, each a little turned from the one below.
void WreckPile(PropBatch& b, const Vec3& base, float heading, int count, unsigned seed);
// A mast `height` tall with a bank of lamps at its top aimed at `target`; the lamps go
// into the glowing batch.
void Floodlight(PropBatch& b, PropBatch& lamps, const Vec3& base, const Vec3& target, float height);
// A pole with a flag flying toward `heading` (degrees): a cloth with a stripe.
void Flag(PropBatch& b, const Vec3& base, float height, float heading, const Vec4& cloth, const Vec4& stripe);
// A line between two points hung with pennants in turn of `colours`.
void Bunting(PropBatch& b, const Vec3& from, const Vec3& to, int pennants, const std::vector<Vec4>& colours);
// A covered stand `length` long, its seats rising away from the side it faces
// (`heading`, degrees), filled with a crowd in the colours of the seed.
void Stand(PropBatch& b, const Vec3& frontCentre, float heading, float length, int rows, const Vec4& seats,
           unsigned seed);
// A dockside crane: a portal on four legs with a jib over the water, facing `heading`.
void Crane(PropBatch& b, const Vec3& base, float heading, float height, const Vec4& paint);

// The blimp: an envelope with four tail fins, a gondola underneath and a banner on
// each flank reading `banner`, flying a slow circle of `radius` round `centre` at
// `altitude`, `speed` metres a second. Returns its root ("Blimp").
GameObject* AddBlimp(Runtime& rt, GameObject* parent, const Vec3& centre, float radius, float altitude,
                     float speed, const Vec4& envelope, const Vec4& trim, const std::string& banner);

// Flies its object round a circle, nose along the way, at a steady speed.
class CircleFlight : public Behaviour {
  public:
    Vec3 centre{0.0f};
    float radius = 100;
    float speed = 3;  // metres a second
    float angle = 0;  // radians round the circle, from +x toward +z

    void Update() override;
    void Place();
};

// A texture of `text` in block capitals, `ink` on `paper` with a border, for banners.
TexturePtr MakeBannerTexture(const std::string& text, const Vec4& ink, const Vec4& paper);

}  // namespace tracks
}  // namespace wm
