// The garage's canvas. Every menu is a panel that starts hidden and is faded in by the
// garage; buttons are named after the operation they call ("SinglePlayerButton" calls
// OnSinglePlayerClick), except those the garage itself looks up by name ("BuyCar",
// "Race", "Tuning", "BodyParts", "OK", "NO"). Panels hold only their controls, never a
// full-screen backdrop, so a drag beside them still turns the camera around the car;
// only the purchase dialogs, which must not let anything else be pressed, cover the screen.
#include <string>

#include "content/garage/GarageArt.h"
#include "content/garage/GarageBuild.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiRect.h"
#include "game/data/GameConstants.h"
#include "game/garage/carSpecsScript.h"
#include "game/garage/carrierDisplayScript.h"
#include "game/garage/garageScript.h"
#include "game/garage/socNetOpen.h"

namespace wm {
using namespace garage_art;

namespace {
// Builds the garage's canvas panel by panel and connects its controls to garageScript. Each
// builder creates its objects hidden or idle and stores in the script the panels and controls it
// will need; a press then calls back into the script. Some buttons are laid out without an action
// and are bound afterwards by name, so a builder must run before the binder that searches its
// panel. The callbacks hold the script by reference, so it must outlive the canvas. Creation order
// also decides what is drawn on top, which is why the dialogs and the fade overlay come last.
const Vec2 kCentre{0.5f, 0.5f}, kTop{0.5f, 1}, kBottom{0.5f, 0}, kLeft{0, 0.5f}, kRight{1, 0.5f};
// Anchors are fractions of the parent with y growing upwards, so offsets from a top or right
// anchor are negative to move inwards.
const Vec2 kTopLeft{0, 1}, kTopRight{1, 1}, kBottomLeft{0, 0}, kBottomRight{1, 0};

// Gives the name under which RegisterPictures registers the money icon, with the same fallback
// when the constants are absent or leave it unset.
std::string MoneySprite(Runtime& rt) {
    GameConstants* c = rt.Instance<GameConstants>();
    return c && !c->money.empty() ? c->money : "moneyIcon";
}
// The counterpart for gold; its fallback must likewise agree with RegisterPictures.
std::string GoldSprite(Runtime& rt) {
    GameConstants* c = rt.Instance<GameConstants>();
    return c && !c->gold.empty() ? c->gold : "goldIcon";
}

// A small window with a dark backdrop and a title, for dialogs and boxed menus.
GameObject* Dialog(Runtime& rt, GameObject* canvas, const std::string& name, Vec2 size,
                   const std::string& title, Vec2 at = Vec2(0)) {
    // The offset is measured from the screen's centre, so a dialog can be moved clear of other
    // controls without changing its contents.
    GameObject* p = HiddenPanel(rt, canvas, name, kCentre, at, size);
    // Made first so that the title and the controls added by the caller are drawn over it.
    Backdrop(rt, p, kShade);
    // The title is 40 narrower than the window, which leaves a margin of 20 on either side.
    if (!title.empty()) Text(rt, p, "Title", title, kTop, Vec2(0, -20), Vec2(size.x - 40, 70), 44, kAccent);
    return p;
}

// A modal dialog: a full-screen panel whose dim "Blocker" takes every press outside the
// window, so nothing behind the question can be pressed while it shows. The window's
// controls are direct children of the panel, placed from the screen's centre.
GameObject* ModalDialog(Runtime& rt, GameObject* canvas, const std::string& name, Vec2 size,
                        const std::string& title) {
    GameObject* p = HiddenPanel(rt, canvas, name, kCentre, Vec2(0), Vec2(1920, 1080));
    // Replaces the fixed size above, so the panel covers the whole canvas whatever the screen's
    // shape.
    UiRect::Of(*p).Stretch();
    GameObject* blocker = rt.CreateObject("Blocker", p);
    UiRect::Of(*blocker).Stretch();
    // The image keeps its default of receiving presses; switching that off would let them reach
    // the menus behind.
    blocker->AddBehaviour<Image>()->color = Colour(0, 0, 0, 0.45f);
    // The window comes after the blocker and before the title and buttons, which sets the order in
    // which they cover each other.
    GameObject* window = Element(rt, p, "Background", kCentre, Vec2(0), size);
    auto* face = window->AddBehaviour<Image>("garageButton");
    face->sliced = true;
    face->color = kShade;
    // For a window 360 high the title's centre lies 125 above the middle and its top at 160, 20
    // below the window's upper edge.
    Text(rt, p, "Title", title, kCentre, Vec2(0, size.y / 2 - 55), Vec2(size.x - 40, 70), 44, kAccent);
    return p;
}

void TopBar(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* bar = Element(rt, canvas, "TopBar", kTop, Vec2(0), Vec2(1920, 96));
    UiRect& r = UiRect::Of(*bar);
    // The anchors span the full width of the top edge, so the width in sizeDelta is an addition of
    // 0 rather than 1920. With the pivot at the top, the bar hangs 96 down from the edge on any
    // screen width.
    r.anchorMin = Vec2(0, 1);
    r.anchorMax = Vec2(1, 1);
    r.sizeDelta = Vec2(0, 96);
    r.pivot = Vec2(0.5f, 1);
    auto* shade = bar->AddBehaviour<Image>();
    shade->color = Colour(0.03f, 0.03f, 0.04f, 0.55f);
    Text(rt, bar, "PlayerNameTopText", "", kLeft, Vec2(40, 0), Vec2(520, 70), 38, kInk,
         TextAlign::MiddleLeft);
    // From the right edge: gold, then money, each an icon before its figure. The purse
    // keeps to the right of x = 1400, clear of an advert banner at the top centre (728
    // wide: x 596 to 1324).
    Picture(rt, bar, "MoneyIcon", MoneySprite(rt), kRight, Vec2(-440, 0), Vec2(64, 64));
    // The script receives the label itself and writes the figure into it; "0" merely stands until
    // then.
    gs.playerMoneyText = Text(rt, bar, "PlayerMoneyText", "0", kRight, Vec2(-220, 0), Vec2(210, 70), 44, kInk,
                              TextAlign::MiddleLeft);
    Picture(rt, bar, "GoldIcon", GoldSprite(rt), kRight, Vec2(-150, 0), Vec2(60, 60));
    gs.playerGoldText = Text(rt, bar, "PlayerGoldText", "0", kRight, Vec2(-30, 0), Vec2(110, 70), 44, kGold,
                             TextAlign::MiddleLeft);
    // The community page; the address is the button's setting.
    Button* social = MakeButton(rt, canvas, "SocialButton", "Community", kBottomRight, Vec2(-30, 30),
                                Vec2(240, 70), {}, Colour(0.2f, 0.3f, 0.55f, 0.92f), 30);
    UiRect::Of(social->gameObject()).pivot = Vec2(1, 0);
    auto* opener = social->gameObject().AddBehaviour<socNetOpen>();
    opener->netURL = "https://wreckmoor.example.org/community";
    // The click handler keeps a Ref and tests it, so it does not call the opener once that has
    // gone.
    Ref<socNetOpen> o(opener);
    social->onClick.AddListener([o] {
        if (o) o->OnClick();
    });
}

void NameMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = Dialog(rt, canvas, "playerNameMenu", Vec2(900, 480), "WELCOME TO WRECKMOOR");
    gs.playerNameMenu = p;
    Text(rt, p, "Prompt", "What do they call you on the track?", kTop, Vec2(0, -110), Vec2(820, 60), 32);
    GameObject* field = Element(rt, p, "PlayerNameInput", kCentre, Vec2(0, -10), Vec2(640, 90));
    auto* face = field->AddBehaviour<Image>("garageButton");
    // A pale field, unlike the dark buttons, which is why the typed text below is given a
    // near-black colour instead of kInk.
    face->sliced = true;
    face->color = Colour(0.9f, 0.9f, 0.92f, 1);
    auto* input = field->AddBehaviour<InputField>();
    input->characterLimit = 20;
    GameObject* text = rt.CreateObject("PlayerNameText", field);
    // The margin keeps the text off the field's rounded ends.
    UiRect::Of(*text).Stretch(18);
    auto* label = text->AddBehaviour<Label>();
    label->color = Colour(0.08f, 0.08f, 0.1f, 1);
    label->fontSize = 40;
    label->alignment = TextAlign::MiddleLeft;
    // The field shows what is typed through this label. The script is given both, the field for
    // its value and the label for its text.
    input->textComponent = label;
    gs.playerNameInput = input;
    gs.playerNameText = label;
    MakeButton(
        rt, p, "PlayerNameOkButton", "OK", kBottom, Vec2(0, 40), Vec2(300, 90),
        [&gs] { gs.OnPlayerNameOkClick(); }, kAccent, 44);
}

void MainMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "mainMenu", kLeft, Vec2(70, 0), Vec2(620, 820));
    // With the pivot on the left edge, x = 70 is the gap between the screen's side and the menu.
    UiRect::Of(*p).pivot = Vec2(0, 0.5f);
    gs.mainMenu = p;
    Text(rt, p, "Title", "WRECKMOOR", kTop, Vec2(0, -10), Vec2(620, 120), 92, kAccent, TextAlign::MiddleLeft);
    Text(rt, p, "Subtitle", "demolition derby & scrap racing", kTop, Vec2(0, -110), Vec2(620, 50), 30, kInk,
         TextAlign::MiddleLeft);
    // The table keeps each button's name, caption and action together; its order is the order on
    // the screen.
    struct Entry {
        const char* name;
        const char* caption;
        std::function<void()> call;
    };
    const Entry entries[] = {
        {"SinglePlayerButton", "SINGLE PLAYER", [&gs] { gs.OnSinglePlayerClick(); }},
        {"MultiplayerButton", "ONLINE", [&gs] { gs.OnMultiplayerClick(); }},
        {"OptionsButton", "OPTIONS", [&gs] { gs.OnOptionsClick(); }},
        {"NewGameButton", "NEW GAME", [&gs] { gs.OnNewGameClick(); }},
        {"ExitButton", "EXIT", [&gs] { gs.OnExitClick(); }},
    };
    // Button centres run 180, 55, -70, -195 and -320: a step of 125 for buttons 100 high leaves
    // gaps of 25.
    float y = 180;
    for (const Entry& e : entries) {
        // The first button is told apart by its starting height, so a change to the 180 above must
        // be made here as well. The exact comparison works because y has not yet been stepped.
        Button* b = MakeButton(rt, p, e.name, e.caption, kLeft, Vec2(0, y), Vec2(520, 100), e.call,
                               y == 180 ? kAccent : kSteel, 44);
        UiRect::Of(b->gameObject()).pivot = Vec2(0, 0.5f);
        y -= 125;
    }
}

