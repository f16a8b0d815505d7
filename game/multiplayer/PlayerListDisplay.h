// The room screen: lists the room's players once a second with their ready state, lets
// the master choose the track and start the event once everybody else is ready, lets
// the other players mark themselves ready, lets the master kick a player, lets everyone
// pick the car they will drive (by the arrows of the room panel or in the car sub-menu
// with its showroom) and leads back to the lobby. The event starts with the remote call
// "StartRace" through this object's network view; every peer then loads the track.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/net/NetTypes.h"
#include "engine/ui/Image.h"

namespace wm {

class GameConstants;
class NetworkClient;
class NetworkView;
namespace lobbyui {
class LeftRoomWatch;
}

class PlayerListDisplay : public Behaviour {
  public:
    // Player entry: its first label shows the nickname; children "KickButton",
    // "isReady" (image) and "isReadyText" (label).
    std::string playerNameTemplate;
    Ref<GameObject> raceButton;   // the master's start control (has a Button)
    Ref<GameObject> readyButton;  // the others' ready toggle (has an Image)
    Ref<GameObject> kickMenu;     // kick confirmation with the child "ButtonOK"
    Ref<GameObject> trackNextButton, trackPrevButton;
    std::vector<Ref<GameObject>> players;  // the entries shown
    bool isReady = false;
    std::vector<std::string> openedCars;  // only the count is read: cars of the car sub-menu
    Ref<GameObject> createdRoom;          // the room panel
    Ref<GameObject> selectCarMenu;        // the car sub-menu
    Ref<GameObject> garage;               // the showroom shown with it
    int currentVehicleIndex = 0;          // catalogue index of the chosen car
    Ref<GameObject> currentVehicle;       // the showroom car
    Ref<GameObject> spawnPoint;
    Ref<Image> trackImage;
    int trackIndex = 0;  // catalogue index of the chosen track
    Ref<Image> carImage;
    int carIndex = 0;                    // not read
    GameConstants* constants = nullptr;  // the catalogue; taken from the runtime when not set
    float rowHeight = 0;                 // authored layout: entries stack downwards

    PlayerListDisplay();
    ~PlayerListDisplay() override;
    void Awake() override;
    void OnDestroy() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

    // Runs each time the room screen is enabled.
    void Setup();
    Routine GetPlayers();

    void OnChangeMapClick(int index);
    void OnRoomChangeCarClick(int index);
    void OnSelectCarClick();
    void OnChangeCarClick(int index);
    void OnSelectCarOKClick();
    void OnReadyButtonClick();
    void OnRaceButtonClick();
    void OnBackButtonClick();

    // The handler of "StartRace" on every peer that has the room screen.
    void StartRace(std::string trackName);
    void TryKickPlayer(const NetPlayer& kickPlayer);
    void KickPLayer(const NetPlayer& kickPlayer);

  private:
    void CheckIsMaster();
    void SetButtonColor();
    void SetMapImage();
    void SpawnCar(int carIndex);
    void ShowTrack();
    void PublishMap();
    void TakeOverAsMaster();
    // The room's "li" when it names a catalogue track.
    std::optional<int> RoomTrack() const;
    NetworkClient* Client() const;
    bool IsMaster() const;
    // The player owns catalogue car `index`: the garage's mirror or the saved key says so
    // (a lobby opened straight from the command line has no mirror yet).
    bool Owned(int index) const;
    // Steps `from` by `step` over the cars that `count` covers, skipping cars not owned;
    // stays at `from` when none is owned.
    int StepToOwned(int from, int step, int count) const;

    // Closes the kick panel and the car sub-menu when the room is gone.
    void CloseSubMenus();

    Ref<NetworkView> view;
    bool wasMaster = false;  // master at the last list pass
    std::unique_ptr<lobbyui::LeftRoomWatch> watch;
};

}  // namespace wm
