// Car ownership in the garage: the owned-car check that runs whenever the garage menu
// opens, switching between owned cars, the showroom with its six cars, buying one, and
// the purchase dialogs ("SureBuyMenu", "NotEnoughMoney") that every garage shop asks
// through.
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/garage/carSpecsScript.h"
#include "game/garage/garageScript.h"

namespace wm {
namespace {
// The showroom wraps at this count, not at the length of carPrices or carCameraPivots, so reads of
// those lists check the index first.
constexpr int kShopCars = 6;

// Wrapping jumps to the far end instead of taking a remainder, so it suits steps of one: with
// count 6, -1 gives 5 and 6 gives 0, but -2 also gives 5.
int Wrap(int value, int count) {
    if (value < 0) return count - 1;
    if (value > count - 1) return 0;
    return value;
}
}  // namespace

void garageScript::CheckOpenedCars(int preferred) {
    GameConstants& c = catalogue();
    // The loop reads isOpen from the catalogue while BuyCar writes only the saved key, so the
    // refresh has to come first.
    SavedState::RefreshOwnedCars(prefs(), c);
    openedCarsCount = 0;
    for (size_t i = 0; i < c.vehicles.size(); ++i) {
        if (!c.vehicles[i].isOpen) continue;
        currentVehicleIndex = static_cast<int>(i);  // the highest owned index ends up on show
        ++openedCarsCount;
    }
    // The default of -1 stops at the first test, before the cast could turn it into a huge index.
    // With cars 0, 2 and 4 owned the loop leaves 4; a preferred 2 replaces it, a preferred 3 does
    // not.
    if (preferred >= 0 && static_cast<size_t>(preferred) < c.vehicles.size() &&
        c.vehicles[static_cast<size_t>(preferred)].isOpen)
        currentVehicleIndex = preferred;
    bool owned = openedCarsCount > 0;
    if (owned)
        SpawnCar(currentVehicleIndex);
    else
        FadeIn(Find("BuyFirstCar"));
    // Set in both directions on each call, so the buttons a player without a car finds locked open
    // again after the first purchase.
    for (const char* name : {"BodyParts", "Tuning", "Race"}) SetInteractable(Find(name), owned);
    bool arrows = openedCarsCount >= 2;
    if (garagePrev) garagePrev->SetActive(arrows);
    if (garageNext) garageNext->SetActive(arrows);
}

// `index` is a step, not a position. With cars 0 and 3 owned out of six, +1 from 0 passes 1 and 2
// and stops at 3; the next +1 passes 4 and 5 and wraps to 0.
void garageScript::OnGarageChangeCarClick(int index) {
    GameConstants& c = catalogue();
    int count = static_cast<int>(c.vehicles.size());
    // Wrap has no valid answer for a count of 0: it would return -1 or 0, and neither exists in an
    // empty catalogue.
    if (count == 0) return;
    currentVehicleIndex = Wrap(currentVehicleIndex + index, count);
    // The arrows are on only with two owned cars or more, so this finds one; the bound
    // keeps a step of 0 or a lost ownership flag from spinning for ever.
    for (int tries = 0; tries < count && !c.vehicles[static_cast<size_t>(currentVehicleIndex)].isOpen;
         ++tries)
        currentVehicleIndex = Wrap(currentVehicleIndex + index, count);
    if (currentVehicle) Destroy(currentVehicle.Get());
    currentVehicle = nullptr;
    SpawnCar(currentVehicleIndex);
}

void garageScript::OnCarShopClick() {
    StartRoutine(OpenShop());
    // In the shop the camera has to glide to currentTarget, which OnCarShopChangeCarClick moves
    // from pivot to pivot.
    isOrbit = false;
}

namespace {
// Both shop switches hide the swap of rooms behind the black overlay, all in one frame.
void CoverWithOverlay(GameObject* fade) {
    if (!fade) return;
    fade->SetActive(true);
    if (auto* image = fade->GetBehaviour<Image>()) image->color = Colour::Black();
}
}  // namespace

Routine garageScript::OpenShop() {
    CoverWithOverlay(fadeEffect);
    FadeOut(garageMenu);
    FadeOut(Find("BuyFirstCar"));
    FadeIn(carShopMenu);
    if (garage) garage->SetActive(false);
    if (currentVehicle) Destroy(currentVehicle.Get());
    currentVehicle = nullptr;
    if (carShop) carShop->SetActive(true);
    // A step of 0 keeps the shop car of the last visit and only refreshes its price, button,
    // camera target and specs.
    OnCarShopChangeCarClick(0);
    GameObject* cam = Find("MainCamera");
    if (cam && !carCameraPivots.empty() && carCameraPivots[0])
        cam->transform().SetPose(carCameraPivots[0]->position(), carCameraPivots[0]->rotation());
    if (fadeEffect) fadeEffect->SetActive(false);
    // The swap is complete by now; this wait is what makes the function a coroutine that can
    // return a Routine.
    co_await NextFrame();
}

void garageScript::OnCarShopBackClick() {
    StartRoutine(ShopBack());
    isOrbit = true;
}

Routine garageScript::ShopBack() {
    CoverWithOverlay(fadeEffect);
    FadeOut(carShopMenu);
    FadeIn(garageMenu);
    if (garage) garage->SetActive(true);
    if (carShop) carShop->SetActive(false);
    GameObject* cam = Find("MainCamera");
    GameObject* pivot = Find("PaintPivot");
    if (cam && pivot) cam->transform().SetPose(pivot->transform().position(), pivot->transform().rotation());
    if (fadeEffect) fadeEffect->SetActive(false);
    // OpenShop destroyed the car on show, so one is spawned anew here. No preference is passed, so
    // it is the highest owned car, not necessarily the one shown before or the one just bought.
    CheckOpenedCars();
    co_await NextFrame();
}

void garageScript::OnCarShopChangeCarClick(int index) {
    carShopCarIndex = Wrap(carShopCarIndex + index, kShopCars);
    // Saved car keys count from 1, shop indices from 0. Reading the key that BuyCar writes lets
    // the refresh after a sale show "OWNED" at once.
    bool owned = prefs().GetInt(keys::CarPrefab(carShopCarIndex + 1)) == 1;
    GameObject* buy = Find("BuyCar");
    if (owned) {
        SetLabel(Find("carPrice"), "OWNED");
        SetInteractable(buy, false);
    } else {
        int price = static_cast<size_t>(carShopCarIndex) < carPrices.size()
                        ? carPrices[static_cast<size_t>(carShopCarIndex)]
                        : 0;
        SetLabel(Find("carPrice"), "$" + std::to_string(price));
        SetInteractable(buy, true);
    }
    // A refresh must not stop routines: OpenShop calls this from inside its own routine, just
    // after starting its fades.
    if (index != 0) StopGarageRoutines();
    if (static_cast<size_t>(carShopCarIndex) < carCameraPivots.size())
        currentTarget = carCameraPivots[static_cast<size_t>(carShopCarIndex)];
    if (carSpecsMenu)
        if (auto* stats = carSpecsMenu->GetBehaviourInChildren<carSpecsScript>())
            stats->CarShopSpecs(carShopCarIndex + 1);
}

// "the Mule"; a car the catalogue leaves unnamed is "this car".
std::string garageScript::CarName(int catalogueIndex) {
    const auto& cars = catalogue().vehicles;
    size_t i = static_cast<size_t>(catalogueIndex);
    if (catalogueIndex < 0 || i >= cars.size() || cars[i].name.empty()) return "this car";
    return "the " + cars[i].name;
}

// The shop index also serves as catalogue index and, plus one, as the saved key's number, so the
// showroom, carPrices and the catalogue must keep the same order.
void garageScript::OnCarBuyClick() {
    // A copy, so that "OK" can compare the car asked about with the one on show by then.
    int asked = carShopCarIndex;
    size_t i = static_cast<size_t>(asked);
    int price = i < carPrices.size() ? carPrices[i] : 0;
    AskPurchase(
        price, Currency::Money,
        [this, asked] { return carShopCarIndex == asked && prefs().GetInt(keys::CarPrefab(asked + 1)) != 1; },
        [this] { BuyCar(); }, CarName(asked));
}

void garageScript::BuyCar() {
    size_t i = static_cast<size_t>(carShopCarIndex);
    int price = i < carPrices.size() ? carPrices[i] : 0;
    std::string owned = keys::CarPrefab(carShopCarIndex + 1);
    // Checked again here because BuyCar is public and can run without the question.
    if (prefs().GetInt(owned) == 1) return RefusePurchase("the car is owned already");
    if (price < 0 || playerMoney < price) return RefusePurchase("not enough money");
    // The charge and the car land together or not at all.
    SavedState::Purchase(prefs(), keys::playerMoney, playerMoney - price, [&] { prefs().SetInt(owned, 1); });
    // Lowered only after the save, which computes the new balance from the old one: 12000 less
    // 9000 stores 3000, then the field becomes 3000 too.
    playerMoney -= price;
    OnCarShopChangeCarClick(0);
    FadeOut(Find("SureBuyMenu"));
}

void garageScript::RefusePurchase(const std::string& why) {
    Log::Warning("Purchase not made: " + why);
    FadeOut(Find("SureBuyMenu"));
}

void garageScript::ShowShortfall(Currency currency) {
    Log::Info("NotEnough");
    GameObject* dialog = Find("NotEnoughMoney");
    bool gold = currency == Currency::Gold;
    SetLabel(FindPanelChild(dialog, "Title"), gold ? "NOT ENOUGH GOLD" : "NOT ENOUGH MONEY");
    SetLabel(FindPanelChild(dialog, "Reason"), gold ? "Gold is rare: win it in the career and come back."
                                                    : "Win a few more wrecks and come back.");
    FadeIn(dialog);
    GameObject* ok = FindPanelChild(dialog, "OK");
    if (auto* button = ok ? ok->GetBehaviour<Button>() : nullptr) {
        Ref<garageScript> self(this);
        // Listeners add up, so without this each shortfall would leave one more handler on the
        // button.
        button->onClick.RemoveAllListeners();
        button->onClick.AddListener([self, dialog] {
            if (self) self->FadeOut(dialog);
        });
    }
}

std::string garageScript::PurchaseQuestion(const std::string& item, int price, Currency currency) {
    std::string cost = currency == Currency::Gold ? Str(price, " gold") : Str("$", price);
    return Str("Buy ", item.empty() ? std::string("this") : item, " for ", cost, "?");
}

void garageScript::AskPurchase(int price, Currency currency, std::function<bool()> stillOffered,
                               std::function<void()> commit, const std::string& item) {
    // A negative price needs its own test: no balance of 0 or more is below it, and committing it
    // would add money.
    if (price < 0 || Purse(currency) < price) return ShowShortfall(currency);
    GameObject* dialog = Find("SureBuyMenu");
    SetLabel(FindPanelChild(dialog, "Question"), PurchaseQuestion(item, price, currency));
    FadeIn(dialog);
    GameObject* okObject = FindPanelChild(dialog, "OK");
    GameObject* noObject = FindPanelChild(dialog, "NO");
    Button* ok = okObject ? okObject->GetBehaviour<Button>() : nullptr;
    Button* no = noObject ? noObject->GetBehaviour<Button>() : nullptr;
    // An "OK" left over from an earlier question would otherwise run as well, and one press could
    // commit two purchases.
    if (ok) ok->onClick.RemoveAllListeners();
    if (no) no->onClick.RemoveAllListeners();
    Ref<garageScript> self(this);
    // In the showroom OpenShop has emptied currentVehicle, so this cannot tell shop cars apart;
    // there the check rests on stillOffered.
    Ref<GameObject> askedCar = currentVehicle;
    if (ok)
        ok->onClick.AddListener([self, askedCar, price, currency, stillOffered = std::move(stillOffered),
                                 commit = std::move(commit)] {
            if (self) self->ConfirmPurchase(askedCar, price, currency, stillOffered, commit);
        });
    if (no)
        no->onClick.AddListener([self, dialog] {
            if (self) self->FadeOut(dialog);
        });
}

void garageScript::ConfirmPurchase(const Ref<GameObject>& askedCar, int price, Currency currency,
                                   const std::function<bool()>& stillOffered,
                                   const std::function<void()>& commit) {
    // What "OK" is about to buy must be what the question was about: the same car on show,
    // the same item, and the purse must still hold the price.
    if (!(askedCar == currentVehicle.Get())) return RefusePurchase("the car on show changed");
    // An empty stillOffered counts as still on offer; calling an empty std::function would throw.
    if (stillOffered && !stillOffered()) return RefusePurchase("the item on offer changed");
    if (Purse(currency) < price) {
        // The question closes first, so the shortfall dialog does not open over it.
        FadeOut(Find("SureBuyMenu"));
        return ShowShortfall(currency);
    }
    // Nothing here closes "SureBuyMenu" after a purchase; the commit has to do it, as BuyCar does.
    if (commit) commit();
}

}  // namespace wm
