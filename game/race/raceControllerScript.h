// The race controller, on the track scene's "RaceController" object. It owns the list of
// cars still in the event, ranks them every physics step by their progress score, turns
// car deaths into the player's place, and ends the event: it pays the reward for the
// player's place into "playerMoney", records career progress and slides in the result
// panel ("PlayerPlaceInfo" with "RewardText" and "PlaceText").
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"

namespace wm {

class GameConstants;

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
    void OnCarDeath(GameObject* car);
    // A car whose driver left the event (an online owner who quit or dropped): in a derby
    // it counts as wrecked, in a lap race it only leaves the places. Once per car.
    void OnCarLeft(GameObject* car);
    void RaceOver(int place);
    Routine MoveMenu(GameObject* menu, bool visible);

    int playerMoney() const { return money; }
    int lastReward() const { return reward; }

  private:
    int money = 0;
    int reward = -1;  // paid at the end; -1 until then
};

}  // namespace wm
