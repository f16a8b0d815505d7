// Keeps every car in the event. A car that is out of its track's bounds (below the
// floor, or beyond the walls and barriers) for more than two seconds is out: in a derby
// it counts as wrecked, its death reported once as any other; in a lap race it is put
// back on the road at the checkpoint it passed last, facing the next one, at rest. A
// lap-race car that makes no checkpoint progress for twenty seconds (wedged, or on its
// roof) is put back the same way, and the player can ask for it at any time in a lap
// race (the R key, or the race UI's "RescueButton"). A derby car that gets nowhere for
// twenty seconds (beached on the banking, pinned under another car) starts again from
// the start position farthest from the other cars, so a derby always comes to its end.
//
// It runs on the cars this game drives: every car offline, the player's own car online
// (another player's copy is put right by its owner and follows that owner's stream). The
// director hands itself over as it creates the car: the start positions, the release and
// the cars on the ground are its; whether the event runs is the car's race entry's.
//
// Once the event is over, cars still drive behind the result panel: a car that leaves
// the track then is put back all the same (a derby car at the clearest start position,
// as nothing counts it out any more), so no car is ever seen falling off the world.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"

namespace wm {

class CarControl;
class TrackBounds;
class mainSceneScript;

class CarRescue : public Behaviour {
  public:
    float outOfBoundsSeconds = 2;
    float noProgressSeconds = 20;
    Ref<mainSceneScript> director;

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    // The player's request: done at the next physics step when the car can be put back.
    void RequestRescue();
    // A lap race is on, the cars are released and this car is running.
    bool CanRescue() const;

    int rescues() const { return rescueCount; }
    int outs() const { return outCount; }
    float secondsOutside() const { return outside; }
    float secondsWithoutProgress() const { return sinceProgress; }

  private:
    // The car is this game's to keep, alive and released, during the event or after it.
    bool OnTrack() const;
    bool Racing() const;
    void Rescue(const char* why);
    void Unstick(const char* why);
    Vec3 Clearest(const std::vector<Vec3>& spots) const;
    void PutDown(Vec3 spot, float heading, const std::string& where);

    CarControl* car = nullptr;
    Ref<TrackBounds> bounds;
    float outside = 0;
    float sinceProgress = 0;
    float sinceMoved = 0;
    Vec3 anchor{0.0f};
    int lastProgress = -1;
    bool requested = false;
    int rescueCount = 0;
    int outCount = 0;
};

}  // namespace wm
