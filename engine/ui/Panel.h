// A panel: a group of UI elements with a group opacity, an interactable switch and an
// input-blocking switch that apply to everything inside it. Screens show and hide menus
// by fading panels, never by switching them off: a hidden menu is a panel at opacity 0
// that is neither interactable nor blocking.
//
// Nested panels combine: the opacity seen on screen is the product of every enclosing
// panel's opacity; a control is interactable only when every enclosing panel is, and
// takes the pointer only when every enclosing panel blocks input. A disabled Panel
// behaviour applies nothing. The opacity does not affect pointer input by itself (an
// invisible panel that blocks input still covers what is under it), which is why a
// hidden menu also switches off `blocksRaycasts`.
#pragma once
#include "engine/core/Behaviour.h"

namespace wm {

class Panel : public Behaviour {
  public:
    Panel() { receivesUpdates = false; }

    // Group opacity, always within 0..1: fades step it by 0.1 a frame and land exactly on
    // their ends because the setter clamps (NaN counts as 0).
    float alpha() const { return groupAlpha; }
    void SetAlpha(float value);

    bool interactable = true;
    bool blocksRaycasts = true;

    // Shown: opacity 1, interactable and blocking. Hidden: opacity 0, neither.
    void Show();
    void Hide();

  private:
    float groupAlpha = 1;
};

}  // namespace wm
