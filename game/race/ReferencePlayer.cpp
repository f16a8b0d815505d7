// The reference player; see ReferencePlayer.h.
#include "game/race/ReferencePlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"
#include "game/race/TrackBounds.h"

namespace wm {
namespace {

Vec3 Flat(Vec3 v) {
    v.y = 0;
    return v;
}

Vec3 FlatUnit(Vec3 v, const Vec3& fallback) {
    v.y = 0;
    float len = glm::length(v);
    return len > 1e-3f ? v / len : fallback;
}

// A running car: what the player drives at. Scenery and wrecks are in the way (a wreck
// still hurts a car that runs into it).
bool RunningCar(const RaycastHit& hit) {
    CarControl* c = hit.rigidbody ? hit.rigidbody->gameObject().GetBehaviour<CarControl>() : nullptr;
    return c && c->isAlife;
}

// Not in the way: a running car, or ground facing up enough to drive on (the floor, the
// banking, a ramp's slope).
bool Passable(const RaycastHit& hit) {
    return RunningCar(hit) || hit.normal.y > 0.6f;
}

// Within this distance a rival is known wherever it is (heard, felt, in the mirrors).
constexpr float kHearing = 20;
// Half the angle a chase camera shows ahead of the car.
constexpr float kViewHalfAngle = glm::radians(70.0f);
// Seconds a rival out of sight is still remembered where it was last seen.
constexpr double kMemory = 20;

}  // namespace

// The reference player drives as sharply as the computer can, and like a player who
// means it, it carries its speed through a turn into the hit instead of lifting.
DriverSkill ReferenceSkill() {
    DriverSkill k;
    k.turnSpeed = 60;
    return k;
}

ReferencePlayer::Memory& ReferencePlayer::Remember(GameObject* car) {
    for (Memory& m : memory)
        if (m.car == car) return m;
    memory.push_back(Memory{car, {}});
    return memory.back();
}

const ReferencePlayer::Sighting* ReferencePlayer::Recall(const Memory& m, double now) const {
    // The newest sighting at least a reaction time old: what the player acts on now.
    if (m.seen.empty() || m.seen.front().time > now - static_cast<double>(reaction) + 1e-9) return nullptr;
    if (now - m.seen.front().time > kMemory) return nullptr;
    return &m.seen.front();
}

bool ReferencePlayer::WantsRescue(ComputerDriver& driver, float dt) {
    VehicleController* vc = driver.controller();
    if (!vc || !vc->canControl) {
        stuckFor = 0;
        return false;
    }
    bool upsideDown = driver.transform().up().y < 0.3f;
    stuckFor = upsideDown || vc->currentSpeed() < 4 ? stuckFor + dt : 0;
    if (stuckFor < 3) return false;
    stuckFor = 0;
    return true;
}

std::optional<VehicleInput> ReferencePlayer::Play(ComputerDriver& driver,
                                                  const std::vector<GameObject*>& cars, float dt) {
    driver.aimOverride.reset();
    CarControl* me = driver.gameObject().GetBehaviour<CarControl>();
    VehicleController* vc = driver.controller();
    if (!me || !vc) return std::nullopt;
    double now = driver.time().time;
    fullHitPoints = std::max(fullHitPoints, me->hitPoints);
    Vec3 pos = driver.transform().position();
    Vec3 fwd = Flat(driver.transform().forward());
    if (glm::length(fwd) < 1e-3f) return std::nullopt;
    fwd = glm::normalize(fwd);
    Vec3 right(fwd.z, 0, -fwd.x);
    Rigidbody* body = vc->body();
    Vec3 myVel = body ? Flat(body->velocity()) : Vec3(0.0f);
    float myKmh = vc->currentSpeed();
    float myMass = body ? body->mass() : 0;
    bool hurt = me->hitPoints < std::max(30.0f, 0.35f * fullHitPoints);
    const PhysicsWorld& world = PhysicsWorld::Of(driver.runtime());

    // Look around: every running rival in view and not behind scenery is seen now.
    std::vector<GameObject*> running;
    for (GameObject* g : cars) {
        if (!g || g == &driver.gameObject() || g->destroyed()) continue;
        CarControl* c = g->GetBehaviour<CarControl>();
        if (!c || !c->isAlife) continue;
        running.push_back(g);
        Vec3 to = Flat(g->transform().position() - pos);
        float dist = glm::length(to);
        bool inView = dist < kHearing || glm::dot(fwd, to / dist) > std::cos(kViewHalfAngle);
        if (!inView) continue;
        Vec3 eye = pos + Vec3(0, 1.2f, 0);
        Vec3 at = g->transform().position() + Vec3(0, 0.6f, 0);
        RaycastHit hit;
        float along = glm::length(at - eye);
        if (along > 1e-3f && world.Raycast(eye, (at - eye) / along, hit, along, driver.obstacleLayers,
                                           QueryTriggers::Ignore, body)) {
            bool car = hit.rigidbody && hit.rigidbody->gameObject().GetBehaviour<CarControl>();
            if (!car && hit.distance < along - 2) continue;  // behind scenery
        }
        Sighting s;
        s.time = now;
        s.position = g->transform().position();
        s.forward = FlatUnit(g->transform().forward(), fwd);
        if (auto* rb = g->GetBehaviour<Rigidbody>()) {
            s.velocity = Flat(rb->velocity());
            s.mass = rb->mass();
        }
        // Dents show wear roughly, a quarter of a hundred at a time; smoke shows a car
        // near its end.
        s.toughness = std::max(c->hitPoints, c->defaultHitpoints);
        s.wear = std::floor((s.toughness - c->hitPoints) / 25) * 25;
        if (c->hasSmoke()) s.wear = std::max(s.wear, s.toughness - 30);
        Memory& m = Remember(g);
        m.seen.push_back(s);
    }
    // Forget the wrecked, and sightings older than the one acted on.
    std::erase_if(memory, [&](const Memory& m) {
        return std::find(running.begin(), running.end(), m.car) == running.end();
    });
    for (Memory& m : memory)
        while (m.seen.size() > 1 && m.seen[1].time <= now - static_cast<double>(reaction) + 1e-9)
            m.seen.pop_front();

    // Whether a car's width of ground in `dir` is free of scenery for `length` metres (cars
    // do not count: they are what it drives at).
    auto pathClear = [&](const Vec3& dir, float length) {
        RaycastHit hit;
        if (!world.SphereCast(pos + Vec3(0, 0.7f, 0), 0.8f, dir, hit, length, driver.obstacleLayers,
                              QueryTriggers::Ignore, body))
            return true;
        return Passable(hit);
    };

    struct Rival {
        GameObject* car = nullptr;
        float distance = 0;
        float kmh = 0;
        float offNose = 0;      // radians between our nose and the rival
        float hitPoints = 0;    // what it looks to have left
        bool threat = false;    // about to hit us at speed
        bool stronger = false;  // heavier, or looks to have more hit points left
        bool heavier = false;
        bool blocked = false;  // scenery between us
        Vec3 direction{0.0f};
        float secondsAway = 99;  // until it reaches us
        float score = 0;         // lower is a better fight
    };
    std::vector<Rival> rivals;
    for (const Memory& m : memory) {
        const Sighting* s = Recall(m, now);
        if (!s) continue;
        Rival r;
        r.car = m.car;
        Vec3 to = Flat(s->position - pos);
        r.distance = glm::length(to);
        Vec3 dir = r.distance > 1e-3f ? to / r.distance : fwd;
        r.kmh = glm::length(s->velocity) * 3.6f;
        r.offNose = std::acos(std::clamp(glm::dot(fwd, dir), -1.0f, 1.0f));
        r.direction = dir;
        r.blocked = !pathClear(dir, std::max(0.0f, r.distance - 2.5f));
        r.hitPoints = s->toughness - s->wear;
        r.heavier = s->mass > myMass * 1.05f;
        r.stronger = r.heavier || r.hitPoints > me->hitPoints;
        // Where its line and ours come closest, and how soon.
        Vec3 relVel = s->velocity - myVel;
        float rel2 = glm::dot(relVel, relVel);
        Vec3 theirDir = FlatUnit(s->velocity, s->forward);
        if (rel2 > 0.25f) {
            float t = -glm::dot(to, relVel) / rel2;
            float miss = glm::length(to + relVel * t);
            bool towardUs = glm::dot(theirDir, -dir) > 0.5f;
            if (t > 0 && miss < 3.5f) r.secondsAway = t;
            r.threat = r.kmh > 18 && towardUs && t > 0 && t < 1.6f && miss < 3.5f;
        }
        // A side or a tail to hit, rather than a nose coming back at us; a slow car, since
        // a car hurts what it hits by its own speed; one near its end.
        float facing = glm::dot(s->forward, -dir);  // 1: it faces us
        bool comingAtMe = r.kmh > 15 && glm::dot(theirDir, -dir) > 0.8f;
        r.score = r.distance * 0.6f + r.offNose * 6 + std::min(r.hitPoints, 250.0f) * 0.05f +
                  std::max(0.0f, r.kmh - 12) * 1.5f;
        if (facing < 0.5f) r.score -= 4;
        if (r.hitPoints < 25) r.score -= 15;
        if (comingAtMe) r.score += r.stronger ? 25 : 8;
        r.score += static_cast<float>(now - s->time - reaction) * 5;  // out of sight, less sure
        if (r.blocked) r.score += 12;
        rivals.push_back(r);
    }
    // The arena as a player knows it: its middle and how far out its wall is.
    if (arenaRadius <= 0) {
        arenaRadius = 40;
        if (TrackBounds* bounds = TrackBounds::Of(driver.runtime()); bounds && !bounds->outlines().empty()) {
            const auto& outline = bounds->outlines().front();
            Vec2 sum(0.0f);
            for (const Vec2& p : outline) sum += p;
            Vec2 mid = sum / static_cast<float>(std::max<size_t>(1, outline.size()));
            float far = 0;
            for (const Vec2& p : outline) far += glm::length(p - mid);
            arenaMiddle = Vec3(mid.x, 0, mid.y);
            arenaRadius = std::max(10.0f, far / static_cast<float>(std::max<size_t>(1, outline.size())));
        }
    }
    Vec3 home = Flat(arenaMiddle - pos);

    // Steers for a point in `dir`, drawn back toward the middle near the wall and turned
    // off a wall in the way.
    auto steerFor = [&](Vec3 dir) {
        if (glm::length(home) > arenaRadius * 0.6f) dir += glm::normalize(home) * 0.6f;
        dir = FlatUnit(dir, fwd);
        RaycastHit hit;
        Vec3 eye = pos + Vec3(0, 0.6f, 0);
        if (world.Raycast(eye, dir, hit, 10, driver.obstacleLayers, QueryTriggers::Ignore, body) &&
            !Passable(hit))
            dir = FlatUnit(dir + FlatUnit(home, -dir), fwd);
        driver.aimOverride = pos + dir * 20.0f;
    };
    // Waits for a better chance: laps the arena halfway out, away from the nearest car.
    auto cruise = [&](const Rival* nearest) {
        driver.skill.chasePace = cruisePace;
        Vec3 round = FlatUnit(Vec3(-home.z, 0, home.x), right);
        if (glm::dot(round, fwd) < 0) round = -round;
        Vec3 dir = round;
        float out = glm::length(home) / arenaRadius;
        if (out < 0.4f) dir -= FlatUnit(home, fwd) * 0.5f;  // too far in
        if (nearest && nearest->distance < 20) {
            const Sighting* s = Recall(Remember(nearest->car), now);
            dir += FlatUnit(pos - s->position, fwd) * 0.8f;
        }
        steerFor(dir);
    };

    if (rivals.empty()) {
        // Nothing in sight: across the middle, where the whole arena comes into view.
        doing = "look";
        driver.skill.chasePace = cruisePace;
        steerFor(glm::length(home) > 6 ? home : fwd);
        return std::nullopt;
    }
    const Rival* nearest = &*std::min_element(
        rivals.begin(), rivals.end(), [](const Rival& a, const Rival& b) { return a.distance < b.distance; });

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
        runUpTimer = 0;
    }
    if (chooseTimer <= 0) chooseTimer = 0.25f;

