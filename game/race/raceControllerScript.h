// The race controller, on the track scene's "RaceController" object. It owns the list of
// cars still in the event (every car enters it through AddCar, which hands the car the
// event as a RaceEntry), ranks them every physics step by their progress score, turns
// car deaths into the player's place, and ends the event: it pays the reward for the
// player's place and the player's ramming hits into "playerMoney", pays gold for a first
// win of a career race, a division's completion and a derby won against the full field,
// records career progress (one EventResult, saved in one write) and slides in the result panel
// ("PlayerPlaceInfo": "ResultTitle", "PlaceText", "RewardText", and "HitsText" and
// "GoldText" beside their captions, so the panel reads "HITS +N" and "GOLD +N").
//
// It also sets how sharp the computer drivers of this event are: the catalogue's skill
// rung for a quick race or the career division, moved by the player's difficulty.
//
// The scene builder connects it with the director (ConnectRace); the director hands it
// the event's set-up when the scene starts (Begin), so the controller reads no mode key.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/vehicle/DriverSkill.h"
#include "game/data/SavedState.h"
#include "game/race/RaceEntry.h"

namespace wm {

class GameConstants;
class CarControl;
class mainSceneScript;

// The skill of an event's computer drivers: the catalogue's rung for a quick race
// (`division` < 0) or a career division, moved by the difficulty and kept on the ladder.
// A catalogue without a ladder gives the driver's own defaults.
DriverSkill EventDriverSkill(const GameConstants& constants, int division, Difficulty difficulty);
// The result panel's heading: "WINNER", "WRECKED", or "FINISHED 2ND" and so on.
std::string ResultTitle(int place, bool wrecked);

// fixed name: the game's rules give this behaviour its name and spelling
class raceControllerScript : public Behaviour, public RaceEntry {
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
    mainSceneScript* director = nullptr;  // connected by the scene builder

    void Start() override;
    // The event's set-up, handed by the director when the scene starts: the computer
    // drivers' skill, the career race and its best place so far.
    void Begin(const EventSetup& setup);
    const EventSetup& event() const { return setup; }
    // The one way into the event: the car joins the field once and is handed this race
    // (and the director) to report to.
    void AddCar(GameObject& car);
    // The field is complete: `playerPlace` becomes the number of cars in it. Offline once
    // the director has made the cars, online at "GO!!!" with the cars present then.
    void CloseField();
    void FixedUpdate() override;
    // A car was wrecked. Offline it is out at once. Online only the owner's own car is
    // reported, through the "CarWrecked" call, and every car is counted out when that call
    // comes back from the server: two cars wrecked in one crash are then ranked in the
    // same order on every peer instead of each player taking second place.
    void OnCarDeath(GameObject* car);
    // The "CarWrecked" call from the player `sender` arrived: its car is out, once.
    void OnCarWreckedOnline(int sender);
    // A car whose driver left the event (an online owner who quit or dropped): in a derby
    // it counts as wrecked, in a lap race it leaves the places, unless it had finished:
    // then its place stays taken ahead of the cars still racing. Once per car.
    void OnCarLeft(GameObject* car);
    void RaceOver(int place);
    Routine MoveMenu(GameObject* menu, bool visible);

    // RaceEntry, what the cars see.
    bool Running() const override { return isRace; }
    bool Derby() const override;
    const std::vector<Transform*>& Checkpoints() const override { return checkpoints; }
    const std::vector<Ref<GameObject>>& Field() const override { return sceneCars; }
    void CarWrecked(GameObject& car) override { OnCarDeath(&car); }
    void PlayerFinished(int place) override { RaceOver(place); }

    int playerMoney() const { return money; }
    // The event's end as it was saved (empty until the event has ended).
    const EventResult& result() const { return outcome; }
    int lastReward() const { return ended ? outcome.reward : -1; }
    int lastHits() const { return outcome.hits; }
    int lastResultPlace() const { return outcome.place; }
    int lastGold() const { return outcome.goldWon; }
    // The skill this event's computer drivers get (set at start).
    const DriverSkill& driverSkill() const { return skill; }

  private:
    CarControl* PlayerCarControl();
    int GoldFor(int place) const;
    void CountOut(GameObject* car);

    EventSetup setup;
    bool begun = false;  // Begin has handed the set-up
    bool ended = false;  // RaceOver has paid and saved `outcome`
    int money = 0;
    EventResult outcome;
    size_t fieldSize = 0;  // the most cars the event has had running
    bool skillsGiven = false;
    bool playerWrecked = false;
    int finishedAndGone = 0;  // lap-race cars that finished and then left the event
    DriverSkill skill;
};

// The scene builder's wiring of a track scene's director and race controller.
void ConnectRace(mainSceneScript& director, raceControllerScript& controller);

}  // namespace wm
