// The garage's body shop: one panel ("bodyTuning") with four pages (paint, wheels, front
// and rear bumper), each browsed with the arrows "BodyTuningPrev"/"BodyTuningNext" and
// previewed on the car on show at once, with its price, currency and, for bumpers, the
// hit points it adds; and the armour-panels page ("PartsTuning"). Previews change the
// look only: every page entry, the shop's entry and exit and every purchase put the car
// back into its saved look, so a preview never outlives its page. Purchases ask through
// the garage's purchase dialogs and are committed by BuyTuning.
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Colour.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Selectable.h"
#include "game/data/GameConstants.h"
#include "game/garage/garageScript.h"
#include "game/race/CarControl.h"

namespace wm {
namespace {
constexpr int kWheelStyles = 15;
constexpr int kBumpers = 19;  // 0 is no bumper
constexpr int kFirstGoldBumper = 10;
const char* const kGrey = "#9F9F9F";
const char* const kGold = "#E0BC12";

int Wrap(int value, int count) {
    if (count <= 0) return 0;
    if (value < 0) return count - 1;
    if (value > count - 1) return 0;
    return value;
}

Colour Html(const char* text) {
    return ParseHtmlColour(text).value_or(Colour::White());
}

// The controls of the body shop's "Panel", looked up fresh each time: the page may have
// been rebuilt, and a missing control is simply left alone.
struct ShopPanel {
    Label* price = nullptr;
    Label* description = nullptr;
    Image* icon = nullptr;
    Button* buy = nullptr;

