// A car's online stream, on every online car template ("car" + N + "prefab" + "Online")
// next to its network view. The owner sends the vehicle library's state of the car and
// then the game's eleven values (customisation, hit points, place and lap); the other
// peers drive their copy from it and, ten seconds into the scene, dress and score it with
// the owner's values on every physics step. It also hands the local player's car its
// controls once the shared countdown says "GO!!!". A copy whose owner leaves the room,
// drops or takes the car away in mid-race is out of this peer's event, once.
#pragma once
#include <array>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "game/data/SavedState.h"

namespace wm {

class CarControl;
class NetworkView;
class raceControllerScript;

// The customisation values the per-car stream carries, in stream order.
inline constexpr std::array<int CarCustomisation::*, 8> kStreamedCustomisation = {
    &CarCustomisation::wheelIndex,      &CarCustomisation::frontBumperIndex,
    &CarCustomisation::rearBumperIndex, &CarCustomisation::bodyTextureIndex,
    &CarCustomisation::hoodIndex,       &CarCustomisation::LDoorIndex,
    &CarCustomisation::RDoorIndex,      &CarCustomisation::trunkIndex};

class CarNetworkSync : public Behaviour, public INetworkObserved, public NetworkCallbacks {
  public:
    CarControl* carControl = nullptr;
    // The owner's last values, as received: hit points, the eight streamed customisation
    // values (wheelIndex ... trunkIndex; the three tuning stages are not streamed and stay
    // 0 here), place and lap.
    float hitPoints = 100;
    CarCustomisation customisation;
    int racePosition = 6;
    int currentLap = 0;
    bool isInRace = false;  // set on the local player's own car at "GO!!!"
    raceControllerScript* raceController = nullptr;

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnSerializeView(NetStream& stream, bool writing) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;

    bool isMine() const;
    double lastArrival() const { return arrivedAt; }
    bool received() const { return hasValues; }

  private:
    void LeaveRace();
    NetworkView* view = nullptr;
    Ref<raceControllerScript> race;  // raceController, held weakly for the scene's end
    bool left = false;
    double arrivedAt = -1;
    bool hasValues = false;
};

}  // namespace wm
