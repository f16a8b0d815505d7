// The shared race scene and the ground pieces of the tracks; see TrackKit.h.
#include "content/tracks/TrackKit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "content/SceneParts.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/net/NetworkView.h"
#include "engine/input/PlayerInput.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/PostProcessing.h"
#include "engine/render/Primitives.h"
#include "engine/render/Resources.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"
#include "engine/vehicle/FollowCamera.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/Movement.h"
#include "game/race/RaceHud.h"
#include "game/race/RaceSounds.h"
#include "game/race/TextFade.h"
#include "game/race/TrackBounds.h"
#include "game/race/blockScript.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"
#include "game/services/AdsScript.h"
#include "game/services/DynamicResolution.h"

namespace wm::tracks {
namespace {

// Lets the escape key (or a controller's start button) open and close the pause menu,
// as the on-screen pause button does.
class PauseKey : public Behaviour {
  public:
    // PauseKey may outlive the director, so it holds a Ref and tests it on each press before use.
    // With no director, or one without a mainSceneScript, the key does nothing.
    Ref<GameObject> director;

    void Update() override {
        if (!PlayerInput::Of(runtime()).pausePressed) return;
        mainSceneScript* d = director ? director->GetBehaviour<mainSceneScript>() : nullptr;
        if (!d) return;
        // The menu's own active flag is the only state here, so the key and the on-screen buttons
        // cannot disagree about whether the race is paused: an open menu is resumed, and a closed
        // or missing one goes to the pause click.
        if (d->pauseMenu && d->pauseMenu->activeSelf()) {
            d->OnPauseResumeClick();
        } else {
            d->OnPauseClick();
        }
    }
};

const Colour kInk{0.97f, 0.95f, 0.9f, 1};
const Colour kGold{0.98f, 0.78f, 0.16f, 1};
const Colour kPanel{0.07f, 0.08f, 0.1f, 0.86f};
const Colour kButton{0.78f, 0.2f, 0.12f, 1};

Label* AddLabel(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text,
                Vec2 anchor, Vec2 position, Vec2 size, float fontSize, Colour colour,
                TextAlign align = TextAlign::MiddleCenter) {
    return PlaceLabel(rt, parent, name, text, anchor, position, size, fontSize, colour, align);
}

Image* AddImage(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
                Vec2 size, Colour colour) {
    auto* image = PlaceElement(rt, parent, name, anchor, position, size)->AddBehaviour<Image>();
    image->color = colour;
    return image;
}

// A button with a coloured face and a caption; clicking calls `onClick` on the director
// (looked up at click time, so a button never calls into a destroyed director).
Button* AddButton(Runtime& rt, GameObject* parent, const std::string& name, const std::string& caption,
                  Vec2 anchor, Vec2 position, Vec2 size, Ref<GameObject> director,
                  void (mainSceneScript::*onClick)()) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place(anchor, position, size);
    g->AddBehaviour<Image>()->color = kButton;
    auto* button = g->AddBehaviour<Button>();
    // The listener captures the Ref and the member pointer by value, because both are locals of
    // AddButton and are gone by the time somebody clicks.
    button->onClick.AddListener([director, onClick]() {
        if (!director) return;
        if (auto* d = director->GetBehaviour<mainSceneScript>()) (d->*onClick)();
    });
    GameObject* text = rt.CreateObject(name + "Caption", g);
    UiRect::Of(*text).Stretch();
    auto* label = text->AddBehaviour<Label>(caption);
    // The caption scales with the button's height and takes no account of its width: a button 130
    // high gets letters of size 58.5, one 100 high gets 45. A long caption therefore needs a wider
    // button.
    label->fontSize = size.y * 0.45f;
    label->color = kInk;
    return button;
}

GameObject* StretchedPanel(Runtime& rt, GameObject* parent, const std::string& name) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Stretch();
    g->AddBehaviour<Panel>();
    return g;
}

// The player's marker: a gold arrow pointing down at the car, with a dark rim so that it
// reads against sky and sand alike.
TexturePtr MarkerPicture() {
    // Each pixel is sorted into core, rim or clear by its row and its distance from the middle
    // column. Clear pixels get alpha 0, so only the arrow shows over the scene.
    const int n = 64;
    auto t = std::make_shared<Texture>(n, n, TextureFormat::ARGB32, false);
    t->wrap = TextureWrap::Clamp;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Rows from the bottom: the tip at y = 4, the top edge at y = 60.
            float fx = std::abs(static_cast<float>(x) + 0.5f - n * 0.5f);
            float fy = static_cast<float>(y) + 0.5f;
            // The arrow widens by half a pixel on each side per row. At fy = 59.5 the half width
            // is 27.75, which still fits the 32 pixels between the middle and the picture's edge.
            float half = (fy - 4) * 0.5f;  // half width of the arrow at this row
            bool inside = fy >= 4 && fy <= 60 && fx <= half;
            // The core is the same shape drawn in by 4.5 pixels at the sides, 5 at the bottom and
            // 4 at the top. What is left between the two shapes is the dark rim, so changing the
            // outline means changing these numbers too.
            bool core = fy >= 9 && fy <= 56 && fx <= half - 4.5f;
            Vec4 c = core ? Vec4(0.99f, 0.8f, 0.16f, 1) : inside ? Vec4(0.08f, 0.06f, 0.02f, 1) : Vec4(0);
            t->SetPixel(x, y, c);
        }
    t->Apply();
    return t;
}
// The ring drawn round the player's car while scenery hides it.
TexturePtr RingPicture() {
    const int n = 128;
    auto t = std::make_shared<Texture>(n, n, TextureFormat::ARGB32, false);
    t->wrap = TextureWrap::Clamp;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Distance of the pixel's centre from the middle of the picture; the half pixel keeps
            // the ring symmetrical on an even-sized grid.
            float d =
                std::hypot(static_cast<float>(x) + 0.5f - n * 0.5f, static_cast<float>(y) + 0.5f - n * 0.5f);
            // Alpha is 1 at 56 pixels from the middle and fades evenly to 0 at 51 and 61, so at
            // 53.5 it is 0.5. That gives the ring soft edges, and its outer limit of 61 stays
            // inside the half size of 64, where it would be cut off.
            float a = std::clamp(1.0f - std::abs(d - 56.0f) / 5.0f, 0.0f, 1.0f);
            t->SetPixel(x, y, Vec4(0.99f, 0.8f, 0.16f, a));
        }
    t->Apply();
    return t;
}