    explicit ShopPanel(GameObject* bodyTuning) {
        GameObject* panel = bodyTuning ? bodyTuning->FindChild("Panel") : nullptr;
        if (!panel) return;
        auto get = [panel](const char* name) { return panel->FindChild(name); };
        if (GameObject* g = get("Price")) price = g->GetBehaviour<Label>();
        if (GameObject* g = get("Description")) description = g->GetBehaviour<Label>();
        if (GameObject* g = get("MoneyIcon")) icon = g->GetBehaviour<Image>();
        if (GameObject* g = get("Buy")) buy = g->GetBehaviour<Button>();
    }
    void Price(const std::string& text) const {
        if (price) price->text = text;
    }
    void Colours(const Colour& c) const {
        if (price) price->color = c;
        if (description) description->color = c;
    }
    void Describe(const std::string& text) const {
        if (description) description->text = text;
    }
    void Icon(const std::string& sprite) const {
        if (icon) icon->sprite = sprite;
    }
    void Owned() const {
        Price("OWNED");
        if (buy) buy->interactable = false;
    }
    // "Buy" asks for the item on show.
    void Offer(std::function<void()> ask) const {
        if (!buy) return;
        buy->onClick.RemoveAllListeners();
        buy->onClick.AddListener(std::move(ask));
        buy->interactable = true;
    }
};

Button* ButtonNamed(Runtime& rt, const char* name) {
    GameObject* g = rt.Find(name);
    return g ? g->GetBehaviour<Button>() : nullptr;
}
}  // namespace

void garageScript::RedressCar() {
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    if (!car) return;
    car->Setup();       // re-reads the saved look and tuning: wheels, paint, panels
    car->SetBumpers();  // which leaves the bumpers to the caller
}

namespace {
// The arrows of a page: every listener off "BodyTuningPrev", then "BodyTuningNext", then
// the page's step back and forward.
void RebindArrows(garageScript& gs, void (garageScript::*step)(int)) {
    Ref<garageScript> self(&gs);
    Button* prev = ButtonNamed(gs.runtime(), "BodyTuningPrev");
    Button* next = ButtonNamed(gs.runtime(), "BodyTuningNext");
    if (prev) prev->onClick.RemoveAllListeners();
    if (next) next->onClick.RemoveAllListeners();
    if (prev)
        prev->onClick.AddListener([self, step] {
            if (self) (self.Get()->*step)(-1);
        });
    if (next)
        next->onClick.AddListener([self, step] {
            if (self) (self.Get()->*step)(1);
        });
}
}  // namespace

// ---------------------------------------------------------------- pages

void garageScript::OpenBodyPage(const char* pivot, void (garageScript::*step)(int)) {
    StopGarageRoutines();
    if (GameObject* p = Find(pivot)) currentTarget = &p->transform();
    RebindArrows(*this, step);
    ShopPanel(bodyTuning).Owned();
    RedressCar();
}

namespace {
// The paint and wheels pages sell for money, under the page's name.
void ShowMoneyPage(garageScript& gs, const char* what) {
    ShopPanel shop(gs.bodyTuning);
    shop.Colours(Html(kGrey));
    shop.Describe(what);
    shop.Icon(gs.catalogue().money);
}
}  // namespace

void garageScript::OnPaintTuningClick() {
    ShowMoneyPage(*this, "Paint");
    OpenBodyPage("PaintPivot", &garageScript::ChangePaint);
}

void garageScript::OnWheelsTuningClick() {
    ShowMoneyPage(*this, "Wheels");
    OpenBodyPage("WheelsPivot", &garageScript::ChangeWheel);
}

void garageScript::OnFrontBumperTuningClick() {
    OpenBodyPage("FBPivot", &garageScript::ChangeFrontBumper);
    ChangeFrontBumper(0);
}

void garageScript::OnRearBumperTuningClick() {
    OpenBodyPage("RBPivot", &garageScript::ChangeRearBumper);
    ChangeRearBumper(0);
}

// ---------------------------------------------------------------- browsing

void garageScript::ChangePaint(int index) {
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    if (!car) return;
    bodyTextureIndex = Wrap(bodyTextureIndex + index, static_cast<int>(car->bodyTextures.size()));
    car->SetTexture(bodyTextureIndex);
    ShopPanel shop(bodyTuning);
    shop.Price(std::to_string(catalogue().bodyShopPrices.paint));
    Ref<garageScript> self(this);
    shop.Offer([self] {
        if (self) self->TryBuyPaint();
    });
    if (bodyTextureIndex == car->bodyTextureIndex) shop.Owned();
}

void garageScript::ChangeWheel(int index) {
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    if (!car) return;
    wheelIndex = Wrap(wheelIndex + index, kWheelStyles);
    car->SetupWheels(wheelIndex);
    ShopPanel shop(bodyTuning);
    shop.Price(std::to_string(catalogue().bodyShopPrices.wheels));
    Ref<garageScript> self(this);
    shop.Offer([self] {
        if (self) self->TryBuyWheels();
    });
    if (wheelIndex == car->wheelIndex) shop.Owned();
}

namespace {
// A bumper's price, currency and hit points on the page: up to 9 for money (+10 HP),
// from 10 for gold (+15 HP).
void ShowBumper(garageScript& gs, const ShopPanel& shop, int bumper) {
    bool gold = bumper >= kFirstGoldBumper;
    shop.Colours(Html(gold ? kGold : kGrey));
    shop.Price(std::to_string(gs.catalogue().bodyShopPrices.Bumper(gold)));
    shop.Describe(gold ? "+15 HP" : "+10 HP");
    shop.Icon(gold ? gs.catalogue().gold : gs.catalogue().money);
}
}  // namespace

void garageScript::ChangeBumper(int end, int index) {
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    if (!car) return;
    const bool front = end == 0;
    int& browsed = front ? frontBumperIndex : rearBumperIndex;
    browsed = Wrap(browsed + index, kBumpers);
    if (front)
        car->SetupFrontBumper(browsed);
    else
        car->SetupRearBumper(browsed);
    ShopPanel shop(bodyTuning);
    ShowBumper(*this, shop, browsed);
    Ref<garageScript> self(this);
    shop.Offer([self, end] {
        if (self) self->TryBuyBumper(end);
    });
    if (browsed == (front ? car->frontBumperIndex : car->rearBumperIndex)) shop.Owned();
}

void garageScript::ChangeFrontBumper(int index) {
    ChangeBumper(0, index);
}

void garageScript::ChangeRearBumper(int index) {
    ChangeBumper(1, index);
}

// ---------------------------------------------------------------- asking

// The commits read the browse positions when "OK" is pressed, not when the dialog opened;
// "OK" refuses when they moved since the question (the dialog is modal, so only code can
// move them) or when the car already wears the item.
namespace {
CarControl* CarOf(const Ref<GameObject>& car) {
    return car ? car->GetBehaviour<CarControl>() : nullptr;
}
}  // namespace

void garageScript::TryBuyPaint() {
    int asked = bodyTextureIndex;
    AskPurchase(
        catalogue().bodyShopPrices.paint, Currency::Money,
        [this, asked] {
            CarControl* car = CarOf(currentVehicle);
            return car && bodyTextureIndex == asked && car->bodyTextureIndex != asked;
        },
        [this] { BuyTuning(PurchaseCode::Paint, bodyTextureIndex); }, "this paint job");
}

void garageScript::TryBuyWheels() {
    int asked = wheelIndex;
    AskPurchase(
        catalogue().bodyShopPrices.wheels, Currency::Money,
        [this, asked] {
            CarControl* car = CarOf(currentVehicle);
            return car && wheelIndex == asked && car->wheelIndex != asked;
        },
        [this] { BuyTuning(PurchaseCode::Wheels, wheelIndex); }, "these wheels");
}

void garageScript::TryBuyBumper(int index) {
    int asked = index == 0 ? frontBumperIndex : rearBumperIndex;
    bool gold = asked >= kFirstGoldBumper;
    auto offered = [this, index, asked] {
        CarControl* car = CarOf(currentVehicle);
        int browsed = index == 0 ? frontBumperIndex : rearBumperIndex;
        int fitted = car ? (index == 0 ? car->frontBumperIndex : car->rearBumperIndex) : asked;
        return car && browsed == asked && fitted != asked;
    };
    if (index == 0)
        AskPurchase(
            catalogue().bodyShopPrices.Bumper(gold), gold ? Currency::Gold : Currency::Money, offered,
            [this] { BuyTuning(PurchaseCode::FrontBumper, frontBumperIndex); }, "this front bumper");
    else
        AskPurchase(
            catalogue().bodyShopPrices.Bumper(gold), gold ? Currency::Gold : Currency::Money, offered,
            [this] { BuyTuning(PurchaseCode::RearBumper, rearBumperIndex); }, "this rear bumper");
}

void garageScript::TryBuyParts(int index) {
    if (index < 7 || index > 10) return;
    AskPurchase(
        catalogue().bodyShopPrices.armourPanel, Currency::Money,
        [this, index] {
            CarControl* car = CarOf(currentVehicle);
            const int fitted[] = {car ? car->hoodIndex : 1, car ? car->trunkIndex : 1,
                                  car ? car->LDoorIndex : 1, car ? car->RDoorIndex : 1};
            return car && fitted[index - 7] == 0;
        },
        [this, index] { BuyTuning(index, 1); },
        index == 7   ? "a hood panel"
        : index == 8 ? "a trunk panel"
        : index == 9 ? "a left door panel"
                     : "a right door panel");
}

// ---------------------------------------------------------------- shop entry and exit

void garageScript::OnBodyTuningClick() {
    OnPaintTuningClick();
    FadeOut(brakesTuning);
    FadeOut(controlTuning);
    FadeOut(engineTuning);
    RedressCar();
    FadeOut(generalTuning);
    FadeIn(bodyTuning);
    isOrbit = false;
}

void garageScript::OnBodyTuningBackClick() {
    RedressCar();
    StopGarageRoutines();
    // Back to the tuning menu, whose category buttons glide the camera to their part:
    // the camera leaves orbit mode and frames the engine as the menu does on opening.
    if (GameObject* pivot = Find("EnginePivot")) currentTarget = &pivot->transform();
    FadeOut(generalTuning);
    CloseAllMenus();
    FadeOut(bodyTuning);
    FadeIn(generalTuning);
    isOrbit = false;
}

// ---------------------------------------------------------------- armour panels

void garageScript::OnBodyPartsClick() {
    StopGarageRoutines();
    FadeOut(garageMenu);
    CloseAllMenus();
    FadeIn(PartsTuning);
    CarControl* car = currentVehicle ? currentVehicle->GetBehaviour<CarControl>() : nullptr;
    GameObject* panel = PartsTuning ? PartsTuning->FindChild("Panel") : nullptr;
    if (!panel) return;
    const std::pair<const char*, int> parts[] = {{"Hood", car ? car->hoodIndex : 1},
                                                 {"Trunk", car ? car->trunkIndex : 1},
                                                 {"LDoor", car ? car->LDoorIndex : 1},
                                                 {"RDoor", car ? car->RDoorIndex : 1}};
    for (const auto& [name, bought] : parts) SetInteractable(panel->FindChild(name), bought == 0);
}

void garageScript::OnBodyPartsBackClick() {
    StopGarageRoutines();
    if (GameObject* pivot = Find("PaintPivot")) currentTarget = &pivot->transform();
    FadeOut(PartsTuning);
    FadeIn(garageMenu);
}

}  // namespace wm
