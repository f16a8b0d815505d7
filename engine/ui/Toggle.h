// An on/off switch (the options' particle and post-processing switches). A click flips
// it; its change listeners run only when the value really changes, so setting a toggle
// to the value it already has fires nothing. `checkmark`, when set, is switched on and
// off with the value so the renderer shows the state.
#pragma once
#include "engine/core/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace wm {

class Toggle : public Selectable {
  public:
    UiEvent<bool> onValueChanged;
    Ref<GameObject> checkmark;

    bool isOn() const { return on; }
    void SetIsOn(bool value);
    void SetIsOnWithoutNotify(bool value);

    const char* KindName() const override { return "toggle"; }
    void OnPointerClick(const PointerEvent& e) override;

  private:
    void ShowCheckmark();
    bool on = false;
};

}  // namespace wm