// The HUD: health bar and "CARS LEFT" at the top centre.
RaceHud* BuildHud(Runtime& rt, GameObject* canvas, mainSceneScript& director,
                  raceControllerScript& controller) {
    GameObject* hudObject = rt.CreateObject("RaceHud", canvas);
    UiRect::Of(*hudObject).Stretch();
    auto* hud = hudObject->AddBehaviour<RaceHud>();
    hud->director = &director;
    hud->controller = &controller;

    Image* frame = AddImage(rt, hudObject, "HealthBar", {0.5f, 1}, {0, -56}, {580, 46},
                            Colour(0.05f, 0.05f, 0.07f, 0.75f));
    frame->raycastTarget = false;
    hud->healthBar = &frame->gameObject();
    // This must equal the width given to HealthFill below. The fill is 568 by 34 in a frame of 580
    // by 46, which leaves a dark border of 6 units all round.
    hud->fullWidth = 568;
    hud->healthFill = AddImage(rt, hud->healthBar, "HealthFill", {0, 0.5f}, {6, 0}, {568, 34}, kInk);
    // With the pivot on the left edge, the offset of 6 places that edge rather than the middle,
    // and a change of width moves only the right end of the bar.
    UiRect::Of(hud->healthFill->gameObject()).pivot = Vec2(0, 0.5f);
    hud->healthFill->raycastTarget = false;
    hud->healthText = AddLabel(rt, hud->healthBar, "HealthText", "100", {0.5f, 0.5f}, {0, 0}, {560, 46}, 34,
                               Colour(0.05f, 0.05f, 0.07f, 1));
    hud->carsLeftText =
        AddLabel(rt, hudObject, "CarsLeftText", "CARS LEFT 5", {0.5f, 1}, {0, -118}, {580, 64}, 46, kInk);
    return hud;
}

// The player's marker and its ring, drawn over the countdown (at "GO!!!" the car sits
// right under it) but under the result panel and the pause menu.
void BuildMarker(Runtime& rt, GameObject* canvas, RaceHud* hud) {
    Resources& res = Resources::Of(rt);
    // The makers are registered only when the runtime does not know the names yet, so building
    // another race scene in the same runtime keeps the pictures it already has.
    if (!res.HasTexture("hudMarker")) res.AddTextureMaker("hudMarker", MarkerPicture);
    if (!res.HasTexture("hudRing")) res.AddTextureMaker("hudRing", RingPicture);
    GameObject* markers = rt.CreateObject("PlayerMarkers", canvas);
    UiRect::Of(*markers).Stretch();
    // The ring is created before the arrow so that the arrow is drawn over it. Both are anchored
    // to the bottom left corner and start inactive at offset zero; the HUD holds the pointers
    // through which they are moved and shown.
    hud->markerRing = AddImage(rt, markers, "PlayerMarkerRing", {0, 0}, {0, 0}, {150, 150}, Colour::White());
    hud->markerRing->sprite = "hudRing";
    hud->markerRing->raycastTarget = false;
    hud->markerRing->gameObject().SetActive(false);
    hud->marker = AddImage(rt, markers, "PlayerMarker", {0, 0}, {0, 0}, {54, 54}, Colour::White());
    hud->marker->sprite = "hudMarker";
    hud->marker->raycastTarget = false;
    UiRect::Of(hud->marker->gameObject()).pivot = Vec2(0.5f, 0);  // the tip sits on the point
    hud->marker->gameObject().SetActive(false);
}

