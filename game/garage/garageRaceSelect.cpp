// The way from the main menu to an event: single player or online, quick race or career,
// the race button, the quick race's track selection with its animated picture, and the
// career progress keys (created and loaded into the catalogue at start, reset for a new
// game). Starting an event writes the keys the next scene reads and loads it by name.
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/garage/carrierDisplayScript.h"
#include "game/garage/garageScript.h"

namespace wm {

void garageScript::OnSinglePlayerClick() {
    prefs().SetInt(keys::isMultiplayer, 0);
    StopGarageRoutines();
    if (GameObject* pivot = Find("PaintPivot")) currentTarget = &pivot->transform();
    FadeOut(mainMenu);
    FadeIn(raceTypeMenu);
}

void garageScript::OnMultiplayerClick() {
    prefs().SetInt(keys::isMultiplayer, 1);
    FadeOut(mainMenu);
    FadeIn(garageMenu);
    CheckOpenedCars();
}

void garageScript::OnRaceTypeSelectClick(int index) {
    raceType = index;
    prefs().SetInt(keys::isCarrier, index);
    StopGarageRoutines();
    if (GameObject* pivot = Find("PaintPivot")) currentTarget = &pivot->transform();
    FadeIn(garageMenu);
    FadeIn(carSpecsMenu);
    FadeOut(raceTypeMenu);
    CheckOpenedCars();
}

void garageScript::OnRaceTypeBackClick() {
    FadeIn(mainMenu);
    FadeOut(raceTypeMenu);
}

void garageScript::OnRaceClick() {
    FadeOut(carSpecsMenu);
    if (prefs().GetInt(keys::isMultiplayer) != 0) {
        prefs().SetInt(keys::carIndex, currentVehicleIndex);
        runtime().LoadScene("multiplayer");
        return;
    }
    if (raceType == static_cast<int>(RaceType::Quick)) {
        FadeOut(garageMenu);
        FadeIn(selectTrack);
    }
    if (raceType == static_cast<int>(RaceType::Career)) {
        prefs().SetInt(keys::carIndex, currentVehicleIndex);
        FadeOut(garageMenu);
        FadeIn(carrierMenu);
        if (carrierMenu)
            if (auto* career = carrierMenu->GetBehaviour<carrierDisplayScript>()) career->CheckOpenedRaces();
    }
}

void garageScript::OnSelectTrackChangeClick(int index) {
    const auto& tracks = catalogue().tracks;
    int count = static_cast<int>(tracks.size());
    if (count == 0) return;
    auto wrap = [count](int t) { return t < 0 ? count - 1 : (t > count - 1 ? 0 : t); };
    trackIndex = wrap(trackIndex + index);
    // Content keeps at least one track open; the bound only guards a catalogue without one.
    for (int tries = 0; tries < count && !tracks[static_cast<size_t>(trackIndex)].isOpen; ++tries)
        trackIndex = wrap(trackIndex + index);
    // The picture and name follow the index at once, so what START loads is always what
    // shows; the fold that follows is the page's flourish.
    SetTrackPicture(trackIndex);
    StartRoutine(ChangeTrackImage(trackIndex));
}

namespace {
void SetPictureHeight(GameObject* picture, float height) {
    if (picture) UiRect::Of(*picture).sizeDelta = Vec2(1000, height);
}
}  // namespace

void garageScript::SetTrackPicture(int index) {
    GameObject* picture = Find("TrackImage");
    const auto& tracks = catalogue().tracks;
    if (!picture || index < 0 || static_cast<size_t>(index) >= tracks.size()) return;
    const auto& track = tracks[static_cast<size_t>(index)];
    if (auto* image = picture->GetBehaviour<Image>()) image->sprite = track.image;
    if (GameObject* nameObject = picture->FindDeep("TrackNameText"))
        if (auto* label = nameObject->GetBehaviour<Label>()) label->text = track.name;
    SetLabel(Find("TrackInfoText"), ArenaLine(track.isDerby, quickRacePrizes));
}

std::string garageScript::ArenaLine(bool isDerby, const std::vector<int>& prizes) {
    std::string line = isDerby ? "DEMOLITION DERBY" : "LAP RACE";
    if (prizes.empty()) return line;
    line += isDerby ? " - last car running wins $" : " - first over the line wins $";
    line += std::to_string(prizes.front());
    if (prizes.size() > 1) line += Str(", 2nd $", prizes[1]);
    return line;
}

void garageScript::ShowTrackPicture(int index) {
    SetTrackPicture(index);
    SetPictureHeight(Find("TrackImage"), 600);
}

Routine garageScript::ChangeTrackImage(int index) {
    GameObject* imageObject = Find("TrackImage");
    if (!imageObject) co_return;
    Ref<GameObject> picture(imageObject);
    pictureTrack = index;  // the latest picture routine's track wins when routines are stopped
    for (int h = 600; h >= 60; h -= 60) {
        SetPictureHeight(picture.Get(), static_cast<float>(h));
        co_await NextFrame();
    }
    if (picture) SetTrackPicture(index);
    SetPictureHeight(picture.Get(), 0);
    co_await NextFrame();
    for (int h = 60; h <= 600; h += 60) {
        SetPictureHeight(picture.Get(), static_cast<float>(h));
        if (h < 600) co_await NextFrame();
    }
    if (pictureTrack == index) pictureTrack = -1;
}

void garageScript::OnSelectTrackNextClick() {
    prefs().SetInt(keys::trackIndex, trackIndex);
    prefs().SetInt(keys::carIndex, currentVehicleIndex);
    runtime().LoadScene(Str("track", trackIndex + 1));
}

void garageScript::OnSelectTrackBackClick() {
    FadeIn(garageMenu);
    FadeIn(carSpecsMenu);
    FadeOut(selectTrack);
}

void garageScript::SetCarrier() {
    SavedState::CareerRefresh(prefs(), catalogue());
}

void garageScript::NewCarrier() {
    SavedState::CareerReset(prefs(), catalogue());
}

}  // namespace wm
