// The procedural textures' test window; see TextureGeneratorUI.h.
#include "game/services/TextureGeneratorUI.h"

#include "engine/ui/Gui.h"
#include "engine/ui/UiSystem.h"
#include "game/services/TextureGenerator.h"

namespace wm {

void UI::Awake() {
    UiSystem::Ensure(runtime());
}

void UI::OnGUI() {
    if (Gui::BeginWindow("Options", {0, 0, 200, 400}, 0)) {
        // The first generator still alive leads (content may destroy one of the set).
        TextureGenerator* first = nullptr;
        for (auto& g : Generators)
            if (g) {
                first = g.Get();
                break;
            }
        if (!first) {
            Gui::Label("No texture generators");
        } else {
            // Every mode button goes by the first generator's state, so a mixed set is
            // brought into line by one press.
            const bool lineOn = first->Line == LineType::Horizontal;
            const bool grey = first->Effect == EffectType::Grayscale;
            if (Gui::Button(lineOn ? "Off line" : "On line"))
                for (auto& g : Generators)
                    if (g) g->Line = lineOn ? LineType::None : LineType::Horizontal;
            if (Gui::Button(grey ? "Deffault" : "Grayscale"))
                for (auto& g : Generators)
                    if (g) g->Effect = grey ? EffectType::Deffault : EffectType::Grayscale;
            Gui::Space(20);
            if (Gui::Button("Regenerate"))
                for (auto& g : Generators)
                    if (g) g->Generate();
        }
    }
    Gui::EndWindow();
}

}  // namespace wm