// The order in which the children of the canvas are created is the order in which they are drawn:
// HUD, lap texts and buttons, countdown, markers, result panel, pause menu. Moving a block of this
// method changes what covers what.
void BuildRaceUi(Runtime& rt, mainSceneScript& director, raceControllerScript& controller) {
    Ref<GameObject> directorObject = &director.gameObject();
    // This is read while building, to choose the caption of the result button, so the director's
    // event must be filled in before this method is called.
    bool online = director.event.online;
    GameObject* canvas = rt.CreateObject("RaceCanvas");
    canvas->AddBehaviour<Canvas>()->sortOrder = 10;
    RaceHud* hud = BuildHud(rt, canvas, director, controller);
    // The race's sound comes with its HUD: engines, crashes, scrapes, beeps and the horn.
    auto* sounds = rt.CreateObject("RaceSounds")->AddBehaviour<RaceSounds>();
    sounds->director = &director;
    sounds->controller = &controller;

    // Lap and position, top left; the player's car writes them in lap races and hides them in derbies.
    AddLabel(rt, canvas, "LapText", "LAP 0/6", {0, 1}, {250, -60}, {440, 80}, 56, kInk,
             TextAlign::MiddleLeft);
    AddLabel(rt, canvas, "PosText", "POS 1/5", {0, 1}, {250, -140}, {440, 80}, 56, kInk,
             TextAlign::MiddleLeft);

    AddButton(rt, canvas, "PauseButton", "II", {1, 1}, {-95, -95}, {130, 130}, directorObject,
              &mainSceneScript::OnPauseClick);
    // Lap races: back on the road at the last checkpoint (the director hides it in derbies).
    AddButton(rt, canvas, "RescueButton", "RESCUE", {1, 1}, {-160, -235}, {260, 100}, directorObject,
              &mainSceneScript::OnRescueClick);

    // The start countdown, big in the upper middle of the view.
    GameObject* countdown = rt.CreateObject("Countdown", canvas);
    UiRect::Of(*countdown).Place({0.5f, 0.5f}, {0, 200}, {680, 300});
    countdown->AddBehaviour<Panel>();
    countdown->AddBehaviour<Image>()->color = Colour(0.05f, 0.05f, 0.07f, 0.55f);
    GameObject* count = rt.CreateObject("CountDownText", countdown);
    UiRect::Of(*count).Stretch();
    auto* countLabel = count->AddBehaviour<Label>("5");
    countLabel->fontSize = 220;
    countLabel->color = kGold;
    sounds->countdown = countLabel;
    BuildMarker(rt, canvas, hud);

    // The result panel waits above the screen (height 1500) until the race controller slides it in.
    GameObject* result = StretchedPanel(rt, canvas, "PlayerPlaceInfo");
    result->transform().SetLocalPosition(Vec3(0, 1500, 0));
    // The rows of the box hang from its top edge, 110 units apart from -220 to -550, with captions
    // 180 to the left of the middle and values 180 to the right. The exit button is anchored to
    // the bottom edge instead, so a further row needs a taller box.
    GameObject* box =
        &AddImage(rt, result, "ResultBox", {0.5f, 0.5f}, {0, 0}, {900, 820}, kPanel)->gameObject();
    AddLabel(rt, box, "ResultTitle", "RACE OVER", {0.5f, 1}, {0, -80}, {800, 110}, 84, kGold);
    AddLabel(rt, box, "PlaceCaption", "PLACE", {0.5f, 1}, {-180, -220}, {360, 90}, 56, kInk);
    AddLabel(rt, box, "PlaceText", "0", {0.5f, 1}, {180, -220}, {360, 90}, 72, kGold);
    AddLabel(rt, box, "RewardCaption", "REWARD", {0.5f, 1}, {-180, -330}, {360, 90}, 56, kInk);
    AddLabel(rt, box, "RewardText", "0", {0.5f, 1}, {180, -330}, {360, 90}, 72, kGold);
    // The ramming bonus ("HITS +N") and any gold won ("GOLD +N"), each on its own line.
    AddLabel(rt, box, "HitsCaption", "HITS", {0.5f, 1}, {-180, -440}, {360, 90}, 56, kInk);
    AddLabel(rt, box, "HitsText", "+0", {0.5f, 1}, {180, -440}, {360, 90}, 72, kGold);
    // Both gold labels start empty, so the line is blank unless a text is written into them.
    AddLabel(rt, box, "GoldCaption", "", {0.5f, 1}, {-180, -550}, {360, 90}, 56, kInk);
    AddLabel(rt, box, "GoldText", "", {0.5f, 1}, {180, -550}, {360, 90}, 72, kGold);
    // Online the way out of a result leads back to the lobby's room, and says so.
    AddButton(rt, box, "ResultExitButton", online ? "LOBBY" : "GARAGE", {0.5f, 0}, {0, 100}, {420, 120},
              directorObject, &mainSceneScript::OnPauseExitClick);

    // The pause menu covers everything (its dim backdrop takes the clicks); the director hides it at start.
    GameObject* pause = StretchedPanel(rt, canvas, "PauseMenu");
    pause->AddBehaviour<Image>()->color = Colour(0, 0, 0, 0.6f);
    AddLabel(rt, pause, "PauseText", "PAUSE", {0.5f, 0.5f}, {0, 230}, {900, 160}, 120, kInk);
    AddButton(rt, pause, "PauseResumeButton", "RESUME", {0.5f, 0.5f}, {0, 20}, {480, 130}, directorObject,
              &mainSceneScript::OnPauseResumeClick);
    AddButton(rt, pause, "PauseExitButton", "EXIT", {0.5f, 0.5f}, {0, -150}, {480, 130}, directorObject,
              &mainSceneScript::OnPauseExitClick);
}

// Turns a lattice point and a seed into well mixed bits without keeping any state, so the same
// arguments give the same picture on each run. The arithmetic is unsigned on purpose: it wraps on
// overflow, where signed ints would be undefined.
uint32_t Hash(int x, int y, unsigned seed) {
    uint32_t h =
        static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}
// Takes the low 24 bits, as many as a float holds exactly, and maps them to 0..1 with both ends
// included.
float Hash01(int x, int y, unsigned seed) {
    return static_cast<float>(Hash(x, y, seed) & 0xffffff) / static_cast<float>(0xffffff);
}
// Value noise that tiles with the given period (in lattice cells).
float TileNoise(float x, float y, int period, unsigned seed) {
    // Floor, unlike a plain cast, rounds down for negative input too, so fx and fy stay in 0..1 on
    // either side of zero.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    // Wraps lattice coordinates into 0..period-1, negative ones included. With period 4, a sample
    // at x = 3.5 blends points 3 and 4, and 4 wraps to 0, so the right edge of a tile meets its
    // left edge without a seam. The period must be above zero.
    auto at = [&](int i, int j) {
        return Hash01(((i % period) + period) % period, ((j % period) + period) % period, seed);
    };
    // Smoothed weights whose slope is zero at both ends, which hides the lattice lines that
    // straight blending would show. A fraction of 0.25 becomes 0.15625, while 0.5 stays 0.5.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float a = Lerp(at(x0, y0), at(x0 + 1, y0), sx);
    float b = Lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), sx);
    return Lerp(a, b, sy);
}
// Adds four layers of TileNoise with periods 4, 8, 16 and 32 and weights 0.5, 0.25, 0.125 and
// 0.0625. Dividing by their sum, 0.9375, brings the result back to 0..1. The periods are whole
// numbers, so the sum repeats when u or v grows by 1.
float Fractal(float u, float v, unsigned seed) {
    float sum = 0, amp = 0.5f, total = 0;
    int period = 4;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amp * TileNoise(u * static_cast<float>(period), v * static_cast<float>(period), period,
                               seed + octave);
        total += amp;
        amp *= 0.5f;
        period *= 2;
    }
    return sum / total;
}