void SureNewGame(Runtime& rt, GameObject* canvas, garageScript& gs) {
    // Modal like the purchase dialogs: the question must be answered before anything else.
    GameObject* p = ModalDialog(rt, canvas, "sureNewGame", Vec2(900, 420), "START A NEW GAME?");
    gs.sureNewGame = p;
    Text(rt, p, "Warning", "Your cars, upgrades, money and career will be lost.\nYour name and options stay.",
         kCentre, Vec2(0, 20), Vec2(820, 120), 32);
    // Positions count from the screen's centre. The two buttons reach from 20 to 380 on either
    // side, leaving 40 between them inside a window that reaches 450.
    MakeButton(
        rt, p, "NewGameYesButton", "YES, START OVER", kCentre, Vec2(-200, -125), Vec2(360, 90),
        [&gs] { gs.NewGame(); }, Colour(0.7f, 0.15f, 0.1f, 0.95f), 34);
    // Declining goes through the script too, since closing the panel is its business; no handler
    // here hides the dialog.
    MakeButton(
        rt, p, "NewGameNoButton", "KEEP PLAYING", kCentre, Vec2(200, -125), Vec2(360, 90),
        [&gs] { gs.OnNewGameNoClick(); }, kSteel, 34);
}

void RaceTypeMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "raceTypeMenu", kLeft, Vec2(70, 0), Vec2(620, 700));
    UiRect::Of(*p).pivot = Vec2(0, 0.5f);
    gs.raceTypeMenu = p;
    Text(rt, p, "Title", "CHOOSE YOUR FIGHT", kTop, Vec2(0, -10), Vec2(620, 90), 56, kAccent,
         TextAlign::MiddleLeft);
    // The number in the name is the argument passed on: 0 for a quick race, 1 for the career.
    Button* quick = MakeButton(
        rt, p, "RaceTypeSelect0Button", "QUICK RACE", kLeft, Vec2(0, 120), Vec2(560, 150),
        [&gs] { gs.OnRaceTypeSelectClick(0); }, kAccent, 48);
    UiRect::Of(quick->gameObject()).pivot = Vec2(0, 0.5f);
    // The hint is a child of the button, so it moves with it, and is not named "Text", which
    // remains the caption's name.
    Text(rt, &quick->gameObject(), "Hint", "any open arena, any car", kBottom, Vec2(0, 12), Vec2(520, 40),
         26);
    Button* career = MakeButton(
        rt, p, "RaceTypeSelect1Button", "CAREER", kLeft, Vec2(0, -60), Vec2(560, 150),
        [&gs] { gs.OnRaceTypeSelectClick(1); }, kSteel, 48);
    UiRect::Of(career->gameObject()).pivot = Vec2(0, 0.5f);
    Text(rt, &career->gameObject(), "Hint", "climb the divisions for prize money", kBottom, Vec2(0, 12),
         Vec2(520, 40), 26);
    Button* back = MakeButton(rt, p, "RaceTypeBackButton", "BACK", kBottomLeft, Vec2(0, 20), Vec2(260, 90),
                              [&gs] { gs.OnRaceTypeBackClick(); });
    UiRect::Of(back->gameObject()).pivot = Vec2(0, 0);
}

void GarageMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "garageMenu", kCentre, Vec2(0), Vec2(1920, 1080));
    // Full-screen so that controls can be anchored to any edge. It has no image of its own, so the
    // space between the buttons stays open to drags.
    UiRect::Of(*p).Stretch();
    gs.garageMenu = p;
    Button* back = MakeButton(rt, p, "GarageBackButton", "BACK", kTopLeft, Vec2(30, -120), Vec2(220, 80),
                              [&gs] { gs.OnGarageBackClick(); });
    UiRect::Of(back->gameObject()).pivot = Vec2(0, 1);
    // The script keeps the arrow's object rather than its Button, so it can act on the whole
    // arrow. The sign in the name is the step passed on: -1 for the previous car, 1 for the next.
    gs.garagePrev = &MakeButton(
                         rt, p, "GarageChangeCar-1Button", "<", kLeft, Vec2(40, -120), Vec2(110, 150),
                         [&gs] { gs.OnGarageChangeCarClick(-1); }, kSteel, 80)
                         ->gameObject();
    gs.garageNext = &MakeButton(
                         rt, p, "GarageChangeCar1Button", ">", kRight, Vec2(-40, -120), Vec2(110, 150),
                         [&gs] { gs.OnGarageChangeCarClick(1); }, kSteel, 80)
                         ->gameObject();
    // The bottom row: shop, tuning and body shop, and the race button on the right.
    MakeButton(rt, p, "CarShopButton", "CAR SHOP", kBottomLeft, Vec2(180, 90), Vec2(300, 100),
               [&gs] { gs.OnCarShopClick(); });
    // This button and the next have no action yet; BindTuningShops finds them by these names under
    // gs.garageMenu and connects them.
    MakeButton(rt, p, "Tuning", "TUNING", kBottomLeft, Vec2(500, 90), Vec2(300, 100), {});
    MakeButton(rt, p, "BodyParts", "ARMOUR", kBottomLeft, Vec2(820, 90), Vec2(300, 100), {});
    // Bound at once, although the garage also looks this button up by name, so the name must not
    // change.
    MakeButton(
        rt, p, "Race", "RACE!", kBottomRight, Vec2(-60, 150), Vec2(360, 120), [&gs] { gs.OnRaceClick(); },
        kAccent, 56);
}

void SpecsMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "carSpecsMenu", kRight, Vec2(-30, 200), Vec2(460, 420));
    UiRect::Of(*p).pivot = Vec2(1, 0.5f);
    gs.carSpecsMenu = p;
    Backdrop(rt, p, kShade);
    // The stats sit on an object of their own inside the panel, and carSpecsScript shares that
    // object with the figures and segments below it.
    GameObject* stats = rt.CreateObject("CarSpecs", p);
    UiRect::Of(*stats).Stretch();
    stats->AddBehaviour<carSpecsScript>();
    Text(rt, stats, "Title", "CAR STATS", kTop, Vec2(0, -14), Vec2(420, 50), 32, kAccent);
    struct Row {
        const char* title;
        const char* text;
        const char* segments;  // empty: no segments
    };
    // The strings in the second and third columns become object names: "SpecsEngine" yields
    // "SpecsEngine1" to "SpecsEngine4". They are identifiers, not display text, so rewording a
    // title leaves them alone.
    const Row rows[] = {{"ENGINE", "SpecsEngineText", "SpecsEngine"},
                        {"BRAKES", "SpecsBrakeText", "SpecsBrake"},
                        {"STEERING", "SpecsSteerText", "SpecsSteer"},
                        {"HIT POINTS", "SpecsHitpointsText", ""}};
    // Row centres are 110, 30, -50 and -130. Title and figure stand 18 above the centre and the
    // segments 16 below it, so the two lines of a row do not touch.
    float y = 110;
    for (const Row& r : rows) {
        Label* title = Text(rt, stats, std::string(r.title) + "Title", r.title, kLeft, Vec2(30, y + 18),
                            Vec2(200, 40), 26, Colour(0.7f, 0.72f, 0.75f, 1), TextAlign::MiddleLeft);
        UiRect::Of(title->gameObject()).pivot = Vec2(0, 0.5f);
        Label* figure = Text(rt, stats, r.text, "0", kRight, Vec2(-30, y + 18), Vec2(180, 44), 34, kInk,
                             TextAlign::MiddleRight);
        UiRect::Of(figure->gameObject()).pivot = Vec2(1, 0.5f);
        if (*r.segments)
            for (int k = 1; k <= 4; ++k) {
                // Segments start at x 30, 130, 230 and 330. Each is 92 wide, so there is a gap of
                // 8 and the last ends at 422 within a panel 460 wide.
                GameObject* seg = Element(rt, stats, Str(r.segments, k), kLeft,
                                          Vec2(30 + 100 * static_cast<float>(k - 1), y - 16), Vec2(92, 18));
                UiRect::Of(*seg).pivot = Vec2(0, 0.5f);
                auto* image = seg->AddBehaviour<Image>("garageSegment");
                image->sliced = true;
                // A segment begins as a bare frame; filling its centre is what marks a stage as
                // bought.
                image->fillCenter = false;
                image->color = kAccent;
                image->raycastTarget = false;
            }
        y -= 80;
    }
}

void BuyFirstCar(Runtime& rt, GameObject* canvas, garageScript& gs) {
    // Above the bottom row of garage buttons (their tops are 190 above the bottom edge).
    GameObject* p = Dialog(rt, canvas, "BuyFirstCar", Vec2(760, 300), "AN EMPTY GARAGE", Vec2(0, -140));
    Text(rt, p, "Prompt", "Every wrecker needs a ride. Buy your first car.", kCentre, Vec2(0, 0),
         Vec2(700, 60), 30);
    // This shares its name with the button in garageMenu, so a search for it has to start from the
    // right panel.
    MakeButton(
        rt, p, "CarShopButton", "TO THE CAR SHOP", kBottom, Vec2(0, 30), Vec2(420, 90),
        [&gs] { gs.OnCarShopClick(); }, kAccent, 36);
}

void CarShopMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "carShopMenu", kCentre, Vec2(0), Vec2(1920, 1080));
    UiRect::Of(*p).Stretch();
    gs.carShopMenu = p;
    GameObject* heading = Element(rt, p, "Heading", kTopLeft, Vec2(280, -120), Vec2(420, 80));
    Backdrop(rt, heading, kShade);
    Text(rt, heading, "Title", "CAR SHOP", kCentre, Vec2(0), Vec2(400, 80), 52, kAccent);
    Button* back = MakeButton(rt, p, "CarShopBackButton", "BACK", kTopLeft, Vec2(30, -120), Vec2(220, 80),
                              [&gs] { gs.OnCarShopBackClick(); });
    UiRect::Of(back->gameObject()).pivot = Vec2(0, 1);
    // The arrows stand where the garage's own arrows do, but step through the shop's cars instead
    // of the player's.
    MakeButton(
        rt, p, "CarShopChangeCar-1Button", "<", kLeft, Vec2(40, -120), Vec2(110, 150),
        [&gs] { gs.OnCarShopChangeCarClick(-1); }, kSteel, 80);
    MakeButton(
        rt, p, "CarShopChangeCar1Button", ">", kRight, Vec2(-40, -120), Vec2(110, 150),
        [&gs] { gs.OnCarShopChangeCarClick(1); }, kSteel, 80);
    // The tag reaches from 340 left of the centre to 100 right of it, and the BUY button starts at
    // 130, so a change in either width needs the other checked.
    GameObject* tag = Element(rt, p, "PriceTag", kBottom, Vec2(-120, 90), Vec2(440, 120));
    Backdrop(rt, tag, kShade);
    Picture(rt, tag, "MoneyIcon", MoneySprite(rt), kLeft, Vec2(60, 0), Vec2(64, 64));
    // Empty until a car's price is written in; the name is how it can be found, as no pointer to
    // it is kept.
    Text(rt, tag, "carPrice", "", kCentre, Vec2(40, 0), Vec2(320, 100), 54, kInk);
    MakeButton(
        rt, p, "BuyCar", "BUY", kBottom, Vec2(260, 90), Vec2(260, 120), [&gs] { gs.OnCarBuyClick(); },
        kAccent, 54);
}

