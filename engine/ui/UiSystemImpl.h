// Engine-private state of UiSystem, shared by UiSystem.cpp (layout, pointer input) and
// Gui.cpp (the immediate-mode GUI on Dear ImGui). Not for game code.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/ui/UiSystem.h"

struct ImGuiContext;

namespace wm {

class Canvas;
class InputField;

struct UiSystem::Impl {
    explicit Impl(Runtime& runtime) : rt(runtime) {}
    Runtime& rt;

    // ---- layout, rebuilt by Layout() ----
    struct Node {
        GameObject* object = nullptr;
        int parent = -1;  // index of the enclosing node; -1 for a canvas
        // The element's rectangle in its own space (reference units, y up) and the map from
        // that space to the window: screen = local * scale + offset.
        Vec2 localMin{0}, localMax{0};
        Vec2 scale{1}, offset{0};
        ScreenRect screen;
        float alpha = 1;
        bool interactable = true;
        bool blocks = true;
        bool catches = false;  // an image, a control or a raycast label: the pointer stops here
        float pixelScale = 1;
        int sortOrder = 0;
        Selectable* control = nullptr;
        const Image* image = nullptr;
        const Label* label = nullptr;
    };
    std::vector<Node> nodes;  // in draw order
    std::unordered_map<const GameObject*, size_t> nodeOf;
    std::vector<UiDrawItem> drawList;

    // ---- pointers ----
    struct Pointer {
        bool down = false;
        Vec2 position{0};
        Vec2 pressPosition{0};
        Ref<Selectable> pressed;  // the control that took the press
        bool onNothing = false;   // the press landed on no UI element: background drag
        bool dragging = false;
        bool toGui = false;  // the press went to an immediate-mode window
    };
    std::map<int, Pointer> pointers;
    Ref<Selectable> hovered;
    Ref<InputField> focused;

    // ---- immediate-mode GUI ----
    ImGuiContext* context = nullptr;
    std::vector<std::function<void()>> contextShutdown;  // run before the context goes
    bool passOpen = false;                               // between BeginGUI and EndGUI
    bool frameOpen = false;                              // ImGui::NewFrame ran in this pass
    bool drawDataReady = false;
    int windowDepth = 0;
    int itemCounter = 0;
    std::string windowTitle;  // of the innermost open window
    std::vector<ImmediateButtonInfo> buttons, buttonsBuilding;
    std::vector<ScreenRect> windows, windowsBuilding;
    std::deque<std::string> queuedPresses;  // for the next pass
    std::vector<std::string> passPresses;   // taken by this pass's buttons
    // ImGui 1.86 reads the mouse as a state per frame, so presses and releases wait here
    // and are applied one per frame: a quick tap becomes a press in one frame and a
    // release in the next, as ImGui needs to see a click.
    struct MouseSample {
        Vec2 position{-1, -1};
        bool down = false;
    };
    std::deque<MouseSample> mouseQueue;
    MouseSample mouse;

    void BuildLayout();
    void Visit(GameObject& g, int parent, int sortOrder, const Node* frame);
    UiHit Hit(Vec2 p);
    bool GuiWindowAt(Vec2 p) const;
    void QueueMouse(Vec2 p, bool down);
    void MoveMouse(Vec2 p);
    // The GUI pass (Gui.cpp): BeginGuiPass makes this the target of Gui:: calls; the
    // ImGui frame opens on the first call, so runtimes that never draw an immediate-mode
    // window never build a font atlas.
    void BeginGuiPass();
    void EnsureGuiFrame();
    void EnsureGuiContext();
    void EndGuiPass();
    void DestroyGuiContext();
};

}  // namespace wm
