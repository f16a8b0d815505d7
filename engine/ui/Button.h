// A push button. Its click listeners run when a player presses and releases it while it
// is interactable (its own switch and every enclosing panel's); a locked button's
// listeners never run. Screens rebind listeners with RemoveAllListeners + AddListener,
// also from inside a running listener (see UiEvent.h).
#pragma once
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace wm {

class Button : public Selectable {
  public:
    UiEvent<> onClick;

    const char* KindName() const override { return "button"; }
    void OnPointerClick(const PointerEvent& e) override;
};

}  // namespace wm
