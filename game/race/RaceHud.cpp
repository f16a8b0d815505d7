// The race HUD; see RaceHud.h.
#include "game/race/RaceHud.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "game/race/CarControl.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {

// Turns the state of the race into what the HUD shows, once per frame in LateUpdate. The camera
// and the player's car are looked up first, and that one car pointer feeds both the health bar and
// the marker. The health step remembers the previous hit points to notice a big hit, while the
// marker is worked out afresh from the camera. Each step copes with a missing car or widget.
Vec4 RaceHud::HealthColour(float share) {
    const Vec4 green(0.25f, 0.85f, 0.3f, 1), yellow(0.98f, 0.8f, 0.15f, 1), red(0.92f, 0.18f, 0.12f, 1);
    share = std::clamp(share, 0.0f, 1.0f);
    // Both halves meet at yellow, so the colour never jumps: 0.75 lies midway between yellow and
    // green, 0.25 midway between red and yellow.
    return share > 0.5f ? glm::mix(yellow, green, (share - 0.5f) * 2.0f)
                        : glm::mix(red, yellow, share * 2.0f);
}

void RaceHud::FindCamera() {
    if (!camera || !camera->isActiveAndEnabled()) camera = Camera::Main(runtime());
}

CarControl* RaceHud::PlayerCar() const {
    mainSceneScript* d = director.Get();
    if (!d || !d->currentVehicle) return nullptr;
    return d->currentVehicle->GetBehaviour<CarControl>();
}

bool RaceHud::markerShown() const {
    return marker && marker->gameObject().activeSelf();
}

void RaceHud::LateUpdate() {
    FindCamera();
    CarControl* car = PlayerCar();
    if (healthBar) healthBar->SetActive(car != nullptr);
    UpdateHealth(car, time().deltaTime);
    UpdateCarsLeft();
    UpdateMarker(car);
}

void RaceHud::UpdateHealth(CarControl* car, float dt) {
    if (!car) return;
    float hp = std::max(0.0f, car->hitPoints);
    // The car's full health is what it starts the race with (bumpers and panels included).
    fullHealth = std::max(fullHealth, hp);
    // A lastHealth of -1 means no earlier reading, so the first frame cannot flash. At full health
    // 200 and a share of 0.1, losing 25 in one frame flashes and losing 15 does not. The final
    // test stops an unchanged reading from counting when the threshold is 0.
    if (lastHealth >= 0 && lastHealth - hp >= bigHitShare * fullHealth && lastHealth - hp > 0)
        flashLeft = flashSeconds;
    lastHealth = hp;
    shown = fullHealth > 0 ? hp / fullHealth : 0;
    flashLeft = std::max(0.0f, flashLeft - dt);
    if (healthFill) {
        UiRect& r = UiRect::Of(healthFill->gameObject());
        r.sizeDelta.x = fullWidth * shown;
        // The blink below goes by whole tenths of a second left: 0.45 gives 4, even, so white;
        // 0.35 gives 3, so the health colour.
        Vec4 c = HealthColour(shown);
        // A big hit blinks the bar white a few times.
        if (flashLeft > 0 && static_cast<int>(flashLeft * 10) % 2 == 0) c = Vec4(1, 1, 1, 1);
        healthFill->color = Colour(c.r, c.g, c.b, c.a);
    }
    if (healthBar)
        if (Image* frame = healthBar->GetBehaviour<Image>())
            frame->color =
                flashLeft > 0 ? Colour(0.55f, 0.05f, 0.04f, 0.9f) : Colour(0.05f, 0.05f, 0.07f, 0.75f);
    // Rounds up, so 0.3 hit points show as 1 and 0 appears only when none are left.
    if (healthText) healthText->text = Str(static_cast<int>(std::ceil(hp)));
}

void RaceHud::UpdateCarsLeft() {
    if (!carsLeftText) return;
    raceControllerScript* rc = controller.Get();
    bool derby = director && director->isDerby;
    // Set before the early return, so that the label is also hidden in lap races.
    carsLeftText->gameObject().SetActive(derby && rc);
    if (!derby || !rc) return;
    // Counts living cars rather than taking the list's size, since a wreck may still be listed.
    int running = 0;
    for (const Ref<GameObject>& g : rc->sceneCars)
        if (CarControl* c = g ? g->GetBehaviour<CarControl>() : nullptr)
            if (c->isAlife) ++running;
    carsLeftText->text = Str("CARS LEFT ", running);
}

void RaceHud::UpdateMarker(CarControl* car) {
    Camera* cam = camera.Get();
    Canvas* canvas = marker ? marker->gameObject().GetBehaviourInParent<Canvas>() : nullptr;
    bool show = car && car->isAlife && cam && canvas;
    Vec3 screen(0.0f);
    Vec3 centre(0.0f);
    const Application& app = runtime().app();
    float w = static_cast<float>(std::max(1, app.screenWidth)),
          h = static_cast<float>(std::max(1, app.screenHeight));
    if (show) {
        Vec3 origin = car->transform().position();
        centre = origin + Vec3(0, 0.5f, 0);  // the middle of the body
        screen = cam->WorldToScreenPoint(origin + Vec3(0, markerHeight, 0), w, h);
        // A point behind the camera can still project inside the screen, so depth is tested along
        // with the edges.
        show = screen.z > 0.5f && screen.x >= 0 && screen.x <= w && screen.y >= 0 && screen.y <= h;
    }
    occluded = false;
    if (show) {
        // Hidden when a piece of scenery (a body with no rigid body, or a fixed one) stands
        // between the camera and the car; other cars and loose parts do not hide it.
        Vec3 from = cam->transform().position();
        Vec3 ray = centre - from;
        float len = glm::length(ray);
        auto scenery = [](const Rigidbody* body) { return !body || body->isKinematic(); };
        // The ray stops half a metre short of the car's middle: at 12 metres it covers 11.5. The
        // length test keeps that positive and avoids dividing by zero.
        occluded = len > 0.5f && PhysicsWorld::Of(runtime()).RayBlocked(
                                     from, ray / len, len - 0.5f, AllLayers, QueryTriggers::Ignore, scenery);
    }
    // Converts screen pixels to canvas units: at scale 2, pixel 960 becomes 480.
    float scale = canvas ? canvas->ScaleFor(app.screenWidth, app.screenHeight) : 1.0f;
    if (marker) {
        marker->gameObject().SetActive(show);
        if (show) UiRect::Of(marker->gameObject()).SetAnchoredPosition(Vec2(screen.x, screen.y) / scale);
    }
    if (markerRing) {
        markerRing->gameObject().SetActive(show && occluded);
        if (show && occluded) {
            Vec3 c = cam->WorldToScreenPoint(centre, w, h);
            UiRect::Of(markerRing->gameObject()).SetAnchoredPosition(Vec2(c.x, c.y) / scale);
        }
    }
}

}  // namespace wm
