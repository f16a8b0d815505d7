// The car stats panel's two ways of filling itself: from a real car, or from the
// showroom's table of figures.
#include "game/garage/carSpecsScript.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/VehicleController.h"

namespace wm {
namespace {
struct ShopFigures {
    int engine, brake, steer, hitPoints;
};
// The showroom's figures for shop cars 1 to 6; they describe the cars as sold, untuned.
constexpr std::array<ShopFigures, 6> kShopFigures = {{
    {100, 1500, 20, 80},
    {140, 1900, 22, 100},
    {170, 2300, 24, 120},
    {190, 2500, 24, 140},
    {200, 2700, 24, 160},
    {220, 3000, 26, 180},
}};
}  // namespace

std::string carSpecsScript::FloatFigure(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(value));
    return text;
}

void carSpecsScript::SetText(const char* objectName, const std::string& text) const {
    if (GameObject* g = Find(objectName))
        if (auto* label = g->GetBehaviour<Label>()) label->text = text;
}

void carSpecsScript::SetSegments(const char* prefix, int filled) const {
    for (int k = 1; k <= 4; ++k)
        if (GameObject* g = Find(Str(prefix, k)))
            if (auto* image = g->GetBehaviour<Image>()) image->fillCenter = false;
    for (int k = 1; k <= filled && k <= 4; ++k)
        if (GameObject* g = Find(Str(prefix, k)))
            if (auto* image = g->GetBehaviour<Image>()) image->fillCenter = true;
}

void carSpecsScript::UpdateSpecs(CarControl& car) {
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
    SetSegments("SpecsEngine", 0);
    SetSegments("SpecsBrake", 0);
    SetSegments("SpecsSteer", 0);
    ShopFigures f{0, 0, 0, 0};
    if (index >= 1 && index <= static_cast<int>(kShopFigures.size()))
        f = kShopFigures[static_cast<size_t>(index - 1)];
    SetText("SpecsEngineText", std::to_string(f.engine));
    SetText("SpecsBrakeText", std::to_string(f.brake));
    SetText("SpecsSteerText", std::to_string(f.steer));
    SetText("SpecsHitpointsText", std::to_string(f.hitPoints));
}

}  // namespace wm
