// The UI system: layout of every canvas, hit tests, pointer and keyboard input, and the
// renderer's draw list; see UiSystem.h. The immediate-mode GUI half is in Gui.cpp.
#include "engine/ui/UiSystem.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiSystemImpl.h"

namespace wm {
namespace {
// Returns the first enabled behaviour of type T or of a type derived from it, so asking for
// Selectable finds a slider or a toggle. Disabled ones are stepped over, which is how a disabled
// panel loses its effect on opacity and input. The object keeps ownership.
template <class T>
T* EnabledBehaviour(const GameObject& g) {
    for (auto& b : g.Behaviours())
        if (auto* t = dynamic_cast<T*>(b.get()); t && t->enabled()) return t;
    return nullptr;
}

std::string Point(Vec2 p) {
    return Str("(", std::lround(p.x), ", ", std::lround(p.y), ")");
}
}  // namespace

UiSystem::UiSystem(Runtime& runtime) : impl(std::make_unique<Impl>(runtime)) {}

UiSystem::~UiSystem() {
    // Done here, while the implementation still exists; its own destruction follows.
    impl->DestroyGuiContext();
}

UiSystem& UiSystem::Ensure(Runtime& runtime) {
    // Makes repeated calls harmless: each canvas calls this as it wakes, and they all share the
    // first system created.
    if (UiSystem* s = runtime.GetSystem<UiSystem>()) return *s;
    runtime.AddSystem(std::make_unique<UiSystem>(runtime));
    return *runtime.GetSystem<UiSystem>();
}

UiSystem& InstallUi(Runtime& runtime) {
    return UiSystem::Ensure(runtime);
}

Runtime& UiSystem::runtime() const {
    return impl->rt;
}

// ---------------------------------------------------------------- layout

void UiSystem::Layout() {
    impl->BuildLayout();
}

// Rebuilds the node list from nothing. Canvases come in ascending sort order and parents before
// their children, so later nodes lie on top: DrawList reads the list forwards and Hit reads it
// backwards. Node references and indices go stale at the next call.
void UiSystem::Impl::BuildLayout() {
    nodes.clear();
    nodeOf.clear();
    std::vector<std::pair<Canvas*, size_t>> canvases;  // with their scene order
    std::function<void(GameObject&)> find = [&](GameObject& g) {
        if (!g.activeInHierarchy()) return;
        if (Canvas* c = EnabledBehaviour<Canvas>(g)) {
            canvases.emplace_back(c, canvases.size());
            return;  // a canvas inside it belongs to its tree
        }
        for (Transform* child : g.transform().children()) find(child->gameObject());
    };
    for (GameObject* root : rt.Roots()) find(*root);
    // The stable sort keeps canvases with equal sortOrder in scene order, so which one lies on top
    // does not change from call to call.
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](const auto& a, const auto& b) { return a.first->sortOrder < b.first->sortOrder; });

    const int width = rt.app().screenWidth, height = rt.app().screenHeight;
    for (auto& [canvas, order] : canvases) {
        float s = canvas->ScaleFor(width, height);
        Node frame;
        frame.localMin = {0, 0};
        // The canvas size in reference units. A 1280 x 1024 window with a 1920 x 1080 reference
        // has scale 0.667 and gives about 1920 x 1536: the canvas grows along the spare direction
        // and still fills the window.
        frame.localMax = {static_cast<float>(width) / s, static_cast<float>(height) / s};
        // Reference space has y up from the bottom edge; the window has y down from the top.
        frame.scale = {s, -s};
        // Maps local y = 0 to the bottom edge. In a window 720 high at scale 0.667, local y = 90
        // lands at 720 - 60 = 660.
        frame.offset = {0, static_cast<float>(height)};
        Visit(canvas->gameObject(), -1, canvas->sortOrder, &frame);
    }
    for (Node& n : nodes)
        if (UiRect* r = n.object->GetBehaviour<UiRect>()) r->lastScreenRect = n.screen;
}

