// The race's automation commands, so that a race can be scripted as a player plays it:
//
//   drive THROTTLE STEER [SECONDS]  the player's controls, each in -1..1 (a negative
//                                   throttle brakes, then reverses); held until the next
//                                   drive, or for SECONDS of game time and then released
//   autopilot on|skilled|off        a computer driver takes the player's car: in a derby
//                                   it chases a living rival, on a circuit it follows the
//                                   waypoint path; `on` is the computer driver at its
//                                   sharpest, `skilled` plays as a decent player does (the
//                                   yardstick of the game's balance); off gives the
//                                   controls back
//   race-state                      prints RaceState (below)
//   wait-result [TIMEOUT]           run until the race is over and the result panel is in
//                                   (default 900 s of game time)
//
// Both drivers go through PlayerInput, the struct the keyboard, controllers and touch
// schemes fill, so a scripted or autopiloted car is driven exactly as a person drives it.
#pragma once
#include <string>

#include "engine/vehicle/ComputerDriver.h"
#include "game/race/ReferencePlayer.h"

namespace wm {

class Runtime;
class ScriptRunner;

enum class AutopilotMode {
    Off,      // the player's devices drive
    On,       // the computer driver at its sharpest, chasing the nearest rival
    Skilled,  // the reference player: picks its fights, rams nose first, keeps clear when hurt
};

// Registers drive, autopilot and wait-result with the runner.
void InstallRaceScriptCommands(ScriptRunner& runner, Runtime& runtime);

// The computer driver behind the autopilot. It sits on the player's car and, instead of
// driving the car itself, writes what it would do into the runtime's PlayerInput. In
// chase mode it keeps its target on a living rival (never the player's own car, never a
// wreck), the nearest one whenever it has to choose.
//
// Skilled, the reference player (ReferencePlayer.h) picks its fights and its line.
class RaceAutopilot : public ComputerDriver {
  public:
    bool skilled = false;
    ReferencePlayer reference;

    void Start() override;
    void FixedUpdate() override;
    void OnDisable() override;

  private:
    void KeepRivalTarget();
};

// One line on the race: game time, running or over, and every car's name, position,
// hit points, lap, next checkpoint and place, with every digit (for comparing runs).
std::string RaceState(Runtime& runtime);
// The player's car in the running race scene, or null (no director, or no car yet).
GameObject* PlayerCar(Runtime& runtime);
// Turns the autopilot on or off for the player's car. Returns an empty string, or why
// it could not (no race, no car yet).
std::string SetAutopilot(Runtime& runtime, bool on);
std::string SetAutopilot(Runtime& runtime, AutopilotMode mode);
RaceAutopilot* ActiveAutopilot(Runtime& runtime);
// The player's controls as `drive` sets them; the values are clamped to -1..1.
void DrivePlayer(Runtime& runtime, float throttle, float steer);
// Leaves the controls to the player's devices again, all at rest.
void ReleasePlayerControls(Runtime& runtime);

}  // namespace wm
