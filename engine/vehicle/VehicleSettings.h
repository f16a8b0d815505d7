// Settings shared by every car of a runtime: the on-screen control scheme that touch
// players steer with and the switch that turns the cars' particle effects off. The
// garage's options write them; the cars, their effects and the touch controls read them.
#pragma once
#include "engine/input/PlayerInput.h"

namespace wm {

class Runtime;

class VehicleSettings {
  public:
    explicit VehicleSettings(Runtime& runtime);
    // Kept in the runtime's ControlSchemeChoice, where the touch controls read it.
    ControlScheme controlScheme() const;
    // Accepts 0..3 (ControlScheme values); anything else is refused and returns false.
    bool SetControlScheme(int value);
    void SetControlScheme(ControlScheme value);
    // True: cars show no smoke, dust or sparks.
    bool noParticleEffects = false;

    // The runtime's settings, created on first use.
    static VehicleSettings& Of(Runtime& runtime);

  private:
    ControlSchemeChoice& choice;
};

// Installs the physics world and the vehicle settings (once). Call right after creating
// the runtime.
void InstallVehicles(Runtime& runtime);

}  // namespace wm
