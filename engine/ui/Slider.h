// A slider over a range (view distance, music volume). The value is always clamped to
// [minValue, maxValue] (and rounded with `wholeNumbers`); change listeners run only when
// the value really changes. A press on the slider jumps the value to the pointer and a
// drag follows it. `fillRect` and `handleRect`, when set, are re-anchored to the value
// so the renderer shows it: the fill spans from the start to the value, the handle sits
// at the value.
#pragma once
#include "engine/core/Ref.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"

namespace wm {

class UiRect;

enum class SliderDirection {
    LeftToRight,  // minimum at the left edge
    RightToLeft,  // minimum at the right edge
    BottomToTop,  // minimum at the bottom edge
    TopToBottom,  // minimum at the top edge
};

class Slider : public Selectable {
  public:
    UiEvent<float> onValueChanged;
    SliderDirection direction = SliderDirection::LeftToRight;
    bool wholeNumbers = false;
    Ref<UiRect> fillRect;
    Ref<UiRect> handleRect;

    float minValue() const { return lo; }
    float maxValue() const { return hi; }
    // Sets the range (swapped when given backwards) and re-clamps the value, which can fire
    // the change listeners.
    void SetRange(float minimum, float maximum);

    float value() const { return current; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    // The value as a fraction 0..1 of the range (0 when the range is empty).
    float normalizedValue() const;
    void SetNormalizedValue(float t);
    // Clamps (and rounds) a candidate value the way SetValue would.
    float ClampValue(float v) const;

    const char* KindName() const override { return "slider"; }
    void OnPointerDown(const PointerEvent& e) override;
    bool WantsDrag() const override { return true; }
    bool UsesDragThreshold() const override { return false; }
    void OnDrag(const PointerEvent& e) override;

  private:
    void Set(float v, bool notify);
    void FollowPointer(Vec2 screenPosition);
    void UpdateVisuals();
    float lo = 0, hi = 1, current = 0;
};

}  // namespace wm
