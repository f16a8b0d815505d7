// The garage's options: graphics quality, steering control scheme, the race camera's view
// distance, particle effects, post-processing, music volume, sound-effects volume and the
// difficulty of the computer drivers (easy, normal or hard, moving every event's skill).
// Every change is saved at once, and SetOptions, the last step of the garage's start,
// applies the saved values again to the options page, the runtime's quality level and the
// shared vehicle settings. The view distance and post-processing are read by the race
// scene's cameras when they start, so they take effect at the next race.
#include <algorithm>

#include "engine/audio/AudioSource.h"
#include "engine/audio/Mixer.h"
#include "engine/input/PlayerInput.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/SavedState.h"
#include "game/garage/garageScript.h"

namespace wm {

namespace {

// The options page's highlight: every button grey, the chosen one white. An index outside
// the row leaves them all grey.
void Highlight(const std::vector<GameObject*>& buttons, int index) {
    for (GameObject* b : buttons)
        if (Image* image = b ? b->GetBehaviour<Image>() : nullptr) image->color = Colour(0.5f, 0.5f, 0.5f, 1);
    if (index < 0 || static_cast<size_t>(index) >= buttons.size()) return;
    if (GameObject* b = buttons[static_cast<size_t>(index)])
        if (Image* image = b->GetBehaviour<Image>()) image->color = Colour::White();
}

template <class T>
T* Control(const garageScript& gs, const char* name) {
    GameObject* g = gs.Find(name);
    return g ? g->GetBehaviour<T>() : nullptr;
}

// A fresh install's quality level: the phone level on phones and headless runs (where
// every run must look the same), "High" in a desktop window, which has a real GPU.
int FirstQualityLevel(Runtime& rt) {
    if (rt.app().headless || InputState::Of(rt).touchScreen) return 0;
    return std::min(3, static_cast<int>(rt.app().qualityNames.size()) - 1);
}

}  // namespace

void garageScript::SetOptions() {
    Preferences& p = prefs();
    OnQualityClick(p.HasKey(keys::qualityLevel) ? p.GetInt(keys::qualityLevel)
                                                : FirstQualityLevel(runtime()));
    OnControlsClick(p.GetInt(keys::controller));

    float distance = p.EnsureFloat(keys::cameraDistance, 800.0f);
    if (auto* slider = Control<Slider>(*this, "CameraSlider")) slider->SetValue(distance);

    bool particles = p.EnsureInt(keys::particles, 0) != 0;
    if (auto* toggle = Control<Toggle>(*this, "Particles")) toggle->SetIsOn(particles);
    VehicleSettings::Of(runtime()).noParticleEffects = !particles;

    bool post = p.EnsureInt(keys::postprocess, 0) != 0;
    if (auto* toggle = Control<Toggle>(*this, "PostProcess")) toggle->SetIsOn(post);

    Highlight(difficultyButtons, static_cast<int>(SavedState::ReadDifficulty(p)));
    p.EnsureInt(keys::difficulty, static_cast<int>(Difficulty::Normal));

    musicPlayer = Find("MusicPlayer");
    float volume = p.EnsureFloat(keys::musicVolume, 0.02f);
    if (auto* slider = Control<Slider>(*this, "MusicSlider")) slider->SetValue(volume);
    if (AudioSource* source = musicPlayer ? musicPlayer->GetBehaviour<AudioSource>() : nullptr)
        source->volume = volume;

    float effects = p.EnsureFloat(keys::effectsVolume, 0.8f);
    if (auto* slider = Control<Slider>(*this, "EffectsSlider")) slider->SetValue(effects);
    Mixer::Of(runtime()).effectsVolume = effects;
}

void garageScript::OnQualityClick(int index) {
    runtime().app().SetQualityLevel(index);
    prefs().SetInt(keys::qualityLevel, index);
    Highlight(qualityButtons, index);
}

void garageScript::OnControlsClick(int index) {
    if (index >= 0 && index <= 3) {
        VehicleSettings::Of(runtime()).SetControlScheme(index);
        prefs().SetInt(keys::controller, index);
    }
    Highlight(controllerButtons, index);
}

void garageScript::OnCameraFarChange(float value) {
    prefs().SetFloat(keys::cameraDistance, value);
}

void garageScript::OnParticlesClick(bool on) {
    VehicleSettings::Of(runtime()).noParticleEffects = !on;
    prefs().SetInt(keys::particles, on ? 1 : 0);
}

void garageScript::OnPostProcessClick(bool on) {
    prefs().SetInt(keys::postprocess, on ? 1 : 0);
}

void garageScript::OnMusicChange(float value) {
    prefs().SetFloat(keys::musicVolume, value);
    if (AudioSource* source = musicPlayer ? musicPlayer->GetBehaviour<AudioSource>() : nullptr)
        source->volume = prefs().GetFloat(keys::musicVolume);
}

void garageScript::OnEffectsChange(float value) {
    prefs().SetFloat(keys::effectsVolume, value);
    Mixer::Of(runtime()).effectsVolume = std::clamp(value, 0.0f, 1.0f);
}

void garageScript::OnDifficultyClick(int index) {
    if (index < 0 || index > 2) return;
    prefs().SetInt(keys::difficulty, index);
    Highlight(difficultyButtons, index);
}

void garageScript::OnOptionsClick() {
    FadeOut(mainMenu);
    FadeIn(optionsMenu);
}

void garageScript::OnOptionsBackClick() {
    FadeIn(mainMenu);
    FadeOut(optionsMenu);
}

}  // namespace wm
