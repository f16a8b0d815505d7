// The base of every control a player can press: buttons, toggles, sliders, input fields
// and drag areas. It holds the interactable switch and the tints the renderer applies in
// each visual state, and receives pointer events from UiSystem, which delivers them only
// to the topmost control under the pointer that can take input (see UiSystem.h).
#pragma once
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"
#include "engine/ui/Colour.h"

namespace wm {

// How a control looks now; the renderer picks the tint from it.
enum class UiVisualState {
    Normal,   // can be pressed, pointer elsewhere
    Hovered,  // the mouse is over it
    Pressed,  // held down by a pointer that is still over it
    Locked,   // not interactable, by its own switch or an enclosing panel's
};

struct PointerEvent {
    int pointerId = 0;  // 0 the mouse; touches use their finger number + 1
    Vec2 position{0};   // window pixels, top-left origin
    Vec2 pressPosition{0};
    Vec2 delta{0};  // movement since the previous event of this pointer
};

class Selectable : public Behaviour {
  public:
    Selectable() { receivesUpdates = false; }

    bool interactable = true;

    // Tints multiplied into the control's image in each state.
    Colour normalColor = Colour::White();
    Colour highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Colour pressedColor{0.78f, 0.78f, 0.78f, 1};
    Colour disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
    Colour TintFor(UiVisualState state) const;

    // True when the control, its object and every enclosing panel let it be used: active,
    // enabled, interactable (own switch and every enabled panel above it).
    bool IsInteractable() const;
    // Why IsInteractable is false, naming the object responsible ("'Buy' is not
    // interactable", "panel 'SureBuyMenu' is not interactable"); empty when it is true.
    std::string LockReason() const;

    // What scripts and messages call it: "button", "toggle", ...
    virtual const char* KindName() const { return "control"; }

    // Pointer events, delivered by UiSystem. A click is a press and a release over the
    // same control. Drags go to the pressed control only when it wants them.
    virtual void OnPointerDown(const PointerEvent& e) {}
    virtual void OnPointerUp(const PointerEvent& e) {}
    virtual void OnPointerClick(const PointerEvent& e) {}
    virtual bool WantsDrag() const { return false; }
    // Whether the pointer must move dragThreshold pixels before a drag starts; a slider
    // follows the finger from the first pixel.
    virtual bool UsesDragThreshold() const { return true; }
    virtual void OnBeginDrag(const PointerEvent& e) {}
    virtual void OnDrag(const PointerEvent& e) {}
    virtual void OnEndDrag(const PointerEvent& e) {}
};

}  // namespace wm
