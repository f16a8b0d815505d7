// The immediate-mode GUI, for developer windows and small test panels drawn from a
// behaviour's OnGUI: each pass draws the windows anew and a button reports its click as
// the return value of the call that draws it.
//
//   void OnGUI() override {
//       if (Gui::BeginWindow("Options", {0, 0, 200, 400})) {
//           if (Gui::Button("Regenerate")) Regenerate();
//           Gui::Space(20);
//       }
//       Gui::EndWindow();
//   }
//
// Positions and sizes are window pixels (origin top-left). It runs on Dear ImGui inside
// the runtime's UiSystem, in a window and headless alike; automation presses a button
// by its label (UiSystem::QueueImmediatePress). Calls outside an OnGUI pass are
// programmer errors: they assert, and in a release build do nothing.
#pragma once
#include <string_view>

#include "engine/ui/UiRect.h"

namespace wm::Gui {

// Opens a window at `rect` titled `title`; `id` tells apart windows with one title.
// Always pair with EndWindow, whatever this returns; false: the contents are not shown.
bool BeginWindow(std::string_view title, const ScreenRect& rect, int id = 0);
void EndWindow();
// A button filling the window's width; true in the pass in which it was clicked.
bool Button(std::string_view label);
void Label(std::string_view text);
// A vertical gap.
void Space(float pixels);

}  // namespace wm::Gui
