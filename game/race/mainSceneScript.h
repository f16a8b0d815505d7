// The race scene director, on the track scene's "mainSceneScript" object. When the scene
// starts it takes the event set-up the scene builder read from the saved state (`event`),
// hands it to the race controller, creates the player's car and
// (in single player) the computer cars at the start positions, points the follow camera
// at the player, gives every computer car a car to chase and runs the start countdown
// that releases them. During the event it serves the pause menu, creates floating texts
// and slides panels. Online, each peer creates only its own car over the network, waits
// ten seconds for the others and then runs the countdown that the room master's
// "CountdownMultiplayer" call starts once on every peer; time never pauses online. A lost
// connection ends the event without a result and leaves EXIT as the way back to the lobby.
#pragma once
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/net/NetworkClient.h"
#include "engine/ui/Colour.h"
#include "game/data/SavedState.h"

namespace wm {

class AdsScript;
class GameConstants;
class raceControllerScript;

// fixed name: the game's rules give this behaviour its name and spelling
class mainSceneScript : public Behaviour, public NetworkCallbacks {
  public:
    std::vector<Transform*> respawns;  // start positions; 0 is the player's offline
    int carIndex = 0;
    // Weak: online, a lost connection takes the player's networked car with the room.
    Ref<GameObject> currentVehicle;
    std::vector<Ref<GameObject>> sceneCars;  // the player's car first, then the computer cars
    int botsCount = 4;
    int totalCarsCount = 1;        // a quick race's computer cars use car numbers 1..this
    std::string textGameTemplate;  // floating-text template (TextFade); empty for none
    GameObject* camera = nullptr;  // floating texts take its rotation
    raceControllerScript* raceController = nullptr;
    bool isMultiplayer = false;
    int trackIndex = 0;
    GameConstants* constants = nullptr;
    bool isDerby = true;
    GameObject* pauseMenu = nullptr;
    int raceType = 0;  // RaceType: 0 quick race, 1 career
    int currentCarrierDivision = 0;
    // The event, read once by the scene builder. Cars created during the event find it
    // through Running() when they are created, before anyone can hand it to them.
    EventSetup event;

    // The director of the track scene that is running, or nullptr outside a race. It
    // publishes itself while it lives, so that what serves the whole game (the race's
    // script commands) reaches the race without looking it up by name.
    static mainSceneScript* Current(Runtime& runtime);
    // The event of the track scene that is running, or nullptr outside a race.
    static const EventSetup* Running(Runtime& runtime);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void SetupSceneCars();
    GameObject* SpawnCar(const std::string& templateName, Transform* point, bool isHuman, bool isMulti);
    Routine StartCountdownSingle();
    void OnPauseClick();
    void OnPauseExitClick();
    void OnPauseResumeClick();
    // The race UI's "RescueButton": puts the player's car back at its last checkpoint.
    void OnRescueClick();
    void CreateTextFade(const std::string& text, const Vec3& position, const Colour& colour, int fontSize);
    Routine MoveMenu(GameObject* menu, bool visible);

    bool carsReleased() const { return released; }
    // The shared countdown: how often it was started here, and the game time of the last start.
    int countdownStarts() const { return countdownRuns; }
    double countdownStartTime() const { return countdownStart; }
    AdsScript* ads() const { return adsStorage; }

    // Online branch.
    Routine WaitingForPlayers();
    void CountdownMultiplayer();  // remote call "CountdownMultiplayer" on the director's network view
    Routine StartCountdownMultiplayer();
    void CarWrecked();  // remote call "CarWrecked": the sender's car is out, in the server's order
    void OnDisconnected(DisconnectCause cause) override;
    bool connectionLost() const { return lost; }

  private:
    void ReleaseCars();
    AdsScript* adsStorage = nullptr;
    bool released = false;
    int countdownRuns = 0;
    double countdownStart = -1;
    bool lost = false;
    bool warnedCountdown = false;
};

// The vertical slide both race panels use: 0.3 s between heights 0 (shown) and 1500
// (hidden), stepped once per frame on scaled time. Shared by the director and the race
// controller.
Routine SlidePanel(Behaviour& owner, GameObject* menu, bool visible);

}  // namespace wm