// Adds the node for one object, then those of its subtree. `frame` is given for the canvas alone;
// other nodes derive their place, opacity and input flags from the parent's node, which must
// already be in the list. A canvas nested in another is laid out as an ordinary element with the
// outer sort order.
void UiSystem::Impl::Visit(GameObject& g, int parent, int sortOrder, const Node* frame) {
    if (!g.activeInHierarchy()) return;
    Node n;
    n.object = &g;
    n.parent = parent;
    n.sortOrder = sortOrder;
    if (frame) {
        // A canvas covers the whole window whatever its own layout says.
        n.localMin = frame->localMin;
        n.localMax = frame->localMax;
        n.scale = frame->scale;
        n.offset = frame->offset;
    } else {
        // Valid only until the push_back below, which can move the list; everything needed from
        // the parent is copied before that.
        const Node& p = nodes[static_cast<size_t>(parent)];
        const Vec3& lp = g.transform().localPosition();
        const Vec3& ls = g.transform().localScale();
        Vec2 origin{lp.x, lp.y};
        n.localMin = p.localMin;
        n.localMax = p.localMax;
        if (UiRect* r = g.GetBehaviour<UiRect>()) {
            Vec2 span = p.localMax - p.localMin;
            Vec2 amin = p.localMin + r->anchorMin * span;
            Vec2 amax = p.localMin + r->anchorMax * span;
            Vec2 size = (amax - amin) + r->sizeDelta;
            // Each node's local space has its origin at the pivot, so scaling happens about it. In
            // a 1920 x 1080 canvas, anchors {0.5, 0}, position {0, 40}, size {300, 80} and pivot
            // {0.5, 0} give an origin of (960, 40) and a local rectangle from (-150, 0) to (150,
            // 80).
            origin = amin + (amax - amin) * r->pivot + origin;
            n.localMin = -r->pivot * size;
            n.localMax = (Vec2(1) - r->pivot) * size;
        }
        n.scale = p.scale * Vec2(ls.x, ls.y);
        // The origin is in the parent's units, so it is multiplied by the parent's scale and not
        // by the element's own.
        n.offset = p.offset + p.scale * origin;
        n.alpha = p.alpha;
        n.interactable = p.interactable;
        n.blocks = p.blocks;
    }
    // The vertical scale is negative because of the flip from y up to y down; users of this value
    // want the size alone.
    n.pixelScale = std::abs(n.scale.y);
    Vec2 a = n.localMin * n.scale + n.offset, b = n.localMax * n.scale + n.offset;
    // The flip turns the local lower corner into the larger window y, so the corners are sorted
    // before a rectangle is made from them.
    Vec2 lo = glm::min(a, b), hi = glm::max(a, b);
    n.screen = {lo.x, lo.y, std::max(0.0f, hi.x - lo.x), std::max(0.0f, hi.y - lo.y)};
    if (Panel* panel = EnabledBehaviour<Panel>(g)) {
        // These combine downwards: opacities multiply, and a flag once false stays false for the
        // whole subtree. Panels at 0.5 and 0.5 leave their content at 0.25.
        n.alpha *= panel->alpha();
        n.interactable = n.interactable && panel->interactable;
        n.blocks = n.blocks && panel->blocksRaycasts;
    }
    n.control = EnabledBehaviour<Selectable>(g);
    n.image = EnabledBehaviour<Image>(g);
    n.label = EnabledBehaviour<Label>(g);
    // A control catches the pointer by itself, while images and labels do so when their
    // raycastTarget is set. Hit ignores nodes that catch nothing.
    n.catches = n.control || (n.image && n.image->raycastTarget) || (n.label && n.label->raycastTarget);
    int self = static_cast<int>(nodes.size());
    nodeOf[&g] = nodes.size();
    nodes.push_back(n);
    for (Transform* child : g.transform().children()) Visit(child->gameObject(), self, sortOrder, nullptr);
}

