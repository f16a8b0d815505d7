// The garage's car stats panel ("CarSpecs"): engine, brake, steering and hit-point
// figures and, for the first three, four segments that fill with the bought tuning
// stages. A car created while the panel is on screen shows its real figures through
// UpdateSpecs; the car shop shows each showroom car's catalogue figures through CarShopSpecs.
// The labels and segments are found by name each time, so only active ones change.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "game/race/CarControl.h"

namespace wm {

// fixed name: the game's rules give this behaviour its name and spelling
class carSpecsScript : public Behaviour, public CarSpecsDisplay {
  public:
    carSpecsScript() { receivesUpdates = false; }

    // The real figures of a car just created: its controller's engine torque, brake torque
    // and steering angle (the last two rounded half to even) and its hit points, with its
    // engine, brake and handling stages as filled segments.
    void UpdateSpecs(CarControl& car) override;
    // The showroom figures of shop car `index` (1 to the catalogue's car count), from the
    // catalogue, all segments empty; any other index shows zeros.
    void CarShopSpecs(int index);

    // A float figure: general format with at most seven significant digits ("1523.5", "1500").
    static std::string FloatFigure(float value);

  private:
    void SetText(const char* objectName, const std::string& text) const;
    void SetSegments(const char* prefix, int filled) const;
};

}  // namespace wm
