// The garage's performance tuning shop: the tuning menu with its three stage panels
// (engine, brakes, handling), kept in step with the car on show so that only the next
// stage of each category can be bought; the asking for a stage; and BuyTuning, the one
// commit of every tuning and body purchase.
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Selectable.h"
#include "game/data/GameConstants.h"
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
            // A bought stage says so; stage 4 is paid in gold, shown by its icon beside the
            // number rather than a dollar sign.
            bool owned = s <= c.stage;
            bool gold = s == 4;
            SetLabel(stage->FindDeep("Price"), owned  ? std::string("OWNED")
                                               : gold ? std::to_string(price)
                                                      : "$" + std::to_string(price));
            if (GameObject* icon = stage->FindDeep("GoldIcon")) icon->SetActive(gold && !owned);
        }
        if (c.stage >= 0 && c.stage <= 3) SetInteractable(holder->FindChild(Str("Stage", c.stage + 1)), true);
    }
}

namespace {
// Stage `stage` (1 to 4) of a ladder: stages 1 to 3 are paid in money, stage 4 in gold.
int StagePrice(const std::vector<int>& prices, int stage) {
    size_t i = static_cast<size_t>(stage - 1);
    return stage >= 1 && i < prices.size() ? prices[i] : 0;
}

void Lock(GameObject* control) {
    if (!control) return;
    if (auto* s = control->GetBehaviour<Selectable>()) s->interactable = false;
}

}  // namespace

void garageScript::SwitchMenu(const char* pivot, GameObject* from, GameObject* to, bool orbit) {
    StopGarageRoutines();
    if (GameObject* p = Find(pivot)) currentTarget = &p->transform();
    FadeOut(from);
    CloseAllMenus();
    FadeIn(to);
    isOrbit = orbit;
}

void garageScript::OnGeneralTuningClick() {
    SwitchMenu("EnginePivot", garageMenu, generalTuning, false);
}

void garageScript::OnGeneralTuningBackClick() {
    SwitchMenu("PaintPivot", generalTuning, garageMenu, true);
}

void garageScript::OpenTuningPage(const char* pivot, GameObject* page) {
    StopGarageRoutines();
    if (GameObject* p = Find(pivot)) currentTarget = &p->transform();
    for (GameObject* other : {engineTuning, brakesTuning, controlTuning, bodyTuning})
        if (other != page) FadeOut(other);
    FadeIn(page);
}

void garageScript::OnEngineTuningClick() {
    OpenTuningPage("EnginePivot", engineTuning);
}

void garageScript::OnBrakeTuningClick() {
    OpenTuningPage("BrakePivot", brakesTuning);
}

void garageScript::OnControlTuningClick() {
    OpenTuningPage("ControlPivot", controlTuning);
}

namespace {
// The stage a ladder (0 engine, 1 brakes, 2 handling) of the car stands at.
int StageOf(const CarControl& car, int ladder) {
    return ladder == 0 ? car.engineTuningIndex : ladder == 1 ? car.brakesTuningIndex : car.controlTuningIndex;
}
}  // namespace

void garageScript::TryBuyStage(int ladder, int index) {
    const std::vector<int>& prices = ladder == 0   ? engineTuninigPrices
                                     : ladder == 1 ? brakesTuninigPrices
                                                   : controlTuninigPrices;
    AskPurchase(
        StagePrice(prices, index), index == 4 ? Currency::Gold : Currency::Money,
        [this, ladder, index] {
            CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
            return car && StageOf(*car, ladder) == index - 1;
        },
        [this, ladder, index] { BuyTuning(ladder, index); },
        Str(ladder == 0   ? "Engine"
            : ladder == 1 ? "Brakes"
                          : "Handling",
            " stage ", index));
}

void garageScript::TryBuyEngineTuning(int index) {
    TryBuyStage(0, index);
}

void garageScript::TryBuyBrakesTuning(int index) {
    TryBuyStage(1, index);
}

void garageScript::TryBuyControlTuning(int index) {
    TryBuyStage(2, index);
}

