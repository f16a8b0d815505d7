// The garage's pictures are painted in code so the scene needs no image files: a coin
// for money, an ingot for gold, a bevelled button face, a framed segment for the
// stat bars, and a stand-in picture for any track whose picture is not yet
// registered by the track content.
#include "content/garage/GarageArt.h"

#include <algorithm>
#include <cmath>

#include "content/SceneParts.h"
#include "engine/core/Runtime.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/render/Resources.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"
#include "game/data/GameConstants.h"

namespace wm::garage_art {
namespace {

// Paints the garage's pictures pixel by pixel and supplies the small helpers that build its props
// and UI elements. Each painter fills a texture and returns it; RegisterPictures hands the
// painters to Resources under the names that Image components later ask for, leaving names already
// taken alone. Row 0 of a picture is its bottom row. The 3D helpers go through Place or set a
// local pose themselves, and the UI helpers go through Element or stretch over their parent, so
// positions are relative to the parent passed in.
TexturePtr Canvas(int w, int h) {
    auto t = std::make_shared<Texture>(w, h, TextureFormat::ARGB32, false);
    t->wrap = TextureWrap::Clamp;
    // Pixels a painter skips keep this clear colour, which is what gives the coin, the ingot and
    // the button face their outlines.
    t->Fill(Vec4(0));
    return t;
}

TexturePtr Coin() {
    TexturePtr t = Canvas(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Maps pixels 0 to 63 onto -1 to 1 about the middle, 31.5, so the circle test below
            // touches all four sides evenly.
            float dx = (static_cast<float>(x) - 31.5f) / 31.5f, dy = (static_cast<float>(y) - 31.5f) / 31.5f;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r > 1) continue;
            float rim = r > 0.8f ? 0.75f : 1.0f;
            // Light falls from the upper left: dy - dx is largest there. At the centre the factor
            // is 0.85, and within the circle it stays between about 0.74 and 0.96.
            float shine = 0.85f + 0.15f * (dy - dx) * 0.5f;
            Vec4 c(0.35f * rim * shine, 0.78f * rim * shine, 0.38f * rim * shine,
                   1);  // a green banknote coin
            // A "$" drawn as two bars and a stroke.
            bool bar = std::abs(dx) < 0.08f && std::abs(dy) < 0.62f;
            // Three level strokes of the S, at 0.3 above the middle, at the middle and 0.3 below
            // it.
            bool s = (std::abs(dy - 0.3f) < 0.09f || std::abs(dy + 0.3f) < 0.09f || std::abs(dy) < 0.08f) &&
                     std::abs(dx) < 0.38f;
            // The strokes are joined on the left in the upper half and on the right in the lower
            // half; swapping the signs would mirror the S into a Z.
            bool side = (dy > 0 && dy < 0.3f && dx < -0.28f && dx > -0.4f) ||
                        (dy < 0 && dy > -0.3f && dx > 0.28f && dx < 0.4f);
            if (r < 0.75f && (bar || s || side)) c = Vec4(0.93f, 0.98f, 0.9f, 1);
            t->SetPixel(x, y, c);
        }
    t->Apply();
    return t;
}

TexturePtr Ingot() {
    TexturePtr t = Canvas(64, 64);
    for (int y = 8; y < 52; ++y) {
        float f = static_cast<float>(y - 8) / 44.0f;  // 0 bottom .. 1 top
        // The sides slope inwards as the rows rise: 4 pixels at y = 8 and 17 at y = 51, so the row
        // narrows from 56 pixels to 30.
        int inset = static_cast<int>(4 + f * 14);
        for (int x = inset; x < 64 - inset; ++x) {
            // The top rows are tested first, so the bright upper face runs the full width and the
            // dark left edge stops at row 40. At 1.15 red would reach 1.09, hence the limit of 1
            // below.
            float light = y > 40 ? 1.15f : (x < inset + 4 ? 0.8f : 1.0f);
            t->SetPixel(x, y,
                        Vec4(std::min(1.0f, 0.95f * light), std::min(1.0f, 0.76f * light), 0.12f * light, 1));
        }
    }
    t->Apply();
    return t;
}

// A rounded, bevelled face that slices: borders of 12 pixels stay crisp at any size.
TexturePtr ButtonFace() {
    TexturePtr t = Canvas(48, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // The nearest point of the inner square 10 to 37. The distance to it rounds the
            // corners: pixel (0, 0) is 14.1 away and stays clear, while (0, 20) is exactly 10 away
            // and is painted.
            float cx = std::clamp(static_cast<float>(x), 10.0f, 37.0f),
                  cy = std::clamp(static_cast<float>(y), 10.0f, 37.0f);
            float d = std::hypot(static_cast<float>(x) - cx, static_cast<float>(y) - cy);
            if (d > 10) continue;
            float edge = d > 8.5f ? 1.35f : 1.0f;                // a light rim
            float top = y > 38 ? 1.12f : (y < 8 ? 0.8f : 1.0f);  // lit from above
            // The face is plain grey so that the Image's colour can give each button its own
            // shade. The rim would reach 1.15 and is held at 1; a plain middle pixel is 0.85 and
            // one near the bottom 0.68.
            float v = std::min(1.0f, 0.85f * edge * top);
            t->SetPixel(x, y, Vec4(v, v, v, 1));
        }
    // The border must be wider than the corner radius of 10, so that the arcs and the light and
    // dark bands stay out of the stretched middle.
    t->sliceBorder = Vec4(12);
    t->Apply();
    return t;
}

// A square of `frame` colour `border` pixels deep round a `centre` colour.
TexturePtr Framed(int size, int border, Vec4 frame, Vec4 centre) {
    // Does not call Apply; the callers do so once they have finished setting the texture up.
    TexturePtr t = Canvas(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // With size 16 and border 3, columns 0 to 2 and 13 to 15 are frame, leaving a centre
            // of 10 by 10.
            bool edge = x < border || y < border || x >= size - border || y >= size - border;
            t->SetPixel(x, y, edge ? frame : centre);
        }
    return t;
}

// A segment of the stat bars: a frame whose centre fills when a stage is bought.
TexturePtr Segment() {
    TexturePtr t = Framed(16, 3, Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 0.95f));
    // Equal to the frame's width, so the frame keeps its thickness and a user can leave out the
    // centre alone, as the stat bars do for a stage not yet bought.
    t->sliceBorder = Vec4(3);
    t->Apply();
    return t;
}