    // A car about to hit us at speed costs what its speed is worth: step out of its way,
    // unless it is the target, in front of our nose, and we hit it harder than it hits
    // us. Never a head-on with a heavier car.
    const Rival* threat = nullptr;
    for (const Rival& r : rivals) {
        if (!r.threat) continue;
        bool takeIt =
            &r == held && !hurt && !r.heavier && r.offNose < glm::radians(20.0f) && myKmh > r.kmh + 15;
        if (takeIt) continue;
        if (!threat || r.secondsAway < threat->secondsAway) threat = &r;
    }
    if (threat) {
        doing = "dodge";
        driver.skill.chasePace = 1;
        runUpTimer = 0;
        // Tries a few lines, each turned off our heading, and takes the one that keeps us
        // farthest from where its straight line takes it over the next two seconds. A car
        // turns its heading at about a radian a second.
        const Sighting* s = Recall(Remember(threat->car), now);
        float age = static_cast<float>(now - s->time);
        Vec3 theirAt = s->position + s->velocity * age;
        float mySpeed = std::max(myKmh / 3.6f, 4.0f);
        float bestMiss = -1;
        Vec3 bestDir = fwd;
        for (float deg : {0.0f, 35.0f, -35.0f, 70.0f, -70.0f, 110.0f, -110.0f}) {
            float a = glm::radians(deg);
            Vec3 d = fwd * std::cos(a) + right * std::sin(a);
            float turning = std::fabs(a) / 1.0f;
            float miss = 1e9f;
            for (float t = 0.1f; t <= 2.0f; t += 0.1f) {
                float straight = std::min(t, turning);
                Vec3 mine = pos + fwd * mySpeed * straight + d * mySpeed * (t - straight);
                miss = std::min(miss, glm::length(Flat(theirAt + s->velocity * t - mine)));
            }
            if (!pathClear(d, 8)) miss -= 3;  // a wall there: no way out
            if (miss > bestMiss + 0.5f) {
                bestMiss = miss;
                bestDir = d;
            }
        }
        driver.aimOverride = pos + bestDir * 20.0f;
        return std::nullopt;
    }

