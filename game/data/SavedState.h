// The saved player state: every preference key the game uses, as named helpers so no
// scene builds a key by hand, and the operations that write many keys at once.
//
// Composed keys join text and plain decimal numbers without separators: car number 3's
// ownership flag is "car3prefab"; division 12 race 3's best place is
// "division12race3lastPlace"; a car's customisation keys are its carName ("car" + N)
// followed by one of the eleven customisation names.
#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wm {

class GameConstants;
class Preferences;
class Random;

namespace keys {
// Player and progress.
inline constexpr const char* playerMoney = "playerMoney";
inline constexpr const char* playerGold = "playerGold";
inline constexpr const char* playerName = "playerName";
inline constexpr const char* menuIndex = "menuIndex";
// Event set-up.
inline constexpr const char* carIndex = "carIndex";
inline constexpr const char* trackIndex = "trackIndex";
inline constexpr const char* isMultiplayer = "isMultiplayer";
inline constexpr const char* isCarrier = "isCarrier";
// Career.
inline constexpr const char* currentCarrierDivision = "currentCarrierDivision";
inline constexpr const char* currentCarrierRace = "currentCarrierRace";
// Options.
inline constexpr const char* qualityLevel = "qualityLevel";
inline constexpr const char* controller = "controller";
inline constexpr const char* cameraDistance = "cameraDistance";
inline constexpr const char* particles = "particles";
inline constexpr const char* postprocess = "postprocess";
inline constexpr const char* musicVolume = "musicVolume";
inline constexpr const char* effectsVolume = "effectsVolume";  // sound effects, 0..1
// How sharp the computer drivers are: 0 easy, 1 normal (the default), 2 hard.
inline constexpr const char* difficulty = "difficulty";

// The eleven customisation names, in the order a car reads them when it is created.
inline constexpr std::array<const char*, 11> customisationNames = {
    "wheelIndex",       "engineTuningIndex", "brakesTuningIndex", "controlTuningIndex",
    "frontBumperIndex", "rearBumperIndex",   "bodyTextureIndex",  "hoodIndex",
    "trunkIndex",       "LDoorIndex",        "RDoorIndex"};

// "car" + N: the customisation prefix of car number N.
std::string CarName(int carNumber);
// "car" + N + "prefab": the template name and the ownership flag of car number N.
std::string CarPrefab(int carNumber);
// carName + customisation name, e.g. "car3wheelIndex".
std::string CarKey(const std::string& carName, const char* customisationName);
// "division" + d + "status".
std::string DivisionStatus(int division);
// "division" + d + "race" + r + "lastPlace".
std::string DivisionRaceLastPlace(int division, int race);
}  // namespace keys

// Car numbers whose keys the new game resets.
inline constexpr int kSavedCarNumbers = 10;
inline constexpr int kStartMoney = 10000;

// A car's eleven customisation values: what a car wears and has bought, what the garage
// sells and an online car streams. One home for all of them; each is saved under the
// car's carName followed by the field's own name ("car3wheelIndex").
struct CarCustomisation {
    int wheelIndex = 0;          // wheel model
    int frontBumperIndex = 0;    // 0 = none
    int rearBumperIndex = 0;     // 0 = none
    int engineTuningIndex = 0;   // engine stage 0 to 4
    int brakesTuningIndex = 0;   // brake stage 0 to 4
    int controlTuningIndex = 0;  // handling stage 0 to 4
    int bodyTextureIndex = 0;    // paint job
    int hoodIndex = 0;           // 1 = fitted
    int LDoorIndex = 0;          // 1 = fitted
    int RDoorIndex = 0;          // 1 = fitted
    int trunkIndex = 0;          // 1 = fitted

    bool operator==(const CarCustomisation&) const = default;
};

// A customisation value's saved name and its field.
struct CustomisationField {
    const char* name;
    int CarCustomisation::*field;
};
// The eleven fields in keys::customisationNames order, the order a car reads them.
inline constexpr std::array<CustomisationField, 11> customisationFields = {{
    {"wheelIndex", &CarCustomisation::wheelIndex},
    {"engineTuningIndex", &CarCustomisation::engineTuningIndex},
    {"brakesTuningIndex", &CarCustomisation::brakesTuningIndex},
    {"controlTuningIndex", &CarCustomisation::controlTuningIndex},
    {"frontBumperIndex", &CarCustomisation::frontBumperIndex},
    {"rearBumperIndex", &CarCustomisation::rearBumperIndex},
    {"bodyTextureIndex", &CarCustomisation::bodyTextureIndex},
    {"hoodIndex", &CarCustomisation::hoodIndex},
    {"trunkIndex", &CarCustomisation::trunkIndex},
    {"LDoorIndex", &CarCustomisation::LDoorIndex},
    {"RDoorIndex", &CarCustomisation::RDoorIndex},
}};
// The saved name of a customisation field ("wheelIndex" for &CarCustomisation::wheelIndex).
constexpr const char* CustomisationName(int CarCustomisation::*field) {
    for (const CustomisationField& f : customisationFields)
        if (f.field == field) return f.name;
    return "";
}
static_assert(std::string_view(CustomisationName(&CarCustomisation::LDoorIndex)) == "LDoorIndex");

static_assert(
    [] {
        for (size_t i = 0; i < customisationFields.size(); ++i)
            if (std::string_view(customisationFields[i].name) != keys::customisationNames[i]) return false;
        return true;
    }(),
    "customisationFields and keys::customisationNames name the same values in the same order");

enum class Difficulty {
    Easy = 0,    // every event's computer drivers a rung gentler
    Normal = 1,  // the events as authored
    Hard = 2,    // every event's computer drivers a rung sharper
};