// An empty race slot of the career screen: dark, with a faint frame.
TexturePtr RaceSlot() {
    TexturePtr t =
        Framed(32, 2, Vec4(0.32f, 0.32f, 0.32f * 1.1f, 0.9f), Vec4(0.14f, 0.14f, 0.14f * 1.1f, 0.9f));
    t->Apply();
    return t;
}

// A stand-in picture for a track: a sky, hills and a dirt bowl in the track's own tint.
TexturePtr TrackPicture(int index) {
    const Vec3 tints[] = {
        {0.55f, 0.42f, 0.3f}, {0.45f, 0.5f, 0.52f}, {0.35f, 0.42f, 0.5f}, {0.4f, 0.5f, 0.32f}};
    // The tints repeat after four tracks, so index 5 takes tint 1. The index must not be negative.
    Vec3 tint = tints[index % 4];
    // No alpha and no clearing fill are needed here, as the loop sets every pixel.
    auto t = std::make_shared<Texture>(200, 120, TextureFormat::RGB24, false);
    t->wrap = TextureWrap::Clamp;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            float fx = static_cast<float>(x) / 200.0f, fy = static_cast<float>(y) / 120.0f;
            // The two waves add at most 0.13 either way, so the ridge stays between 0.42 and 0.68
            // and does not dip below the arena's upper edge at 0.42. The index shifts the first
            // wave, giving each track its own skyline.
            float hill =
                0.55f + 0.08f * std::sin(fx * 9 + static_cast<float>(index)) + 0.05f * std::sin(fx * 23);
            Vec4 c;
            if (fy > hill)
                c = Vec4(0.45f + 0.3f * fy, 0.55f + 0.25f * fy, 0.7f + 0.2f * fy, 1);  // sky
            else if (fy > 0.42f)
                c = Vec4(tint * 0.7f, 1);  // hills
            else {
                // Distance from an ellipse around (0.5, 0.2). The unequal scales make it about 64
                // pixels wide and 21 high from its centre, and its outer edge peaks at 0.395, just
                // under the hills.
                float ring = std::abs(std::hypot((fx - 0.5f) * 2.2f, (fy - 0.2f) * 4.0f) - 0.7f);
                c = ring < 0.08f ? Vec4(0.2f, 0.2f, 0.22f, 1) : Vec4(tint, 1);  // the arena and its track
            }
            t->SetPixel(x, y, c);
        }
    t->Apply();
    return t;
}

}  // namespace

void RegisterPictures(Runtime& rt) {
    Resources& res = Resources::Of(rt);
    GameConstants* c = rt.Instance<GameConstants>();
    // The fallback names must match those in MoneySprite and GoldSprite in GarageMenus.cpp, or the
    // icons would ask for a name nobody registered.
    std::string money = c && !c->money.empty() ? c->money : "moneyIcon";
    std::string gold = c && !c->gold.empty() ? c->gold : "goldIcon";
    if (!res.HasTexture(money)) res.AddTextureMaker(money, Coin);
    if (!res.HasTexture(gold)) res.AddTextureMaker(gold, Ingot);
    if (!res.HasTexture("garageButton")) res.AddTextureMaker("garageButton", ButtonFace);
    if (!res.HasTexture("garageSegment")) res.AddTextureMaker("garageSegment", Segment);
    if (!res.HasTexture("raceSlot")) res.AddTextureMaker("raceSlot", RaceSlot);
    if (c)
        for (size_t t = 0; t < c->tracks.size(); ++t) {
            const std::string& image = c->tracks[t].image;
            int i = static_cast<int>(t);
            if (!image.empty() && !res.HasTexture(image))
                res.AddTextureMaker(image, [i] { return TrackPicture(i); });
        }
}

