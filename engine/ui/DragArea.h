// An area that turns a player's drag into events, for things that are moved by dragging
// rather than pressed: the garage's orbit camera turns with the drag. Drags that start
// on no UI element at all are reported by UiSystem's background drag events instead.
#pragma once
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace wm {

class DragArea : public Selectable {
  public:
    UiEvent<const PointerEvent&> onBeginDrag;
    UiEvent<const PointerEvent&> onDrag;
    UiEvent<const PointerEvent&> onEndDrag;

    const char* KindName() const override { return "drag area"; }
    bool WantsDrag() const override { return true; }
    void OnBeginDrag(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnEndDrag(const PointerEvent& e) override;
};

}  // namespace wm
