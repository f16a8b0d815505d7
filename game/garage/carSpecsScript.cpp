// The car stats panel's two ways of filling itself: from a real car, or from the
// catalogue's figures of a showroom car.
#include "game/garage/carSpecsScript.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/VehicleController.h"
#include "game/data/GameConstants.h"

namespace wm {

std::string carSpecsScript::FloatFigure(float value) {
    // Seven significant digits hide the noise of widening a float: 0.1f prints "0.1". From ten
    // million up the format turns to an exponent, so 12345678 prints "1.234568e+07", which still
    // fits the buffer easily.
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

void carSpecsScript::SetText(const char* objectName, const std::string& text) const {
    // An object that is not found, or one without a Label, is skipped silently, so a panel lacking
    // some figures still fills the rest.
    if (GameObject* g = Find(objectName))
        if (auto* label = g->GetBehaviour<Label>()) label->text = text;
}

void carSpecsScript::SetSegments(const char* prefix, int filled) const {
    // All four segments are emptied first, so a car with fewer stages than the last one shown
    // leaves none filled. With `filled` 2, segments 1 and 2 end filled, 3 and 4 empty.
    for (int k = 1; k <= 4; ++k)
        if (GameObject* g = Find(Str(prefix, k)))
            if (auto* image = g->GetBehaviour<Image>()) image->fillCenter = false;
    // The second bound caps a stage above 4 at four segments; zero or less fills none.
    for (int k = 1; k <= filled && k <= 4; ++k)
        if (GameObject* g = Find(Str(prefix, k)))
            if (auto* image = g->GetBehaviour<Image>()) image->fillCenter = true;
}

void carSpecsScript::UpdateSpecs(CarControl& car) {
    // The accessor's controller wins and the car's own field is the fallback. With neither, the
    // three controller figures show 0, while segments and hit points still come from the car.
    VehicleController* vc = car.vehicleController() ? car.vehicleController() : car.carControler;
    // nearbyint rounds in the default mode, to nearest with halves to the even neighbour.
    SetText("SpecsEngineText", FloatFigure(vc ? vc->maxEngineTorque : 0));
    SetSegments("SpecsEngine", car.engineTuningIndex);
    SetText("SpecsBrakeText", FloatFigure(vc ? std::nearbyint(vc->brakeTorque) : 0));
    SetSegments("SpecsBrake", car.brakesTuningIndex);
    SetText("SpecsSteerText", FloatFigure(vc ? std::nearbyint(vc->maxSteerAngle) : 0));
    SetSegments("SpecsSteer", car.controlTuningIndex);
    SetText("SpecsHitpointsText", FloatFigure(car.hitPoints));
}

void carSpecsScript::CarShopSpecs(int index) {
    // Clears the stages a previous UpdateSpecs may have filled, which would otherwise stand beside
    // untuned figures.
    SetSegments("SpecsEngine", 0);
    SetSegments("SpecsBrake", 0);
    SetSegments("SpecsSteer", 0);
    // The catalogue's figures: the car as sold, untuned.
    int engine = 0, brake = 0, steer = 0, hitPoints = 0;
    const GameConstants* catalogue = runtime().Instance<GameConstants>();
    // The index counts from 1, so 3 reads vehicles[2]. Testing for at least 1 before the cast
    // keeps a negative index from turning into a huge unsigned number.
    if (catalogue && index >= 1 && static_cast<size_t>(index) <= catalogue->vehicles.size()) {
        const GameConstants::vehicle& v = catalogue->vehicles[static_cast<size_t>(index - 1)];
        engine = v.torque, brake = v.brakeTorque, steer = v.steerAngle, hitPoints = v.hitpoints;
    }
    SetText("SpecsEngineText", std::to_string(engine));
    SetText("SpecsBrakeText", std::to_string(brake));
    SetText("SpecsSteerText", std::to_string(steer));
    SetText("SpecsHitpointsText", std::to_string(hitPoints));
}

}  // namespace wm
