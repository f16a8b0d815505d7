// The save's watch; see SaveNotice.h.
#include "game/services/SaveNotice.h"

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Gui.h"

namespace wm {

// Runs Update at once so that shown() is already right before the first frame.
void SaveNotice::Awake() {
    gameObject().DontDestroyOnLoad();
    Update();
}

void SaveNotice::OnSceneLoaded(const std::string&) {
    // The retry comes before Update, so the notice reflects its outcome in the same call.
    if (runtime().HasPreferences()) runtime().prefs().RetrySaving();
    Update();
}

void SaveNotice::Update() {
    notSaving = runtime().HasPreferences() && !runtime().prefs().saving();
}

void SaveNotice::OnGUI() {
    if (!notSaving) return;
    if (Gui::BeginWindow("Saving", {8, 8, 300, 56})) Gui::Label(kNotSavingNotice);
    // Called even when BeginWindow returns false, which keeps the pair balanced.
    Gui::EndWindow();
}

SaveNotice& InstallSaveNotice(Runtime& runtime) {
    if (SaveNotice* existing = runtime.FindBehaviour<SaveNotice>()) return *existing;
    return *runtime.CreateObject("SaveNotice")->AddBehaviour<SaveNotice>();
}

}  // namespace wm
