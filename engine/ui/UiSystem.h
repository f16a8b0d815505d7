// The UI system of a runtime: lays out every canvas, answers hit tests, turns pointer
// and keyboard input into control events, runs the immediate-mode GUI frame (Gui.h),
// and gives the renderer the list of what to draw.
//
// Draw order: canvases by ascending sort order (ties in scene order), inside a canvas
// depth-first in scene order (a parent before its children, siblings in order). Later
// in the draw order is on top.
//
// Pointer input, as a player's finger or mouse: a press goes to the topmost element
// under the pointer that catches it (an image, a control, or a label with raycastTarget)
// and whose enclosing panels all block input; the press belongs to the nearest control
// at or above that element. It is accepted when that control can be used (active,
// enabled, interactable itself and in every enclosing panel); otherwise it is swallowed,
// so a locked button or a blocking panel covers whatever lies under it. A click is a
// press and a release over the same control. Presses that start on no UI element at all
// become background drags (the garage's orbit camera listens to those).
//
// Immediate-mode windows (Gui.h) are drawn over the retained UI and take the pointer
// first where they are.
//
// Automation and the renderer use the same entry points as the platform: PointerDown,
// PointerUp and PointerMove in window pixels (origin top-left, y down), TextInput and
// the key calls. Events are delivered at once, from inside the call.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Colour.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiEvent.h"
#include "engine/ui/UiRect.h"

namespace wm {

class Image;
class Label;
class InputField;

// One visible UI object, in draw order, for the renderer.
struct UiDrawItem {
    GameObject* object = nullptr;
    ScreenRect rect;       // window pixels
    float alpha = 1;       // product of the enclosing panels' opacities (> 0: invisible items are left out)
    float pixelScale = 1;  // window pixels per reference unit (font sizes, sliced borders)
    // The enabled graphics and control on this object; null when it has none. Draw the
    // image (colour x tint, times alpha), then the label (its colour times alpha).
    const Image* image = nullptr;
    const Label* label = nullptr;
    const Selectable* control = nullptr;
    UiVisualState state = UiVisualState::Normal;  // of `control`; Normal without one
    Colour tint = Colour::White();                // `control`'s tint for `state`
    int canvasSortOrder = 0;
};

// What is under a point of the screen.
struct UiHit {
    GameObject* target = nullptr;   // topmost element that catches the pointer there; null: none
    Selectable* control = nullptr;  // the control the press belongs to; null: none (swallowed)
    bool accepted = false;          // the control can take the press
};

// Whether a player could press a control now, and if not, why.
struct UiReach {
    enum class Status {
        Reachable,      // a press at `point` reaches it
        Inactive,       // its object, or one above it, is switched off
        NotOnCanvas,    // not under any canvas
        Transparent,    // inside a panel at opacity 0
        OffScreen,      // its centre lies outside the window (or it has no area)
        Locked,         // not interactable itself or inside a panel that is not
        PassesThrough,  // inside a panel that does not block input
        Covered,        // something else catches the pointer at its centre
    };
    Status status = Status::Reachable;
    std::string reason;  // says why, naming the responsible object; empty when reachable
    Vec2 point{0};       // the control's centre on screen
    GameObject* coveredBy = nullptr;
    bool ok() const { return status == Status::Reachable; }
};

// An immediate-mode button drawn in the last GUI pass.
struct ImmediateButtonInfo {
    std::string window;
    std::string label;
    ScreenRect rect;
};

class UiSystem : public RuntimeSystem {
  public:
    explicit UiSystem(Runtime& runtime);
    ~UiSystem() override;
    // The runtime's UI system, added when it has none yet.
    static UiSystem& Ensure(Runtime& runtime);
    Runtime& runtime() const;

    // ---- layout and queries (each lays the UI out afresh first) ----
    void Layout();
    // Every visible UI object, in draw order.
    const std::vector<UiDrawItem>& DrawList();
    // Window pixels per reference unit of the canvas above the object (1 when none).
    float PixelScaleOf(const GameObject& object);
    // The object's rectangle on screen; empty when it is not laid out (inactive, no canvas).
    ScreenRect ScreenRectOf(const GameObject& object);
    // Product of the enclosing panels' opacities (0 for an inactive object).
    float EffectiveAlpha(const GameObject& object) const;
    UiHit HitTest(Vec2 screenPosition);
    UiReach CheckReach(const Selectable& control);
    // Every control a player could press now (CheckReach would say reachable), in draw
    // order, from one layout: what a random player or a tool chooses from.
    std::vector<Selectable*> ReachableControls();
    UiVisualState StateOf(const Selectable& control) const;

    // ---- pointer input (window pixels; pointer 0 is the mouse, touches 1 and up) ----
    void PointerMove(float x, float y, int pointerId = 0);
    void PointerDown(float x, float y, int pointerId = 0);
    void PointerUp(float x, float y, int pointerId = 0);
    // The platform lost the pointer (focus loss, touch cancelled): ends its drag, no click.
    void PointerCancel(int pointerId = 0);
    // True when a press at the point would land on the UI (retained or immediate), so game
    // input can ignore it.
    bool PointerOverUi(Vec2 screenPosition);
    float dragThreshold = 8;  // pixels a press must move before it becomes a drag

    // Drags that start on no UI element at all.
    UiEvent<const PointerEvent&> onBackgroundDragBegin;
    UiEvent<const PointerEvent&> onBackgroundDrag;
    UiEvent<const PointerEvent&> onBackgroundDragEnd;
    // A control that took a click (a button or toggle that could be pressed): the sound
    // of the game's UI listens here.
    UiEvent<> onControlClicked;

    // ---- text input for the focused input field ----
    void TextInput(const std::string& utf8);
    void KeyBackspace();
    void KeySubmit();  // Enter: ends the edit
    InputField* focusedField() const;
    // True while an input field is focused: the platform should deliver text input.
    bool WantsTextInput() const { return focusedField() != nullptr; }

    // ---- immediate-mode GUI (Gui.h) ----
    // Buttons drawn in the last completed GUI pass, in drawing order.
    const std::vector<ImmediateButtonInfo>& ImmediateButtons() const;
    // Makes the first Gui::Button with this label in the next GUI pass report a click.
    void QueueImmediatePress(const std::string& label);
    // Queued presses that no button has taken yet.
    size_t PendingImmediatePresses() const;

    // ---- RuntimeSystem ----
    void BeginGUI() override;
    void EndGUI() override;
    void ObjectActiveChanged(GameObject& object) override;
    void ObjectDestroyed(GameObject& object) override;
    void SceneUnloading() override;

    // Engine-private state (UiSystemImpl.h), for the GUI half and the renderer's hooks.
    struct Impl;
    Impl& internals() { return *impl; }

  private:
    friend class InputField;
    void SetFocus(InputField* field);                  // null: no field focused
    UiReach ReachInLayout(const Selectable& control);  // CheckReach on the layout as it stands
    std::unique_ptr<Impl> impl;
};

// Adds the UI system to a runtime (the app calls this once at start; a Canvas also adds
// it when it wakes in a runtime that has none).
UiSystem& InstallUi(Runtime& runtime);

}  // namespace wm
