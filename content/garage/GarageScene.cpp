// The garage scene. Until the garage screens are built it holds the garage object,
// which creates the saved defaults a fresh install needs when the scene starts.
#include "content/Scenes.h"
#include "engine/core/Runtime.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"

namespace wm {
namespace {
class GarageDefaults : public Behaviour {
  public:
    void Start() override {
        GameConstants* constants = runtime().Instance<GameConstants>();
        if (constants) SavedState::EnsureGarageDefaults(prefs(), *constants, random());
    }
};
}  // namespace

void RegisterGarageScene(Runtime& runtime) {
    runtime.RegisterScene("garage", [](Runtime& rt) {
        GameObject* garage = rt.CreateObject("garage");
        garage->AddBehaviour<GarageDefaults>();
    });
}

}  // namespace wm