MaterialPtr Paint(const char* name, Vec4 colour, float smoothness, float metallic) {
    MaterialPtr m = MakeMaterial(name, colour);
    m->smoothness = smoothness;
    m->metallic = metallic;
    return m;
}

// Shared by the prop helpers: the position is local to the parent and the angles are in degrees.
static GameObject* Place(Runtime& rt, GameObject* parent, const char* name, Vec3 at, Vec3 euler) {
    GameObject* g = rt.CreateObject(name, parent);
    g->transform().SetLocalPose(at, EulerDegrees(euler));
    return g;
}

GameObject* Box(Runtime& rt, GameObject* parent, const char* name, Vec3 size, Vec3 at, MaterialPtr m,
                Vec3 euler) {
    GameObject* g = Place(rt, parent, name, at, euler);
    g->AddBehaviour<MeshRenderer>(MakeBox(size), std::vector<MaterialPtr>{std::move(m)});
    return g;
}

GameObject* Cylinder(Runtime& rt, GameObject* parent, const char* name, float radius, float height, Vec3 at,
                     MaterialPtr m, Vec3 euler) {
    GameObject* g = Place(rt, parent, name, at, euler);
    g->AddBehaviour<MeshRenderer>(MakeCylinder(radius, height), std::vector<MaterialPtr>{std::move(m)});
    return g;
}

GameObject* Floor(Runtime& rt, GameObject* parent, const char* name, Vec2 size, Vec3 at, MaterialPtr m,
                  float uvRepeat) {
    GameObject* g = Place(rt, parent, name, at, Vec3(0));
    g->AddBehaviour<MeshRenderer>(MakePlane(size.x, size.y, 8, uvRepeat),
                                  std::vector<MaterialPtr>{std::move(m)});
    return g;
}

GameObject* Lamp(Runtime& rt, GameObject* parent, const char* name, Vec3 at, Vec3 colour, float intensity,
                 float range) {
    // No rotation is needed, since a point light shines equally in all directions.
    GameObject* g = Place(rt, parent, name, at, Vec3(0));
    AddPointLight(*g, colour, intensity, range);
    return g;
}

GameObject* Pose(Runtime& rt, GameObject* parent, const char* name, Vec3 at, Vec3 target) {
    GameObject* g = rt.CreateObject(name, parent);
    // Both points are in the parent's space. They must differ, as the view direction is their
    // difference.
    g->transform().SetLocalPose(at, LookRotation(target - at));
    return g;
}

GameObject* Element(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 at,
                    Vec2 size) {
    return PlaceElement(rt, parent, name, anchor, at, size);
}

GameObject* HiddenPanel(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 at,
                        Vec2 size) {
    GameObject* g = Element(rt, parent, name, anchor, at, size);
    // The panel is built with its controls in place but out of sight; showing it is left to
    // whoever holds the returned object.
    g->AddBehaviour<Panel>()->Hide();
    return g;
}

GameObject* Backdrop(Runtime& rt, GameObject* parent, Colour colour) {
    // Call this before adding the controls of a panel, so that they are drawn over it.
    GameObject* g = rt.CreateObject("Background", parent);
    UiRect::Of(*g).Stretch();
    auto* image = g->AddBehaviour<Image>("garageButton");
    image->sliced = true;
    image->color = colour;
    return g;
}

Label* Text(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text, Vec2 anchor,
            Vec2 at, Vec2 size, float fontSize, Colour colour, TextAlign align) {
    return PlaceLabel(rt, parent, name, text, anchor, at, size, fontSize, colour, align);
}

Button* MakeButton(Runtime& rt, GameObject* parent, const std::string& name, const std::string& caption,
                   Vec2 anchor, Vec2 at, Vec2 size, std::function<void()> onClick, Colour face,
                   float fontSize) {
    GameObject* g = Element(rt, parent, name, anchor, at, size);
    auto* image = g->AddBehaviour<Image>("garageButton");
    image->sliced = true;
    image->color = face;
    auto* b = g->AddBehaviour<Button>();
    // An empty function is not added, because calling one throws. Such a button simply has no
    // action until a listener is bound.
    if (onClick) b->onClick.AddListener(std::move(onClick));
    // The name "Text" is relied on elsewhere: the options look it up to recolour the caption, and
    // the tuning stages look it up to move it.
    GameObject* t = rt.CreateObject("Text", g);
    UiRect::Of(*t).Stretch(6);
    auto* l = t->AddBehaviour<Label>(caption);
    l->fontSize = fontSize;
    l->color = kInk;
    return b;
}

GameObject* Picture(Runtime& rt, GameObject* parent, const std::string& name, const std::string& sprite,
                    Vec2 anchor, Vec2 at, Vec2 size) {
    GameObject* g = Element(rt, parent, name, anchor, at, size);
    auto* image = g->AddBehaviour<Image>(sprite);
    image->preserveAspect = true;
    // Presses pass through the picture to whatever lies beneath it, such as the button it
    // decorates.
    image->raycastTarget = false;
    return g;
}

}  // namespace wm::garage_art