void PurchaseDialogs(Runtime& rt, GameObject* canvas) {
    // The garage words both dialogs for the purchase at hand (price, money or gold).
    GameObject* sure = ModalDialog(rt, canvas, "SureBuyMenu", Vec2(760, 360), "CONFIRM PURCHASE");
    Text(rt, sure, "Question", "", kCentre, Vec2(0, 10), Vec2(700, 60), 34);
    // Both dialogs have an "OK", so a search must begin at the dialog meant, not at the canvas.
    MakeButton(rt, sure, "OK", "OK", kCentre, Vec2(-170, -95), Vec2(280, 90), {}, kAccent, 40);
    MakeButton(rt, sure, "NO", "NO", kCentre, Vec2(170, -95), Vec2(280, 90), {}, kSteel, 40);
    GameObject* poor = ModalDialog(rt, canvas, "NotEnoughMoney", Vec2(760, 360), "NOT ENOUGH MONEY");
    Text(rt, poor, "Reason", "Win a few more wrecks and come back.", kCentre, Vec2(0, 10), Vec2(700, 60), 34);
    // With a single answer the button stands in the middle instead of being paired with "NO".
    MakeButton(rt, poor, "OK", "OK", kCentre, Vec2(0, -95), Vec2(280, 90), {}, kAccent, 40);
}

void SelectTrack(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "selectTrack", kCentre, Vec2(0), Vec2(1920, 1080));
    UiRect::Of(*p).Stretch();
    gs.selectTrack = p;
    // Top to bottom, each clear of the next: the title (100 to 170 from the top), the frame
    // with the picture and a line on what the arena is and pays (185 to 875), the buttons.
    GameObject* frame = Element(rt, p, "TrackFrame", kCentre, Vec2(0, 10), Vec2(1060, 690));
    Backdrop(rt, frame, kShade);
    // The area of 1000 by 600 has the same proportions as the 200 by 120 pictures painted by
    // TrackPicture, so those are enlarged without distortion.
    GameObject* picture = Element(rt, p, "TrackImage", kCentre, Vec2(0, 35), Vec2(1000, 600));
    picture->AddBehaviour<Image>()->raycastTarget = false;
    // A child of the picture, so the name stays at its lower edge if the picture is moved. The
    // label sits directly on the object named "TrackNameText", with no separate child.
    GameObject* nameBand = Element(rt, picture, "TrackNameText", kBottom, Vec2(0, 10), Vec2(980, 80));
    auto* name = nameBand->AddBehaviour<Label>();
    name->fontSize = 52;
    name->color = kInk;
    Text(rt, p, "Title", "CHOOSE AN ARENA", kTop, Vec2(0, -100), Vec2(900, 70), 56, kAccent);
    // The line is 50 high around -300, from -325 to -275, which fits between the picture's lower
    // edge at -265 and the frame's at -335.
    Text(rt, p, "TrackInfoText", "", kCentre, Vec2(0, -300), Vec2(1000, 50), 32, kGold);
    // The arrow's inner edge is 585 from the centre and the frame ends at 530, leaving 55 between
    // them.
    MakeButton(
        rt, p, "SelectTrackChange-1Button", "<", kCentre, Vec2(-640, 10), Vec2(110, 150),
        [&gs] { gs.OnSelectTrackChangeClick(-1); }, kSteel, 80);
    MakeButton(
        rt, p, "SelectTrackChange1Button", ">", kCentre, Vec2(640, 10), Vec2(110, 150),
        [&gs] { gs.OnSelectTrackChangeClick(1); }, kSteel, 80);
    MakeButton(
        rt, p, "SelectTrackNextButton", "START", kBottom, Vec2(220, 60), Vec2(360, 110),
        [&gs] { gs.OnSelectTrackNextClick(); }, kAccent, 52);
    MakeButton(rt, p, "SelectTrackBackButton", "BACK", kBottom, Vec2(-220, 60), Vec2(300, 110),
               [&gs] { gs.OnSelectTrackBackClick(); });
}