// Gives each triangle three vertices of its own, even where neighbours meet, so normals worked out
// later stay flat per face and each face can have its own texture coordinates. The winding is
// taken as given; MeshBuilder::Triangle is the one that corrects it.
void AddTriangle(Mesh& m, Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc) {
    auto base = static_cast<uint32_t>(m.vertices.size());
    m.vertices.insert(m.vertices.end(), {a, b, c});
    m.uv.insert(m.uv.end(), {ua, ub, uc});
    m.triangles.insert(m.triangles.end(), {base, base + 1, base + 2});
}

// Even-odd test of a point against a closed polygon.
bool Inside(const std::vector<Vec2>& polygon, Vec2 p) {
    // Casts a ray from the point toward +x and flips the answer at each edge it crosses. Comparing
    // with > on both ends counts a shared corner once and skips level edges, so the division by
    // b.y - a.y never meets zero. An empty polygon never enters the loop and gives false.
    bool in = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2 &a = polygon[i], &b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

}  // namespace

// Registering twice is harmless, as a known name returns at once. BuildRaceScene hands the
// director only the name kTextTemplate and does not register it, so this has to be called
// separately.
void RegisterTextTemplate(Runtime& rt) {
    if (rt.HasTemplate(kTextTemplate)) return;
    rt.RegisterTemplate(kTextTemplate, [](Runtime& r) {
        GameObject* g = r.CreateObject(kTextTemplate);
        auto* text = g->AddBehaviour<TextMesh>();
        text->fontSize = 60;
        text->characterSize = 1.5f;
        text->color = Vec4(1.0f);
        g->AddBehaviour<TextFade>();
        return g;
    });
}

// Builds the scene in order of dependence: sky, bounds, sun, camera and start points first, then
// the director, which takes the points and the camera, then the controller, which takes its
// numbers from the director, and the interface last, because it needs both and the event.
void BuildRaceScene(Runtime& rt, const RaceSetup& setup) {
    // May be null. The place bonus below is then left at its default, while the director and the
    // controller are handed the null pointer as it is.
    GameConstants* constants = rt.Instance<GameConstants>();
    const Atmosphere& a = setup.atmosphere;
    RenderSettings& sky = RenderSettings::Of(rt);
    sky.skyTopColor = a.skyTop;
    sky.skyHorizonColor = a.skyHorizon;
    sky.skyGroundColor = a.skyGround;
    sky.ambientColor = a.ambient;
    sky.fog = a.fog;
    sky.fogColor = a.fogColour;
    sky.fogStart = a.fogStart;
    sky.fogEnd = a.fogEnd;
    sky.shadowDistance = 90;

    GameObject* boundsObject = rt.CreateObject("TrackBounds");
    auto* bounds = boundsObject->AddBehaviour<TrackBounds>();
    bounds->SetOutlines(setup.bounds);
    bounds->floorHeight = setup.floorHeight;

    GameObject* sun = rt.CreateObject("Sun");
    sun->transform().SetEulerAngles(a.sunEuler);
    auto* light = sun->AddBehaviour<Light>();
    light->color = a.sunColour;
    light->intensity = a.sunIntensity;
    light->castShadows = true;
    light->shadowStrength = 0.7f;

    GameObject* camera = rt.CreateObject("VehicleCamera");
    camera->tag = "MainCamera";
    camera->transform().SetPosition(setup.cameraStart);
    // The position has to be set first, since the aim is worked out from where the camera stands.
    // It faces the first start, or the origin when the setup has none.
    camera->transform().LookAt(setup.starts.empty() ? Vec3(0) : setup.starts[0].position);
    auto* lens = camera->AddBehaviour<Camera>();
    lens->fieldOfView = 62;
    lens->nearClipPlane = 0.3f;
    auto* follow = camera->AddBehaviour<FollowCamera>();
    follow->farClipKey = keys::cameraDistance;  // the player's view distance option
    if (!setup.checkpoints.empty()) {
        // Lap races are driven, not fought: closer behind, so the player's car reads large.
        follow->distance = 5.0f;
        follow->height = 1.9f;
    }
    // The screen effect follows the player's post-processing option; the render scale
    // follows the frame rate, never in the first two seconds of a run (loading frames).
    camera->AddBehaviour<PostProcessing>()->prefKey = "postprocess";
    rt.CreateObject("DynamicResolution")->AddBehaviour<DynamicResolution>()->Delay = 2;

    GameObject* respawns = rt.CreateObject("Respawns");
    // Kept in the order of setup.starts, so the index of a point here matches its index there and
    // the number in its object's name.
    std::vector<Transform*> points;
    for (size_t i = 0; i < setup.starts.size(); ++i) {
        GameObject* p = rt.CreateObject(Str("Respawn", i), respawns);
        p->transform().SetPose(setup.starts[i].position, EulerDegrees(0, setup.starts[i].heading, 0));
        points.push_back(&p->transform());
    }

    GameObject* directorObject = rt.CreateObject("mainSceneScript");
    // Online, the shared countdown's call travels through the director's own network view.
    directorObject->AddBehaviour<NetworkView>()->viewId = netvocab::kRaceDirectorViewId;
    auto* director = directorObject->AddBehaviour<mainSceneScript>();
    director->respawns = points;
    director->botsCount = 4;
    director->totalCarsCount = 6;
    director->textGameTemplate = kTextTemplate;
    director->camera = camera;
    director->constants = constants;
    // The event is read once, here, and handed on: the director gives it to the race
    // controller and, through its creation, to every car.
    if (rt.HasPreferences())
        director->event = SavedState::ReadEventSetup(rt.prefs(), constants, rt.activeScene());

    GameObject* controllerObject = rt.CreateObject("RaceController");
    auto* controller = controllerObject->AddBehaviour<raceControllerScript>();
    // A quick race pays the catalogue's reward by place, the same on every track.
    if (constants) controller->placeBonus = constants->quickRaceReward;
    controller->constants = constants;
    // The order of setup.checkpoints is carried over unchanged. The same list, when it is not
    // empty, is what marks a lap race for the camera above.
    for (GameObject* cp : setup.checkpoints) controller->checkpoints.push_back(&cp->transform());
    // The player is entered in last place behind the bots: with 4 bots that is 5, the same as the
    // "POS 1/5" and "CARS LEFT 5" texts allow for.
    controller->playerPlace = director->botsCount + 1;
    ConnectRace(*director, *controller);

    GameObject* ads = rt.CreateObject("AdsObject");
    // The banner shows in the garage and the multiplayer lobby, never over a race.
    ads->AddBehaviour<AdsScript>()->ScenesShowBanner = {1, 2};

    rt.CreateObject("PauseKey")->AddBehaviour<PauseKey>()->director = directorObject;

    // Comes last because it stores pointers to both scripts and reads the event that was loaded
    // into the director above.
    BuildRaceUi(rt, *director, *controller);
}

