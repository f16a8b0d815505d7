// The garage scene's director: the hub between events. When the scene starts it loads the
// player's money, gold, name and last choices from the saved state (creating what is
// missing), fades in the menu the saved "menuIndex" names, and from then on answers the
// garage's buttons: name entry, new game, the garage menu with the car on show, the car
// shop and its purchase dialogs, the race type and track choices and the career screen,
// the tuning and body shops and the options. Every menu is a Panel that fades through its
// group opacity (MoveMenu) and is never switched off.
//
// The class is split by screen over several files: garageShell.cpp (start, fades, name,
// new game, camera and labels), garageCarShop.cpp (owned cars, the shop, the purchase
// dialogs), garageRaceSelect.cpp (race type, track selection, career keys) and
// garageTuning.cpp (the tuning panels' refresh and the options' start-up).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"

namespace wm {

class GameConstants;
class InputField;
class Label;
class OrbitCamera;
class Panel;

// What a garage price is paid in.
enum class Currency {
    Money,  // "playerMoney"
    Gold,   // "playerGold"
};

// What BuyTuning buys: the codes the garage's buttons and dialogs commit with.
enum class PurchaseCode {
    EngineStage = 0,    // `tuningIndex` is the stage, 1 to 4; stage 4 is paid in gold
    BrakesStage = 1,    // as the engine
    HandlingStage = 2,  // as the engine
    FrontBumper = 3,    // `tuningIndex` is the bumper; above 9 paid in gold
    RearBumper = 4,     // as the front
    Wheels = 5,
    Paint = 6,
    Hood = 7,  // the armour panels
    Trunk = 8,
    LDoor = 9,
    RDoor = 10,
};

// fixed name: the game's rules give this behaviour its name and spelling
class garageScript : public Behaviour {
  public:
    // ---- fields, filled by the scene or by the operations ----
    GameObject* garage = nullptr;  // the garage room, active outside the shop
    int playerMoney = 0;
    int playerGold = 0;
    Ref<GameObject> currentVehicle;  // the car on show; empty when none is shown
    int currentVehicleIndex = 0;     // catalogue index of the car on show
    Transform* spawnPoint = nullptr;
    int bodyTextureIndex = 0;  // body shop browse positions
    int wheelIndex = 0;
    int frontBumperIndex = 0;
    int rearBumperIndex = 0;
    GameObject* playerNameMenu = nullptr;
    GameObject* mainMenu = nullptr;
    GameObject* optionsMenu = nullptr;
    std::vector<GameObject*> qualityButtons;     // one per quality level
    std::vector<GameObject*> controllerButtons;  // one per control scheme
    std::vector<GameObject*> difficultyButtons;  // easy, normal, hard
    GameObject* raceTypeMenu = nullptr;
    GameObject* carSpecsMenu = nullptr;
    GameObject* garageMenu = nullptr;
    GameObject* garagePrev = nullptr;  // the garage menu's car arrows
    GameObject* garageNext = nullptr;
    GameObject* generalTuning = nullptr;
    GameObject* engineTuning = nullptr;
    GameObject* brakesTuning = nullptr;
    GameObject* controlTuning = nullptr;
    GameObject* bodyTuning = nullptr;
    GameObject* PartsTuning = nullptr;
    GameObject* selectTrack = nullptr;
    GameObject* carrierMenu = nullptr;  // carries carrierDisplayScript
    GameObject* sureNewGame = nullptr;
    int trackIndex = 0;  // track chosen for a quick race
    // Stage prices: entries 0 to 2 money, entry 3 gold.
    std::vector<int> engineTuninigPrices;   // fixed name
    std::vector<int> brakesTuninigPrices;   // fixed name
    std::vector<int> controlTuninigPrices;  // fixed name
    Label* playerMoneyText = nullptr;
    Label* playerGoldText = nullptr;
    int raceType = 0;                  // 0 quick race, 1 career
    GameObject* fadeEffect = nullptr;  // full-screen overlay of the shop switch
    Label* playerNameText = nullptr;   // the text the name field shows
    InputField* playerNameInput = nullptr;
    GameObject* carShopMenu = nullptr;
    GameObject* carShop = nullptr;  // the showroom, active inside the shop
    GameObject* mainCamera = nullptr;
    std::vector<Transform*> carCameraPivots;  // camera pose of shop car i
    std::vector<int> carPrices;               // money price of shop car i
    std::vector<int> quickRacePrizes;         // a quick race's money by place (index place - 1)
    int carShopCarIndex = 0;                  // shop car on show, 0 to 5
    int openedCarsCount = 0;
    int menuIndex = 0;
    Transform* currentTarget = nullptr;  // the pose the camera glides to
    float smoothTime = 3.0f;             // glide rate, per second
    GameConstants* constants = nullptr;  // the catalogue; the runtime's when left empty

