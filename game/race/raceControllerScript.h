// The race controller, on the track scene's "RaceController" object. It owns the list of
// cars still in the event, ranks them every physics step by their progress score, turns
// car deaths into the player's place, and ends the event: it pays the reward for the
// player's place and the player's ramming hits into "playerMoney", pays gold for a first
// win of a career race, a division's completion and a derby won against the full field,
// records career progress (all of it in one write) and slides in the result panel
// ("PlayerPlaceInfo": "ResultTitle", "PlaceText", "RewardText", and "HitsText" and
// "GoldText" beside their captions, so the panel reads "HITS +N" and "GOLD +N").
//
// It also sets how sharp the computer drivers of this event are: the catalogue's skill
// rung for a quick race or the career division, moved by the player's difficulty.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/vehicle/DriverSkill.h"
#include "game/data/SavedState.h"

namespace wm {

class GameConstants;
class CarControl;

// The skill of an event's computer drivers: the catalogue's rung for a quick race
// (`division` < 0) or a career division, moved by the difficulty and kept on the ladder.
// A catalogue without a ladder gives the driver's own defaults.
DriverSkill EventDriverSkill(const GameConstants& constants, int division, Difficulty difficulty);
// The result panel's heading: "WINNER", "WRECKED", or "FINISHED 2ND" and so on.
std::string ResultTitle(int place, bool wrecked);

class raceControllerScript : public Behaviour {
  public:
    // Cars still in the event. Weak: an online car leaves when its owner leaves the race.
    std::vector<Ref<GameObject>> sceneCars;
    int playerPlace = 5;                  // cars still running, the player's included
    std::vector<int> placeBonus;          // quick-race reward by place (index place - 1)
    std::vector<Transform*> checkpoints;  // driving order; 0 is the start and finish line
    bool isRace = true;
    GameConstants* constants = nullptr;
    int lastPlace = 0;
    int currentCarrierDivision = 0;
    int currentCarrierRace = 0;

    void Start() override;
    void FixedUpdate() override;
    // A car was wrecked. Offline it is out at once. Online only the owner's own car is
    // reported, through the "CarWrecked" call, and every car is counted out when that call
    // comes back from the server: two cars wrecked in one crash are then ranked in the
    // same order on every peer instead of each player taking second place.
    void OnCarDeath(GameObject* car);
    // The "CarWrecked" call from the player `sender` arrived: its car is out, once.
    void OnCarWreckedOnline(int sender);
    // A car whose driver left the event (an online owner who quit or dropped): in a derby
    // it counts as wrecked, in a lap race it only leaves the places. Once per car.
    void OnCarLeft(GameObject* car);
    void RaceOver(int place);
    Routine MoveMenu(GameObject* menu, bool visible);

    int playerMoney() const { return money; }
    int lastReward() const { return reward; }
    int lastHits() const { return hits; }
    int lastResultPlace() const { return resultPlace; }
    int lastGold() const { return goldWon; }
    // The skill this event's computer drivers get (set at start).
    const DriverSkill& driverSkill() const { return skill; }

  private:
    CarControl* PlayerCarControl();
    int GoldFor(int place, bool derby, bool online) const;
    void CountOut(GameObject* car);

    int money = 0;
    int reward = -1;  // paid at the end; -1 until then
    int hits = 0;
    int resultPlace = 0;
    int goldWon = 0;
    size_t fieldSize = 0;  // the most cars the event has had running
    bool skillsGiven = false;
    bool playerWrecked = false;
    DriverSkill skill;
};

}  // namespace wm
