// The procedural textures' test window: a small immediate-mode panel that flips the line
// and effect modes of a set of generators, all by the first one's state, and regenerates
// them. Placed by the texture test scene (and any scene that wants it) with its list of
// generators; a changed mode shows only after "Regenerate".
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Ref.h"

namespace wm {

class TextureGenerator;

class UI : public Behaviour {
  public:
    std::vector<Ref<TextureGenerator>> Generators;  // at least one, set by authored content

    // Makes sure the runtime has the UI system that runs the GUI pass.
    void Awake() override;
    // Draws the "Options" window and acts on its buttons.
    void OnGUI() override;
};

}  // namespace wm