namespace {

// Paints one tileable square pixel by pixel: noise mixes the dark and base tones, then each
// surface adds its own detail. The result depends only on the arguments, which is what lets
// MakeSurfaceTexture keep it. The size must be at least 4, because the rust and concrete patterns
// divide by fractions of it.
TexturePtr DrawSurfaceTexture(Surface kind, unsigned seed, int size) {
    auto tex = std::make_shared<Texture>(size, size, TextureFormat::RGB24, true);
    tex->wrap = TextureWrap::Repeat;
    // Four bytes a pixel although the texture has no alpha, since SetPixels32 is given RGBA data.
    std::vector<uint8_t> rgba(static_cast<size_t>(size * size * 4));
    // Each surface's base, dark and light colours, in the order of Surface.
    struct Tones {
        Vec3 base, dark, light;
    };
    static const Tones kTones[] = {
        {{0.24f, 0.24f, 0.25f}, {0.14f, 0.14f, 0.15f}, {0.5f, 0.5f, 0.5f}},   // asphalt
        {{0.45f, 0.34f, 0.22f}, {0.3f, 0.22f, 0.14f}, {0.6f, 0.5f, 0.36f}},   // dirt
        {{0.62f, 0.61f, 0.58f}, {0.42f, 0.41f, 0.4f}, {0.74f, 0.73f, 0.7f}},  // concrete
        {{0.3f, 0.46f, 0.2f}, {0.18f, 0.32f, 0.12f}, {0.46f, 0.58f, 0.28f}},  // grass
        {{0.78f, 0.7f, 0.52f}, {0.64f, 0.56f, 0.4f}, {0.88f, 0.82f, 0.66f}},  // sand
        {{0.5f, 0.27f, 0.14f}, {0.3f, 0.15f, 0.08f}, {0.68f, 0.42f, 0.22f}},  // rust
        {{0.13f, 0.3f, 0.42f}, {0.07f, 0.18f, 0.28f}, {0.4f, 0.58f, 0.68f}},  // water
    };
    static_assert(sizeof kTones / sizeof kTones[0] == static_cast<size_t>(Surface::Water) + 1,
                  "one entry per surface");
    // The enum's value is used as the index, so the rows of kTones must keep the order of Surface.
    // The assertion above checks only their number.
    const Tones& tones = kTones[static_cast<size_t>(kind)];
    const Vec3 base = tones.base, dark = tones.dark, light = tones.light;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Dividing by size and not size - 1 means that the column after the last would have u
            // = 1, which is the same noise as u = 0. The picture therefore repeats without a
            // doubled column.
            float u = static_cast<float>(x) / static_cast<float>(size);
            float v = static_cast<float>(y) / static_cast<float>(size);
            float n = Fractal(u, v, seed);
            // One random value per pixel for specks. The changed seed keeps the specks from
            // following the larger patches of the noise.
            float grain = Hash01(x, y, seed ^ 0x9e37u);
            // Stretches the contrast of the noise: up to 0.125 gives the pure dark tone, from 0.75
            // the pure base tone, and 0.5 lands at 0.6 of the way between them.
            Vec3 c = glm::mix(dark, base, Clamp01(n * 1.6f - 0.2f));
            switch (kind) {
                case Surface::Asphalt:
                    if (grain > 0.975f) c = glm::mix(c, light, 0.4f);
                    break;
                case Surface::Dirt: {
                    // Tyre-worn streaks along v.
                    float streak = TileNoise(u * 6, v * 48, 6, seed + 11);
                    // The noise has 6 cells across u but 48 across v, so its patches are long in u
                    // and thin in v. Values up to 0.6 change nothing, 0.8 goes half way to the
                    // dark tone and 1 all the way. 48 is a multiple of the period 6, so the
                    // streaks still tile.
                    c = glm::mix(c, dark, Clamp01((streak - 0.6f) * 2.5f));
                    if (grain > 0.93f) c = glm::mix(c, light, 0.6f);
                    break;
                }
                case Surface::Concrete: {
                    // Joints one pixel wide cut the slab in four: at size 256 they run along
                    // columns and rows 0 and 128. Repeated tiles continue the same spacing.
                    bool seam = (x % (size / 2)) < 1 || (y % (size / 2)) < 1;
                    if (seam) c = dark * 0.8f;
                    c *= 0.92f + 0.16f * grain;
                    break;
                }
                case Surface::Grass:
                    // About a fifth of the pixels turn darker and a twentieth take the light tone.
                    // The two ranges of grain do not overlap, so no pixel gets both.
                    if (grain > 0.8f) c = glm::mix(c, dark, 0.7f);
                    if (grain < 0.05f) c = light;
                    break;
                case Surface::Sand:
                    c *= 0.94f + 0.12f * grain;
                    break;
                case Surface::Rust: {
                    float pits = TileNoise(u * 16, v * 16, 16, seed + 5);
                    c = glm::mix(c, light, Clamp01((pits - 0.65f) * 3));
                    // Rivets stand in columns a quarter of the picture apart and 8 rows from each
                    // other. At size 256 the columns are 3, 67, 131 and 195.
                    bool rivet = (x % (size / 4)) == 3 && (y % 8) == 3;
                    if (rivet) c = light;
                    break;
                }
                case Surface::Water: {
                    // Six whole waves fit along v, so the bands meet at the tile's edge, and the
                    // noise term bends them out of straight lines. Cubing the wave below leaves
                    // narrow crests: a ripple of 1 mixes in half of the light tone, one of 0.5
                    // only about 6 percent.
                    float ripple = 0.5f + 0.5f * std::sin((v * 6 + n * 2) * 6.2831853f);
                    c = glm::mix(c, light, ripple * ripple * ripple * 0.5f);
                    break;
                }
            }
            size_t i = static_cast<size_t>((y * size + x) * 4);
            // The clamp has to come before the cast, because converting a float that does not fit
            // a byte is undefined.
            rgba[i] = static_cast<uint8_t>(std::clamp(c.r, 0.0f, 1.0f) * 255);
            rgba[i + 1] = static_cast<uint8_t>(std::clamp(c.g, 0.0f, 1.0f) * 255);
            rgba[i + 2] = static_cast<uint8_t>(std::clamp(c.b, 0.0f, 1.0f) * 255);
            rgba[i + 3] = 255;
        }
    }
    tex->SetPixels32(rgba);
    tex->Apply();
    return tex;
}

}  // namespace

