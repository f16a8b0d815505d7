// Race controller; see raceControllerScript.h.
#include "game/race/raceControllerScript.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/mainSceneScript.h"

namespace wm {
namespace {
CarControl* CarOf(const Ref<GameObject>& g) {
    return g ? g->GetBehaviour<CarControl>() : nullptr;
}
void SetLabel(Runtime& rt, const char* name, const std::string& text) {
    if (GameObject* g = rt.Find(name))
        if (auto* l = g->GetBehaviour<Label>()) l->text = text;
}
}  // namespace

void raceControllerScript::Start() {
    if (!constants) constants = runtime().Instance<GameConstants>();
    money = prefs().GetInt(keys::playerMoney);
    if (prefs().GetInt(keys::isCarrier) == 1) {
        currentCarrierDivision = prefs().GetInt(keys::currentCarrierDivision);
        currentCarrierRace = prefs().GetInt(keys::currentCarrierRace);
        if (constants && static_cast<size_t>(currentCarrierDivision) < constants->divisions.size()) {
            auto& races = constants->divisions[static_cast<size_t>(currentCarrierDivision)].races;
            if (static_cast<size_t>(currentCarrierRace) < races.size())
                lastPlace = races[static_cast<size_t>(currentCarrierRace)].lastPlace;
        }
    }
}

void raceControllerScript::FixedUpdate() {
    if (!isRace) return;
    // A car destroyed under us (its online owner left) is out of the event.
    sceneCars.erase(
        std::remove_if(sceneCars.begin(), sceneCars.end(), [](const Ref<GameObject>& c) { return !c; }),
        sceneCars.end());
    size_t n = sceneCars.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            CarControl* a = CarOf(sceneCars[i]);
            CarControl* b = CarOf(sceneCars[j]);
            if (a && b && a->resultPosition < b->resultPosition) std::swap(sceneCars[i], sceneCars[j]);
        }
    }
    for (size_t i = 0; i < n; ++i)
        if (CarControl* c = CarOf(sceneCars[i])) c->racePosition = static_cast<int>(i) + 1;
}

void raceControllerScript::OnCarDeath(GameObject* car) {
    if (!isRace) return;
    CarControl* c = car ? car->GetBehaviour<CarControl>() : nullptr;
    if (c && c->human) {
        RaceOver(playerPlace);
        return;
    }
    playerPlace -= 1;
    if (playerPlace == 1) RaceOver(1);
    sceneCars.erase(std::remove_if(sceneCars.begin(), sceneCars.end(),
                                   [car](const Ref<GameObject>& c) { return !c || c.Get() == car; }),
                    sceneCars.end());
}

void raceControllerScript::OnCarLeft(GameObject* car) {
    if (!isRace || !car) return;
    auto it = std::find_if(sceneCars.begin(), sceneCars.end(),
                           [car](const Ref<GameObject>& c) { return c.Get() == car; });
    if (it == sceneCars.end()) return;  // wrecked or gone already
    if (checkpoints.empty()) {
        OnCarDeath(car);
        return;
    }
    sceneCars.erase(it);
    playerPlace -= 1;
}

void raceControllerScript::RaceOver(int place) {
    if (isRace) {
        int paid = 0;
        auto at = [place](const std::vector<int>& table) {
            size_t i = static_cast<size_t>(place - 1);
            if (place < 1 || i >= table.size()) {
                Log::Error(Str("No reward for place ", place, " (the table has ", table.size(), " entries)"));
                return 0;
            }
            return table[i];
        };
        Preferences& p = prefs();
        // An online race pays the quick-race reward whatever the last garage choice was,
        // and records no career progress.
        bool online = p.GetInt(keys::isMultiplayer) != 0;
        if (!online && p.GetInt(keys::isCarrier) != 0 && constants &&
            static_cast<size_t>(currentCarrierDivision) < constants->divisions.size()) {
            int d = currentCarrierDivision, r = currentCarrierRace;
            auto& division = constants->divisions[static_cast<size_t>(d)];
            if (static_cast<size_t>(r) < division.races.size())
                paid = at(division.races[static_cast<size_t>(r)].reward);
            if (lastPlace == 0 || place < lastPlace) {
                p.SetInt(keys::DivisionRaceLastPlace(d, r), place);
                p.SetInt(keys::DivisionStatus(d), 1);
            }
            if (place <= 3 && r == static_cast<int>(division.races.size()) - 1)
                p.SetInt(keys::DivisionStatus(d), 2);
            p.SetInt(keys::menuIndex, 2);
        } else {
            paid = at(placeBonus);
        }
        money += paid;
        reward = paid;
        p.SetInt(keys::playerMoney, money);
        SetLabel(runtime(), "RewardText", std::to_string(paid));
        SetLabel(runtime(), "PlaceText", std::to_string(place));
        if (GameObject* panel = Find("PlayerPlaceInfo")) StartRoutine(MoveMenu(panel, true));
        Log::Info(Str("Race over: place ", place, ", reward ", paid));
    }
    isRace = false;
}

Routine raceControllerScript::MoveMenu(GameObject* menu, bool visible) {
    return SlidePanel(*this, menu, visible);
}

}  // namespace wm
