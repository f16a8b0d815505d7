// The race's sounds; see RaceSounds.h.
#include "game/race/RaceSounds.h"

#include "engine/audio/AudioSource.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarSound.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {

// Start makes sure there is an AudioSource, then Update gives new cars their sound and watches the
// countdown label. Only a change of its text can play something, so each step sounds once however
// many frames it stays up.
void RaceSounds::Start() {
    source = gameObject().GetBehaviour<AudioSource>();
    if (!source) source = gameObject().AddBehaviour<AudioSource>();
}

void RaceSounds::DressCars() {
    // Skips cars that already have a CarSound, so it can run every frame and over both lists
    // without doubling one.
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
    DressCars();
    Label* count = countdown.Get();
    if (!count || count->text == lastCount) return;
    lastCount = count->text;
    if (!source) return;
    if (lastCount == "GO!!!") {
        ++hornCount;
        source->PlayOneShot(Sounds::Horn(), hornVolume);
    } else if (lastCount.size() == 1 && lastCount[0] >= '1' && lastCount[0] <= '9') {
        // Just a single digit from 1 to 9 beeps; "10" or an empty label is remembered silently.
        ++beepCount;
        source->PlayOneShot(Sounds::Beep(), beepVolume);
    }
}

}  // namespace wm
