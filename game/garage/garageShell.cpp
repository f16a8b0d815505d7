// The garage's shell: scene start, the menu fade every garage screen uses, closing the
// sub-menus, the car on show, the player's name, the new game, the garage menu's back
// button, quitting, and the per-frame camera and per-step labels.
#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Selectable.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/garage/OrbitCamera.h"
#include "game/garage/garageScript.h"
#include "game/race/CarControl.h"

namespace wm {

GameConstants& garageScript::catalogue() const {
    GameConstants* c = constants ? constants : const_cast<Runtime&>(runtime()).Instance<GameConstants>();
    if (!c) {
        static GameConstants empty;  // a garage without a catalogue shows nothing to buy or race
        return empty;
    }
    return *c;
}

GameObject* garageScript::FindPanelChild(GameObject* root, const char* name) const {
    return root ? root->FindDeep(name) : nullptr;
}

void garageScript::SetInteractable(GameObject* control, bool interactable) const {
    if (!control) return;
    if (auto* s = control->GetBehaviour<Selectable>()) s->interactable = interactable;
}

void garageScript::SetLabel(GameObject* object, const std::string& text) const {
    if (!object) return;
    if (auto* l = object->GetBehaviour<Label>()) l->text = text;
}

void garageScript::Start() {
    Preferences& p = prefs();
    // The saved player and event keys, created with their defaults where missing, in the
    // order a fresh install writes them.
    SavedState::EnsurePlayerDefaults(p, random());
    currentVehicleIndex = p.GetInt(keys::carIndex);
    raceType = p.GetInt(keys::isCarrier);
    trackIndex = p.GetInt(keys::trackIndex);
    playerMoney = p.GetInt(keys::playerMoney);
    playerGold = p.GetInt(keys::playerGold);
    ShowPurse();  // from the first frame, not only from the first physics step
    std::string name = p.GetString(keys::playerName);
    if (playerNameInput) playerNameInput->SetTextWithoutNotify(name);
    if (GameObject* top = Find("PlayerNameTopText")) SetLabel(top, name);
    menuIndex = p.GetInt(keys::menuIndex);
    SetStartMenu();
    StartRoutine(ChangeTrackImage(trackIndex));
    SetCarrier();
    SetOptions();
}

void garageScript::SetStartMenu() {
    switch (static_cast<MenuIndex>(menuIndex)) {
        case MenuIndex::Garage:
            // Back from a race: the garage menu with the car just raced on show, beside
            // its CAR STATS, as when the menu is first opened.
            FadeIn(garageMenu);
            FadeIn(carSpecsMenu);
            CheckOpenedCars(currentVehicleIndex);
            break;
        case MenuIndex::MainMenu:
            FadeIn(mainMenu);
            break;
        case MenuIndex::NameEntry:
            FadeIn(playerNameMenu);
            break;
        default:
            break;  // a value no writer uses opens no menu
    }
}

Routine garageScript::MoveMenu(GameObject* menu, bool visible) {
    Panel* panel = menu ? menu->GetBehaviour<Panel>() : nullptr;
    if (!panel) co_return;
    Ref<Panel> alive(panel);
    panel->interactable = visible;
    panel->blocksRaycasts = visible;
    const float target = visible ? 1.0f : 0.0f;
    const float step = visible ? 0.1f : -0.1f;
    if (panel->alpha() == target) co_return;
    const int id = nextFadeId++;
    runningFades.push_back({alive, target, id});
    while (alive && alive->alpha() != target) {
        alive->SetAlpha(alive->alpha() + step);
        if (alive->alpha() == target) break;
        co_await NextFrame();
        // A later fade the other way has taken the panel over (it set the switches to its
        // own side): leave the opacity to it, or the two would hold each other halfway.
        if (alive && alive->interactable != visible) break;
    }
    std::erase_if(runningFades, [id](const RunningFade& f) { return f.id == id; });
}

void garageScript::StopGarageRoutines() {
    StopAllRoutines();
    // Settle in start order, so a panel with several fades ends where the latest one aimed.
    for (const RunningFade& f : runningFades)
        if (f.panel) f.panel->SetAlpha(f.target);
    runningFades.clear();
    if (pictureTrack >= 0) {
        ShowTrackPicture(pictureTrack);
        pictureTrack = -1;
    }
}

void garageScript::Fade(GameObject* menu, bool visible) {
    if (menu) StartRoutine(MoveMenu(menu, visible));
}

void garageScript::CloseAllMenus() {
    for (GameObject* menu : {engineTuning, brakesTuning, controlTuning, bodyTuning, PartsTuning, garageMenu})
        FadeOut(menu);
}

void garageScript::SpawnCar(int carIndex) {
    Vec3 at = spawnPoint ? spawnPoint->position() : Vec3(0);
    Quat turn = spawnPoint ? spawnPoint->rotation() : Identity();
    GameObject* car = Instantiate(keys::CarPrefab(carIndex + 1), at, turn);
    currentVehicle = car;
    if (!car) return;  // the runtime has logged the missing template
    CarControl* control = car->GetBehaviour<CarControl>();
    if (control) wheelIndex = control->wheelIndex;
    CheckTuning();
    if (control) control->SetBumpers();
}

void garageScript::OnPlayerNameOkClick() {
    std::string name = playerNameText ? playerNameText->text : std::string();
    prefs().SetString(keys::playerName, name);
    if (GameObject* top = Find("PlayerNameTopText")) SetLabel(top, name);
    FadeOut(playerNameMenu);
    FadeIn(mainMenu);
}

void garageScript::OnNewGameClick() {
    FadeIn(sureNewGame);
}

void garageScript::OnNewGameNoClick() {
    FadeOut(sureNewGame);
}

void garageScript::NewGame() {
    // Cars, their customisation, the career and the purse go back to a fresh start in one
    // transaction; the name, the last choices and the options stay.
    SavedState::NewGame(prefs(), catalogue());
    playerMoney = kStartMoney;
    playerGold = 0;
    FadeOut(sureNewGame);
    // The question is modal and asked from the main menu, where no car is on show; should
    // one be, it is no longer owned: the garage menu shows the empty garage instead.
    if (currentVehicle) {
        Destroy(currentVehicle.Get());
        currentVehicle = nullptr;
        CheckOpenedCars();
    }
    if (carShopMenu)
        if (auto* shop = carShopMenu->GetBehaviour<Panel>(); shop && shop->interactable)
            OnCarShopChangeCarClick(0);
}

void garageScript::OnGarageBackClick() {
    StopGarageRoutines();
    if (GameObject* pivot = Find("PaintPivot")) currentTarget = &pivot->transform();
    FadeOut(garageMenu);
    FadeOut(Find("BuyFirstCar"));
    if (prefs().GetInt(keys::isMultiplayer) != 0)
        FadeIn(mainMenu);
    else
        FadeIn(raceTypeMenu);
    FadeOut(carSpecsMenu);
    if (currentVehicle) Destroy(currentVehicle.Get());
    currentVehicle = nullptr;
    CloseAllMenus();
}

void garageScript::OnExitClick() {
    runtime().app().Quit();
}

void garageScript::Update() {
    if (!mainCamera) return;
    OrbitCamera* orbit = mainCamera->GetBehaviour<OrbitCamera>();
    if (isOrbit) {
        if (orbit && !orbit->enabled()) orbit->SetEnabled(true);
        return;
    }
    if (orbit && orbit->enabled()) orbit->SetEnabled(false);
    if (!currentTarget) return;
    float t = std::min(1.0f, smoothTime * time().deltaTime);
    Transform& cam = mainCamera->transform();
    Vec3 pos = glm::mix(cam.position(), currentTarget->position(), t);
    Quat from = cam.rotation();
    Quat to = currentTarget->rotation();
    if (glm::dot(from, to) < 0) to = -to;  // the short way round
    Quat rot = glm::normalize(from * (1 - t) + to * t);
    cam.SetPose(pos, rot);
}

void garageScript::FixedUpdate() {
    ShowPurse();
}

void garageScript::ShowPurse() {
    if (playerMoneyText) playerMoneyText->text = std::to_string(playerMoney);
    if (playerGoldText) playerGoldText->text = std::to_string(playerGold);
}

}  // namespace wm