void CareerScreen(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = HiddenPanel(rt, canvas, "carrierMenu", kCentre, Vec2(0), Vec2(1920, 1080));
    UiRect::Of(*p).Stretch();
    gs.carrierMenu = p;
    // The screen's script lives on the panel itself, and the rest of this function fills in its
    // fields: texts, tiles, row and the completion box.
    auto* career = p->AddBehaviour<carrierDisplayScript>();
    career->divisionText = Text(rt, p, "DivisionText", "", kTop, Vec2(0, -130), Vec2(1200, 90), 64, kAccent);
    career->hint = &Text(rt, p, "Hint", "Finish in the top three to open the next race.", kTop, Vec2(0, -230),
                         Vec2(1200, 50), 30)
                        ->gameObject();
    GameConstants* c = rt.Instance<GameConstants>();
    // One row of tiles serves all divisions, so it needs as many as the longest division has
    // races: divisions of 3, 4 and 2 races give 4 tiles. Without constants or divisions the count
    // stays 0 and no tile is made.
    size_t buttons = 0;
    if (c)
        for (const auto& d : c->divisions) buttons = std::max(buttons, d.races.size());
    const float width = 320, gap = 30;
    // The centre of the first tile when the row is centred. Four tiles take 4 * 320 + 3 * 30 =
    // 1370, so the first centre is -685 + 160 = -525 and the others follow at -175, 175 and 525.
    // The test for zero matters because buttons - 1 is unsigned and would wrap round to a huge
    // number.
    float left =
        -0.5f * (static_cast<float>(buttons) * width + static_cast<float>(buttons ? buttons - 1 : 0) * gap) +
        0.5f * width;
    // The click handlers share this Ref and test it before use, instead of holding a plain pointer
    // to the screen.
    Ref<carrierDisplayScript> screen(career);
    // One gap more than the tiles need: four tiles give 4 * 350 + 30 = 1430, a margin of 30 at
    // each end. The height of 280 leaves the same margin above and below tiles of 220.
    GameObject* row = Element(rt, p, "RaceRow", kCentre, Vec2(0, 20),
                              Vec2(static_cast<float>(buttons) * (width + gap) + gap, 280));
    Backdrop(rt, row, kShade);
    career->raceRow = row;
    // The distance from one tile's centre to the next, 350, handed over so that the screen can
    // work with the same spacing.
    career->tilePitch = width + gap;
    for (size_t r = 0; r < buttons; ++r) {
        // A copy for each tile; the handler must keep its own number rather than see the loop's
        // counter.
        int index = static_cast<int>(r);
        // Tiles are children of the panel, not of the row behind them, so moving or resizing the
        // row does not carry them along.
        GameObject* b = Element(rt, p, Str("SelectRace", index, "Button"), kCentre,
                                Vec2(left + static_cast<float>(r) * (width + gap), 20), Vec2(width, 220));
        b->AddBehaviour<Image>("raceSlot");  // an empty slot until the screen shows a race here
        auto* tile = b->AddBehaviour<Button>();
        // A race cannot be chosen until the screen has decided that it is open.
        tile->interactable = false;
        // A locked race is dimmed but stays opaque: its track picture reads within its tile
        // instead of mixing with the car behind the screen.
        tile->disabledColor = Colour(0.42f, 0.42f, 0.45f, 1);
        b->GetBehaviour<Button>()->onClick.AddListener([screen, index] {
            if (screen) screen->OnSelectRaceClick(index);
        });
        // A dark strip along the tile's foot keeps the gold place text readable over any track
        // picture. It ignores presses so that they reach the tile.
        GameObject* placeBand = Element(rt, b, "PlaceBand", kBottom, Vec2(0, 0), Vec2(width, 50));
        auto* band = placeBand->AddBehaviour<Image>();
        band->color = Colour(0, 0, 0, 0.6f);
        band->raycastTarget = false;
        // Added to the tile before the race number, so that a search for the tile's label meets
        // this one first.
        auto* place = rt.CreateObject("Place", placeBand)->AddBehaviour<Label>();
        UiRect::Of(place->gameObject()).Stretch();
        place->fontSize = 32;
        place->color = kGold;
        // The race number is a picture-side caption; the place label above is the button's text.
        Text(rt, b, "Number", Str("RACE ", index + 1), kTop, Vec2(0, -30), Vec2(width, 40), 30, kInk);
        // Pushed in creation order, so races[r] is the tile whose click passes r to
        // OnSelectRaceClick.
        career->races.push_back(b);
    }
    // Shown instead of the races once every division is won.
    GameObject* done = Element(rt, p, "CareerComplete", kCentre, Vec2(0, 20), Vec2(1100, 300));
    Backdrop(rt, done, kShade);
    Text(rt, done, "Text", "Every division is won. Start a new career?\nYour cars, upgrades and money stay.",
         kTop, Vec2(0, -30), Vec2(1040, 120), 36);
    Button* again = MakeButton(rt, done, "NewCareerButton", "NEW CAREER", kBottom, Vec2(0, 30),
                               Vec2(420, 100), {}, kAccent, 44);
    // The screen is refreshed last, after both career calls, so that its tiles are worked out from
    // the new career rather than the finished one.
    again->onClick.AddListener([&gs, screen] {
        gs.NewCarrier();
        gs.SetCarrier();
        if (screen) screen->CheckOpenedRaces();
    });
    // Starts inactive, so an unfinished career opens on its races; the screen receives the object
    // to switch it on.
    done->SetActive(false);
    career->careerComplete = done;
    // No career operation closes the screen: its back button hides it and then does what
    // the track selection's back button does, returning to the garage menu.
    Button* back =
        MakeButton(rt, p, "SelectTrackBackButton", "BACK", kBottom, Vec2(0, 70), Vec2(300, 110), {});
    // The panel is read from the script at the time of the click. The same button name is used on
    // the track selection page, so it is not unique on the canvas.
    back->onClick.AddListener([&gs] {
        gs.FadeOut(gs.carrierMenu);
        gs.OnSelectTrackBackClick();
    });
}

void OptionsMenu(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* p = Dialog(rt, canvas, "optionsMenu", Vec2(1100, 760), "OPTIONS");
    gs.optionsMenu = p;
    // A titled row of buttons "<name><i>Button", one a choice; the options light the chosen one.
    auto choices = [&](std::vector<GameObject*>& buttons, const char* name, const char* title,
                       const std::vector<std::string>& captions, float y, float step, float width) {
        // The list belongs to the script and is refilled from empty, so index i is always the i-th
        // caption of this row.
        buttons.clear();
        Text(rt, p, Str(name, "Title"), title, kTop, Vec2(-430, y), Vec2(200, 50), 30, kInk,
             TextAlign::MiddleLeft);
        for (size_t i = 0; i < captions.size(); ++i) {
            // Choices are centred in equal steps starting at -250. For the four steering modes
            // with a step of 190 the centres are -155, 35, 225 and 415, and a width of 178 leaves
            // gaps of 12.
            Button* b = MakeButton(rt, p, Str(name, i, "Button"), captions[i], kTop,
                                   Vec2(-250 + step * (static_cast<float>(i) + 0.5f), y), Vec2(width, 64), {},
                                   kSteel, 26);
            buttons.push_back(&b->gameObject());
        }
    };
    const std::vector<std::string>& levels = rt.app().qualityNames;
    // The quality row shares 760 units among its levels: three levels get about 253 each and
    // buttons of about 241. The minimum of 1 prevents a division by zero when there are no levels.
    float step = 760.0f / static_cast<float>(std::max<size_t>(1, levels.size()));
    choices(gs.qualityButtons, "Quality", "Graphics", levels, -130, step, step - 12);
    // The four captions here must stay in step with the four bindings in BindOptions, where the
    // position is the value passed to OnControlsClick.
    choices(gs.controllerButtons, "Controls", "Steering", {"Buttons", "Tilt", "Wheel", "Joystick"}, -220, 190,
            178);
    auto slider = [&](const char* name, const char* title, float y, float lo, float hi) {
        Text(rt, p, Str(name, "Title"), title, kTop, Vec2(-430, y), Vec2(220, 50), 30, kInk,
             TextAlign::MiddleLeft);
        GameObject* s = Element(rt, p, name, kTop, Vec2(130, y), Vec2(760, 40));
        auto* track = s->AddBehaviour<Image>("garageButton");
        track->sliced = true;
        track->color = kSteel;
        auto* sl = s->AddBehaviour<Slider>();
        GameObject* fill = rt.CreateObject("Fill", s);
        UiRect::Of(*fill).Stretch(4);
        auto* fillImage = fill->AddBehaviour<Image>();
        fillImage->color = kAccent;
        fillImage->raycastTarget = false;
        // The slider points at the fill's rectangle, which is a child of the track and inset by 4
        // so the track shows as a border.
        sl->fillRect = &UiRect::Of(*fill);
        // Nothing listens to the slider yet, so a change of value while the range is set cannot
        // reach the option handlers.
        sl->SetRange(lo, hi);
    };
    // The slider's value goes unchanged to OnCameraFarChange, so these limits are the view
    // distances a player can choose. The two volume sliders run from 0 to 1 in the same way.
    slider("CameraSlider", "View distance", -300, 200, 1500);
    slider("MusicSlider", "Music", -370, 0, 1);
    slider("EffectsSlider", "Sound effects", -440, 0, 1);
    auto toggle = [&](const char* name, const char* title, float x) {
        GameObject* t = Element(rt, p, name, kTop, Vec2(x, -530), Vec2(380, 64));
        auto* face = t->AddBehaviour<Image>("garageButton");
        face->sliced = true;
        face->color = kSteel;
        auto* tg = t->AddBehaviour<Toggle>();
        GameObject* box = Element(rt, t, "Box", kLeft, Vec2(30, 0), Vec2(48, 48));
        auto* boxImage = box->AddBehaviour<Image>("garageSegment");
        boxImage->sliced = true;
        boxImage->fillCenter = false;
        boxImage->raycastTarget = false;
        // The mark is 36 wide in a box of 48, so starting 6 further right centres it.
        GameObject* mark = Element(rt, t, "Checkmark", kLeft, Vec2(36, 0), Vec2(36, 36));
        mark->SetActive(false);  // toggles start off; the options set them from the saved state
        auto* markImage = mark->AddBehaviour<Image>();
        markImage->color = kAccent;
        markImage->raycastTarget = false;
        // The toggle is given the object to show and hide; the box around it stays visible in both
        // states.
        tg->checkmark = mark;
        Text(rt, t, "Text", title, kCentre, Vec2(30, 0), Vec2(300, 60), 30);
    };
    toggle("Particles", "Particle effects", -200);
    toggle("PostProcess", "Post-processing", 200);
    // Three choices at a step of 253 fill the same 760 units as the rows above. Their order is the
    // value BindOptions passes to OnDifficultyClick.
    choices(gs.difficultyButtons, "Difficulty", "Difficulty", {"Easy", "Normal", "Hard"}, -615, 253, 240);
    MakeButton(rt, p, "OptionsBackButton", "BACK", kBottom, Vec2(0, 40), Vec2(300, 90),
               [&gs] { gs.OnOptionsBackClick(); });
}