    // Only a fight worth having: a fast car hits back as hard as it is hit, and once badly
    // hurt only what cannot hit back at all.
    // The fewer rivals are left, the less there is to wait for.
    float worst = (hurt ? hurtFight : fight) +
                  10.0f * static_cast<float>(std::max(0, 4 - static_cast<int>(rivals.size())));
    if (held->score > worst) {
        doing = hurt ? "clear" : "wait";
        cruise(nearest);
        return std::nullopt;
    }

    doing = "attack";
    driver.skill.chasePace = 1;
    // Scenery in the way (a ramp's side, a crate, a tyre island): round it on the nearer
    // free side rather than into it.
    if (held->blocked) {
        Vec3 side(held->direction.z, 0, -held->direction.x);
        for (float deg : {30.0f, -30.0f, 60.0f, -60.0f}) {
            float a = glm::radians(deg);
            Vec3 d = held->direction * std::cos(a) + side * std::sin(a);
            if (pathClear(d, std::min(held->distance, 12.0f))) {
                driver.aimOverride = pos + d * 15.0f;
                break;
            }
        }
    }
    // Too close to a slow target to hit it with anything: back off for a run-up.
    if (runUpTimer > 0) {
        runUpTimer -= dt;
        if (glm::length(Flat(pos - runUpFrom)) < 9 && held->offNose < glm::radians(60.0f)) {
            doing = "back";
            VehicleInput back;
            back.throttle = -1;
            back.steering = 0;
            return back;
        }
        runUpTimer = 0;
    } else if (held->distance < 5 && myKmh < 12 && held->kmh < 15 && held->offNose < glm::radians(30.0f)) {
        runUpTimer = 1.5f;
        runUpFrom = pos;
    }
    return std::nullopt;
}

}  // namespace wm
