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
    if (director)
        for (const Ref<GameObject>& car : director->sceneCars) dress(car.Get());
    if (controller)
        for (const Ref<GameObject>& car : controller->sceneCars) dress(car.Get());
}

void RaceSounds::Update() {
    // Scene objects are found by name, which walks the scene: only while one is missing,
    // and at most twice a second.
    if ((!director || !controller || !countdown) && time().unscaledTime >= nextLook) {
        nextLook = time().unscaledTime + 0.5;
        if (!director)
            if (GameObject* d = runtime().Find("mainSceneScript"))
                director = d->GetBehaviour<mainSceneScript>();
        if (!controller)
            if (GameObject* rc = runtime().Find("RaceController"))
                controller = rc->GetBehaviour<raceControllerScript>();
        if (!countdown)
            if (GameObject* label = runtime().Find("CountDownText")) countdown = label->GetBehaviour<Label>();
    }
    DressCars();
    Label* count = countdown.Get();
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
