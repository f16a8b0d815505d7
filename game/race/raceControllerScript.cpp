// Race controller; see raceControllerScript.h.
#include "game/race/raceControllerScript.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/ComputerDriver.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/race/CarControl.h"
#include "game/race/mainSceneScript.h"

namespace wm {
namespace {
// An empty Ref, such as that of a destroyed car, gives null just like an object without a
// CarControl, so callers need a single check.
CarControl* CarOf(const Ref<GameObject>& g) {
    return g ? g->GetBehaviour<CarControl>() : nullptr;
}
// A missing object or an object without a Label is skipped silently, so a scene without the result
// panel can still finish its event.
void SetLabel(Runtime& rt, const char* name, const std::string& text) {
    if (GameObject* g = rt.Find(name))
        if (auto* l = g->GetBehaviour<Label>()) l->text = text;
}
}  // namespace

// With five rungs (0 to 4), a division at rung 4 and a difficulty one above Normal with a step of
// 1, the sum is 5 and the clamp brings it back to 4. A negative division keeps the quick-race
// rung.
DriverSkill EventDriverSkill(const GameConstants& constants, int division, Difficulty difficulty) {
    if (constants.driverSkills.empty()) return DriverSkill{};
    int rung = constants.quickRaceSkill;
    if (division >= 0 && static_cast<size_t>(division) < constants.divisions.size())
        rung = constants.divisions[static_cast<size_t>(division)].skill;
    else if (division >= 0)
        rung = static_cast<int>(constants.driverSkills.size()) - 1;  // past the last division: the sharpest
    rung += (static_cast<int>(difficulty) - static_cast<int>(Difficulty::Normal)) * constants.difficultyStep;
    rung = std::clamp(rung, 0, static_cast<int>(constants.driverSkills.size()) - 1);
    return constants.driverSkills[static_cast<size_t>(rung)];
}

// First place is tested before the wreck, so a player who is wrecked as the last car running still
// reads "WINNER".
std::string ResultTitle(int place, bool wrecked) {
    if (place == 1) return "WINNER";
    if (wrecked) return "WRECKED";
    // The last two digits decide the exception: 11, 12 and 13 keep "TH", as does 112 (112 % 100 =
    // 12), while 22 passes the test and its last digit gives "22ND".
    int tens = place % 100;
    const char* suffix = "TH";
    if (tens < 11 || tens > 13) {
        if (place % 10 == 1) suffix = "ST";
        if (place % 10 == 2) suffix = "ND";
        if (place % 10 == 3) suffix = "RD";
    }
    return Str("FINISHED ", place, suffix);
}

void raceControllerScript::Start() {
    if (!constants) constants = runtime().Instance<GameConstants>();
    money = prefs().GetInt(keys::playerMoney);
}

// Fetches the catalogue itself when Start has not done so yet, so the two may run in either order.
// An online event leaves `skill` at its defaults.
void raceControllerScript::Begin(const EventSetup& event) {
    setup = event;
    begun = true;
    if (!constants) constants = runtime().Instance<GameConstants>();
    // Online there are no computer cars; an autopilot there keeps the driver's own skill.
    if (constants && !setup.online)
        skill = EventDriverSkill(*constants, setup.raceType == RaceType::Career ? setup.division : -1,
                                 setup.difficulty);
    if (setup.raceType == RaceType::Career) {
        currentCarrierDivision = setup.division;
        currentCarrierRace = setup.race;
        // A negative index turns into a huge size_t and fails the same test as one past the end.
        // `lastPlace` then keeps its value, where 0 stands for no earlier finish.
        if (constants && static_cast<size_t>(currentCarrierDivision) < constants->divisions.size()) {
            auto& races = constants->divisions[static_cast<size_t>(currentCarrierDivision)].races;
            if (static_cast<size_t>(currentCarrierRace) < races.size())
                lastPlace = races[static_cast<size_t>(currentCarrierRace)].lastPlace;
        }
    }
}

bool raceControllerScript::Derby() const {
    // A controller the director never reached (a bare test scene) goes by its track.
    return begun ? setup.derby : checkpoints.empty();
}

// Adding a car twice changes nothing. The car receives `director` as it is at this moment, so
// ConnectRace has to come first or the car is given null. `playerPlace` is not touched here;
// CloseField counts the field afterwards.
void raceControllerScript::AddCar(GameObject& car) {
    for (const Ref<GameObject>& c : sceneCars)
        if (c.Get() == &car) return;
    sceneCars.emplace_back(&car);
    if (CarControl* c = car.GetBehaviour<CarControl>()) c->JoinEvent(*this, director);
}

void raceControllerScript::CloseField() {
    sceneCars.erase(
        std::remove_if(sceneCars.begin(), sceneCars.end(), [](const Ref<GameObject>& c) { return !c; }),
        sceneCars.end());
    playerPlace = static_cast<int>(sceneCars.size());
}

void raceControllerScript::FixedUpdate() {
    if (!isRace) return;
    // A car destroyed under us (its online owner left) is out of the event.
    sceneCars.erase(
        std::remove_if(sceneCars.begin(), sceneCars.end(), [](const Ref<GameObject>& c) { return !c; }),
        sceneCars.end());
    size_t n = sceneCars.size();
    // Keeps the peak, not the current count: GoldFor compares it with the required derby field
    // after the wrecked cars have left the list.
    fieldSize = std::max(fieldSize, n);
    // Waits for the first step that has a car in the list, then runs once. A computer car added
    // later is not given the event's skill here.
    if (!skillsGiven && n > 0) {
        // The director has made the cars: every computer car drives at this event's skill.
        skillsGiven = true;
        // Found in a pass of its own, because computer cars may stand before the human's car in
        // the list. It stays null when no human drives.
        GameObject* human = nullptr;
        for (const Ref<GameObject>& g : sceneCars)
            if (CarControl* c = CarOf(g); c && c->human) human = g.Get();
        for (const Ref<GameObject>& g : sceneCars) {
            CarControl* c = CarOf(g);
            if (!c || c->human) continue;
            if (auto* driver = g->GetBehaviourInChildren<ComputerDriver>(true)) {
                driver->skill = skill;
                driver->spared = human;
            }
        }
    }
    // Exchange sort, highest `resultPosition` first: scores 10, 30, 20 become 30, 10, 20 and then
    // 30, 20, 10. It reorders `sceneCars` itself, so list order carries no meaning beyond the last
    // ranking. Writing `i + 1 < n` keeps an empty list from wrapping below zero.
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            CarControl* a = CarOf(sceneCars[i]);
            CarControl* b = CarOf(sceneCars[j]);
            if (a && b && a->resultPosition < b->resultPosition) std::swap(sceneCars[i], sceneCars[j]);
        }
    }
    // Places start behind the cars that finished and left: with one of those, the leader at index
    // 0 gets place 2.
    for (size_t i = 0; i < n; ++i)
        if (CarControl* c = CarOf(sceneCars[i])) c->racePosition = finishedAndGone + static_cast<int>(i) + 1;
}

