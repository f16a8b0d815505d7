// Race scene director; see mainSceneScript.h.
#include "game/race/mainSceneScript.h"

#include <cfenv>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/prefs/Preferences.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/FollowCamera.h"
#include "engine/vehicle/VehicleController.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/race/CarNetworkSync.h"
#include "game/race/CarControl.h"
#include "game/race/CarRescue.h"
#include "game/race/TextFade.h"
#include "game/race/raceControllerScript.h"
#include "game/services/AdsScript.h"

namespace wm {

// Runs one race scene from set-up to exit. Start copies the event into the fields, spawns the cars
// and launches one of two routines: the offline countdown, or the online wait that a remote call
// replaces with the shared countdown. Cars are held without control until a countdown reaches zero
// and sets `released`. The routines, button handlers and network callbacks share the weak
// `currentVehicle`, the pause menu and the race controller, and they test these before use because
// a scene may lack them or a car may be gone.
mainSceneScript* mainSceneScript::Current(Runtime& runtime) {
    return runtime.Instance<mainSceneScript>();
}

// The pointer leads into the director itself, so it is good only while that director lives;
// callers should not keep it across a scene change.
const EventSetup* mainSceneScript::Running(Runtime& runtime) {
    mainSceneScript* director = Current(runtime);
    return director ? &director->event : nullptr;
}

// Registering here rather than in Start matters because Start already spawns cars, and those look
// up the event through Running() while they are being created.
void mainSceneScript::Awake() {
    runtime().Instance<mainSceneScript>() = this;
}

void mainSceneScript::OnDestroy() {
    // The slot is cleared only if it still holds this object, so a director that registered later
    // is not wiped out when an older one is destroyed.
    if (runtime().Instance<mainSceneScript>() == this) runtime().Instance<mainSceneScript>() = nullptr;
}

// The order matters: the event fields are filled first because SetupSceneCars and SpawnCar branch
// on them, and the controller gets Begin before the first AddCar. Offline the field closes as soon
// as the cars are in; online that waits for the end of the countdown.
void mainSceneScript::Start() {
    if (!constants) constants = runtime().Instance<GameConstants>();
    pauseMenu = Find("PauseMenu");
    // The object is looked up and kept before it is switched off, so the pause handlers can show
    // it later through the stored pointer.
    if (pauseMenu) pauseMenu->SetActive(false);
    carIndex = event.carIndex;
    trackIndex = event.trackIndex;
    isDerby = event.derby;
    raceType = static_cast<int>(event.raceType);
    if (event.raceType == RaceType::Career) currentCarrierDivision = event.division;
    isMultiplayer = event.online;
    if (raceController) raceController->Begin(event);
    SetupSceneCars();
    if (!isMultiplayer && raceController) raceController->CloseField();
    // Putting a car back at its last checkpoint is for lap races.
    if (isDerby)
        if (GameObject* rescue = Find("RescueButton")) rescue->SetActive(false);
    if (isMultiplayer) {
        if (auto* view = gameObject().GetBehaviour<NetworkView>()) {
            // Both handlers are registered before this player announces itself as ready further
            // down, so they are in place by the time others learn of it.
            view->RegisterRpc(netvocab::kCountdownMultiplayer, this, &mainSceneScript::CountdownMultiplayer);
            view->RegisterRpc(netvocab::kCarWrecked, this, &mainSceneScript::CarWrecked);
        }
        StartRoutine(WaitingForPlayers());
        NetProperties ready;
        ready[netvocab::kPlayerReady] = NetValue(static_cast<int32_t>(netvocab::kReadyInRace));
        if (NetworkClient* client = NetworkClient::Of(runtime())) client->SetPlayerProperties(ready);
    } else {
        StartRoutine(StartCountdownSingle());
    }
    GameObject* adsObject = Find("AdsObject");
    adsStorage = adsObject ? adsObject->GetBehaviour<AdsScript>() : nullptr;
}

// Fills `sceneCars` with the player's car at index 0 and computer cars after it, an order that
// ReleaseCars and the target draw below rely on. Without start positions or without a player car
// it stops early and no computer cars are made.
void mainSceneScript::SetupSceneCars() {
    if (respawns.empty()) {
        Log::Error("mainSceneScript: the scene has no start positions");
        return;
    }
    // Car indices count from 0 but template names from 1, so carIndex 0 loads "car1prefab".
    std::string name = Str("car", carIndex + 1, "prefab");
    currentVehicle = SpawnCar(name, respawns[0], true, isMultiplayer);
    if (!currentVehicle) return;
    GameObject* own = currentVehicle.Get();
    auto* playerController = currentVehicle->GetBehaviourInChildren<VehicleController>(true);
    if (GameObject* cam = Find("VehicleCamera"))
        if (auto* follow = cam->GetBehaviour<FollowCamera>()) follow->SetTarget(playerController);
    sceneCars.push_back(own);
    if (raceController) raceController->AddCar(*own);
    if (playerController) {
        playerController->usePlayerInput = true;  // the keyboard, controller and touch controls drive it
        playerController->SetHandbrake(10);
        // Control stays off until the countdown ends; offline, ReleaseCars turns it back on.
        playerController->canControl = false;
    }
    if (auto* car = currentVehicle->GetBehaviour<CarControl>()) {
        car->SetBumpers();
        car->human = true;
    }
    if (isMultiplayer) return;

    for (int a = 1; a <= botsCount; ++a) {
        // Car 1 is the fallback: it stays chosen when a career division is out of range or its
        // list of cars is empty.
        int number = 1;
        if (raceType != 0) {
            // A career division's computer cars are drawn from its catalogue list of cars.
            const std::vector<int>* allowed =
                constants && currentCarrierDivision >= 0 &&
                        static_cast<size_t>(currentCarrierDivision) < constants->divisions.size()
                    ? &constants->divisions[static_cast<size_t>(currentCarrierDivision)].allowedCars
                    : nullptr;
            if (allowed && !allowed->empty())
                number =
                    (*allowed)[static_cast<size_t>(random().Range(0, static_cast<int>(allowed->size())))] + 1;
        } else {
            // The upper bound is exclusive, hence the + 1: with totalCarsCount 3 the draw gives 1,
            // 2 or 3.
            number = random().Range(1, totalCarsCount + 1);
        }
        // Computer cars start from position 1, leaving 0 to the player. The index wraps when
        // positions run short: with four positions, car 4 gets 4 % 4 = 0.
        Transform* point = respawns[static_cast<size_t>(a) % respawns.size()];
        GameObject* bot = SpawnCar(Str("car", number, "prefab"), point, false, false);
        // A failed spawn leaves no gap in `sceneCars`, so the list can be shorter than botsCount +
        // 1 and later loops must check its size.
        if (!bot) continue;
        sceneCars.push_back(bot);
        if (raceController) raceController->AddCar(*bot);
        if (auto* car = bot->GetBehaviour<CarControl>()) car->SetRandomTuning();
        if (auto* vc = bot->GetBehaviourInChildren<VehicleController>(true)) {
            vc->SetHandbrake(1);
            vc->canControl = false;
        }
    }
    // Targets are drawn in a second pass because a car may be given one that was spawned after it.
    int count = static_cast<int>(sceneCars.size());
    for (int i = 1; i < count; ++i) {
        int r = random().Range(0, count);
        // A car that draws itself chases the player instead. With five cars, each computer car
        // therefore has the player as target in 2 of 5 draws and each other computer car in 1 of
        // 5.
        if (r == i) r = 0;
        if (auto* driver = sceneCars[static_cast<size_t>(i)]->GetBehaviourInChildren<ComputerDriver>(true))
            driver->SetTarget(sceneCars[static_cast<size_t>(r)].Get());
    }
}

// Online, `point` and `isHuman` are ignored, since the place comes from the room's player list and
// the car is created over the network. Offline, a null `point` means the origin without rotation,
// and a non-human car also gets a ComputerDriver. May return nullptr, which callers must test.
GameObject* mainSceneScript::SpawnCar(const std::string& templateName, Transform* point, bool isHuman,
                                      bool isMulti) {
    if (isMulti) {
        // Each peer starts at the position of its player in the room's list.
        NetworkClient* client = NetworkClient::Of(runtime());
        if (!client || respawns.empty()) return nullptr;
        std::vector<NetPlayer> players = client->playerList();
        // If the local player is not found in the list, k stays 0 and the first start position is
        // used.
        size_t k = 0;
        for (size_t i = 0; i < players.size(); ++i)
            if (players[i].actorNumber == client->localPlayer().actorNumber) k = i;
        Transform* at = respawns[k % respawns.size()];
        GameObject* own = client->Instantiate(templateName + netvocab::kOnlineTemplateSuffix, at->position(),
                                              at->rotation());
        // The online template may already carry a CarRescue, so one is added, and given its
        // director, only when it is missing.
        if (own && !own->GetBehaviour<CarRescue>()) own->AddBehaviour<CarRescue>()->director = this;
        return own;
    }
    Vec3 pos = point ? point->position() : Vec3(0.0f);
    Quat rot = point ? point->rotation() : Identity();
    GameObject* car = runtime().Instantiate(templateName, pos, rot);
    if (car) car->AddBehaviour<CarRescue>()->director = this;
    if (!car || isHuman) return car;
    auto* driver = car->AddBehaviour<ComputerDriver>();
    driver->obstacleLayers = LayerMaskFromNames(runtime(), {"Default"});
    if (isDerby) {
        driver->mode = DriverMode::ChaseTarget;
    } else {
        driver->mode = DriverMode::FollowWaypoints;
        driver->nextWaypointPassRadius = 10;
    }
    return car;
}

void mainSceneScript::ReleaseCars() {
    released = true;
    if (currentVehicle)
        if (auto* vc = currentVehicle->GetBehaviourInChildren<VehicleController>(true)) vc->canControl = true;
    // Index 0 is the player's car, handled above. The size test covers failed spawns and the
    // online case, where the list holds no computer cars; the null test covers cars destroyed
    // since.
    for (int a = 1; a <= botsCount && static_cast<size_t>(a) < sceneCars.size(); ++a) {
        GameObject* car = sceneCars[static_cast<size_t>(a)].Get();
        if (!car) continue;
        if (auto* vc = car->GetBehaviourInChildren<VehicleController>(true)) {
            vc->canControl = true;
            vc->SetHandbrake(0);
        }
    }
}

// Polls once a second and derives the number from the scene's age instead of counting steps, so a
// late frame does not make the count drift. At 2.1 s it shows 5 - 2 = 3, at 5.0 s it reaches 0 and
// the cars go, and at about 6 s the value -1 hides the panel.
Routine mainSceneScript::StartCountdownSingle() {
    GameObject* textObject = Find("CountDownText");
    Label* text = textObject ? textObject->GetBehaviour<Label>() : nullptr;
    for (;;) {
        double t = time().timeSinceLevelLoad;
        if (t >= 7) co_return;
        int v = 5 - static_cast<int>(std::nearbyint(t));  // halves to even in the default rounding mode
        if (text) text->text = std::to_string(v);
        if (v == 0 && text) text->text = "GO!!!";
        // Released exactly once when the count passes 0, even if a stalled frame skipped the 0 step.
        if (v <= 0 && !released) ReleaseCars();
        if (v == -1)
            if (GameObject* panel = Find("Countdown")) panel->SetActive(false);
        co_await Wait(1.0);
    }
}

void mainSceneScript::OnPauseClick() {
    if (pauseMenu) pauseMenu->SetActive(true);
    GameObject* pauseTextObject = Find("PauseText");
    Label* pauseText = pauseTextObject ? pauseTextObject->GetBehaviour<Label>() : nullptr;
    if (!isMultiplayer) {
        if (pauseText) pauseText->text = "PAUSE";
        // Stopping the time scale is what pauses the race; online the others keep driving, so
        // there the menu only asks about leaving.
        runtime().time().timeScale = 0;
    } else if (pauseText) {
        pauseText->text = "Exit race?";
    }
}

void mainSceneScript::OnRescueClick() {
    if (!currentVehicle) return;
    if (auto* rescue = currentVehicle->GetBehaviour<CarRescue>()) rescue->RequestRescue();
}

void mainSceneScript::OnPauseResumeClick() {
    if (!isMultiplayer) runtime().time().timeScale = 1;
    if (pauseMenu) pauseMenu->SetActive(false);
}

void mainSceneScript::OnPauseExitClick() {
    if (!isMultiplayer) {
        // The time scale belongs to the runtime, not to this scene, so the pause is lifted before
        // the garage is loaded.
        runtime().time().timeScale = 1;
        if (adsStorage) adsStorage->ShowRewardedVideo(0);
        prefs().SetInt(keys::menuIndex, static_cast<int>(MenuIndex::Garage));
        runtime().LoadScene("garage");
        return;
    }
    if (adsStorage) adsStorage->ShowRewardedVideo(0);
    // After a lost connection the car went with the room: there is nothing left to destroy.
    if (NetworkClient* client = NetworkClient::Of(runtime()); client && currentVehicle)
        client->Destroy(currentVehicle.Get());
    currentVehicle = nullptr;
    runtime().LoadScene(netvocab::kLobbyScene);
}

// Acts once per race and only online. `lost` is set before the early return, so connectionLost()
// is true even when a result is already showing.
void mainSceneScript::OnDisconnected(DisconnectCause cause) {
    if (!isMultiplayer || lost) return;
    lost = true;
    Log::Info(Str("Connection lost in the race (", DisconnectCauseName(cause), ")"));
    // A result on screen stays, and its GARAGE leads back. A running event cannot end with
    // a result any more: no reward, no place; EXIT leads back to the lobby, which connects again.
    if (raceController && !raceController->isRace) return;
    // Clearing isRace here marks the event as over before the menu appears.
    if (raceController) raceController->isRace = false;
    if (pauseMenu) pauseMenu->SetActive(true);
    if (GameObject* g = Find("PauseText"))
        if (auto* label = g->GetBehaviour<Label>()) label->text = "Connection lost";
    if (GameObject* resume = Find("PauseResumeButton")) resume->SetActive(false);
}

// This loop has no exit of its own: it ends when CountdownMultiplayer stops all routines. Until
// then the master repeats its call every second once ten seconds have passed.
Routine mainSceneScript::WaitingForPlayers() {
    if (currentVehicle)
        if (auto* vc = currentVehicle->GetBehaviourInChildren<VehicleController>(true)) {
            vc->SetHandbrake(10);
            vc->canControl = false;
        }
    GameObject* textObject = Find("CountDownText");
    // A weak reference, because the label has to survive many waits and may be destroyed during
    // one of them.
    Ref<Label> text = textObject ? textObject->GetBehaviour<Label>() : nullptr;
    // Ten seconds after this scene loaded, the room's master calls the countdown; the wait
    // goes on until a countdown starts, so a master who leaves meanwhile is replaced by
    // the next one's call.
    for (;;) {
        double t = time().timeSinceLevelLoad;
        if (text) text->text = "WAITING FOR PLAYERS";
        NetworkClient* client = NetworkClient::Of(runtime());
        if (t > 10 && client && client->isMasterClient())
            if (auto* view = gameObject().GetBehaviour<NetworkView>())
                view->RPC(netvocab::kCountdownMultiplayer, RpcTarget::All);
        co_await Wait(1.0);
    }
}

void mainSceneScript::CountdownMultiplayer() {
    // Only the room's master starts the shared countdown, and only once per race: a
    // player who sent it again and again would hold everybody before "GO!!!".
    auto* view = gameObject().GetBehaviour<NetworkView>();
    const RpcCall* call = view ? view->currentCall() : nullptr;
    NetworkClient* client = NetworkClient::Of(runtime());
    const NetRoom* room = client ? client->currentRoom() : nullptr;
    // With no current call or no room there is no sender to compare, so the check is passed over
    // and the countdown may start.
    if (call && room && call->sender != room->masterClient) {
        if (!warnedCountdown)
            Log::Warning(
                Str("CountdownMultiplayer from player ", call->sender, ", who is not the master; ignored"));
        warnedCountdown = true;
        return;
    }
    // The master can send several calls before its own waiting loop stops; those after the first
    // started countdown are dropped here.
    if (countdownRuns > 0) return;
    // This ends WaitingForPlayers, which would otherwise keep overwriting the number. It must come
    // before StartRoutine, or it would stop the new countdown too.
    StopAllRoutines();
    StartRoutine(StartCountdownMultiplayer());
}

void mainSceneScript::CarWrecked() {
    // The server stamps the sender, so a player can only report its own car.
    auto* view = gameObject().GetBehaviour<NetworkView>();
    const RpcCall* call = view ? view->currentCall() : nullptr;
    // Without a current call there is no sender to name, so the report is dropped.
    if (call && raceController) raceController->OnCarWreckedOnline(call->sender);
}

// Counts from the moment this peer starts it, not from the scene load. The remaining time is
// rounded, not the elapsed time, so at exactly half a second it shows 4 (4.5 to even) where the
// offline countdown shows 5.
Routine mainSceneScript::StartCountdownMultiplayer() {
    double start = time().time;
    countdownStart = start;
    ++countdownRuns;
    GameObject* textObject = Find("CountDownText");
    Ref<Label> text = textObject ? textObject->GetBehaviour<Label>() : nullptr;
    bool go = false;
    for (;;) {
        double now = time().time;
        if (now >= start + 7) co_return;
        int v = static_cast<int>(std::nearbyint(start + 5 - now));
        if (text) text->text = std::to_string(v);
        // "GO!!!" once per countdown, even if a stalled frame skipped the 0 step.
        if (v <= 0 && !go) {
            go = true;
            released = true;
            // Offline the field was closed in Start.
            if (raceController) raceController->CloseField();
            if (v == 0 && text) text->text = "GO!!!";
            if (currentVehicle)
                if (auto* sync = currentVehicle->GetBehaviour<CarNetworkSync>()) sync->isInRace = true;
            // The slide runs as its own routine so that this loop keeps its one-second pace.
            if (GameObject* panel = Find("Countdown")) StartRoutine(MoveMenu(panel, false));
        }
        co_await Wait(1.0);
    }
}

void mainSceneScript::CreateTextFade(const std::string& text, const Vec3& position, const Colour& colour,
                                     int fontSize) {
    if (textGameTemplate.empty()) return;
    // Taking the camera's rotation makes the text face the view; without a camera it stays
    // unrotated.
    Quat rot = camera ? camera->transform().rotation() : Identity();
    GameObject* g = runtime().Instantiate(textGameTemplate, position, rot);
    if (!g) return;
    auto* fade = g->GetBehaviour<TextFade>();
    if (fade && fade->TextField()) fade->TextField()->fontSize = fontSize;
    if (fade) {
        fade->UpdateText(text, colour);
        fade->StartFade(true, true, 0);
    }
}

// Not a coroutine itself: it hands back SlidePanel's routine, which does nothing until it is
// passed to StartRoutine or awaited.
Routine mainSceneScript::MoveMenu(GameObject* menu, bool visible) {
    return SlidePanel(*this, menu, visible);
}

Routine SlidePanel(Behaviour& owner, GameObject* menu, bool visible) {
    if (!menu) co_return;
    // The weak reference lets the slide end quietly if the panel is destroyed between two frames.
    Ref<GameObject> panel(menu);
    const float total = 0.3f;
    float elapsed = 0;
    float target = visible ? 0.0f : 1500.0f;
    float start = visible ? 1500.0f : 0.0f;
    for (;;) {
        if (!panel) co_return;
        // The exact comparison works because Clamp01 ends at 1, which gives precisely 0 or 1500.
        // It also makes a call for a panel already in place return at once.
        if (panel->transform().localPosition().y == target) co_return;
        elapsed += owner.time().deltaTime;
        // A linear slide from the fixed start height, wherever the panel was: after 0.1 s a panel
        // being hidden is at 500 and one being shown at 1000.
        float y = start + (target - start) * Clamp01(elapsed / total);
        panel->transform().SetLocalPosition(Vec3(0, y, 0));
        co_await NextFrame();
    }
}

}  // namespace wm