// Returns a reference to a list that the next call clears and refills, so callers should not hold
// on to it. Items run from back to front.
const std::vector<UiDrawItem>& UiSystem::DrawList() {
    impl->BuildLayout();
    impl->drawList.clear();
    for (const Impl::Node& n : impl->nodes) {
        // A fully transparent element is not drawn, but this has no bearing on input: Hit does not
        // look at opacity.
        if (!(n.alpha > 0) || (!n.image && !n.label)) continue;
        UiDrawItem item;
        item.object = n.object;
        item.rect = n.screen;
        item.alpha = n.alpha;
        item.pixelScale = n.pixelScale;
        item.image = n.image;
        item.label = n.label;
        item.control = n.control;
        item.canvasSortOrder = n.sortOrder;
        if (n.control) {
            item.state = StateOf(*n.control);
            item.tint = n.control->TintFor(item.state);
        }
        impl->drawList.push_back(item);
    }
    return impl->drawList;
}

float UiSystem::PixelScaleOf(const GameObject& object) {
    impl->BuildLayout();
    auto it = impl->nodeOf.find(&object);
    // An object outside the layout, for example one that is inactive, gets a neutral scale of 1.
    return it == impl->nodeOf.end() ? 1.0f : impl->nodes[it->second].pixelScale;
}

ScreenRect UiSystem::ScreenRectOf(const GameObject& object) {
    impl->BuildLayout();
    auto it = impl->nodeOf.find(&object);
    return it == impl->nodeOf.end() ? ScreenRect{} : impl->nodes[it->second].screen;
}

// Walks the parents and does not use the layout, so it can stay const and also answers for objects
// that are on no canvas. An inactive object counts as 0.
float UiSystem::EffectiveAlpha(const GameObject& object) const {
    if (!object.activeInHierarchy()) return 0;
    float alpha = 1;
    for (const Transform* t = &object.transform(); t; t = t->parent())
        if (const Panel* p = EnabledBehaviour<Panel>(t->gameObject())) alpha *= p->alpha();
    return alpha;
}

// ---------------------------------------------------------------- hit tests

UiHit UiSystem::Impl::Hit(Vec2 p) {
    UiHit hit;
    for (size_t i = nodes.size(); i-- > 0;) {
        const Node& n = nodes[i];
        // A node under a panel that does not block is skipped, so the pointer falls through to
        // whatever lies behind. Opacity plays no part: an invisible panel that still blocks takes
        // the press.
        if (!n.catches || !n.blocks || !n.screen.Contains(p)) continue;
        hit.target = n.object;
        // Climbs from the caught element to the nearest control, so a press on a button's caption
        // counts for the button. The search starts at the element itself.
        for (int j = static_cast<int>(i); j >= 0; j = nodes[static_cast<size_t>(j)].parent) {
            const Node& up = nodes[static_cast<size_t>(j)];
            if (up.control) {
                hit.control = up.control;
                // A locked control is still reported as the hit; it just does not accept it. The
                // press is thereby stopped and does not reach a control behind.
                hit.accepted = up.interactable && up.control->interactable;
                break;
            }
        }
        // The first catcher ends the search even with no control above it. This is how a plain
        // image in front covers the buttons behind it.
        break;
    }
    return hit;
}

UiHit UiSystem::HitTest(Vec2 screenPosition) {
    impl->BuildLayout();
    return impl->Hit(screenPosition);
}

UiReach UiSystem::CheckReach(const Selectable& control) {
    impl->BuildLayout();
    return ReachInLayout(control);
}

std::vector<Selectable*> UiSystem::ReachableControls() {
    // One layout serves all the checks, which is why the loop calls ReachInLayout and not
    // CheckReach.
    impl->BuildLayout();
    std::vector<Selectable*> out;
    for (const Impl::Node& n : impl->nodes)
        if (n.control && ReachInLayout(*n.control).ok()) out.push_back(n.control);
    return out;
}