// In a room this only sends the call and returns; the count happens in OnCarWreckedOnline. If the
// call cannot be sent, control falls through to CountOut, so the event can still end on this
// device.
void raceControllerScript::OnCarDeath(GameObject* car) {
    if (!isRace || !car) return;
    NetworkClient* client = NetworkClient::Of(runtime());
    if (car->GetBehaviour<NetworkView>() && client && client->inRoom()) {
        CarControl* c = car->GetBehaviour<CarControl>();
        if (c && c->remoteCopy) return;  // its owner reports it
        NetworkView* view = director ? director->gameObject().GetBehaviour<NetworkView>() : nullptr;
        if (view && view->RPC(netvocab::kCarWrecked, RpcTarget::All)) return;
        Log::Warning("The wreck could not be reported to the room; it counts on this device only");
    }
    CountOut(car);
}

void raceControllerScript::OnCarWreckedOnline(int sender) {
    if (!isRace) return;
    for (const Ref<GameObject>& car : sceneCars) {
        NetworkView* view = car ? car->GetBehaviour<NetworkView>() : nullptr;
        if (view && view->ownerActorNumber() == sender) {
            // CountOut may erase from the list being walked, which invalidates the loop's
            // iterators, so the return must follow at once.
            CountOut(car.Get());
            return;
        }
    }
}

