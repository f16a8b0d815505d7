// The shared vehicle settings, kept per runtime by a small system that owns them.
#include "engine/vehicle/VehicleSettings.h"

#include <memory>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

namespace wm {

namespace {

// Keeps one VehicleSettings per runtime, inside a holder system that the runtime takes over. Of()
// looks in the runtime's instance slot and builds a holder only when the slot is empty; the
// holder's destructor empties the slot if it still points at its own settings. The scheme setters
// write through a reference to the runtime's ControlSchemeChoice.
class VehicleSettingsHolder : public RuntimeSystem {
  public:
    VehicleSettingsHolder(Runtime& runtime) : rt(runtime), settings(runtime) {}
    ~VehicleSettingsHolder() override {
        VehicleSettings*& slot = rt.Instance<VehicleSettings>();
        if (slot == &settings) slot = nullptr;
    }
    Runtime& rt;
    VehicleSettings settings;
};

}  // namespace

VehicleSettings::VehicleSettings(Runtime& runtime) : choice(ControlSchemeChoice::Of(runtime)) {}

ControlScheme VehicleSettings::controlScheme() const {
    return choice.scheme;
}

void VehicleSettings::SetControlScheme(ControlScheme value) {
    choice.scheme = value;
}

bool VehicleSettings::SetControlScheme(int value) {
    // Tested before the cast, so -1 or 4 leaves the current scheme as it was.
    if (value < 0 || value > 3) {
        Log::Warning(Str("Ignored control scheme ", value, ": it must be 0 to 3"));
        return false;
    }
    choice.scheme = static_cast<ControlScheme>(value);
    return true;
}

VehicleSettings& VehicleSettings::Of(Runtime& runtime) {
    VehicleSettings*& slot = runtime.Instance<VehicleSettings>();
    if (!slot) {
        auto holder = std::make_unique<VehicleSettingsHolder>(runtime);
        // The holder lives on the heap, so this address stays good when the unique_ptr moves.
        slot = &holder->settings;
        runtime.AddSystem(std::move(holder));
    }
    return *slot;
}

void InstallVehicles(Runtime& runtime) {
    InstallPhysics(runtime);
    VehicleSettings::Of(runtime);
}

}  // namespace wm
