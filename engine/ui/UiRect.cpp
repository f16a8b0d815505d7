// Layout data of UI elements, the canvas scale and panel opacity; the layout itself is
// computed by UiSystem (UiSystem.cpp).
#include "engine/ui/UiRect.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/Canvas.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiSystem.h"

namespace wm {

Vec2 UiRect::anchoredPosition() const {
    const Vec3& p = transform().localPosition();
    return {p.x, p.y};
}

void UiRect::SetAnchoredPosition(Vec2 position) {
    // Starts from the current position so that z survives the move.
    Vec3 p = transform().localPosition();
    transform().SetLocalPosition({position.x, position.y, p.z});
}

void UiRect::Place(Vec2 anchor, Vec2 position, Vec2 size) {
    // With the pivot at the anchor, a box anchored at {1, 0} has its own lower-right corner pinned
    // to the parent's.
    Place(anchor, position, size, anchor);
}

void UiRect::Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotPoint) {
    anchorMin = anchorMax = anchor;
    pivot = pivotPoint;
    sizeDelta = size;
    SetAnchoredPosition(position);
}

void UiRect::Stretch(float inset) {
    anchorMin = {0, 0};
    anchorMax = {1, 1};
    pivot = {0.5f, 0.5f};
    // The anchors already span the whole parent, so this is a difference in size: an inset of 10
    // in a 1920 wide parent gives 1900, and the centred pivot leaves 10 on each side.
    sizeDelta = {-2 * inset, -2 * inset};
    SetAnchoredPosition({0, 0});
}

UiRect& UiRect::Of(GameObject& object) {
    if (UiRect* r = object.GetBehaviour<UiRect>()) return *r;
    return *object.AddBehaviour<UiRect>();
}

float Canvas::ScaleFor(int screenWidth, int screenHeight) const {
    // Written as !(x > 0) so that NaN is caught along with zero and negative sizes.
    if (!(referenceResolution.x > 0) || !(referenceResolution.y > 0) || screenWidth <= 0 || screenHeight <= 0)
        return 1;
    // The smaller ratio lets the whole reference area fit.
    return std::min(static_cast<float>(screenWidth) / referenceResolution.x,
                    static_cast<float>(screenHeight) / referenceResolution.y);
}

void Canvas::Awake() {
    UiSystem::Ensure(runtime());
}

void Panel::SetAlpha(float value) {
    // NaN needs its own case because clamp would pass it through.
    groupAlpha = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
}

void Panel::Show() {
    SetAlpha(1);
    interactable = blocksRaycasts = true;
}

void Panel::Hide() {
    SetAlpha(0);
    interactable = blocksRaycasts = false;
}

}  // namespace wm
