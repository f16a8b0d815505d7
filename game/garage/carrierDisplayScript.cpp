// The career screen's race list, read from the catalogue's copy of the career progress
// that the garage loaded at its start.
#include "game/garage/carrierDisplayScript.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiRect.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"

namespace wm {
namespace {
// A label on the button itself wins over one among its children. The result can be null, so
// callers test it before writing.
Label* RaceLabel(GameObject* button) {
    if (!button) return nullptr;
    if (auto* own = button->GetBehaviour<Label>()) return own;
    return button->GetBehaviourInChildren<Label>(true);
}
void SetRaceInteractable(GameObject* button, bool on) {
    if (!button) return;
    if (auto* b = button->GetBehaviour<Button>()) b->interactable = on;
}
}  // namespace

// The assigned catalogue takes precedence over the runtime's instance; either may be absent, so
// every caller checks for null.
GameConstants* carrierDisplayScript::Catalogue() const {
    return constants ? constants : runtime().Instance<GameConstants>();
}

void carrierDisplayScript::ShowRow(size_t count) {
    // A division may list more races than there are buttons; the row is laid out for the buttons
    // that exist.
    count = std::min(count, races.size());
    for (size_t r = 0; r < races.size(); ++r) {
        if (!races[r]) continue;
        races[r]->SetActive(r < count);
        if (tilePitch > 0 && r < count) {
            // Centres the row on x = 0 and keeps each button's height: with three races and a
            // pitch of 200 the buttons sit at -200, 0 and 200, with two at -100 and 100. Here r <
            // count, so count is at least 1 and count - 1 cannot wrap.
            float x = (static_cast<float>(r) - 0.5f * static_cast<float>(count - 1)) * tilePitch;
            UiRect& rect = UiRect::Of(*races[r]);
            rect.SetAnchoredPosition(Vec2(x, rect.anchoredPosition().y));
        }
    }
    if (raceRow) {
        raceRow->SetActive(count > 0);
        // Covers the buttons plus a margin of 30 in total: three at a pitch of 200 give a width of
        // 630.
        if (tilePitch > 0) UiRect::Of(*raceRow).sizeDelta.x = static_cast<float>(count) * tilePitch + 30;
    }
    if (hint) hint->SetActive(count > 0);
}

void carrierDisplayScript::CheckOpenedRaces() {
    GameConstants* c = Catalogue();
    if (!c) return;
    // Hidden first because the panel may still be showing from an earlier call; only the path
    // where no division is left turns it on again.
    if (careerComplete) careerComplete->SetActive(false);
    for (size_t d = 0; d < c->divisions.size(); ++d) {
        const auto& div = c->divisions[d];
        if (div.status >= static_cast<int>(DivisionStatus::Completed)) continue;  // left behind
        ShowRow(div.races.size());
        // Must run before the loop below, since it locks and blanks every race button that the
        // loop then selectively opens.
        SetDefaultRacesStatus(static_cast<int>(d));
        // Opens races up to and including the first without a top-three place. Places 1, 3, 0, 0
        // leave the first two open with "1 Place" and "3 Place", the third open without text and
        // the fourth locked. A place of 4 or worse also stops the loop, so that race must be run
        // again before the next opens.
        for (size_t r = 0; r < div.races.size() && r < races.size(); ++r) {
            int place = div.races[r].lastPlace;
            SetRaceInteractable(races[r], true);
            if (place == 0 || place >= 4) break;  // the race to run next
            if (Label* l = RaceLabel(races[r])) l->text = Str(place, " Place");
        }
        if (divisionText) divisionText->text = div.name;
        // OnSelectRaceClick resolves its race index against this field, so it has to match the
        // division whose buttons are on screen.
        division = static_cast<int>(d);
        prefs().SetInt(keys::currentCarrierDivision, division);
        return;
    }
    // Every division won: nothing is left to race, so no race button shows (a locked row
    // of old races read as a broken screen); the saved division stays as it was.
    if (c->divisions.empty()) return;
    // A count of zero also hides the row's background and the hint.
    ShowRow(0);
    if (divisionText) divisionText->text = "CAREER COMPLETE";
    if (careerComplete) careerComplete->SetActive(true);
}

void carrierDisplayScript::SetDefaultRacesStatus(int div) {
    GameConstants* c = Catalogue();
    if (!c || div < 0 || static_cast<size_t>(div) >= c->divisions.size()) return;
    const auto& list = c->divisions[static_cast<size_t>(div)].races;
    for (size_t r = 0; r < list.size() && r < races.size(); ++r) {
        GameObject* button = races[r];
        if (!button) continue;
        int t = list[r].trackIndex;
        // A track index outside the catalogue leaves the button's previous picture in place.
        if (auto* image = button->GetBehaviour<Image>())
            if (t >= 0 && static_cast<size_t>(t) < c->tracks.size()) image->sprite = c->GetTrackImage(t);
        SetRaceInteractable(button, false);
        // Wipes places written for an earlier division, because CheckOpenedRaces writes text only
        // on races already placed.
        if (Label* l = RaceLabel(button)) l->text.clear();
    }
}

void carrierDisplayScript::OnSelectRaceClick(int index) {
    GameConstants* c = Catalogue();
    if (!c || division < 0 || static_cast<size_t>(division) >= c->divisions.size()) return;
    const auto& list = c->divisions[static_cast<size_t>(division)].races;
    if (index < 0 || static_cast<size_t>(index) >= list.size()) {
        Log::Warning(Str("Career screen: division ", division, " has no race ", index));
        return;
    }
    // The saved track index counts from 0 but scene names count from 1: index 2 is stored as 2 and
    // loads "track3". Both keys are written before the scene load is requested.
    int track = list[static_cast<size_t>(index)].trackIndex;
    prefs().SetInt(keys::currentCarrierRace, index);
    prefs().SetInt(keys::trackIndex, track);
    runtime().LoadScene(Str("track", track + 1));
}

}  // namespace wm
