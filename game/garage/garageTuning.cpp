// The garage's tuning panels at their simplest: the stage panels are kept in step with the
// car on show (only the next stage of each category can be bought). The tuning shop's
// purchases build on this; the options live in garageOptions.cpp.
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

}  // namespace wm