UiReach UiSystem::ReachInLayout(const Selectable& control) {
    UiReach r;
    const GameObject& g = control.gameObject();
    const std::string& name = g.name;
    auto result = [&](UiReach::Status status, std::string why) {
        r.status = status;
        r.reason = std::move(why);
        return r;
    };
    if (!g.activeInHierarchy()) {
        const GameObject* off = &g;
        // Does not stop at the first one found, so `off` ends as the highest object switched off.
        // With both a button and its screen off, the screen is named: it has to be switched on
        // first.
        for (const Transform* t = &g.transform(); t; t = t->parent())
            if (!t->gameObject().activeSelf()) off = &t->gameObject();
        return result(UiReach::Status::Inactive,
                      off == &g ? Str("'", name, "' is hidden: it is switched off")
                                : Str("'", name, "' is hidden: '", off->name, "' above it is switched off"));
    }
    if (!control.enabled())
        return result(UiReach::Status::Inactive,
                      Str("'", name, "' is hidden: its ", control.KindName(), " is disabled"));
    auto it = impl->nodeOf.find(&g);
    if (it == impl->nodeOf.end())
        return result(UiReach::Status::NotOnCanvas, Str("'", name, "' is hidden: it is not on any canvas"));
    const Impl::Node& n = impl->nodes[it->second];
    // Results returned before this line carry no usable point.
    r.point = n.screen.Center();
    if (!(n.alpha > 0)) {
        std::string panel;
        // Stops at the nearest panel whose own opacity is 0, so the message names that one and not
        // an outer one.
        for (const Transform* t = &g.transform(); t && panel.empty(); t = t->parent())
            if (const Panel* p = EnabledBehaviour<Panel>(t->gameObject()); p && !(p->alpha() > 0))
                panel = t->gameObject().name;
        return result(UiReach::Status::Transparent,
                      Str("'", name, "' is hidden: panel '", panel, "' is at opacity 0"));
    }
    const float w = static_cast<float>(impl->rt.app().screenWidth),
                h = static_cast<float>(impl->rt.app().screenHeight);
    // The right and bottom edges are outside, as in ScreenRect::Contains: in a window 1280 wide, a
    // centre at x = 1280 is off screen. An element that sticks out passes while its centre is
    // inside.
    if (n.screen.Empty() || !(r.point.x >= 0 && r.point.y >= 0 && r.point.x < w && r.point.y < h))
        return result(UiReach::Status::OffScreen,
                      n.screen.Empty() ? Str("'", name, "' is off screen: it has no area")
                                       : Str("'", name, "' is off screen: its centre is at ", Point(r.point),
                                             ", outside the ", w, "x", h, " window"));
    // The control's own switch is tested first for the simpler wording; LockReason then accounts
    // for the panels above.
    if (!control.interactable)
        return result(UiReach::Status::Locked, Str("'", name, "' is locked: it is not interactable"));
    if (std::string why = control.LockReason(); !why.empty())
        return result(UiReach::Status::Locked, Str("'", name, "' is locked: ", why));
    if (!n.blocks) {
        std::string panel;
        for (const Transform* t = &g.transform(); t && panel.empty(); t = t->parent())
            if (const Panel* p = EnabledBehaviour<Panel>(t->gameObject()); p && !p->blocksRaycasts)
                panel = t->gameObject().name;
        return result(UiReach::Status::PassesThrough, Str("'", name, "' does not take the pointer: panel '",
                                                          panel, "' does not block input"));
    }
    // Tries the very point a tap would use. An element that hides a corner but leaves the centre
    // free does not count as covering.
    UiHit hit = impl->Hit(r.point);
    if (hit.control == &control && hit.accepted) return r;
    r.coveredBy = hit.target;
    return result(UiReach::Status::Covered,
                  Str("'", name, "' is covered by '", hit.target ? hit.target->name : std::string("?"),
                      "' at ", Point(r.point)));
}

// The order sets the priority: a locked control looks locked even while held, and a held one looks
// pressed even while the mouse hovers over it. Any one pointer holding it is enough.
UiVisualState UiSystem::StateOf(const Selectable& control) const {
    if (!control.IsInteractable()) return UiVisualState::Locked;
    for (auto& [id, p] : impl->pointers)
        if (p.down && p.pressed.Get() == &control) return UiVisualState::Pressed;
    if (impl->hovered.Get() == &control) return UiVisualState::Hovered;
    return UiVisualState::Normal;
}

// ---------------------------------------------------------------- pointer input

