// How well a computer driver drives: the settings a race chooses for its computer cars
// to make them gentle or sharp. They change how well the driver carries out its chase or
// its laps, never what it chases. The defaults are a sharp driver with perfect eyes that
// leaves keeping out of trouble to whoever drives on top of it.
#pragma once

#include <algorithm>

namespace wm {

struct DriverSkill {
    // Seconds between seeing where the target is and steering for it.
    float reactionDelay = 0;
    // Metres by which each fresh look at the target misses to one side, at most.
    float aimError = 0;
    // Seconds between fresh looks at the target; between them it steers for the last one.
    float reaimInterval = 0;
    // Seconds ahead of a moving target it aims (0: at where the target is).
    float lead = 0.3f;
    // 0..1: how hard it brakes when a head-on is about to happen (0: it keeps its foot down).
    float headOnBrake = 0;
    // Seconds it drives on past a target it missed before turning back for it.
    float missCarryOn = 0;
    // 0..1: how well it sees and steers around scenery (1: as far and as hard as it can).
    float avoidance = 1;
    // 0..1: the share of full throttle it chases with, and of top speed it laps at.
    float pace = 1;
    // 0..1: the share of top speed it holds itself under in a chase. A derby car hurts what
    // it hits by its own speed, so a gentle driver arrives later and hits softer.
    float chasePace = 1;
    // km/h above which it lifts off and brakes into a turn of more than 35 degrees. A
    // timid driver scrubs its speed in every turn; a sharp one carries it into the hit.
    float turnSpeed = 35;
    // 0..1: how much of its chase pace it gives up while its target is the car it was told
    // to go easy on (the player's, in a gentle event): it still chases that car, slower,
    // and so hits it softer.
    float mercy = 0;
    // 0..1: how much of its slack it sheds going for any car but the one it spares. Gentle
    // with the player's car, a computer car still fights the others in earnest, so the
    // field thins out and a derby ends (1: as sharp as a driver can be).
    float rivalry = 0;
    // 0..1: how early it sees a car coming to hit it and turns to meet it nose first or
    // steps off its line (1: a second and a half ahead; 0: it never does, and is hit
    // where it stands, as a driver with its own way of keeping out of trouble wants).
    float defence = 0;

    bool operator==(const DriverSkill&) const = default;
};

// The skill a driver goes for its rivals with: `rivalry` of the way from `k` toward a
// sharp driver that chases flat out, carries its speed through turns and meets every car
// that comes at it. Its mercy stays.
inline DriverSkill AgainstRivals(const DriverSkill& k) {
    const DriverSkill sharp{.chasePace = 1, .turnSpeed = 60, .defence = 1};
    float r = std::clamp(k.rivalry, 0.0f, 1.0f);
    auto mix = [r](float from, float to) { return from + (to - from) * r; };
    DriverSkill out = k;
    out.reactionDelay = mix(k.reactionDelay, sharp.reactionDelay);
    out.aimError = mix(k.aimError, sharp.aimError);
    out.reaimInterval = mix(k.reaimInterval, sharp.reaimInterval);
    out.lead = mix(k.lead, sharp.lead);
    out.headOnBrake = mix(k.headOnBrake, sharp.headOnBrake);
    out.missCarryOn = mix(k.missCarryOn, sharp.missCarryOn);
    out.avoidance = mix(k.avoidance, sharp.avoidance);
    out.pace = mix(k.pace, sharp.pace);
    out.chasePace = mix(k.chasePace, sharp.chasePace);
    out.turnSpeed = std::max(k.turnSpeed, mix(k.turnSpeed, sharp.turnSpeed));
    out.defence = mix(k.defence, sharp.defence);
    return out;
}

}  // namespace wm
