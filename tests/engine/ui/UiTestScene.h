// Small UI scenes for the UI tests: a canvas, panels and controls placed on the
// 1920 x 1080 reference canvas of a 1280 x 720 headless screen (2/3 pixel per unit).
#pragma once
#include <string>

#include "engine/core/Runtime.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"

namespace wm::uitest {

inline GameObject* MakeCanvas(Runtime& rt, const std::string& name = "Canvas", int sortOrder = 0) {
    GameObject* g = rt.CreateObject(name);
    g->AddBehaviour<Canvas>()->sortOrder = sortOrder;
    return g;
}

// A full-size panel (no background: it catches nothing by itself).
inline Panel* MakePanel(Runtime& rt, GameObject* parent, const std::string& name) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Stretch();
    return g->AddBehaviour<Panel>();
}

// A button with a face image, centred at `position` (reference units from the parent's centre).
inline Button* MakeButton(Runtime& rt, GameObject* parent, const std::string& name, Vec2 position = {0, 0},
                          Vec2 size = {300, 100}) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place({0.5f, 0.5f}, position, size);
    g->AddBehaviour<Image>();
    return g->AddBehaviour<Button>();
}

// A control of type T, `size` big, placed at `position` from `anchor` of its parent.
template <class T>
T* MakeControl(Runtime& rt, GameObject* parent, const std::string& name, Vec2 anchor, Vec2 position,
               Vec2 size) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place(anchor, position, size);
    return g->AddBehaviour<T>();
}

inline Label* MakeLabel(Runtime& rt, GameObject* parent, const std::string& name, const std::string& text) {
    GameObject* g = rt.CreateObject(name, parent);
    UiRect::Of(*g).Place({0.5f, 1}, {0, -50}, {600, 80});
    return g->AddBehaviour<Label>(text);
}

inline Vec2 CentreOf(Runtime& rt, const GameObject& g) {
    return UiSystem::Ensure(rt).ScreenRectOf(g).Center();
}

inline void Tap(Runtime& rt, Vec2 p) {
    UiSystem& ui = UiSystem::Ensure(rt);
    ui.PointerDown(p.x, p.y);
    ui.PointerUp(p.x, p.y);
}

}  // namespace wm::uitest