void UiSystem::PointerMove(float x, float y, int pointerId) {
    Vec2 p{x, y};
    Impl::Pointer& ptr = impl->pointers[pointerId];
    // Built before the stored position is overwritten, as the movement is measured from it.
    PointerEvent e{pointerId, p, ptr.pressPosition, p - ptr.position};
    ptr.position = p;
    if (pointerId == 0 || ptr.toGui) impl->MoveMouse(p);
    // Hover belongs to the mouse and is frozen while the button is held. An immediate-mode window
    // above the canvas, or a control that does not accept input, clears it.
    if (pointerId == 0 && !ptr.down) {
        UiHit hit = HitTest(p);
        impl->hovered = hit.accepted && !impl->GuiWindowAt(p) ? hit.control : nullptr;
    }
    if (!ptr.down || ptr.toGui) return;
    Selectable* target = ptr.pressed.Get();
    // A press on an element without a usable control satisfies neither side, so dragging across a
    // plain image moves nothing, the background included.
    bool draggable = (target && target->WantsDrag()) || ptr.onNothing;
    if (!draggable) return;
    if (!ptr.dragging) {
        bool threshold = !target || target->UsesDragThreshold();
        // Measured from the press and not from the last event, so slow movement adds up. With a
        // threshold of 10, a press at x = 100 followed by moves to 104 and 112 starts the drag at
        // 112, and that event's delta is 8.
        if (threshold && glm::length(p - ptr.pressPosition) < dragThreshold) return;
        ptr.dragging = true;
        if (target)
            target->OnBeginDrag(e);
        else
            onBackgroundDragBegin.Invoke(e);
    }
    // Looked up again because OnBeginDrag may have destroyed the control or switched it off. The
    // event that starts a drag is also delivered as its first movement.
    if (Selectable* t = ptr.pressed.Get())
        t->OnDrag(e);
    else if (ptr.onNothing)
        onBackgroundDrag.Invoke(e);
}

void UiSystem::PointerDown(float x, float y, int pointerId) {
    Vec2 p{x, y};
    // A second press without a release in between first finishes the old one at its last position,
    // so the control held until then still gets its release.
    if (impl->pointers[pointerId].down)
        PointerUp(impl->pointers[pointerId].position.x, impl->pointers[pointerId].position.y, pointerId);
    Impl::Pointer& ptr = impl->pointers[pointerId];
    // Clears what the previous press left behind, such as a drag flag or a held control.
    ptr = Impl::Pointer{};
    ptr.down = true;
    ptr.position = ptr.pressPosition = p;
    // Immediate-mode windows lie above the canvases. The pointer stays theirs until it is
    // released, even if it leaves the window.
    if (impl->GuiWindowAt(p)) {
        ptr.toGui = true;
        impl->QueueMouse(p, true);
        return;
    }
    if (pointerId == 0) impl->MoveMouse(p);
    UiHit hit = HitTest(p);
    // A press anywhere but on the field being edited ends its edit.
    if (InputField* f = impl->focused.Get(); f && hit.control != f) f->EndEdit();
    // Nothing at all was hit, so this press may drag the background. A hit on a locked control or
    // a plain image does not come here and has no further effect.
    if (!hit.target) {
        ptr.onNothing = true;
        return;
    }
    if (hit.control && hit.accepted) {
        // Set before the call, so that if the control is switched off inside OnPointerDown,
        // ObjectActiveChanged finds it and lets it go.
        ptr.pressed = hit.control;
        hit.control->OnPointerDown(PointerEvent{pointerId, p, p, {0, 0}});
    }
}

