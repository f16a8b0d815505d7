// Online car stream; see CarNetworkSync.h.
#include "game/race/CarNetworkSync.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetStream.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"
#include "game/race/raceControllerScript.h"

namespace wm {

bool CarNetworkSync::isMine() const {
    return !view || view->isMine();
}

void CarNetworkSync::Start() {
    carControl = gameObject().GetBehaviour<CarControl>();
    view = gameObject().GetBehaviour<NetworkView>();
    VehicleController* vc = carControl ? carControl->vehicleController() : nullptr;
    GameObject* rc = Find("RaceController");
    raceController = rc ? rc->GetBehaviour<raceControllerScript>() : nullptr;
    race = raceController;
    if (!isMine()) {
        if (carControl) carControl->remoteCopy = true;
        if (vc) {
            vc->externalControl = true;
            vc->canControl = false;
        }
        if (raceController) raceController->AddCar(gameObject());
    } else if (vc) {
        vc->externalControl = false;
        vc->canControl = false;
    }
    if (view) gameObject().name += std::to_string(view->ViewId());
}

void CarNetworkSync::FixedUpdate() {
    if (!carControl) return;
    VehicleController* vc = carControl->vehicleController();
    bool mine = isMine();
    if (isInRace && vc) {
        // The own car drives from "GO!!!" on, as long as it is alive and its race is on: a
        // wreck or a car past its sixth lap stays without control, as offline.
        bool raceOn = !raceController || raceController->isRace;
        vc->canControl = mine && carControl->isAlife && raceOn;
    }
    if (mine || !hasValues || time().timeSinceLevelLoad <= 10) return;
    carControl->hitPoints = hitPoints;
    carControl->racePosition = racePosition;
    carControl->currentLap = currentLap;
    for (int CarCustomisation::*field : kStreamedCustomisation)
        carControl->customisation().*field = customisation.*field;
    carControl->NetworkSetParts();
    // The owner's car is dead: it dies here too, without waiting for a contact on this peer.
    if (hitPoints < 0 && carControl->isAlife) carControl->Die();
}

void CarNetworkSync::OnPlayerLeftRoom(const NetPlayer& player) {
    if (view && !isMine() && view->ownerActorNumber() == player.actorNumber) LeaveRace();
}

void CarNetworkSync::OnDestroy() {
    // The owner took the car away (its pause exit) while staying in the room. A room that
    // went with a lost connection, or the scene's own end, is no departure of a rival.
    NetworkClient* client = NetworkClient::Of(runtime());
    if (carControl && carControl->remoteCopy && client && client->inRoom()) LeaveRace();
}

void CarNetworkSync::LeaveRace() {
    if (left) return;
    left = true;
    if (race && !race->gameObject().destroyed()) race->OnCarLeft(&gameObject());
    if (carControl) carControl->isAlife = false;  // no later death counts it a second time
}

void CarNetworkSync::OnSerializeView(NetStream& stream, bool writing) {
    VehicleController* vc = carControl ? carControl->vehicleController() : nullptr;
    if (writing) {
        std::vector<uint8_t> state;
        if (vc) vc->WriteState(state);
        stream.Write(std::string(state.begin(), state.end()));
        CarControl& c = *carControl;
        for (int CarCustomisation::*field : kStreamedCustomisation)
            stream.Write(static_cast<int32_t>(c.customisation().*field));
        stream.Write(c.hitPoints);
        stream.Write(static_cast<int32_t>(c.racePosition));
        stream.Write(static_cast<int32_t>(c.currentLap));
        return;
    }
    std::string state;
    if (!stream.Read(state)) return;
    if (vc && !state.empty()) vc->ReadState(reinterpret_cast<const uint8_t*>(state.data()), state.size());
    std::array<int32_t, kStreamedCustomisation.size()> values{};
    for (int32_t& v : values)
        if (!stream.Read(v)) return;
    float hp = 0;
    int32_t place = 0, lap = 0;
    if (!stream.Read(hp) || !stream.Read(place) || !stream.Read(lap)) return;
    for (size_t i = 0; i < values.size(); ++i) customisation.*kStreamedCustomisation[i] = values[i];
    hitPoints = hp;
    racePosition = place;
    currentLap = lap;
    arrivedAt = time().time;
    hasValues = true;
}

}  // namespace wm
