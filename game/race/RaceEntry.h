// What a car in an event sees of the event. The race controller hands it to every car it
// takes into the field (raceControllerScript::AddCar), so that no car looks the race up
// by name: the car follows its checkpoints, picks its chase targets from the field, and
// reports its wreck and the player's finish here.
#pragma once
#include <vector>

#include "engine/core/Ref.h"

namespace wm {

class GameObject;
class Transform;

class RaceEntry {
  public:
    // The event is still running: it ends once, with the player's place.
    virtual bool Running() const = 0;
    // A demolition derby (won by the last car running) rather than a lap race.
    virtual bool Derby() const = 0;
    // The track's checkpoints in driving order, element 0 the start and finish line; empty
    // in a derby.
    virtual const std::vector<Transform*>& Checkpoints() const = 0;
    // The cars still in the event, ranked in lap races.
    virtual const std::vector<Ref<GameObject>>& Field() const = 0;
    // This car's hit points ran out (reported once per car).
    virtual void CarWrecked(GameObject& car) = 0;
    // The player's car passed the end of its sixth lap at this place.
    virtual void PlayerFinished(int place) = 0;

  protected:
    ~RaceEntry() = default;
};

}  // namespace wm