    // ---- lifecycle ----
    void Start() override;
    void Update() override;       // the camera step
    void FixedUpdate() override;  // the money and gold labels
    void ShowPurse();             // writes them from playerMoney and playerGold

    // ---- shell ----
    void SetStartMenu();
    // The menu fade: switches the panel's interactable and input-blocking switches to
    // `visible` at once, then steps its opacity by 0.1 a frame to 1 or 0. Start it with
    // StartRoutine; FadeIn / FadeOut do that.
    Routine MoveMenu(GameObject* menu, bool visible);
    void FadeIn(GameObject* menu) { Fade(menu, true); }
    void FadeOut(GameObject* menu) { Fade(menu, false); }
    void Fade(GameObject* menu, bool visible);
    void CloseAllMenus();
    void SpawnCar(int carIndex);
    void OnPlayerNameOkClick();
    void OnNewGameClick();
    void OnNewGameNoClick();
    void NewGame();
    void OnGarageBackClick();
    void OnExitClick();

    // ---- owned cars and the car shop ----
    // Puts an owned car on show: `preferred` (a catalogue index) when it is owned, else the
    // highest owned one; with none, the "BuyFirstCar" box.
    void CheckOpenedCars(int preferred = -1);
    void OnGarageChangeCarClick(int index);
    void OnCarShopClick();
    Routine OpenShop();
    void OnCarShopBackClick();
    Routine ShopBack();
    void OnCarShopChangeCarClick(int index);
    void OnCarBuyClick();
    void BuyCar();
    // The purchase dialogs every garage shop asks through: with `affordable` false it
    // logs "NotEnough" and shows "NotEnoughMoney" (its "OK" closes it); otherwise it shows
    // "SureBuyMenu" with "OK" bound to `commit` and "NO" to closing it. Each ask replaces
    // the buttons' bindings of the previous one. Commits end by fading "SureBuyMenu" out.
    //
    // Both dialogs are modal (a full-screen backdrop takes every press while they show),
    // and "OK" checks again before it commits: the car on show is the one asked about,
    // `stillOffered` says the item is still the one on offer, and the purse still holds
    // `price` in `currency`. Otherwise nothing is charged. The question names `item`
    // and the price: "Buy the Mule for $9000?", "Buy Engine stage 4 for 5 gold?".
    void AskPurchase(int price, Currency currency, std::function<bool()> stillOffered,
                     std::function<void()> commit, const std::string& item = "");
    static std::string PurchaseQuestion(const std::string& item, int price, Currency currency);
    int& Purse(Currency currency) { return currency == Currency::Gold ? playerGold : playerMoney; }

    // ---- race selection and career keys ----
    void OnSinglePlayerClick();
    void OnMultiplayerClick();
    void OnRaceTypeSelectClick(int index);
    void OnRaceTypeBackClick();
    void OnRaceClick();
    void OnSelectTrackChangeClick(int index);
    // The track picture routine: folds "TrackImage" shut, swaps picture and name, opens it.
    Routine ChangeTrackImage(int index);
    void OnSelectTrackNextClick();
    void OnSelectTrackBackClick();
    void SetCarrier();
    void NewCarrier();

    // ---- tuning shop ----
    // Refreshes the three stage panels for the car on show: every "Stage" button locked
    // and priced, then the next stage of each category made interactable. The tuning
    // shop's purchase operations build on it.
    void CheckTuning();

    // Tuning and body shops
    // (bodies in garageTuning.cpp: menus, stages, BuyTuning; garageBodyShop.cpp: the rest)
    // The tuning menu and its stage panels, each with its camera pose; the stage buttons
    // ask for stage `index` (1 to 4) through the purchase dialogs.
    void OnGeneralTuningClick();
    void OnGeneralTuningBackClick();
    void OnEngineTuningClick();
    void OnBrakeTuningClick();
    void OnControlTuningClick();
    void TryBuyEngineTuning(int index);
    void TryBuyBrakesTuning(int index);
    void TryBuyControlTuning(int index);
    void TryBuyStage(int ladder, int index);  // ladder 0 engine, 1 brakes, 2 handling
    // The one commit of every tuning and body purchase, by PurchaseCode. Charges, saves
    // the choice on the car, refreshes the labels and locks, closes "SureBuyMenu". Any
    // other code does nothing.
    void BuyTuning(int tuningType, int tuningIndex);
    void BuyTuning(PurchaseCode code, int tuningIndex) { BuyTuning(static_cast<int>(code), tuningIndex); }
    // The body shop: one panel with four pages (paint, wheels, front and rear bumper),
    // each browsed with "BodyTuningPrev"/"BodyTuningNext" and previewed on the car.
    void OnBodyTuningClick();
    void OnBodyTuningBackClick();
    void OnPaintTuningClick();
    void OnWheelsTuningClick();
    void OnFrontBumperTuningClick();
    void OnRearBumperTuningClick();
    void ChangePaint(int index);  // -1 previous, +1 next, 0 refresh
    void ChangeWheel(int index);
    void ChangeFrontBumper(int index);
    void ChangeRearBumper(int index);
    void TryBuyPaint();
    void TryBuyWheels();
    void TryBuyBumper(int index);  // 0 front, 1 rear
    // The armour panels page: "Hood", "Trunk", "LDoor", "RDoor", each sold once per car.
    void OnBodyPartsClick();
    void OnBodyPartsBackClick();
    void TryBuyParts(int index);  // the purchase code, 7 to 10
    // Puts the car on show back into its saved look, undoing any preview.
    void RedressCar();