// `playerPlace` is the place the player would take if wrecked now. From a field of five, two
// wrecks bring it to 3, and a wreck of the player then ends the event in third. When it drops to 1
// the player is the last one running and wins.
void raceControllerScript::CountOut(GameObject* car) {
    // A wreck can come before the first physics step has measured the field, so the peak is taken
    // before the car is removed.
    fieldSize = std::max(fieldSize, sceneCars.size());
    CarControl* c = car ? car->GetBehaviour<CarControl>() : nullptr;
    if (c && c->human) {
        // Set before RaceOver, which reads it for the saved result and the panel's title.
        playerWrecked = true;
        RaceOver(playerPlace);
        return;
    }
    playerPlace -= 1;
    if (playerPlace == 1) RaceOver(1);
    sceneCars.erase(
        std::remove_if(sceneCars.begin(), sceneCars.end(),
                       [car](const Ref<GameObject>& entry) { return !entry || entry.Get() == car; }),
        sceneCars.end());
}

void raceControllerScript::OnCarLeft(GameObject* car) {
    if (!isRace || !car) return;
    auto it = std::find_if(sceneCars.begin(), sceneCars.end(),
                           [car](const Ref<GameObject>& c) { return c.Get() == car; });
    if (it == sceneCars.end()) return;  // wrecked or gone already
    // Without checkpoints there are no laps to finish, so leaving goes through CountOut and can
    // hand the player the win. In the lap-race path below, `playerPlace` drops without ending the
    // event.
    if (checkpoints.empty()) {
        CountOut(car);
        return;
    }
    // A driver who finished and then left (back to the lobby, or quit) keeps the place
    // taken: the cars still racing finish behind it.
    if (CarControl* c = car->GetBehaviour<CarControl>(); c && c->currentLap >= 7) ++finishedAndGone;
    sceneCars.erase(it);
    playerPlace -= 1;
}

// Can return null, so RaceOver checks the pointer before it reads the wreck state or the hits.
CarControl* raceControllerScript::PlayerCarControl() {
    for (const Ref<GameObject>& g : sceneCars)
        if (CarControl* c = CarOf(g); c && c->human) return c;
    // A wrecked player's car has left the list in some paths; it is still in the scene.
    for (CarControl* c : runtime().FindBehaviours<CarControl>())
        if (c->human) return c;
    return nullptr;
}

// Reads `lastPlace` as it was before this event. Derby gold has no such condition and is paid for
// each qualifying win, on top of any career gold.
int raceControllerScript::GoldFor(int place) const {
    if (!constants || setup.online) return 0;
    int gold = 0;
    // A required field below 2 is raised to 2, so a derby with a single car never pays.
    if (Derby() && place == 1 && fieldSize >= static_cast<size_t>(std::max(2, constants->derbyWinField)))
        gold += constants->derbyWinGold;
    if (!setup.career() || static_cast<size_t>(currentCarrierDivision) >= constants->divisions.size())
        return gold;
    const auto& division = constants->divisions[static_cast<size_t>(currentCarrierDivision)];
    if (static_cast<size_t>(currentCarrierRace) >= division.races.size()) return gold;
    // Paid once each: the best place only ever improves, so the first win and the first
    // top-three finish of the division's last race happen once per career.
    if (place == 1 && lastPlace != 1) gold += division.races[static_cast<size_t>(currentCarrierRace)].gold;
    // With four races the last index is 3. An earlier best of 5 and a finish in third pays the
    // division's gold; an earlier best of 2 does not.
    bool lastRace = currentCarrierRace == static_cast<int>(division.races.size()) - 1;
    if (lastRace && place <= 3 && (lastPlace == 0 || lastPlace > 3)) gold += division.gold;
    return gold;
}