TexturePtr MakeSurfaceTexture(Surface kind, unsigned seed, int size) {
    // Drawn once for the process: every race on a track, and every test's runtime, shows
    // the same pictures, and drawing them took a good part of a race's start.
    static std::mutex lock;
    static std::map<std::tuple<Surface, unsigned, int>, TexturePtr> drawn;
    // Held while drawing as well, so two threads that ask for the same new picture draw it once
    // and the second waits. The returned texture is shared by all callers with the same key;
    // changing its pixels would change it for each of them.
    std::lock_guard<std::mutex> hold(lock);
    // Looking up a new key adds a null entry, and null is what marks a picture as not drawn yet.
    TexturePtr& picture = drawn[{kind, seed, size}];
    if (!picture) picture = DrawSurfaceTexture(kind, seed, size);
    return picture;
}

MaterialPtr MakeSurfaceMaterial(const std::string& name, Surface kind, unsigned seed, Vec2 tiling,
                                Vec4 tint) {
    auto m = MakeMaterial(name, tint, MakeSurfaceTexture(kind, seed));
    // Tiling and smoothness are set on the material and not on the shared texture, so two grounds
    // can use one picture at different scales.
    m->mainTextureScale = tiling;
    m->smoothness = kind == Surface::Water ? 0.8f : (kind == Surface::Asphalt ? 0.25f : 0.1f);
    return m;
}

GameObject* AddStaticMesh(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                          GameObject* parent) {
    GameObject* g = rt.CreateObject(name, parent);
    // The mesh is copied into the renderer here and moved into the collider below. The move must
    // stay the last use, or the other component would receive a null mesh.
    g->AddBehaviour<MeshRenderer>(mesh, std::vector<MaterialPtr>{std::move(material)});
    auto* collider = g->AddBehaviour<MeshCollider>();
    // Kept non-convex so that cars touch the actual triangles; a convex hull would fill in dips
    // and hollows of the ground.
    collider->SetConvex(false);
    collider->SetMesh(std::move(mesh));
    return g;
}

GameObject* AddMeshOnly(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                        GameObject* parent) {
    GameObject* g = rt.CreateObject(name, parent);
    g->AddBehaviour<MeshRenderer>(std::move(mesh), std::vector<MaterialPtr>{std::move(material)});
    return g;
}

