// The reference player; see ReferencePlayer.h.
#include "game/race/ReferencePlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"

namespace wm {

// The reference player drives as sharply as the computer can, and like a player who
// means it, it carries its speed through a turn into the hit instead of lifting.
DriverSkill ReferenceSkill() {
    DriverSkill k;
    k.turnSpeed = 60;
    return k;
}

void ReferencePlayer::Play(ComputerDriver& driver, const std::vector<GameObject*>& cars, float dt) {
    driver.aimOverride.reset();
    CarControl* me = driver.gameObject().GetBehaviour<CarControl>();
    VehicleController* vc = driver.controller();
    if (!me || !vc) return;
    fullHitPoints = std::max(fullHitPoints, me->hitPoints);
    Vec3 pos = driver.transform().position();
    Vec3 fwd = driver.transform().forward();
    fwd.y = 0;
    if (glm::length(fwd) < 1e-3f) return;
    fwd = glm::normalize(fwd);
    float myMass = 0;
    if (auto* rb = driver.gameObject().GetBehaviour<Rigidbody>()) myMass = rb->mass();
    bool hurt = me->hitPoints < 0.35f * fullHitPoints;

    struct Rival {
        GameObject* car = nullptr;
        float distance = 0;
        float kmh = 0;
        bool comingAtMe = false;  // heading for us at speed
        bool stronger = false;    // heavier or with more hit points left
        float secondsAway = 99;   // until it reaches us at the speed we close
        float score = 0;          // lower is a better fight
    };
    std::vector<Rival> rivals;
    for (GameObject* g : cars) {
        if (!g || g == &driver.gameObject() || g->destroyed()) continue;
        CarControl* c = g->GetBehaviour<CarControl>();
        if (!c || !c->isAlife) continue;
        Rival r;
        r.car = g;
        Vec3 to = g->transform().position() - pos;
        to.y = 0;
        r.distance = glm::length(to);
        Vec3 dir = r.distance > 1e-3f ? to / r.distance : fwd;
        Vec3 theirFwd = g->transform().forward();
        theirFwd.y = 0;
        if (glm::length(theirFwd) > 1e-3f) theirFwd = glm::normalize(theirFwd);
        float theirMass = 0;
        if (auto* rb = g->GetBehaviour<Rigidbody>()) {
            r.kmh = glm::length(rb->velocity()) * 3.6f;
            theirMass = rb->mass();
        }
        r.comingAtMe = r.kmh > 18 && glm::dot(theirFwd, -dir) > 0.75f;
        float closing =
            r.kmh / 3.6f * glm::dot(theirFwd, -dir) + vc->currentSpeed() / 3.6f * glm::dot(fwd, dir);
        if (closing > 1) r.secondsAway = r.distance / closing;
        r.stronger = theirMass > myMass * 1.05f || c->hitPoints > me->hitPoints;
        float offNose = std::acos(std::clamp(glm::dot(fwd, dir), -1.0f, 1.0f));
        // Near and in front of the nose; slow or turned away; worn down. A car coming at
        // us is a head-on, worse if it is the stronger one.
        r.score = r.distance + offNose * 6 + std::min(c->hitPoints, 250.0f) * 0.08f;
        if (r.kmh < 10) r.score -= 10;
        if (r.comingAtMe) r.score += r.stronger ? 30 : 12;
        rivals.push_back(r);
    }
    if (rivals.empty()) return;

    chooseTimer -= dt;
    GameObject* current = driver.target.Get();
    const Rival* held = nullptr;
    for (const Rival& r : rivals)
        if (r.car == current) held = &r;
    const Rival* best = &*std::min_element(rivals.begin(), rivals.end(),
                                           [](const Rival& a, const Rival& b) { return a.score < b.score; });
    // Look again a few times a second, and change only for a clearly better fight.
    if (!held || (chooseTimer <= 0 && best->score < held->score - 6)) {
        driver.SetTarget(best->car);
        held = best;
    }
    if (chooseTimer <= 0) chooseTimer = 0.25f;

    // A car about to hit us at speed costs what its speed is worth: step out of its way,
    // unless it is the weaker car we are going for anyway and we are fit to take it.
    const Rival* threat = nullptr;
    for (const Rival& r : rivals) {
        if (!r.comingAtMe || r.secondsAway > 1.4f) continue;
        if (&r == held && !r.stronger && !hurt) continue;
        if (!threat || r.secondsAway < threat->secondsAway) threat = &r;
    }
    if (threat) {
        Vec3 tp = threat->car->transform().position();
        Vec3 theirFwd = threat->car->transform().forward();
        theirFwd.y = 0;
        Vec3 theirRight(theirFwd.z, 0, -theirFwd.x);
        // Off its line on the side we are already on, and on along our own way.
        float side = glm::dot(pos - tp, theirRight) >= 0 ? 1.0f : -1.0f;
        Vec3 dir = theirRight * side + fwd * 0.5f;
        Vec3 home = -pos;  // arenas are centred on the origin: not into a wall
        home.y = 0;
        if (glm::length(home) > 25) dir += glm::normalize(home) * 0.6f;
        driver.aimOverride = pos + glm::normalize(dir) * 20.0f;
        return;
    }
    if (hurt) {
        // Badly hurt: only hit what cannot hit back hard, a slow car or a weaker one.
        CarControl* t = held->car->GetBehaviour<CarControl>();
        if (held->kmh > 15 && t && t->hitPoints > me->hitPoints) {
            Vec3 side(fwd.z, 0, -fwd.x);
            driver.aimOverride = pos + (fwd * 0.8f + side * 0.6f) * 20.0f;  // circle, keep moving
            return;
        }
    }
}

}  // namespace wm