// The kind of an offline event, saved as "isCarrier".
enum class RaceType {
    Quick = 0,   // any open track, paid by the track's place rewards
    Career = 1,  // a division's race, paid by its own rewards and recorded as progress
};

// A career division's progress, saved as "division" + d + "status".
enum class DivisionStatus {
    NotStarted = 0,  // no best place recorded in it yet
    Started = 1,     // a best place recorded
    Completed = 2,   // top three in its last race
};

// The garage's first menu after a scene load, saved as "menuIndex".
enum class MenuIndex {
    NameEntry = 0,  // the player's name
    MainMenu = 1,   // the main menu
    Garage = 2,     // the garage menu with the player's cars
};

// An event as the garage, the career screen or the room screen set it up: read from the
// saved state once, when its track scene is built, and handed to the director, the race
// controller and the cars.
struct EventSetup {
    bool online = false;                         // "isMultiplayer" non-zero
    RaceType raceType = RaceType::Quick;         // "isCarrier"; online it is the last garage choice
    int carIndex = 0;                            // "carIndex": the player's car, 0-based in the catalogue
    int trackIndex = 0;                          // "trackIndex", a catalogue track
    bool derby = true;                           // the track's isDerby: a derby, or a lap race
    int division = 0;                            // "currentCarrierDivision", read for a career race
    int race = 0;                                // "currentCarrierRace", read for a career race
    Difficulty difficulty = Difficulty::Normal;  // "difficulty"

    // A career race pays the race's rewards and records progress. An online race never
    // does, whatever the last garage choice was.
    bool career() const { return !online && raceType == RaceType::Career; }
};

// How an event ended for the player: made by the race controller, written by one
// SavedState::WriteRaceResult. Career fields are used only when `division` >= 0.
struct EventResult {
    int place = 0;         // 1-based
    bool wrecked = false;  // the player's car was wrecked
    int reward = 0;        // paid for the place
    int hits = 0;          // the ramming money
    int goldWon = 0;       // added to "playerGold"
    int playerMoney = 0;   // the new money: the old plus reward and hits, saturated
    int division = -1;     // the career race, or -1 for a quick or online race
    int race = 0;
    int newBestPlace = 0;                          // a best place to record for the race (0: none)
    std::optional<DivisionStatus> divisionStatus;  // written last when set
};

namespace SavedState {
// Money and gold arithmetic: a balance plus (or minus) an amount stops at the 32-bit
// limits instead of wrapping, so a rich player's reward never turns into a debt.
int SaturatingAdd(int balance, long long amount);
// Player and progress defaults of the garage start, in their order: "carIndex",
// "isCarrier", "trackIndex", "playerMoney", "playerGold", "playerName", "menuIndex"; each
// written only when missing.
void EnsurePlayerDefaults(Preferences& prefs, Random& random);
// Career refresh: creates missing division and race keys with 0 and copies them into
// the catalogue's division status and race best places.
void CareerRefresh(Preferences& prefs, GameConstants& constants);
// Career reset: writes 0 to every division status and race best place (one transaction).
void CareerReset(Preferences& prefs, const GameConstants& constants);
// Option defaults of the garage start: "qualityLevel" and "controller" rewritten with
// their read value, "cameraDistance" 800, "particles" 0, "postprocess" 0 and
// "musicVolume" 0.02 and "difficulty" normal where missing.
void EnsureOptionDefaults(Preferences& prefs);
// "difficulty", normal when the key is missing or out of range.
Difficulty ReadDifficulty(const Preferences& prefs);
// The set-up of the event whose track scene `scene` ("track" + N) is being built:
// "carIndex" (created with 0 when missing), "trackIndex", "isCarrier", the career's
// division and race when "isCarrier" is 1, "isMultiplayer" and "difficulty". A
// "trackIndex" that is no catalogue track (a developer's start in a scene) plays the
// scene's own track, with a warning; "isCarrier" other than 0 or 1 is a quick race.
EventSetup ReadEventSetup(Preferences& prefs, const GameConstants* constants, const std::string& scene);
// The race end in one transaction: money, gold, the career's best place, the division's
// status and, after a career race, "menuIndex" 2. A crash leaves all of it or none.
void WriteRaceResult(Preferences& prefs, const EventResult& result);
// Everything the garage creates at its start, in order: player defaults, career refresh, options.
void EnsureGarageDefaults(Preferences& prefs, GameConstants& constants, Random& random);
// New game: zero the keys of car numbers 1 to 10, reset and refresh the career, money
// 10000 and gold 0. One transaction: a crash leaves all of it or none. Keeps the name,
// the menu and event keys and every option.
void NewGame(Preferences& prefs, GameConstants& constants);
// A purchase: saves the purse's new balance under `currencyKey` ("playerMoney" or
// "playerGold") and runs `saveItem`, which saves what was bought, in one transaction, so
// a crash in between never leaves the price paid and nothing bought (or the reverse).
void Purchase(Preferences& prefs, const char* currencyKey, int newBalance,
              const std::function<void()>& saveItem);
// Reads a car's eleven keys, creating each missing one with 0 first (in order).
CarCustomisation EnsureCarKeys(Preferences& prefs, const std::string& carName);
// Ownership check for car numbers 1 to 10 ("car" + N + "prefab" created with 0) and the
// catalogue's isOpen mirror for every catalogue car. Returns the number of owned cars.
int RefreshOwnedCars(Preferences& prefs, GameConstants& constants);
}  // namespace SavedState

}  // namespace wm