GameObject* AddBox(Runtime& rt, const std::string& name, const Vec3& position, const Vec3& size,
                   float heading, MaterialPtr material, GameObject* parent, float mass, bool solid) {
    GameObject* g = rt.CreateObject(name, parent);
    g->transform().SetPose(position, EulerDegrees(0, heading, 0));
    // The size goes into the mesh and the collider rather than the transform's scale, so children
    // of the box are not stretched with it.
    g->AddBehaviour<MeshRenderer>(MakeBox(size), std::vector<MaterialPtr>{std::move(material)});
    if (solid) g->AddBehaviour<BoxCollider>()->SetSize(size);
    // A Rigidbody is added only to a solid box with a mass above zero. Mass 0 leaves a fixed
    // obstacle, and a box that is not solid is scenery whatever its mass.
    if (solid && mass > 0) g->AddBehaviour<Rigidbody>()->SetMass(mass);
    return g;
}

void AddSeal(Runtime& rt, GameObject* parent, const std::vector<Vec2>& ring, Vec2 inside, float bottom,
             float top, float thickness) {
    GameObject* seal = rt.CreateObject("Seal", parent);
    auto solid = [&](const std::string& name, Vec3 position, Vec3 size, float heading) {
        GameObject* g = rt.CreateObject(name, seal);
        g->transform().SetPose(position, EulerDegrees(0, heading, 0));
        g->AddBehaviour<BoxCollider>()->SetSize(size);
    };
    Vec2 lo(1e9f), hi(-1e9f);
    size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        Vec2 a = ring[i], b = ring[(i + 1) % n];
        // The extent is taken before short edges are skipped, so the lid covers each corner of the
        // ring.
        lo = glm::min(lo, a), hi = glm::max(hi, a);
        Vec2 along = b - a;
        float length = glm::length(along);
        // Two corners at almost the same place give no direction to build along, and dividing by
        // their distance would spoil the wall's pose.
        if (length < 1e-3f) continue;
        along /= length;
        Vec2 mid = (a + b) * 0.5f;
        Vec2 out(along.y, -along.x);
        // Turns the normal away from `inside`, so the ring may run either way round. `inside` must
        // lie on the inner side of each edge's line, or the wall of that edge is placed on the
        // wrong side of it.
        if (glm::dot(out, mid - inside) < 0) out = -out;
        // Moves the wall out by half its thickness, so its inner face lies on the ring. For the
        // edge (0,0) to (10,0), inside (5,5) and thickness 2, out is (0,-1) and the centre (5,-1).
        // The box is 11.2 long, 0.6 past each end, and is turned 90 degrees to bring its z axis
        // along the edge.
        Vec2 centre = mid + out * (thickness * 0.5f);
        // A little longer than its stretch, so that the walls close up at every bend.
        solid(Str("SealWall", i), {centre.x, (bottom + top) * 0.5f, centre.y},
              {thickness, top - bottom, length + thickness * 0.5f + 0.2f},
              glm::degrees(std::atan2(along.x, along.y)));
    }
    // The lid reaches two thicknesses past the ring on each side, beyond the outer faces of the
    // walls: a ring 100 wide with thickness 2 gets a lid 108 wide. No floor is built here; the
    // ground has to close the bottom.
    Vec2 middle = (lo + hi) * 0.5f, span = hi - lo + Vec2(4 * thickness);
    solid("SealLid", {middle.x, top + thickness * 0.5f, middle.y}, {span.x, thickness, span.y}, 0);
}

void MeshBuilder::Triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Vec3 facing) {
    // The cross product points to the side from which the corners run counter-clockwise. For
    // (0,0,0), (1,0,0), (0,0,1) it is (0,-1,0), so with `facing` up the last two corners are
    // swapped, along with their texture coordinates. `facing` need only be roughly right, but one
    // lying in the triangle's plane gives zero and leaves the order as it came.
    if (glm::dot(glm::cross(b - a, c - a), facing) < 0) {
        std::swap(b, c);
        std::swap(ub, uc);
    }
    AddTriangle(*mesh, a, b, c, ua, ub, uc);
}

void MeshBuilder::Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec2 ua, Vec2 ub, Vec2 uc, Vec2 ud, Vec3 facing) {
    // The corners must go round the outline in order, since the quad is split along a to c. Each
    // half is turned toward `facing` on its own.
    Triangle(a, b, c, ua, ub, uc, facing);
    Triangle(a, c, d, ua, uc, ud, facing);
}

MeshPtr MeshBuilder::Finish(const std::string& name) {
    MeshPtr out = std::move(mesh);
    // The builder needs a new mesh at once, as the move left it without one. It can then be used
    // for the next piece, whose vertex indices start from zero again.
    mesh = std::make_shared<Mesh>();
    out->name = name;
    out->RecalculateNormals();
    out->RecalculateBounds();
    return out;
}

MeshPtr MakeWedge(const Vec3& size) {
    auto m = std::make_shared<Mesh>();
    m->name = "wedge";
    // The origin is the middle of the underside. The low edge lies at -z and the full height is
    // reached at +z.
    float w = size.x * 0.5f, h = size.y, l = size.z * 0.5f;
    Vec3 bl(-w, 0, -l), br(w, 0, -l), fl(-w, 0, l), fr(w, 0, l), tl(-w, h, l), tr(w, h, l);
    // The texture repeats once per 4 metres up the slope: a wedge 12 long and 5 high has a slope
    // of 13, which gives 3.25. Across the width it is stretched once, whatever the size.
    float slope = std::sqrt(size.z * size.z + h * h) / 4.0f;
    // The slope, seen from above and behind: counter-clockwise from outside.
    AddTriangle(*m, bl, tl, tr, {0, 0}, {0, slope}, {1, slope});
    AddTriangle(*m, bl, tr, br, {0, 0}, {1, slope}, {1, 0});
    // AddTriangle does not correct the winding, so the corner order of each face below is what
    // makes it point outward. Swapping two corners would turn the face, and its normal, inward.
    AddTriangle(*m, fl, fr, tr, {0, 0}, {1, 0}, {1, 1});  // the steep back
    AddTriangle(*m, fl, tr, tl, {0, 0}, {1, 1}, {0, 1});
    AddTriangle(*m, bl, fl, tl, {0, 0}, {1, 0}, {1, 1});  // left side
    AddTriangle(*m, br, tr, fr, {0, 0}, {1, 1}, {1, 0});  // right side
    AddTriangle(*m, bl, br, fr, {0, 0}, {1, 0}, {1, 1});  // underside
    AddTriangle(*m, bl, fr, fl, {0, 0}, {1, 1}, {0, 1});
    m->RecalculateNormals();
    m->RecalculateBounds();
    return m;
}