// Options and music
// Keeps a highlight button's caption readable: the options colour the chosen button's
// face white and the others grey, so the caption turns dark on a bright face.
class CaptionContrast : public Behaviour {
  public:
    // Both pointers are borrowed from the button this behaviour sits on and its caption; while
    // either is missing the behaviour does nothing.
    Image* face = nullptr;
    Label* caption = nullptr;
    void LateUpdate() override {
        if (!face || !caption) return;
        // Weighs the channels by how bright the eye finds them. White gives 1 and a dark caption;
        // kAccent gives about 0.62 and kSteel about 0.18, both of which keep the light one. The
        // colour is read afresh each time, so the options need not announce a change.
        float light = 0.3f * face->color.r + 0.59f * face->color.g + 0.11f * face->color.b;
        caption->color = light > 0.75f ? Colour(0.1f, 0.1f, 0.12f, 1) : kInk;
    }
};

// Binds the options page to the garage's option handlers by the names it was laid out
// with; the quality buttons follow the application's quality levels.
void BindOptions(garageScript& gs) {
    // Searches within the options panel alone. A missing control is logged and returned as null,
    // and the helpers below then skip it, so one wrong name does not stop the rest from being
    // bound.
    auto find = [&gs](const std::string& name) -> GameObject* {
        GameObject* g = gs.optionsMenu ? gs.optionsMenu->FindDeep(name) : nullptr;
        if (!g) Log::Error(Str("garage canvas: no option control \"", name, "\" to bind"));
        return g;
    };
    auto click = [&find](const std::string& name, std::function<void()> call) {
        GameObject* g = find(name);
        // Listeners are added without removing earlier ones, and a contrast behaviour is added
        // below, so the page should be bound once per build or each press would act twice.
        if (Button* b = g ? g->GetBehaviour<Button>() : nullptr) b->onClick.AddListener(std::move(call));
        GameObject* text = g ? g->FindChild("Text") : nullptr;
        // The contrast needs both the face and the caption, so a button lacking either is still
        // bound but keeps its caption colour.
        if (text && g->GetBehaviour<Image>() && text->GetBehaviour<Label>()) {
            auto* contrast = g->AddBehaviour<CaptionContrast>();
            contrast->face = g->GetBehaviour<Image>();
            contrast->caption = text->GetBehaviour<Label>();
        }
    };
    // The count comes from the list OptionsMenu filled, so with that page unbuilt this loop would
    // bind nothing.
    for (size_t q = 0; q < gs.qualityButtons.size(); ++q) {
        int level = static_cast<int>(q);
        click(Str("Quality", level, "Button"), [&gs, level] { gs.OnQualityClick(level); });
    }
    // The counts 4 and 3 are fixed here and must match the captions in OptionsMenu: a choice
    // beyond them would stay without an action, and one too few would log an error.
    for (int s = 0; s < 4; ++s) click(Str("Controls", s, "Button"), [&gs, s] { gs.OnControlsClick(s); });
    for (int d = 0; d < 3; ++d) click(Str("Difficulty", d, "Button"), [&gs, d] { gs.OnDifficultyClick(d); });
    // Same pattern as for the buttons, but the handler receives the new value; the two parameter
    // types are why sliders and toggles each have a helper.
    auto slide = [&find](const char* name, std::function<void(float)> call) {
        GameObject* g = find(name);
        if (Slider* sl = g ? g->GetBehaviour<Slider>() : nullptr)
            sl->onValueChanged.AddListener(std::move(call));
    };
    slide("CameraSlider", [&gs](float v) { gs.OnCameraFarChange(v); });
    slide("MusicSlider", [&gs](float v) { gs.OnMusicChange(v); });
    slide("EffectsSlider", [&gs](float v) { gs.OnEffectsChange(v); });
    auto flip = [&find](const char* name, std::function<void(bool)> call) {
        GameObject* g = find(name);
        if (Toggle* t = g ? g->GetBehaviour<Toggle>() : nullptr)
            t->onValueChanged.AddListener(std::move(call));
    };
    flip("Particles", [&gs](bool on) { gs.OnParticlesClick(on); });
    flip("PostProcess", [&gs](bool on) { gs.OnPostProcessClick(on); });
}

