// The room screen.
#include "game/multiplayer/PlayerListDisplay.h"

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/MultiplayerUi.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/race/CarControl.h"

namespace wm {
namespace v = netvocab;

namespace {
// An object left unset is skipped, so a scene may lack any of these panels or controls without
// each caller testing for it.
void Show(const Ref<GameObject>& object, bool shown) {
    if (object) object->SetActive(shown);
}
// Steps an index by `step` and wraps it the way the arrows do: below 0 to the last, past
// the last to the first.
int StepWrapped(int index, int step, int count) {
    index += step;
    // With 5 entries, 0 stepped by -1 gives -1 and lands on 4, while 4 stepped by 1 gives 5 and
    // lands on 0. A larger overshoot is not carried over: 4 stepped by 3 also lands on 0.
    if (index < 0) index = count - 1;
    if (index > count - 1) index = 0;
    return index;
}
}  // namespace

NetworkClient* PlayerListDisplay::Client() const {
    return NetworkClient::Of(runtime());
}

// With no client the answer is false, so the screen falls back to the controls of an ordinary
// player.
bool PlayerListDisplay::IsMaster() const {
    NetworkClient* client = Client();
    return client && client->isMasterClient();
}

// Defined here because the header only declares LeftRoomWatch, and the unique_ptr needs the
// complete type to destroy it.
PlayerListDisplay::PlayerListDisplay() = default;
PlayerListDisplay::~PlayerListDisplay() = default;

void PlayerListDisplay::Awake() {
    if (!constants) constants = runtime().Instance<GameConstants>();
    // The same view sends the start call in OnRaceButtonClick and tells StartRace who sent it.
    view = gameObject().GetBehaviour<NetworkView>();
    if (view)
        view->RegisterRpc(v::kStartRace, this, &PlayerListDisplay::StartRace);
    else
        Log::Error(Str("Room screen '", name(), "' has no network view: it cannot start a race"));
    // The callback holds a plain this, so the watch must not outlive the screen; OnDestroy drops
    // it.
    if (NetworkClient* client = Client())
        watch = std::make_unique<lobbyui::LeftRoomWatch>(*client, [this] { CloseSubMenus(); });
}

void PlayerListDisplay::OnDestroy() {
    watch.reset();
}

void PlayerListDisplay::CloseSubMenus() {
    Show(kickMenu, false);
    // A car stepped to in the sub-menu but not confirmed is not saved on this path, so the next
    // Setup goes back to the saved one.
    if (selectCarMenu && selectCarMenu->activeSelf()) {
        Show(selectCarMenu, false);
        Show(garage, false);
        if (currentVehicle) runtime().Destroy(currentVehicle.Get());
        currentVehicle = nullptr;
    }
}

void PlayerListDisplay::OnEnable() {
    Log::Info("Enabled");
    Setup();
}

void PlayerListDisplay::OnDisable() {
    // Setup starts a new GetPlayers loop on every enable, so the old one has to end here or two
    // loops would rebuild the same entries.
    StopAllRoutines();
}

void PlayerListDisplay::Setup() {
    currentVehicleIndex = prefs().GetInt(keys::carIndex);
    if (constants && !Owned(currentVehicleIndex)) {
        // The race drives the saved car: it must be one the player owns.
        int owned = StepToOwned(currentVehicleIndex, 1, static_cast<int>(constants->vehicles.size()));
        // StepToOwned hands back its starting index when nothing is owned, so the result is tested
        // again before it replaces the saved car.
        if (Owned(owned)) {
            currentVehicleIndex = owned;
            prefs().SetInt(keys::carIndex, owned);
        }
    }
    trackIndex = prefs().GetInt(keys::trackIndex);
    ShowTrack();
    // The index can still lie outside the catalogue when no owned car was found, so it is checked
    // before use.
    if (constants && currentVehicleIndex >= 0 &&
        currentVehicleIndex < static_cast<int>(constants->vehicles.size()) && carImage)
        carImage->sprite = constants->vehicles[static_cast<size_t>(currentVehicleIndex)].image;
    // The ready flag follows the published state, which starts at "not ready" again.
    isReady = false;
    // Recorded before the first list pass, so that TakeOverAsMaster sees no change of role for a
    // player who enters as master. Their saved track is then published below instead of being
    // replaced by the room's.
    wasMaster = IsMaster();
    StartRoutine(GetPlayers());
    Log::Info("GetPlayersStarted");
    // For a master this raises isReady, which SetButtonColor then reads. The state published below
    // is still "waiting" for everybody; GetPlayers paints the master ready by role.
    CheckIsMaster();
    SetButtonColor();
    NetworkClient* client = Client();
    if (client) client->SetPlayerProperties({{v::kPlayerReady, NetValue(v::kReadyWaiting)}});
    if (wasMaster) PublishMap();
    Show(trackNextButton, IsMaster());
    Show(trackPrevButton, IsMaster());
}

void PlayerListDisplay::ShowTrack() {
    if (!constants || !trackImage) return;
    // An index the catalogue lacks leaves the current picture in place.
    if (trackIndex < 0 || trackIndex >= static_cast<int>(constants->tracks.size())) {
        Log::Warning(Str("Room screen: no track ", trackIndex, " in the catalogue"));
        return;
    }
    trackImage->sprite = constants->tracks[static_cast<size_t>(trackIndex)].image;
}

void PlayerListDisplay::PublishMap() {
    NetworkClient* client = Client();
    if (!client || !constants || trackIndex < 0 || trackIndex >= static_cast<int>(constants->tracks.size()))
        return;
    // Two updates, the name first: the room list shows "l", the room screens read "li".
    client->SetRoomProperties(
        {{v::kMapName, NetValue(constants->tracks[static_cast<size_t>(trackIndex)].name)}});
    // This is the zero-based catalogue index that RoomTrack reads back on the other peers.
    client->SetRoomProperties({{v::kMapIndex, NetValue(static_cast<int32_t>(trackIndex))}});
}

void PlayerListDisplay::TakeOverAsMaster() {
    bool master = IsMaster();
    // Acts only on the change from player to master. Update and GetPlayers both call this;
    // whichever comes first does the work, because wasMaster is brought up to date at the end.
    if (master && !wasMaster) {
        // The master left and the role came here: carry on with the room's track, so the
        // picture, the room list and the event that starts all agree.
        if (auto li = RoomTrack()) trackIndex = *li;
        ShowTrack();
        // OnRaceButtonClick builds the scene name from this saved key and not from trackIndex, so
        // the key has to change together with the picture.
        prefs().SetInt(keys::trackIndex, trackIndex);
        PublishMap();
    }
    wasMaster = master;
}

// Checks the role between the list passes too, so that a new master need not wait for the next one
// to get the start control.
void PlayerListDisplay::Update() {
    TakeOverAsMaster();
    bool master = IsMaster();
    Show(raceButton, master);
    Show(readyButton, !master);
}

void PlayerListDisplay::CheckIsMaster() {
    bool master = IsMaster();
    Show(raceButton, master);
    Show(readyButton, !master);
    // Changes the local flag only and publishes nothing.
    if (master) isReady = true;
}

void PlayerListDisplay::SetButtonColor() {
    if (!readyButton) return;
    // Reads isReady, so it has to run after CheckIsMaster or a toggle has settled the flag.
    if (Image* image = readyButton->GetBehaviour<Image>())
        image->color = isReady ? lobbyui::kGreen : lobbyui::kRed;
}

std::optional<int> PlayerListDisplay::RoomTrack() const {
    NetworkClient* client = Client();
    if (!client || !client->currentRoom() || !constants) return std::nullopt;
    const NetProperties& props = client->currentRoom()->customProperties;
    auto it = props.find(v::kMapIndex);
    if (it == props.end()) return std::nullopt;
    auto li = it->second.AsInt();
    // The value comes from the network, so its type and range are checked before it may index the
    // catalogue. With 8 tracks, 0 to 7 pass and 8 counts as no track.
    if (!li || *li < 0 || *li >= static_cast<int>(constants->tracks.size())) return std::nullopt;
    return *li;
}

void PlayerListDisplay::SetMapImage() {
    bool master = IsMaster();
    // The master's picture follows their own trackIndex through ShowTrack. Leaving it alone here
    // keeps an older room value from replacing a choice just made.
    if (!master && trackImage)
        if (auto li = RoomTrack()) trackImage->sprite = constants->tracks[static_cast<size_t>(*li)].image;
    Show(trackNextButton, master);
    Show(trackPrevButton, master);
}

Routine PlayerListDisplay::GetPlayers() {
    while (true) {
        NetworkClient* client = Client();
        // The loop ends by itself once the room is gone; otherwise OnDisable stops it.
        if (!client || !client->inRoom()) co_return;
        for (Ref<GameObject>& entry : players)
            if (entry) runtime().Destroy(entry.Get());
        players.clear();
        Log::Info("Players list updated");
        // Starts true and is only ever lowered in this pass, by a waiting player who is not the
        // master or by anyone still racing. A waiting master, a ready player and a waiting third
        // give true, true, then false.
        bool allReady = true;
        bool master = client->isMasterClient();
        // The kick listeners are called after this pass, so they hold a checked reference to the
        // screen and their own copy of the player.
        Ref<PlayerListDisplay> self(this);
        int row = 0;
        for (const NetPlayer& p : client->playerList()) {
            GameObject* entry = runtime().Instantiate(playerNameTemplate);
            if (!entry) break;
            // Numbered in list order, the same on every peer, so scripts can tell them apart.
            entry->name = Str(playerNameTemplate, row + 1);
            lobbyui::AppendRow(*entry, gameObject(), row++, rowHeight);
            players.emplace_back(entry);
            if (Label* nameLabel = entry->GetBehaviourInChildren<Label>(true)) nameLabel->text = p.nickName;
            GameObject* kick = entry->FindChild("KickButton");
            if (Button* kickButton = kick ? kick->GetBehaviour<Button>() : nullptr)
                kickButton->onClick.AddListener([self, p] {
                    if (self) self->TryKickPlayer(p);
                });
            Image* mark = lobbyui::ChildBehaviour<Image>(*entry, "isReady");
            Label* markText = lobbyui::ChildBehaviour<Label>(*entry, "isReadyText");
            auto paint = [&](const Colour& colour, const char* text) {
                if (mark) mark->color = colour;
                if (markText) markText->text = text;
            };
            auto ready = p.customProperties.find(v::kPlayerReady);
            std::optional<int32_t> value;
            if (ready != p.customProperties.end()) value = ready->second.AsInt();
            if (value) {
                if (*value == v::kReadyReady) paint(lobbyui::kGreen, "READY");
                if (*value == v::kReadyWaiting) {
                    paint(lobbyui::kRed, "WAIT");
                    allReady = allReady && p.isMasterClient;
                }
                // The order of these checks matters: a master who published "waiting" is painted
                // red above and green here, while one who is still racing is turned yellow by the
                // check that follows.
                if (p.isMasterClient) {
                    paint(lobbyui::kGreen, "READY");
                    if (kick) kick->SetActive(false);
                }
                if (*value == v::kReadyInRace) {
                    paint(lobbyui::kYellow, "RACE");
                    allReady = false;
                }
            }
            // Only the master kicks, and never themselves: not even in the first list,
            // before their own ready state has come back from the server.
            if ((!master || p.isMasterClient) && kick) kick->SetActive(false);
        }
        // A waiting master alone in the room leaves allReady true and can therefore start without
        // company.
        if (raceButton)
            if (Button* race = raceButton->GetBehaviour<Button>()) race->interactable = allReady;
        // The role may have moved while the loop slept, so it is settled first. CheckIsMaster then
        // sets isReady before SetButtonColor reads it, and SetMapImage shows or hides the track
        // arrows to match.
        TakeOverAsMaster();
        CheckIsMaster();
        SetButtonColor();
        SetMapImage();
        co_await Wait(1.0);
    }
}

// The argument is a step, not a catalogue position: with 6 tracks, -1 from track 0 leads to 5 and
// 1 from track 5 leads to 0. The result is shown, saved for the race start and published.
void PlayerListDisplay::OnChangeMapClick(int index) {
    if (!constants || constants->tracks.empty()) return;
    trackIndex += index;
    int count = static_cast<int>(constants->tracks.size());
    if (trackIndex < 0) trackIndex = count - 1;
    if (trackIndex >= count) trackIndex = 0;
    ShowTrack();
    prefs().SetInt(keys::trackIndex, trackIndex);
    PublishMap();
}

bool PlayerListDisplay::Owned(int index) const {
    // An index outside the catalogue counts as not owned, so StepToOwned may probe with a count
    // larger than the catalogue.
    if (!constants || index < 0 || index >= static_cast<int>(constants->vehicles.size())) return false;
    // The saved keys number cars from one and the catalogue from zero, so catalogue car 0 is
    // looked up as CarPrefab(1).
    return constants->vehicles[static_cast<size_t>(index)].isOpen ||
           prefs().GetInt(keys::CarPrefab(index + 1)) == 1;
}

int PlayerListDisplay::StepToOwned(int from, int step, int count) const {
    // The lobby is reached only with a car owned; the bound keeps a save without any from
    // turning this into an endless search.
    int at = from;
    // With steps of one, count tries visit each index once and end at the start. With 4 cars of
    // which 0 and 3 are owned, going forward from 0 tries 1, 2 and 3 and returns 3.
    for (int tries = 0; tries < count; ++tries) {
        at = StepWrapped(at, step, count);
        if (Owned(at)) return at;
    }
    Log::Warning("Room screen: no owned car to choose");
    return from;
}

// Each step is saved at once, whereas a step in the sub-menu is saved only by OnSelectCarOKClick.
void PlayerListDisplay::OnRoomChangeCarClick(int index) {
    if (!constants || constants->vehicles.empty()) return;
    int count = static_cast<int>(constants->vehicles.size());
    currentVehicleIndex = StepToOwned(currentVehicleIndex, index, count);
    if (carImage) carImage->sprite = constants->vehicles[static_cast<size_t>(currentVehicleIndex)].image;
    prefs().SetInt(keys::carIndex, currentVehicleIndex);
}

void PlayerListDisplay::OnSelectCarClick() {
    Show(selectCarMenu, true);
    // The room panel stays hidden while the sub-menu is up; OnSelectCarOKClick brings it back.
    Show(createdRoom, false);
    Show(garage, true);
}

void PlayerListDisplay::OnChangeCarClick(int index) {
    // The size of openedCars limits the search, while ownership comes from the catalogue: with 3
    // names the arrows move among cars 0, 1 and 2.
    int count = static_cast<int>(openedCars.size());
    if (count == 0) {
        Log::Warning("Room screen: the car sub-menu has no cars to show");
        return;
    }
    // The showroom offers the owned cars only, like the arrows of the room panel.
    currentVehicleIndex = StepToOwned(currentVehicleIndex, index, count);
    // The old car has to go first, because SpawnCar overwrites the reference through which it is
    // destroyed.
    if (currentVehicle) runtime().Destroy(currentVehicle.Get());
    SpawnCar(currentVehicleIndex);
}

void PlayerListDisplay::SpawnCar(int carIndexToShow) {
    // Car templates share the one-based names of the ownership keys, so catalogue car 2 is spawned
    // from CarPrefab(3).
    std::string templateName = keys::CarPrefab(carIndexToShow + 1);
    if (!runtime().HasTemplate(templateName)) {
        Log::Warning(Str("Room screen: no car template '", templateName, "' to show"));
        return;
    }
    Vec3 position = spawnPoint ? spawnPoint->transform().position() : Vec3(0);
    Quat rotation = spawnPoint ? spawnPoint->transform().rotation() : Identity();
    currentVehicle = runtime().Instantiate(templateName, position, rotation);
    if (currentVehicle)
        if (CarControl* car = currentVehicle->GetBehaviourInChildren<CarControl>(true)) car->SetBumpers();
}

void PlayerListDisplay::OnSelectCarOKClick() {
    // Setup reloads this key and the race drives the car it names, so a choice made in the
    // sub-menu counts only from here on.
    prefs().SetInt(keys::carIndex, currentVehicleIndex);
    Show(selectCarMenu, false);
    Show(createdRoom, true);
    Show(garage, false);
    if (currentVehicle) runtime().Destroy(currentVehicle.Get());
    currentVehicle = nullptr;
}

// The button changes colour at once; the mark in the list follows when a later pass reads the
// published state.
void PlayerListDisplay::OnReadyButtonClick() {
    isReady = !isReady;
    if (NetworkClient* client = Client())
        client->SetPlayerProperties(
            {{v::kPlayerReady, NetValue(static_cast<int32_t>(isReady ? v::kReadyReady : v::kReadyWaiting))}});
    SetButtonColor();
}

void PlayerListDisplay::OnRaceButtonClick() {
    NetworkClient* client = Client();
    if (!client || !client->isMasterClient() || !view) return;
    client->SetRoomProperties({{v::kInRace, NetValue(true)}});
    prefs().SetInt(keys::isMultiplayer, 1);
    std::string scene = v::TrackSceneName(prefs().GetInt(keys::trackIndex));
    // The master is among the receivers and enters the race through StartRace like everyone else,
    // so no level is loaded here.
    view->RPC(v::kStartRace, RpcTarget::All, scene);
}

void PlayerListDisplay::StartRace(std::string trackName) {
    NetworkClient* client = Client();
    if (!client) return;
    // Only the master starts an event, and only onto one of the game's tracks.
    const RpcCall* call = view ? view->currentCall() : nullptr;
    const NetRoom* room = client->currentRoom();
    // Each peer compares the sender with its own view of the room's master, so a call from anyone
    // else is ignored, even one who held the role earlier.
    if (call && room && call->sender != room->masterClient) {
        Log::Warning(Str("StartRace from player ", call->sender, ", who is not the master; ignored"));
        return;
    }
    int index = -1;
    if (v::IsTrackSceneName(trackName) && runtime().HasScene(trackName)) {
        // What follows the prefix is a number counted from one, so a scene name ending in 3 gives
        // index 2.
        std::string number = trackName.substr(std::string(v::kTrackScenePrefix).size());
        // At most nine digits are converted, which cannot overflow a 32-bit int. A longer number
        // leaves index at -1 and is refused below.
        if (number.size() < 10) index = std::stoi(number) - 1;
    }
    if (index < 0 || !constants || index >= static_cast<int>(constants->tracks.size())) {
        Log::Warning(
            Str("StartRace names '", trackName, "', which is not one of the game's tracks; ignored"));
        return;
    }
    // The race scene reads "trackIndex" to run a derby or a lap race: every peer keeps the
    // track the master started, not its own last choice.
    prefs().SetInt(keys::trackIndex, index);
    // Published before the level loads, so that the others see "RACE" and the master's start
    // control stays locked. Setup puts it back to "waiting" when the room screen is next enabled.
    client->SetPlayerProperties({{v::kPlayerReady, NetValue(v::kReadyInRace)}});
    client->LoadLevel(trackName);
}

void PlayerListDisplay::TryKickPlayer(const NetPlayer& kickPlayer) {
    if (!kickMenu) return;
    kickMenu->SetActive(true);
    Button* ok = lobbyui::ChildBehaviour<Button>(*kickMenu, "ButtonOK");
    if (!ok) return;
    // One OK button serves every kick, so the listener of the previous choice is removed first;
    // otherwise a single click would kick both players.
    ok->onClick.RemoveAllListeners();
    Ref<PlayerListDisplay> self(this);
    ok->onClick.AddListener([self, kickPlayer] {
        if (self) self->KickPLayer(kickPlayer);
    });
}

void PlayerListDisplay::KickPLayer(const NetPlayer& kickPlayer) {
    // The role may have moved while the panel was open, so it is checked again at the click.
    if (!IsMaster()) return;
    if (NetworkClient* client = Client()) client->CloseConnection(kickPlayer);
    Show(kickMenu, false);
}

void PlayerListDisplay::OnBackButtonClick() {
    NetworkClient* client = Client();
    if (!client) return;
    // No panel is hidden here; closing the sub-menus is left to the watch made in Awake.
    client->LeaveRoom(true);
    client->JoinLobby();
}

}  // namespace wm
