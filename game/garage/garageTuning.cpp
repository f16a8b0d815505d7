// The garage's tuning panels and options at their simplest: the stage panels are kept in
// step with the car on show (only the next stage of each category can be bought), and
// the start-up creates the option defaults. The tuning shop's purchases and the options
// menu's controls build on these.
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "game/data/SavedState.h"
#include "game/garage/garageScript.h"
#include "game/race/CarControl.h"

namespace wm {

void garageScript::CheckTuning() {
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    struct Category {
        GameObject* panel;
        const std::vector<int>& prices;
        int stage;  // the car's bought stage, -1 without a car: nothing to buy
    };
    const Category categories[] = {
        {engineTuning, engineTuninigPrices, car ? car->engineTuningIndex : -1},
        {brakesTuning, brakesTuninigPrices, car ? car->brakesTuningIndex : -1},
        {controlTuning, controlTuninigPrices, car ? car->controlTuningIndex : -1},
    };
    for (const Category& c : categories) {
        GameObject* holder = c.panel ? c.panel->FindChild("Panel") : nullptr;
        if (!holder) continue;
        for (int s = 1; s <= 4; ++s) {
            GameObject* stage = holder->FindChild(Str("Stage", s));
            if (!stage) continue;
            SetInteractable(stage, false);
            int price =
                static_cast<size_t>(s - 1) < c.prices.size() ? c.prices[static_cast<size_t>(s - 1)] : 0;
            SetLabel(stage->FindDeep("Price"), "$" + std::to_string(price));
        }
        if (c.stage >= 0 && c.stage <= 3) SetInteractable(holder->FindChild(Str("Stage", c.stage + 1)), true);
    }
}

void garageScript::SetOptions() {
    SavedState::EnsureOptionDefaults(prefs());
    musicPlayer = Find("MusicPlayer");  // the player that survives scene loads, when there is one
}

void garageScript::OnOptionsClick() {
    FadeOut(mainMenu);
    FadeIn(optionsMenu);
}

void garageScript::OnOptionsBackClick() {
    FadeIn(mainMenu);
    FadeOut(optionsMenu);
}

}  // namespace wm
