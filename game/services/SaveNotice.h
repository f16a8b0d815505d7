// The save's watch, on one object that lives through every scene: at each scene start
// it asks the preference store to try its file again after a fault, and while progress
// is not reaching the disk a small notice at the top of the screen says so.
#pragma once
#include <string>

#include "engine/core/Behaviour.h"

namespace wm {

class Runtime;

inline constexpr const char* kNotSavingNotice = "Progress is not being saved";

class SaveNotice : public Behaviour {
  public:
    void Awake() override;
    void OnSceneLoaded(const std::string& sceneName) override;
    void Update() override;
    void OnGUI() override;
    bool shown() const { return notSaving; }

  private:
    bool notSaving = false;
};

// Creates the watch's object ("SaveNotice") once; it survives scene loads.
SaveNotice& InstallSaveNotice(Runtime& runtime);

}  // namespace wm
