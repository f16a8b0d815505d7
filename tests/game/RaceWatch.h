// What the random-player tests check of one game whenever it is in a race scene, after
// every frame: the race started with the chosen, owned car; nothing is paid while it
// runs; its result pays exactly its reward and hits and the panel shows what was saved;
// a race left before its end (EXIT, a quit, a lost connection) pays nothing; no value
// goes non-finite; no living car this game drives stays outside its track longer than
// the rescue allows, during the event or after it; no race runs longer than fifteen game
// minutes. The session monkey watches its one game, the online monkey every game.
#pragma once
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "game/data/SavedState.h"
#include "game/race/CarControl.h"
#include "game/race/RaceAutomation.h"
#include "game/race/TrackBounds.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm::test {

class RaceWatch {
  public:
    using Fail = std::function<void(const std::string&)>;
    static constexpr double kLongestRace = 15 * 60;

    bool inRace = false;
    int racesStarted = 0, results = 0;

    // The label `name` of the scene, or "" when there is none.
    static std::string Text(Runtime& rt, const char* name) {
        GameObject* g = rt.Find(name);
        auto* l = g ? g->GetBehaviour<Label>() : nullptr;
        return l ? l->text : "";
    }

    // After each frame of `rt`, whose saved state is `store`.
    void Frame(Runtime& rt, const Preferences& store, const Fail& fail) {
        bool track = rt.activeScene().rfind("track", 0) == 0;
        if (inRace && !track) Left(store, fail);
        if (!inRace && track) Entered(rt, store, fail);
        if (inRace) Check(rt, store, fail);
    }

    // The race scene is left (EXIT, the result's way back, or the game quit): only a result pays.
    void Left(const Preferences& store, const Fail& fail) {
        inRace = false;
        int money = store.GetInt(keys::playerMoney);
        if (ended) {
            if (money != paidTo) fail(Str("after the result the purse went from ", paidTo, " to ", money));
        } else if (money != moneyAtStart) {
            fail(Str("a race left before its end changed the purse from ", moneyAtStart, " to ", money));
        }
        ended = false;
    }

    // A game that starts afresh is in no race yet.
    void Forget() { inRace = ended = false; }

    // The result of the race being watched, once it is in; place 0 before.
    int resultPlace() const { return ended ? place : 0; }

  private:
    void Entered(Runtime& rt, const Preferences& store, const Fail& fail) {
        inRace = true;
        ended = false;
        ++racesStarted;
        moneyAtStart = store.GetInt(keys::playerMoney);
        outside.clear();
        int car = store.GetInt(keys::carIndex);
        if (store.GetInt(keys::CarPrefab(car + 1)) != 1)
            fail(Str("the race started with car ", car + 1, ", which the player does not own"));
        GameObject* player = PlayerCar(rt);
        auto* control = player ? player->GetBehaviour<CarControl>() : nullptr;
        if (control && control->carName != keys::CarName(car + 1))
            fail(Str("the race started with ", control->carName, " where car ", car + 1, " was chosen"));
    }

    void Check(Runtime& rt, const Preferences& store, const Fail& fail) {
        mainSceneScript* d = mainSceneScript::Current(rt);
        TrackBounds* bounds = TrackBounds::Of(rt);
        GameObject* rcObject = rt.Find("RaceController");
        auto* rc = rcObject ? rcObject->GetBehaviour<raceControllerScript>() : nullptr;
        if (!d || !bounds || !rc) return;
        double now = rt.time().timeSinceLevelLoad;
        int money = store.GetInt(keys::playerMoney);
        if (rc->isRace && now > kLongestRace)
            fail(Str("the race did not end within ", kLongestRace, " s: ", RaceState(rt)));
        if (rc->isRace && money != moneyAtStart)
            fail(Str("the purse changed mid-race from ", moneyAtStart, " to ", money));
        if (!rc->isRace && !ended && rc->lastReward() >= 0) {
            ended = true;
            ++results;
            const EventResult& r = rc->result();
            place = r.place;
            paidTo = money;
            long long expected = static_cast<long long>(moneyAtStart) + r.reward + r.hits;
            if (paidTo != std::min<long long>(expected, INT32_MAX))
                fail(Str("the result paid ", paidTo - moneyAtStart, " where it showed ", r.reward, " + ",
                         r.hits));
            if (Text(rt, "RewardText") != std::to_string(r.reward) ||
                Text(rt, "PlaceText") != std::to_string(r.place))
                fail(Str("the result panel shows place ", Text(rt, "PlaceText"), " reward ",
                         Text(rt, "RewardText"), ", the race saved place ", r.place, " reward ", r.reward));
            if (r.place < 1 || r.place > 5) fail(Str("the race ended on place ", r.place));
        }
        outside.resize(d->sceneCars.size(), 0);
        for (size_t i = 0; i < d->sceneCars.size(); ++i) {
            GameObject* g = d->sceneCars[i].Get();
            CarControl* c = g ? g->GetBehaviour<CarControl>() : nullptr;
            if (!c) continue;
            Vec3 p = g->transform().position();
            auto* rb = g->GetBehaviour<Rigidbody>();
            if (!std::isfinite(p.x + p.y + p.z) || !std::isfinite(c->hitPoints) ||
                (rb && !std::isfinite(rb->velocity().x + rb->velocity().y + rb->velocity().z)))
                fail(Str(g->name, " went non-finite at ", now, " s"));
            bool out = c->isAlife && !bounds->Contains(p);
            outside[i] = out ? outside[i] + rt.time().deltaTime : 0;
            if (outside[i] > 2.0 + 3.0 / 60)
                fail(Str(g->name, " stayed outside the track, alive, at ", p.x, ",", p.y, ",", p.z, ": ",
                         RaceState(rt)));
        }
    }

    int moneyAtStart = 0;
    std::vector<double> outside;
    bool ended = false;  // the result was paid, to `paidTo`
    int paidTo = 0;
    int place = 0;
};

}  // namespace wm::test