void UiSystem::PointerUp(float x, float y, int pointerId) {
    Vec2 p{x, y};
    auto it = impl->pointers.find(pointerId);
    if (it == impl->pointers.end() || !it->second.down) return;
    // Works on a copy and marks the pointer as up before any listener runs, so code called from
    // here already sees the control as released.
    Impl::Pointer ptr = it->second;
    it->second.down = false;
    it->second.pressed = nullptr;
    it->second.position = p;
    // A finger is gone once lifted, while the mouse keeps its entry because its position is needed
    // for the next movement.
    if (pointerId != 0) impl->pointers.erase(it);
    if (ptr.toGui) {
        impl->QueueMouse(p, false);
        return;
    }
    PointerEvent e{pointerId, p, ptr.pressPosition, p - ptr.position};
    Selectable* target = ptr.pressed.Get();
    if (ptr.dragging) {
        if (target)
            target->OnEndDrag(e);
        else if (ptr.onNothing)
            onBackgroundDragEnd.Invoke(e);
    }
    // Read again since the end of the drag may have destroyed the control.
    target = ptr.pressed.Get();
    if (!target || !target->isActiveAndEnabled()) return;
    target->OnPointerUp(e);
    // A new hit test, because OnPointerUp may have moved or hidden things. Releasing over another
    // control gives no click.
    UiHit hit = HitTest(p);
    if (hit.control == target && hit.accepted) {
        // Asked before the click, whose listeners may lock or destroy the control; `target` is not
        // touched afterwards.
        bool pressable = target->IsInteractable();
        target->OnPointerClick(e);
        if (pressable) onControlClicked.Invoke();
    }
}

// Ends a press without a click and without OnPointerUp. A drag in progress still gets its end, so
// whoever saw it begin can finish.
void UiSystem::PointerCancel(int pointerId) {
    auto it = impl->pointers.find(pointerId);
    if (it == impl->pointers.end() || !it->second.down) return;
    Impl::Pointer ptr = it->second;
    impl->pointers.erase(it);
    if (ptr.toGui) {
        impl->QueueMouse(ptr.position, false);
        return;
    }
    if (!ptr.dragging) return;
    PointerEvent e{pointerId, ptr.position, ptr.pressPosition, {0, 0}};
    if (Selectable* t = ptr.pressed.Get())
        t->OnEndDrag(e);
    else if (ptr.onNothing)
        onBackgroundDragEnd.Invoke(e);
}

bool UiSystem::PointerOverUi(Vec2 screenPosition) {
    return impl->GuiWindowAt(screenPosition) || HitTest(screenPosition).target != nullptr;
}

void UiSystem::ObjectActiveChanged(GameObject& object) {
    // A control switched off while held is let go without a click.
    if (object.activeInHierarchy()) return;
    // All held controls are checked, not just one on `object`, since switching off a parent takes
    // its whole subtree along. The pointer stays down, and its release then finds nothing to
    // click.
    for (auto& [id, p] : impl->pointers)
        if (Selectable* s = p.pressed.Get(); s && !s->isActiveAndEnabled()) p.pressed = nullptr;
}

void UiSystem::ObjectDestroyed(GameObject& object) {
    if (Selectable* h = impl->hovered.Get(); h && &h->gameObject() == &object) impl->hovered = nullptr;
}

void UiSystem::SceneUnloading() {
    // The pointers themselves stay down, so their later release is still matched, but it reaches
    // nothing. Clearing `onNothing` keeps a drag begun in the old scene from moving the background
    // of the next.
    for (auto& [id, p] : impl->pointers) {
        p.pressed = nullptr;
        p.dragging = false;
        p.onNothing = false;
    }
    impl->hovered = nullptr;
}

// ---------------------------------------------------------------- text input

InputField* UiSystem::focusedField() const {
    InputField* f = impl->focused.Get();
    // The field must agree that it is being edited; otherwise typed text and keys go nowhere.
    return f && f->isFocused() ? f : nullptr;
}

void UiSystem::SetFocus(InputField* field) {
    // The old field ends its edit before the new one is stored. Focusing the same field again
    // leaves its edit running, and the isFocused test avoids ending an edit that is already over.
    if (InputField* old = impl->focused.Get(); old && old != field && old->isFocused()) old->EndEdit();
    impl->focused = field;
}

void UiSystem::TextInput(const std::string& utf8) {
    if (InputField* f = focusedField()) f->Type(utf8);
}

void UiSystem::KeyBackspace() {
    if (InputField* f = focusedField()) f->Backspace();
}

void UiSystem::KeySubmit() {
    if (InputField* f = focusedField()) f->EndEdit();
}

}  // namespace wm
