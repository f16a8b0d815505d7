// Layout of a UI element: where its rectangle sits inside its parent's rectangle.
//
// Screens are authored on a 1920 x 1080 reference canvas (see Canvas.h), in reference
// units with the origin at the parent's lower-left corner and y pointing up, the way UI
// designers place things ("slide the panel up to height 1500"). An element's anchors
// pick two points of the parent's rectangle as fractions (0,0 lower-left .. 1,1
// upper-right); its size is the anchors' span plus `sizeDelta`; its pivot (fractions of
// its own rectangle) is placed at the anchors' point plus the anchored position.
//
// The anchored position is the object's transform local position (x, y), so game code
// that slides a panel by setting its local position moves it on screen; the transform's
// local scale (x, y) scales the element and everything in it about its pivot. Rotation is
// not used by the UI. An object under a canvas without a UiRect covers its parent's
// rectangle, offset by its local position.
//
// Screen rectangles (ScreenRect) are in window pixels with the origin at the top-left
// corner and y pointing down, as the platform reports pointers.
#pragma once
#include "engine/core/Behaviour.h"
#include "engine/core/Math.h"

namespace wm {

struct ScreenRect {
    float x = 0, y = 0;  // top-left corner, pixels
    float width = 0, height = 0;

    bool Contains(Vec2 p) const { return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height; }
    Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vec2 Min() const { return {x, y}; }
    Vec2 Max() const { return {x + width, y + height}; }
    bool Empty() const { return !(width > 0 && height > 0); }
    bool operator==(const ScreenRect&) const = default;
};

class UiRect : public Behaviour {
  public:
    UiRect() { receivesUpdates = false; }

    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 sizeDelta{100, 100};

    // The transform's local x, y.
    Vec2 anchoredPosition() const;
    void SetAnchoredPosition(Vec2 position);

    // A fixed-size element anchored at one point of its parent (both anchors there, pivot
    // there too unless given): Place({0.5f, 0}, {0, 40}, {300, 80}) is a 300 x 80 box
    // centred 40 units above the parent's bottom edge.
    void Place(Vec2 anchor, Vec2 position, Vec2 size);
    void Place(Vec2 anchor, Vec2 position, Vec2 size, Vec2 pivotPoint);
    // Covers the parent's rectangle, inset by `inset` reference units on every side.
    void Stretch(float inset = 0);

    // Where the element was on screen at the last layout (UiSystem::Layout); empty when it
    // is not under an active canvas.
    const ScreenRect& screenRect() const { return lastScreenRect; }

    // Gets the object's UiRect, adding one when it has none.
    static UiRect& Of(GameObject& object);

  private:
    friend class UiSystem;
    ScreenRect lastScreenRect;
};

}  // namespace wm