void garageScript::BuyTuning(int tuningType, int tuningIndex) {
    if (tuningType < 0 || tuningType > static_cast<int>(PurchaseCode::RDoor)) return;
    const auto code = static_cast<PurchaseCode>(tuningType);
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    // Nothing to fit the item to (the car left the stage while the dialog was open):
    // nothing is charged.
    if (!car) return RefusePurchase("no car on show");
    // 1. The price of the row, in money or gold.
    const GameConstants::BodyShopPrices& bodyShop = catalogue().bodyShopPrices;
    bool inGold = false;
    int price = bodyShop.armourPanel;
    if (code <= PurchaseCode::HandlingStage) {
        const std::vector<int>& prices = tuningType == 0   ? engineTuninigPrices
                                         : tuningType == 1 ? brakesTuninigPrices
                                                           : controlTuninigPrices;
        inGold = tuningIndex == 4;
        price = StagePrice(prices, tuningIndex);
    } else if (code <= PurchaseCode::RearBumper) {
        inGold = tuningIndex > 9;
        price = bodyShop.Bumper(inGold);
    } else if (code == PurchaseCode::Wheels) {
        price = bodyShop.wheels;
    } else if (code == PurchaseCode::Paint) {
        price = bodyShop.paint;
    }
    // What the code buys: the customisation value it sets on the car, and to what.
    struct Row {
        int CarCustomisation::*field;
        int value;
    };
    const Row rows[] = {{&CarCustomisation::engineTuningIndex, tuningIndex},
                        {&CarCustomisation::brakesTuningIndex, tuningIndex},
                        {&CarCustomisation::controlTuningIndex, tuningIndex},
                        {&CarCustomisation::frontBumperIndex, frontBumperIndex},
                        {&CarCustomisation::rearBumperIndex, rearBumperIndex},
                        {&CarCustomisation::wheelIndex, wheelIndex},
                        {&CarCustomisation::bodyTextureIndex, bodyTextureIndex},
                        {&CarCustomisation::hoodIndex, 1},
                        {&CarCustomisation::trunkIndex, 1},
                        {&CarCustomisation::LDoorIndex, 1},
                        {&CarCustomisation::RDoorIndex, 1}};
    const Row& row = rows[tuningType];
    const int worn = car->customisation().*row.field;
    // A purchase only ever moves the car up: the next stage of a ladder, a panel not fitted yet.
    if (code <= PurchaseCode::HandlingStage && tuningIndex != worn + 1)
        return RefusePurchase(Str("stage ", tuningIndex, " is not the next stage of the car"));
    if (code >= PurchaseCode::Hood && worn != 0) return RefusePurchase("the panel is fitted already");
    if (code >= PurchaseCode::FrontBumper && code <= PurchaseCode::Paint && worn == row.value)
        return RefusePurchase("the car wears it already");
    int& purse = inGold ? playerGold : playerMoney;
    if (price < 0 || purse < price) return RefusePurchase(inGold ? "not enough gold" : "not enough money");
    // 2 and 3. The choice, saved on the car, which re-reads and re-applies its whole look
    // and tuning (and with it the figures of the CAR STATS panel); the charge and the
    // choice land in the store together or not at all.
    if (code >= PurchaseCode::Hood) car->customisation().*row.field = 1;
    SavedState::Purchase(prefs(), inGold ? keys::playerGold : keys::playerMoney, purse - price,
                         [&] { car->SetTuningIndex(CustomisationName(row.field), row.value); });
    purse -= price;
    car->SetBumpers();  // the re-read leaves the bumpers to its caller: show the saved ones
    // 4 to 6. Labels and locks.
    if (code <= PurchaseCode::Paint) CheckTuning();
    FadeOut(Find("SureBuyMenu"));
    if (code >= PurchaseCode::FrontBumper && code <= PurchaseCode::Paint) {
        GameObject* shop = bodyTuning ? bodyTuning->FindChild("Panel") : nullptr;
        SetLabel(shop ? shop->FindChild("Price") : nullptr, "OWNED");
        Lock(shop ? shop->FindChild("Buy") : nullptr);
    }
    if (code >= PurchaseCode::Hood) {
        const char* buttons[] = {"Hood", "Trunk", "LDoor", "RDoor"};
        GameObject* parts = PartsTuning ? PartsTuning->FindChild("Panel") : nullptr;
        Lock(parts ? parts->FindChild(buttons[tuningType - static_cast<int>(PurchaseCode::Hood)]) : nullptr);
    }
}

}  // namespace wm
