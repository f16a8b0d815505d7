// The career screen, on the garage's `carrierMenu` panel: shows the first division that
// is not yet complete, opens its races one after another as the player places in the
// top three (each finished race shows its best place), and starts the chosen race by
// writing the event keys and loading the race's track scene.
#pragma once
#include <vector>

#include "engine/core/Behaviour.h"

namespace wm {

class GameConstants;
class Label;

// fixed name: the game's rules give this behaviour its name and spelling
class carrierDisplayScript : public Behaviour {
  public:
    carrierDisplayScript() { receivesUpdates = false; }

    Label* divisionText = nullptr;  // the division's name
    std::vector<GameObject*>
        races;         // race buttons by position; each has an Image, a Button and a Label below
    int division = 0;  // the division on screen
    GameConstants* constants = nullptr;  // the catalogue; the runtime's when left empty
    // Layout: race buttons are shown only for the division's races and centred `tilePitch`
    // apart (0: left where they are), over `raceRow` sized to them; `hint` says how races
    // open. Once every division is complete, `careerComplete` (holding the new-career
    // button) replaces the row and the division's name says the career is won.
    float tilePitch = 0;
    GameObject* raceRow = nullptr;
    GameObject* hint = nullptr;
    GameObject* careerComplete = nullptr;

    // Picks the first division with status 0 or 1 and sets up its race buttons; with every
    // division complete it says so and offers a new career, leaving the saved division.
    void CheckOpenedRaces();
    // Every race button of division `div`: its track's picture, locked, no text.
    void SetDefaultRacesStatus(int div);
    // A race button: saves the race and its track and loads the track's scene.
    void OnSelectRaceClick(int index);

  private:
    GameConstants* Catalogue() const;
    void ShowRow(size_t count);  // the first `count` race buttons, centred; the rest hidden
};

}  // namespace wm
