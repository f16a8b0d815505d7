// Engine-private access to the immediate-mode GUI's Dear ImGui state, for the renderer
// (engine/render), which draws it in the window. Not for game code.
//
// Each runtime has its own ImGui context, made on first use with the UI font (DejaVu
// Sans, or ImGui's own font when that is missing) already built into its atlas. The
// renderer uploads the atlas from the context's io.Fonts and sets its texture id, then
// draws GuiDrawData each frame after the GUI pass (UiSystem::EndGUI runs ImGui::Render).
#pragma once
#include <functional>

struct ImGuiContext;
struct ImDrawData;

namespace wm {

class Runtime;

// The runtime's ImGui context, made (and the UI system added) when it has none.
ImGuiContext* GuiContextOf(Runtime& runtime);
// What the last GUI pass drew; null when no pass has run or it drew nothing.
ImDrawData* GuiDrawData(Runtime& runtime);
// Runs `shutdown` with the context current just before the UI system destroys it (the
// renderer shuts its ImGui backend down there, whatever order the systems go in).
void OnGuiContextDestroy(Runtime& runtime, std::function<void()> shutdown);

}  // namespace wm