// The tuning and body shop pages, laid out with the children the shops look up; the
// shops bind their buttons.
void TuningPages(Runtime& rt, GameObject* canvas, garageScript& gs) {
    GameObject* general = HiddenPanel(rt, canvas, "generalTuning", kLeft, Vec2(40, 0), Vec2(420, 640));
    UiRect::Of(*general).pivot = Vec2(0, 0.5f);
    gs.generalTuning = general;
    Text(rt, general, "Title", "TUNING", kTop, Vec2(0, -10), Vec2(420, 80), 52, kAccent);
    // The first column is what BindTuningShops searches for, so a renamed entry there has to be
    // renamed here as well.
    const char* categories[][2] = {{"EngineTuningButton", "ENGINE"},
                                   {"BrakeTuningButton", "BRAKES"},
                                   {"ControlTuningButton", "HANDLING"},
                                   {"BodyTuningButton", "BODY SHOP"},
                                   {"GeneralTuningBackButton", "BACK"}};
    // Five buttons of 90 at a step of 110, with centres from 160 down to -280.
    float y = 160;
    for (auto& c : categories) {
        MakeButton(rt, general, c[0], c[1], kCentre, Vec2(0, y), Vec2(380, 90), {});
        y -= 110;
    }
    // Holds the address of the script's pointer, so that one loop can build three alike panels and
    // store each in its own field.
    struct StagePanel {
        const char* name;
        const char* title;
        GameObject** field;
    };
    const StagePanel stages[] = {{"engineTuning", "ENGINE STAGES", &gs.engineTuning},
                                 {"brakesTuning", "BRAKE STAGES", &gs.brakesTuning},
                                 {"controlTuning", "HANDLING STAGES", &gs.controlTuning}};
    for (const StagePanel& s : stages) {
        // Between the tuning menu (x 40 to 460) and the community button (from x 1650):
        // x 500 to 1620 of the reference screen, four stage buttons inside the frame.
        GameObject* p = HiddenPanel(rt, canvas, s.name, kBottom, Vec2(100, 40), Vec2(1120, 240));
        UiRect::Of(*p).pivot = Vec2(0.5f, 0);
        *s.field = p;
        Backdrop(rt, p, kShade);
        Text(rt, p, "Title", s.title, kTop, Vec2(0, -8), Vec2(1000, 56), 36, kAccent);
        // BindTuningShops searches the whole stage panel, so it finds the buttons although they
        // sit one level down in this row.
        GameObject* row = Element(rt, p, "Panel", kBottom, Vec2(0, 20), Vec2(1090, 150));
        UiRect::Of(*row).pivot = Vec2(0.5f, 0);
        for (int k = 1; k <= 4; ++k) {
            // Steps of 278 for buttons of 256 leave gaps of 22, and 3 * 278 + 256 = 1090 is
            // exactly the row's width. Stages count from 1, and the number in the name is the one
            // passed to the purchase.
            Button* b = MakeButton(rt, row, Str("Stage", k), Str("STAGE ", k), kLeft,
                                   Vec2(278 * static_cast<float>(k - 1), 0), Vec2(256, 140), {}, kSteel, 34);
            // MakeButton stretches the caption over the whole button; it is raised by 24 to make
            // room for the price beneath it.
            UiRect::Of(b->gameObject().transform().Find("Text")->gameObject())
                .SetAnchoredPosition(Vec2(0, 24));
            // The last stage is paid in gold: its icon stands before the number, the pair
            // centred under the caption.
            if (k == 4) {
                Picture(rt, &b->gameObject(), "GoldIcon", GoldSprite(rt), kBottom, Vec2(-15, 18),
                        Vec2(40, 40));
                Text(rt, &b->gameObject(), "Price", "", kBottom, Vec2(70, 14), Vec2(100, 50), 32, kGold,
                     TextAlign::MiddleLeft);
            } else {
                // All four stages call their price label "Price", so the price can be filled in
                // the same way whether or not it has an icon.
                Text(rt, &b->gameObject(), "Price", "", kBottom, Vec2(0, 14), Vec2(236, 50), 32, kGold);
            }
        }
    }
    GameObject* body = HiddenPanel(rt, canvas, "bodyTuning", kBottom, Vec2(0, 40), Vec2(1300, 300));
    UiRect::Of(*body).pivot = Vec2(0.5f, 0);
    gs.bodyTuning = body;
    Backdrop(rt, body, kShade);
    const char* pages[][2] = {{"PaintTuningButton", "PAINT"},
                              {"WheelsTuningButton", "WHEELS"},
                              {"FrontBumperTuningButton", "FRONT BUMPER"},
                              {"RearBumperTuningButton", "REAR BUMPER"},
                              {"BodyTuningBackButton", "BACK"}};
    for (int i = 0; i < 5; ++i)
        MakeButton(rt, body, pages[i][0], pages[i][1], kTop, Vec2(-520 + 260 * static_cast<float>(i), -50),
                   Vec2(240, 70), {}, kSteel, 26);
    // The arrows' positions here are provisional: BindTuningShops sets them again, so a change of
    // place belongs there.
    MakeButton(rt, body, "BodyTuningPrev", "<", kBottomLeft, Vec2(100, 100), Vec2(110, 120), {}, kSteel, 70);
    MakeButton(rt, body, "BodyTuningNext", ">", kBottomRight, Vec2(-100, 100), Vec2(110, 120), {}, kSteel,
               70);
    // One price row serves paint, wheels and both bumpers, which is why its texts start empty.
    GameObject* shop = Element(rt, body, "Panel", kBottom, Vec2(0, 30), Vec2(800, 150));
    UiRect::Of(*shop).pivot = Vec2(0.5f, 0);
    Picture(rt, shop, "MoneyIcon", MoneySprite(rt), kLeft, Vec2(60, 20), Vec2(64, 64));
    Text(rt, shop, "Price", "", kLeft, Vec2(240, 20), Vec2(260, 70), 48, kInk);
    Text(rt, shop, "Description", "", kLeft, Vec2(240, -40), Vec2(260, 50), 30, kInk);
    // Left without an action, as what it buys depends on the page that is open. Its position too
    // is set again in BindTuningShops.
    MakeButton(rt, shop, "Buy", "BUY", kRight, Vec2(-150, 0), Vec2(260, 110), {}, kAccent, 48);

    GameObject* parts = HiddenPanel(rt, canvas, "PartsTuning", kBottom, Vec2(0, 40), Vec2(1300, 260));
    UiRect::Of(*parts).pivot = Vec2(0.5f, 0);
    gs.PartsTuning = parts;
    Backdrop(rt, parts, kShade);
    // The price is plain caption text; the panels' handlers pass only a part number to
    // TryBuyParts, so altering this line does not alter what is charged.
    Text(rt, parts, "Title", "ARMOUR PANELS  -  $1500 EACH", kTop, Vec2(0, -8), Vec2(1100, 56), 36, kAccent);
    GameObject* partRow = Element(rt, parts, "Panel", kBottom, Vec2(-120, 30), Vec2(1000, 140));
    UiRect::Of(*partRow).pivot = Vec2(0.5f, 0);
    // The names and their order are repeated in BindTuningShops, where the position decides the
    // part number.
    const char* armour[][2] = {
        {"Hood", "HOOD"}, {"Trunk", "TRUNK"}, {"LDoor", "LEFT DOOR"}, {"RDoor", "RIGHT DOOR"}};
    for (int i = 0; i < 4; ++i)
        MakeButton(rt, partRow, armour[i][0], armour[i][1], kLeft, Vec2(125 + 250 * static_cast<float>(i), 0),
                   Vec2(230, 120), {}, kSteel, 32);
    MakeButton(rt, parts, "BodyPartsBackButton", "BACK", kBottomRight, Vec2(-130, 90), Vec2(200, 100), {});
}