GameObject* AddRamp(Runtime& rt, const std::string& name, const Vec3& position, const Vec3& size,
                    float heading, MaterialPtr material, GameObject* parent) {
    GameObject* g = AddStaticMesh(rt, name, MakeWedge(size), std::move(material), parent);
    // The position is the middle of the ramp's underside, and `heading` is the direction in which
    // it climbs: at 0 it rises toward +z.
    g->transform().SetPose(position, EulerDegrees(0, heading, 0));
    return g;
}

GameObject* AddLooseBlock(Runtime& rt, const std::string& name, const Vec3& position, float sizeMetres,
                          float heading, MaterialPtr material, GameObject* parent) {
    GameObject* g = AddBox(rt, name, position, Vec3(sizeMetres), heading, std::move(material), parent, 90);
    auto* block = g->AddBehaviour<blockScript>();
    // Strong enough that a welded block rides along on a car for a few knocks.
    block->breakForce = 6000;
    block->breakTorque = 6000;
    return g;
}

GameObject* AddMover(Runtime& rt, const std::string& name, MeshPtr mesh, MaterialPtr material,
                     const Vec3& position, const Vec3& velocity, GameObject* parent) {
    GameObject* g = rt.CreateObject(name, parent);
    g->transform().SetPosition(position);
    // Movers get a renderer and a Movement but no collider, so cars pass through them.
    auto* r = g->AddBehaviour<MeshRenderer>(std::move(mesh), std::vector<MaterialPtr>{std::move(material)});
    r->castShadows = false;
    g->AddBehaviour<Movement>()->movementVector = velocity;
    return g;
}

TexturePtr MakeTrackPicture(const std::vector<Vec2>& outline, bool closedRibbon, float ribbonWidth,
                            Vec4 ground, Vec4 road, Vec4 edge) {
    const int w = 256, h = 160;
    auto tex = std::make_shared<Texture>(w, h, TextureFormat::ARGB32, false);
    tex->wrap = TextureWrap::Clamp;
    Vec2 lo(1e9f), hi(-1e9f);
    for (Vec2 p : outline) lo = glm::min(lo, p), hi = glm::max(hi, p);
    // At least one unit each way, so an outline that is a straight line or a single point does not
    // divide by zero below.
    Vec2 span = glm::max(hi - lo, Vec2(1.0f));
    // One scale for both axes keeps the track's proportions, and 24 pixels less than the picture
    // leaves a margin of 12 on each side. An outline of 464 by 136 metres gets min(0.5, 1) = 0.5.
    float scale = std::min((w - 24) / span.x, (h - 24) / span.y);
    // Brings the middle of the outline to the middle of the picture. With the middle at (100,40)
    // and scale 0.5 the offset is (78,60), and that point lands on (128,80).
    Vec2 offset = Vec2(w, h) * 0.5f - (lo + hi) * 0.5f * scale;
    // A picture this small needs no more than about a hundred segments.
    std::vector<Vec2> pts;
    // Each pixel is measured against each kept segment, so the count matters. 500 points give a
    // stride of 5 and keep 100; up to 191 points the stride is 1 and all are kept.
    size_t stride = std::max<size_t>(1, outline.size() / 96);
    for (size_t i = 0; i < outline.size(); i += stride) pts.push_back(outline[i] * scale + offset);
    // Half the road's width in pixels, but never under 2, so that a narrow road on a large track
    // stays visible. At scale 0.5 a road 12 wide gives 3, while one 6 wide would give 1.5 and is
    // raised to 2.
    float half = std::max(2.0f, ribbonWidth * scale * 0.5f);
    size_t segments = pts.size();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            float best = 1e9f;
            for (size_t i = 0; i < segments; ++i) {
                Vec2 a = pts[i], b = pts[(i + 1) % pts.size()];
                Vec2 ab = b - a;
                // The nearest place on the segment, held between its ends. The lower limit on the
                // divisor covers repeated points, whose segment has no length. The last point
                // joins the first, so the outline is closed in both modes.
                float t = Clamp01(glm::dot(p - a, ab) / std::max(1e-6f, glm::dot(ab, ab)));
                best = std::min(best, glm::length(p - (a + ab * t)));
            }
            Vec4 c = ground * (0.92f + 0.08f * Hash01(x, y, 3));
            // A ribbon is coloured by distance from the outline, which is then the road's middle
            // line. Otherwise the outline is the border of an open area: it is drawn 2.5 pixels to
            // each side, tested before the fill so that the area does not cover its inner half. An
            // empty outline leaves only ground.
            if (closedRibbon) {
                if (best < half) {
                    c = road;
                } else if (best < half + 2) {
                    c = edge;
                }
            } else if (best < 2.5f) {
                c = edge;
            } else if (Inside(pts, p)) {
                c = road;
            }
            // The grain above also scaled the ground's alpha, so it is set back to opaque here.
            c.a = 1;
            tex->SetPixel(x, y, c);
        }
    }
    tex->Apply();
    return tex;
}

}  // namespace wm::tracks
