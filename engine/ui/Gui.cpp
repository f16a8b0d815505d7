// The immediate-mode GUI on Dear ImGui 1.86; see Gui.h. Each runtime's UiSystem owns one
// ImGui context; the pass between UiSystem::BeginGUI and EndGUI is the only time Gui::
// calls are valid. Nothing is drawn here: ImGui::Render only builds the draw data, which
// the renderer draws in a window and a headless run ignores.
#include "engine/ui/Gui.h"

#include <imgui.h>

#include <cassert>
#include <cfloat>
#include <fstream>
#include <string>

#include "engine/core/Log.h"
#include "engine/ui/GuiInternal.h"
#include "engine/ui/UiSystemImpl.h"

namespace wm {
namespace {
// The UI system whose GUI pass is open. Passes never nest: a runtime's OnGUI pass runs
// to its end before anything else can start another.
UiSystem::Impl* current = nullptr;

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kFontPixels = 18.0f;

// The gate each Gui:: call goes through. The ImGui frame starts here, on the first call of a pass,
// so a pass in which nothing calls Gui:: starts no frame. With asserts compiled out, a call
// outside a pass returns null and the error is logged once per process, whichever call came first.
UiSystem::Impl* Pass(const char* call) {
    assert(current && "Gui:: calls belong in OnGUI");
    if (!current) {
        static bool warned = false;
        if (!warned)
            Log::Error(Str("Gui::", call, " was called outside the GUI pass; it does nothing there"));
        warned = true;
        return nullptr;
    }
    current->EnsureGuiFrame();
    return current;
}

ScreenRect RectOf(ImVec2 min, ImVec2 max) {
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}
}  // namespace

// ---------------------------------------------------------------- the pass

void UiSystem::Impl::EnsureGuiContext() {
    // The context is made once and kept. Creating it may happen while another runtime's context is
    // current, so that one is put back at the end.
    if (context) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // window placement comes from the code, never from a file
    io.LogFilename = nullptr;
    // ImGui asserts on a font file it cannot read, so look before loading.
    bool haveFont = static_cast<bool>(std::ifstream(kFontPath, std::ios::binary));
    ImFont* font = haveFont ? io.Fonts->AddFontFromFileTTF(kFontPath, kFontPixels) : nullptr;
    if (!font) {
        Log::Warning(Str("The UI font ", kFontPath, " is missing; using ImGui's own font"));
        io.Fonts->AddFontDefault();
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the font atlas, which ImGui::NewFrame needs even when
    // no renderer ever uploads it. The pixels themselves are not used here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ImGui::SetCurrentContext(previous ? previous : context);
}

void UiSystem::Impl::DestroyGuiContext() {
    if (!context) return;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);
    std::vector<std::function<void()>> hooks;
    // The hooks are moved out first, so one that registers another hook cannot disturb the loop.
    // They run while this context is current and still alive, which a rendering backend's shutdown
    // depends on.
    hooks.swap(contextShutdown);
    for (auto& hook : hooks) hook();
    ImGui::DestroyContext(context);
    if (previous && previous != context) ImGui::SetCurrentContext(previous);
    context = nullptr;
}

// Resets the state of one pass without touching `buttons` and `windows`, which keep describing the
// last finished pass until EndGuiPass replaces them. No ImGui frame is started yet.
void UiSystem::Impl::BeginGuiPass() {
    passOpen = true;
    frameOpen = false;
    drawDataReady = false;
    windowDepth = 0;
    buttonsBuilding.clear();
    windowsBuilding.clear();
    // Presses queued while this pass runs land in the emptied queue and wait for the next pass.
    passPresses.assign(queuedPresses.begin(), queuedPresses.end());
    queuedPresses.clear();
    current = this;
}

void UiSystem::Impl::EnsureGuiFrame() {
    if (frameOpen) return;
    EnsureGuiContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(std::max(1, rt.app().screenWidth)),
                            static_cast<float>(std::max(1, rt.app().screenHeight)));
    float dt = rt.time().unscaledDeltaTime;
    // ImGui requires a positive time step, so a runtime whose clock has not advanced reports a
    // sixtieth of a second.
    io.DeltaTime = dt > 0 ? dt : 1.0f / 60.0f;
    // One queued state is used per frame. A press and a release that both arrive between two
    // passes therefore reach ImGui in separate frames, and the click is seen; applied together,
    // only the release would be. With an empty queue the last state holds.
    if (!mouseQueue.empty()) {
        mouse = mouseQueue.front();
        mouseQueue.pop_front();
    }
    io.MousePos = ImVec2(mouse.position.x, mouse.position.y);
    io.MouseDown[0] = mouse.down;
    ImGui::NewFrame();
    frameOpen = true;
}

void UiSystem::Impl::EndGuiPass() {
    if (frameOpen) {
        ImGui::SetCurrentContext(context);
        // ImGui expects every Begin to be matched by an End before Render, so windows left open
        // are closed here.
        while (windowDepth > 0) {
            Log::Warning(
                "An immediate-mode window was left open by its OnGUI; closed at the end of the pass");
            ImGui::End();
            --windowDepth;
        }
        ImGui::Render();
        drawDataReady = true;
    } else {
        // No window this pass: pointer states meant for windows have nothing to go to.
        if (!mouseQueue.empty()) mouse = mouseQueue.back();
        mouseQueue.clear();
    }
    // A press lives for one pass only: what no button claimed is reported and dropped, so it
    // cannot hit a button that appears later.
    for (const std::string& label : passPresses)
        Log::Warning(Str("No immediate-mode button '", label, "' was drawn to take the press"));
    passPresses.clear();
    // Publishes the finished lists in one step. The old ones end up in the building lists, which
    // the next BeginGuiPass clears.
    buttons.swap(buttonsBuilding);
    windows.swap(windowsBuilding);
    passOpen = false;
    frameOpen = false;
    if (current == this) current = nullptr;
}