// Tuning and body shops
// Binds the tuning menu, the stage panels, the body shop's pages and the armour panels
// page to the shops' operations, by the names the pages were laid out with.
void BindTuningShops(garageScript& gs) {
    // Finds a button by name under one panel and gives it a single action. The root is passed in
    // because names such as "Stage1" occur on several panels. A missing panel, object or Button is
    // logged and skipped.
    auto bind = [](GameObject* root, const char* name, std::function<void()> call) {
        GameObject* g = root ? root->FindDeep(name) : nullptr;
        Button* b = g ? g->GetBehaviour<Button>() : nullptr;
        if (!b) {
            Log::Error(Str("garage canvas: no button \"", name, "\" to bind"));
            return;
        }
        // Clearing first means that binding again replaces the action instead of doubling it, so
        // one press cannot buy twice.
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener(std::move(call));
    };
    bind(gs.garageMenu, "Tuning", [&gs] { gs.OnGeneralTuningClick(); });
    bind(gs.garageMenu, "BodyParts", [&gs] { gs.OnBodyPartsClick(); });
    bind(gs.generalTuning, "GeneralTuningBackButton", [&gs] { gs.OnGeneralTuningBackClick(); });
    bind(gs.generalTuning, "EngineTuningButton", [&gs] { gs.OnEngineTuningClick(); });
    bind(gs.generalTuning, "BrakeTuningButton", [&gs] { gs.OnBrakeTuningClick(); });
    bind(gs.generalTuning, "ControlTuningButton", [&gs] { gs.OnControlTuningClick(); });
    bind(gs.generalTuning, "BodyTuningButton", [&gs] { gs.OnBodyTuningClick(); });
    for (int k = 1; k <= 4; ++k) {
        // The temporary string lives until the call returns, long enough for the name lookup. The
        // stage number is copied into the handler.
        bind(gs.engineTuning, Str("Stage", k).c_str(), [&gs, k] { gs.TryBuyEngineTuning(k); });
        bind(gs.brakesTuning, Str("Stage", k).c_str(), [&gs, k] { gs.TryBuyBrakesTuning(k); });
        bind(gs.controlTuning, Str("Stage", k).c_str(), [&gs, k] { gs.TryBuyControlTuning(k); });
    }
    bind(gs.bodyTuning, "BodyTuningBackButton", [&gs] { gs.OnBodyTuningBackClick(); });
    bind(gs.bodyTuning, "PaintTuningButton", [&gs] { gs.OnPaintTuningClick(); });
    bind(gs.bodyTuning, "WheelsTuningButton", [&gs] { gs.OnWheelsTuningClick(); });
    bind(gs.bodyTuning, "FrontBumperTuningButton", [&gs] { gs.OnFrontBumperTuningClick(); });
    bind(gs.bodyTuning, "RearBumperTuningButton", [&gs] { gs.OnRearBumperTuningClick(); });
    bind(gs.PartsTuning, "BodyPartsBackButton", [&gs] { gs.OnBodyPartsBackClick(); });
    const char* parts[] = {"Hood", "Trunk", "LDoor", "RDoor"};
    // The parts are numbered on from 7: Hood is 7, Trunk 8, LDoor 9 and RDoor 10. Reordering the
    // array would make a button buy a different part.
    for (int i = 0; i < 4; ++i) bind(gs.PartsTuning, parts[i], [&gs, i] { gs.TryBuyParts(7 + i); });
    // "BodyTuningPrev", "BodyTuningNext" and "Buy" are bound by the pages as they open.
    // The arrows sit in the lower row, beside the price, clear of the page buttons above.
    const std::pair<const char*, float> arrows[] = {{"BodyTuningPrev", 100.0f}, {"BodyTuningNext", -100.0f}};
    // The arrows are direct children of the body panel, so FindChild reaches them; "Buy" below
    // lies inside "Panel" and needs the deep search.
    for (const auto& [arrow, x] : arrows)
        if (GameObject* g = gs.bodyTuning ? gs.bodyTuning->FindChild(arrow) : nullptr)
            UiRect::Of(*g).SetAnchoredPosition(Vec2(x, 30.0f));
    // "Buy" keeps to the right end of its row, clear of a long "OWNED" price.
    if (GameObject* buy = gs.bodyTuning ? gs.bodyTuning->FindDeep("Buy") : nullptr)
        UiRect::Of(*buy).SetAnchoredPosition(Vec2(-20.0f, 0.0f));
    // The four panel buttons fit their row, and the back button stands clear of the last.
    GameObject* partRow = gs.PartsTuning ? gs.PartsTuning->FindChild("Panel") : nullptr;
    // Offsets become 10, 260, 510 and 760. The last button, 230 wide, then ends at 990 in a row of
    // 1000.
    for (int i = 0; i < 4; ++i)
        if (GameObject* g = partRow ? partRow->FindChild(parts[i]) : nullptr)
            UiRect::Of(*g).SetAnchoredPosition(Vec2(10.0f + 250.0f * static_cast<float>(i), 0.0f));
    if (GameObject* back = gs.PartsTuning ? gs.PartsTuning->FindChild("BodyPartsBackButton") : nullptr)
        UiRect::Of(*back).SetAnchoredPosition(Vec2(-30.0f, 90.0f));
}

}  // namespace

// Builds the whole canvas once. Panels made later lie over earlier ones, so the question dialogs
// come after the menus they interrupt.
void BuildGarageUi(Runtime& rt, garageScript& gs) {
    GameObject* canvas = rt.CreateObject("Canvas");
    canvas->AddBehaviour<Canvas>();
    TopBar(rt, canvas, gs);
    NameMenu(rt, canvas, gs);
    MainMenu(rt, canvas, gs);
    RaceTypeMenu(rt, canvas, gs);
    GarageMenu(rt, canvas, gs);
    SpecsMenu(rt, canvas, gs);
    CarShopMenu(rt, canvas, gs);
    SelectTrack(rt, canvas, gs);
    CareerScreen(rt, canvas, gs);
    OptionsMenu(rt, canvas, gs);
    // Has to follow OptionsMenu: before it, gs.optionsMenu is unset and the controls would be
    // reported as missing.
    BindOptions(gs);  // Options and music
    TuningPages(rt, canvas, gs);
    // Reaches into garageMenu as well as the tuning pages, so both GarageMenu and TuningPages must
    // have run.
    BindTuningShops(gs);  // Tuning and body shops
    BuyFirstCar(rt, canvas, gs);
    SureNewGame(rt, canvas, gs);
    PurchaseDialogs(rt, canvas);
    // The overlay that hides the swap between workshop and showroom; on top of everything.
    GameObject* fade = rt.CreateObject("fadeEffect", canvas);
    UiRect::Of(*fade).Stretch();
    fade->AddBehaviour<Image>()->color = Colour::Clear();
    // Inactive as well as clear, so that a full-screen image does not take the presses meant for
    // the menus beneath it.
    fade->SetActive(false);
    gs.fadeEffect = fade;
}

}  // namespace wm
