// The race's sounds; see RaceSounds.h.
#include "game/race/RaceSounds.h"

#include "engine/audio/AudioSource.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarSound.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {

void RaceSounds::Start() {
    source = gameObject().GetBehaviour<AudioSource>();
    if (!source) source = gameObject().AddBehaviour<AudioSource>();
}

void RaceSounds::DressCars() {
    auto dress = [](GameObject* car) {
        if (car && !car->destroyed() && car->GetBehaviour<VehicleController>() &&
            !car->GetBehaviour<CarSound>())
            car->AddBehaviour<CarSound>();
    };
    if (GameObject* d = runtime().Find("mainSceneScript"))
        if (auto* director = d->GetBehaviour<mainSceneScript>())
            for (const Ref<GameObject>& car : director->sceneCars) dress(car.Get());
    if (GameObject* rc = runtime().Find("RaceController"))
        if (auto* controller = rc->GetBehaviour<raceControllerScript>())
            for (const Ref<GameObject>& car : controller->sceneCars) dress(car.Get());
}

void RaceSounds::Update() {
    DressCars();
    GameObject* label = runtime().Find("CountDownText");
    Label* count = label ? label->GetBehaviour<Label>() : nullptr;
    if (!count || count->text == lastCount) return;
    lastCount = count->text;
    if (!source) return;
    if (lastCount == "GO!!!") {
        ++hornCount;
        source->PlayOneShot(Sounds::Horn(), hornVolume);
    } else if (lastCount.size() == 1 && lastCount[0] >= '1' && lastCount[0] <= '9') {
        ++beepCount;
        source->PlayOneShot(Sounds::Beep(), beepVolume);
    }
}

}  // namespace wm