// Tests the rectangles of the last finished pass, since `windows` is replaced only in EndGuiPass;
// a window opened in the current pass does not count yet.
bool UiSystem::Impl::GuiWindowAt(Vec2 p) const {
    for (const ScreenRect& r : windows)
        if (r.Contains(p)) return true;
    return false;
}

void UiSystem::Impl::QueueMouse(Vec2 p, bool down) {
    mouseQueue.push_back({p, down});
    // A stalled GUI (no windows for a while) must not build up an endless backlog.
    while (mouseQueue.size() > 64) mouseQueue.pop_front();
}

// A move must not overtake button states still waiting. With a press queued, the move is queued
// behind it with the button still down; with nothing queued, it changes the position directly and
// leaves the button state alone.
void UiSystem::Impl::MoveMouse(Vec2 p) {
    if (mouseQueue.empty())
        mouse.position = p;
    else
        QueueMouse(p, mouseQueue.back().down);
}

void UiSystem::BeginGUI() {
    impl->BeginGuiPass();
}

void UiSystem::EndGUI() {
    impl->EndGuiPass();
}

const std::vector<ImmediateButtonInfo>& UiSystem::ImmediateButtons() const {
    return impl->buttons;
}

void UiSystem::QueueImmediatePress(const std::string& label) {
    impl->queuedPresses.push_back(label);
}

// Counts presses waiting for a pass and, during a pass, those no button has claimed yet.
size_t UiSystem::PendingImmediatePresses() const {
    return impl->queuedPresses.size() + impl->passPresses.size();
}

ImGuiContext* GuiContextOf(Runtime& runtime) {
    UiSystem::Impl& impl = UiSystem::Ensure(runtime).internals();
    impl.EnsureGuiContext();
    return impl.context;
}

// Returns null from BeginGuiPass until EndGuiPass has rendered, and after a pass that started no
// frame. On success the runtime's context is left current, as the caller needs it for drawing.
ImDrawData* GuiDrawData(Runtime& runtime) {
    UiSystem* ui = runtime.GetSystem<UiSystem>();
    if (!ui || !ui->internals().drawDataReady || !ui->internals().context) return nullptr;
    ImGui::SetCurrentContext(ui->internals().context);
    ImDrawData* data = ImGui::GetDrawData();
    return data && data->Valid ? data : nullptr;
}

void OnGuiContextDestroy(Runtime& runtime, std::function<void()> shutdown) {
    // An empty function is ignored. The others are kept until DestroyGuiContext runs them in the
    // order they were added.
    if (shutdown) UiSystem::Ensure(runtime).internals().contextShutdown.push_back(std::move(shutdown));
}

// ---------------------------------------------------------------- Gui::

namespace Gui {

bool BeginWindow(std::string_view title, const ScreenRect& rect, int id) {
    UiSystem::Impl* ui = Pass("BeginWindow");
    if (!ui) return false;
    // ImGui hides everything from "##" on but includes it in the window's identity: "Options" with
    // ids 0 and 1 becomes "Options##0" and "Options##1", two windows with the same visible title.
    std::string name = std::string(title) + "##" + std::to_string(id);
    ImGui::SetNextWindowPos(ImVec2(rect.x, rect.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(rect.width, rect.height), ImGuiCond_Always);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    bool open = ImGui::Begin(name.c_str(), nullptr, flags);
    // Counted even when Begin returns false, because ImGui needs the matching End in either case.
    ++ui->windowDepth;
    ui->itemCounter = 0;
    ui->windowTitle = std::string(title);
    ui->windowsBuilding.push_back(rect);
    return open;
}

void EndWindow() {
    UiSystem::Impl* ui = Pass("EndWindow");
    if (!ui) return;
    assert(ui->windowDepth > 0 && "Gui::EndWindow without BeginWindow");
    // With asserts compiled out, a surplus EndWindow is ignored instead of reaching ImGui::End
    // without a window to close.
    if (ui->windowDepth <= 0) return;
    ImGui::End();
    --ui->windowDepth;
}

bool Button(std::string_view label) {
    UiSystem::Impl* ui = Pass("Button");
    if (!ui || ui->windowDepth <= 0) return false;
    std::string text(label);
    // The identity comes from the button's position in the window, so two buttons with one label
    // stay distinct. The counter restarts in BeginWindow, which gives a button the same identity
    // each pass as long as the buttons before it do not change.
    ImGui::PushID(ui->itemCounter++);
    // A tiny negative width is ImGui's way of asking for a stretch to the right edge; height 0
    // takes the default.
    bool clicked = ImGui::Button(text.c_str(), ImVec2(-FLT_MIN, 0));
    ImGui::PopID();
    ui->buttonsBuilding.push_back(
        {ui->windowTitle, text, RectOf(ImGui::GetItemRectMin(), ImGui::GetItemRectMax())});
    // A queued press matches by label alone, and the first button drawn with that label takes
    // exactly one. If "Regenerate" is queued twice and drawn once, the button reports one click
    // and EndGuiPass warns about the other.
    for (auto it = ui->passPresses.begin(); it != ui->passPresses.end(); ++it) {
        if (*it == text) {
            ui->passPresses.erase(it);
            clicked = true;
            break;
        }
    }
    return clicked;
}

void Label(std::string_view text) {
    if (!Pass("Label")) return;
    // Passing both ends means the view needs no terminating zero, and a '%' in the text is not
    // read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void Space(float pixels) {
    if (!Pass("Space")) return;
    if (pixels > 0) ImGui::Dummy(ImVec2(0, pixels));
}

}  // namespace Gui
}  // namespace wm