    // ---- options ----
    // Last step of the garage start: applies every saved option (creating the missing
    // defaults) to the options page, the quality level, the vehicle settings and the music.
    void SetOptions();
    void OnOptionsClick();
    void OnOptionsBackClick();
    // Options and music
    // The options page's handlers (garageOptions.cpp). Each saves its value at once. The
    // quality and control buttons highlight the chosen one white and the rest grey; a
    // control scheme outside 0 to 3 changes only the highlight.
    void OnQualityClick(int index);
    void OnControlsClick(int index);
    void OnCameraFarChange(float value);  // the race camera's far clip, from the next race
    void OnParticlesClick(bool on);
    void OnPostProcessClick(bool on);  // the cameras' screen effect, from the next scene
    void OnMusicChange(float value);
    void OnEffectsChange(float value);  // the sound-effects slider beside the music's
    // 0 easy, 1 normal, 2 hard: how sharp the computer drivers are in every event.
    void OnDifficultyClick(int index);
    GameObject* musicPlayerObject() const { return musicPlayer; }

    // Stops every running garage routine (fades, the track picture, the shop switch) as
    // the handlers that open another page do, and puts what they were animating where
    // they were heading: a panel at its fade's target, the track picture on the chosen
    // track at full size. A stopped fade never leaves a panel half seen.
    void StopGarageRoutines();

    // ---- for tests and tools ----
    bool isOrbitMode() const { return isOrbit; }
    void SetOrbit(bool orbit) { isOrbit = orbit; }
    GameConstants& catalogue() const;

  private:
    // From one menu to another: the camera turns to the pivot's part (orbiting it or
    // gliding to it) and every other menu closes.
    void SwitchMenu(const char* pivot, GameObject* from, GameObject* to, bool orbit);
    // A tuning page (engine, brakes, handling) over the others: the camera turns to the
    // page's part and the other pages fade out.
    void OpenTuningPage(const char* pivot, GameObject* page);
    // A body-shop page: the camera turns to its part, the arrows step through its items
    // and the car wears its saved look until the player browses.
    void OpenBodyPage(const char* pivot, void (garageScript::*step)(int));
    // Steps the browsed front (end 0) or rear (end 1) bumper and offers it on the page.
    void ChangeBumper(int end, int index);
    GameObject* FindPanelChild(GameObject* root, const char* name) const;
    void SetInteractable(GameObject* control, bool interactable) const;
    void SetLabel(GameObject* object, const std::string& text) const;

    // What an arena of the track selection is and pays: "DEMOLITION DERBY - last car
    // running wins $2500, 2nd $1500".
    static std::string ArenaLine(bool isDerby, const std::vector<int>& prizes);
    void SetTrackPicture(int index);   // "TrackImage" picture and "TrackNameText" of track `index`
    void ShowTrackPicture(int index);  // the same at full size: where a picture routine ends
    void ShowShortfall(Currency currency);
    void ConfirmPurchase(const Ref<GameObject>& askedCar, int price, Currency currency,
                         const std::function<bool()>& stillOffered, const std::function<void()>& commit);
    // A refused commit: says why in the log and closes the question, charging nothing.
    void RefusePurchase(const std::string& why);
    std::string CarName(int catalogueIndex);  // "the Mule", for the purchase question

    bool isOrbit = true;  // true: the player orbits the car; false: the camera glides
    // Fades and the track picture in flight, so StopGarageRoutines can settle them.
    struct RunningFade {
        Ref<Panel> panel;
        float target;
        int id;
    };
    std::vector<RunningFade> runningFades;
    int nextFadeId = 0;
    int pictureTrack = -1;  // track of the latest picture routine still running; -1: none
    GameObject* musicPlayer = nullptr;
};

}  // namespace wm
