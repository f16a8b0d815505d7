// Controls: the interactable test every control shares, and the click, change and drag
// behaviour of buttons, toggles, sliders and drag areas. Input fields are in
// InputField.cpp.
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "engine/ui/DragArea.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"

namespace wm {

// ---------------------------------------------------------------- Selectable

Colour Selectable::TintFor(UiVisualState state) const {
    switch (state) {
        case UiVisualState::Normal:
            return normalColor;
        case UiVisualState::Hovered:
            return highlightedColor;
        case UiVisualState::Pressed:
            return pressedColor;
        case UiVisualState::Locked:
            return disabledColor;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can point out a state added later without a case.
    return normalColor;
}

bool Selectable::IsInteractable() const {
    // An empty lock reason is not enough: a control that is inactive or disabled has no lock
    // reason, yet is not interactable.
    return LockReason().empty() && isActiveAndEnabled();
}

// Reports the control's own switch first, then the nearest locked panel on the way up to the root.
// The walk starts at the control's own object, so a Panel beside it counts too, while a disabled
// Panel is skipped.
std::string Selectable::LockReason() const {
    if (!interactable) return Str("'", name(), "' is not interactable");
    for (const Transform* t = &transform(); t; t = t->parent()) {
        const GameObject& g = t->gameObject();
        for (auto& b : g.Behaviours()) {
            auto* panel = dynamic_cast<const Panel*>(b.get());
            if (panel && panel->enabled() && !panel->interactable)
                return Str("panel '", g.name, "' is not interactable");
        }
    }
    return {};
}

// ---------------------------------------------------------------- Button

void Button::OnPointerClick(const PointerEvent&) {
    // Tested when the click arrives, so a button locked between press and release does not run its
    // listeners.
    if (IsInteractable()) onClick.Invoke();
}

// ---------------------------------------------------------------- Toggle

void Toggle::SetIsOn(bool value) {
    // Setting the present value fires nothing, which also ends the recursion when a listener sets
    // the same value again. State and checkmark are updated before the listeners run.
    if (value == on) return;
    on = value;
    ShowCheckmark();
    onValueChanged.Invoke(on);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
    on = value;
    ShowCheckmark();
}

void Toggle::ShowCheckmark() {
    if (GameObject* mark = checkmark.Get(); mark && mark->activeSelf() != on) mark->SetActive(on);
}

void Toggle::OnPointerClick(const PointerEvent&) {
    if (IsInteractable()) SetIsOn(!on);
}

// ---------------------------------------------------------------- Slider

void Slider::SetRange(float minimum, float maximum) {
    if (std::isnan(minimum) || std::isnan(maximum)) {
        Log::Warning(Str("Slider '", name(), "' was given a range with NaN in it; the range is unchanged"));
        return;
    }
    // Ends given in the wrong order are swapped. The value is then clamped again, and listeners
    // hear of it only if it moved: a value of 8 under a new range 0..5 becomes 5 and notifies.
    lo = std::min(minimum, maximum);
    hi = std::max(minimum, maximum);
    Set(current, true);
}

// NaN becomes the lower end, since clamping would let it through. For whole numbers the ends are
// pulled inwards, so 0.5..3.5 allows 1 to 3. A range of 0.2..0.8 gives ends 1 and 0, which cross,
// and the value settles at 0.2.
float Slider::ClampValue(float v) const {
    if (std::isnan(v)) v = lo;
    if (wholeNumbers) v = std::round(v);
    float a = wholeNumbers ? std::ceil(lo) : lo;
    float b = wholeNumbers ? std::floor(hi) : hi;
    if (a > b) a = b = lo;  // a whole-number slider over a range without a whole number in it
    return std::clamp(v, a, b);
}

void Slider::SetValue(float v) {
    Set(v, true);
}

void Slider::SetValueWithoutNotify(float v) {
    Set(v, false);
}

void Slider::Set(float v, bool notify) {
    float next = ClampValue(v);
    bool changed = next != current;
    current = next;
    // Runs even when the value is unchanged, because SetRange can move the handle without changing
    // the value; it comes before the listeners so they find the visuals up to date.
    UpdateVisuals();
    if (changed && notify) onValueChanged.Invoke(current);
}

float Slider::normalizedValue() const {
    // An empty range reports 0 instead of dividing by zero.
    if (!(hi > lo)) return 0;
    return (current - lo) / (hi - lo);
}

void Slider::SetNormalizedValue(float t) {
    // Whole-number rounding happens later, in ClampValue: t = 0.25 over 10..20 gives 12.5, which a
    // whole-number slider stores as 13.
    SetValue(lo + (hi - lo) * Clamp01(t));
}

// Moves the anchors along the slider's axis only; those across it stay as authored. At t = 0.3 a
// right-to-left slider fills from 0.7 to 1 with its handle at 0.7.
void Slider::UpdateVisuals() {
    float t = normalizedValue();
    bool vertical = direction == SliderDirection::BottomToTop || direction == SliderDirection::TopToBottom;
    bool reversed = direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
    int axis = vertical ? 1 : 0;
    if (UiRect* fill = fillRect.Get()) {
        fill->anchorMin[axis] = reversed ? 1 - t : 0;
        fill->anchorMax[axis] = reversed ? 1 : t;
    }
    if (UiRect* handle = handleRect.Get()) {
        float at = reversed ? 1 - t : t;
        handle->anchorMin[axis] = handle->anchorMax[axis] = at;
    }
}

// Turns a window position into a fraction of the slider's rectangle. With x = 100 and width 200, a
// pointer at 150 gives 0.25 left to right and 0.75 right to left. Positions beyond the rectangle
// are clamped by SetNormalizedValue, and a rectangle without size gives 0.
void Slider::FollowPointer(Vec2 screenPosition) {
    ScreenRect r = UiSystem::Ensure(runtime()).ScreenRectOf(gameObject());
    float t = 0;
    switch (direction) {
        case SliderDirection::LeftToRight:
            t = r.width > 0 ? (screenPosition.x - r.x) / r.width : 0;
            break;
        case SliderDirection::RightToLeft:
            t = r.width > 0 ? 1 - (screenPosition.x - r.x) / r.width : 0;
            break;
        // Screen y points down: the bottom of the rectangle is its largest y.
        case SliderDirection::BottomToTop:
            t = r.height > 0 ? 1 - (screenPosition.y - r.y) / r.height : 0;
            break;
        case SliderDirection::TopToBottom:
            t = r.height > 0 ? (screenPosition.y - r.y) / r.height : 0;
            break;
    }
    SetNormalizedValue(t);
}

void Slider::OnPointerDown(const PointerEvent& e) {
    if (IsInteractable()) FollowPointer(e.position);
}

void Slider::OnDrag(const PointerEvent& e) {
    // Tested on every drag event, so a slider locked in mid-drag stops following the pointer.
    if (IsInteractable()) FollowPointer(e.position);
}

// ---------------------------------------------------------------- DragArea

void DragArea::OnBeginDrag(const PointerEvent& e) {
    if (IsInteractable()) onBeginDrag.Invoke(e);
}

void DragArea::OnDrag(const PointerEvent& e) {
    if (IsInteractable()) onDrag.Invoke(e);
}

void DragArea::OnEndDrag(const PointerEvent& e) {
    // Deliberately without the interactable test the other two have: if the area is locked during
    // a drag, listeners that saw the drag begin still hear that it ended.
    onEndDrag.Invoke(e);
}

}  // namespace wm