// `isRace` is the guard: the first call pays and saves, and later ones do nothing, for instance
// when the player is wrecked after finishing.
void raceControllerScript::RaceOver(int place) {
    if (isRace) {
        auto at = [place](const std::vector<int>& table) {
            size_t i = static_cast<size_t>(place - 1);
            // Place 1 reads index 0. A place outside the table logs an error and pays 0, and the
            // rest of the result is still saved.
            if (place < 1 || i >= table.size()) {
                Log::Error(Str("No reward for place ", place, " (the table has ", table.size(), " entries)"));
                return 0;
            }
            return table[i];
        };
        CarControl* player = PlayerCarControl();
        EventResult result;
        result.place = place;
        result.wrecked = playerWrecked || (player && !player->isAlife);
        // An online race pays the quick-race reward whatever the last garage choice was,
        // and records no career progress.
        if (setup.career() && constants &&
            static_cast<size_t>(currentCarrierDivision) < constants->divisions.size()) {
            int d = currentCarrierDivision, r = currentCarrierRace;
            auto& division = constants->divisions[static_cast<size_t>(d)];
            if (static_cast<size_t>(r) < division.races.size())
                result.reward = at(division.races[static_cast<size_t>(r)].reward);
            result.division = d;
            result.race = r;
            if (lastPlace == 0 || place < lastPlace) {
                result.newBestPlace = place;
                result.divisionStatus = DivisionStatus::Started;
            }
            // Stands apart from the best-place test, so a top-three finish in the last race
            // reports Completed even when it does not improve the record.
            if (place <= 3 && r == static_cast<int>(division.races.size()) - 1)
                result.divisionStatus = DivisionStatus::Completed;
        } else {
            result.reward = at(placeBonus);
        }
        result.hits = player ? std::max(0, player->roundMoney) : 0;
        result.goldWon = GoldFor(place);
        // Reward and hits are added as long long, so their sum cannot overflow an int before the
        // saturating add sees it.
        money = SavedState::SaturatingAdd(money, static_cast<long long>(result.reward) + result.hits);
        result.playerMoney = money;
        outcome = result;
        ended = true;
        SavedState::WriteRaceResult(prefs(), result);
        SetLabel(runtime(), "ResultTitle", ResultTitle(place, result.wrecked));
        SetLabel(runtime(), "RewardText", std::to_string(result.reward));
        SetLabel(runtime(), "PlaceText", std::to_string(place));
        SetLabel(runtime(), "HitsText", Str("+", result.hits));
        SetLabel(runtime(), "GoldCaption", result.goldWon > 0 ? "GOLD" : "");
        SetLabel(runtime(), "GoldText", result.goldWon > 0 ? Str("+", result.goldWon) : std::string());
        if (GameObject* panel = Find("PlayerPlaceInfo")) StartRoutine(MoveMenu(panel, true));
        Log::Info(Str("Race over: place ", place, ", reward ", result.reward, ", hits ", result.hits,
                      ", gold ", result.goldWon));
    }
    // Ends ranking and the counting of wrecks and departures; cars see it through Running().
    isRace = false;
}

Routine raceControllerScript::MoveMenu(GameObject* menu, bool visible) {
    return SlidePanel(*this, menu, visible);
}

void ConnectRace(mainSceneScript& director, raceControllerScript& controller) {
    director.raceController = &controller;
    controller.director = &director;
}

}  // namespace wm
