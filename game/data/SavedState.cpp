// Saved player state operations; see SavedState.h.
#include "game/data/SavedState.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/prefs/Preferences.h"
#include "game/data/GameConstants.h"

namespace wm {

namespace keys {
// Car numbers run into the next word without a clash: "car1" plus "wheelIndex" and "car10" plus
// "wheelIndex" differ because customisation names start with a letter.
std::string CarName(int carNumber) {
    return "car" + std::to_string(carNumber);
}
std::string CarPrefab(int carNumber) {
    return "car" + std::to_string(carNumber) + "prefab";
}
std::string CarKey(const std::string& carName, const char* customisationName) {
    return carName + customisationName;
}
// The text is the save format: changing it leaves stored progress under the old key, and
// CareerRefresh would then start the new key at 0.
std::string DivisionStatus(int division) {
    return "division" + std::to_string(division) + "status";
}
// The words between the numbers keep keys apart: division 1 race 12 gives
// "division1race12lastPlace", division 11 race 2 gives "division11race2lastPlace".
std::string DivisionRaceLastPlace(int division, int race) {
    return "division" + std::to_string(division) + "race" + std::to_string(race) + "lastPlace";
}
}  // namespace keys

namespace SavedState {

int SaturatingAdd(int balance, long long amount) {
    // Any amount past 2^33 saturates whatever the balance; cutting it there keeps the sum in range.
    constexpr long long kFar = 1LL << 33;
    long long sum = static_cast<long long>(balance) + std::clamp(amount, -kFar, kFar);
    // Narrow only after clamping: 2000000000 plus 500000000 is 2500000000 in 64 bits and comes
    // back as 2147483647.
    return static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
}

void EnsurePlayerDefaults(Preferences& prefs, Random& random) {
    prefs.EnsureInt(keys::carIndex, 0);
    prefs.EnsureInt(keys::isCarrier, 0);
    prefs.EnsureInt(keys::trackIndex, 0);
    prefs.EnsureInt(keys::playerMoney, kStartMoney);
    prefs.EnsureInt(keys::playerGold, 0);
    // The number is drawn only when a name is missing, so a saved player keeps the name and the
    // random sequence is not advanced.
    if (!prefs.HasKey(keys::playerName))
        prefs.SetString(keys::playerName, "Player" + std::to_string(random.Range(10000, 99999)));
    prefs.EnsureInt(keys::menuIndex, 0);
}

// Data flows from the preferences into the catalogue, replacing whatever status and best places it
// held in memory.
void CareerRefresh(Preferences& prefs, GameConstants& constants) {
    for (size_t d = 0; d < constants.divisions.size(); ++d) {
        auto& division = constants.divisions[d];
        int di = static_cast<int>(d);
        division.status = prefs.EnsureInt(keys::DivisionStatus(di), 0);
        for (size_t r = 0; r < division.races.size(); ++r)
            division.races[r].lastPlace =
                prefs.EnsureInt(keys::DivisionRaceLastPlace(di, static_cast<int>(r)), 0);
    }
}

// Opens no batch itself, so CareerReset and NewGame can each include it in their own. It covers
// just the divisions and races in the catalogue, and leaves the catalogue's in-memory copies
// alone.
static void WriteCareerZeroes(Preferences& prefs, const GameConstants& constants) {
    for (size_t d = 0; d < constants.divisions.size(); ++d) {
        int di = static_cast<int>(d);
        prefs.SetInt(keys::DivisionStatus(di), 0);
        for (size_t r = 0; r < constants.divisions[d].races.size(); ++r)
            prefs.SetInt(keys::DivisionRaceLastPlace(di, static_cast<int>(r)), 0);
    }
}

// The catalogue keeps its old status and best places until CareerRefresh runs.
void CareerReset(Preferences& prefs, const GameConstants& constants) {
    Preferences::Batch batch(prefs);
    WriteCareerZeroes(prefs, constants);
    batch.Commit();
}

void EnsureOptionDefaults(Preferences& prefs) {
    prefs.SetInt(keys::qualityLevel, prefs.GetInt(keys::qualityLevel));
    prefs.SetInt(keys::controller, prefs.GetInt(keys::controller));
    prefs.EnsureFloat(keys::cameraDistance, 800.0f);
    prefs.EnsureInt(keys::particles, 0);
    prefs.EnsureInt(keys::postprocess, 0);
    prefs.EnsureFloat(keys::musicVolume, 0.02f);
    prefs.EnsureInt(keys::difficulty, static_cast<int>(Difficulty::Normal));
}

Difficulty ReadDifficulty(const Preferences& prefs) {
    if (!prefs.HasKey(keys::difficulty)) return Difficulty::Normal;
    int v = prefs.GetInt(keys::difficulty);
    // The range check must precede the cast, since the enum would accept any int: a stored 3
    // becomes Normal here.
    if (v < 0 || v > 2) return Difficulty::Normal;
    return static_cast<Difficulty>(v);
}

EventSetup ReadEventSetup(Preferences& prefs, const GameConstants* constants, const std::string& scene) {
    EventSetup e;
    e.carIndex = prefs.EnsureInt(keys::carIndex, 0);
    e.trackIndex = prefs.GetInt(keys::trackIndex);
    // With no catalogue the count is 0: the saved track index is kept unchecked and the event
    // falls back to a derby.
    size_t tracks = constants ? constants->tracks.size() : 0;
    if (constants && (e.trackIndex < 0 || static_cast<size_t>(e.trackIndex) >= tracks)) {
        // The prefix must start the name, and 5 skips its letters: "track3" gives index 2. Any
        // other scene gives 0.
        int own = scene.rfind("track", 0) == 0 ? std::atoi(scene.c_str() + 5) - 1 : 0;
        Log::Warning(Str("trackIndex ", e.trackIndex, " is not a track; playing track ", own));
        e.trackIndex = own;
    }
    // The range is tested again because the fallback index comes from the scene name, and a count
    // of 0 also stops a null catalogue from being dereferenced.
    e.derby = e.trackIndex >= 0 && static_cast<size_t>(e.trackIndex) < tracks
                  ? constants->tracks[static_cast<size_t>(e.trackIndex)].isDerby
                  : true;
    int type = prefs.GetInt(keys::isCarrier);
    if (type != static_cast<int>(RaceType::Quick) && type != static_cast<int>(RaceType::Career))
        Log::Warning(Str("isCarrier ", type, " is no race type; a quick race"));
    e.raceType = type == static_cast<int>(RaceType::Career) ? RaceType::Career : RaceType::Quick;
    if (e.raceType == RaceType::Career) {
        e.division = prefs.GetInt(keys::currentCarrierDivision);
        e.race = prefs.GetInt(keys::currentCarrierRace);
    }
    e.online = prefs.GetInt(keys::isMultiplayer) != 0;
    e.difficulty = ReadDifficulty(prefs);
    return e;
}

// Money arrives as the final balance but gold as an amount added to the stored one, so writing the
// same result twice would pay the gold twice.
void WriteRaceResult(Preferences& prefs, const EventResult& result) {
    Preferences::Batch batch(prefs);
    prefs.SetInt(keys::playerMoney, result.playerMoney);
    if (result.goldWon != 0)
        prefs.SetInt(keys::playerGold, SaturatingAdd(prefs.GetInt(keys::playerGold), result.goldWon));
    if (result.division >= 0) {
        // The place is stored without comparing it to the old one; the caller decides that it is
        // better.
        if (result.newBestPlace > 0)
            prefs.SetInt(keys::DivisionRaceLastPlace(result.division, result.race), result.newBestPlace);
        if (result.divisionStatus)
            prefs.SetInt(keys::DivisionStatus(result.division), static_cast<int>(*result.divisionStatus));
        prefs.SetInt(keys::menuIndex, static_cast<int>(MenuIndex::Garage));
    }
    batch.Commit();
}

void EnsureGarageDefaults(Preferences& prefs, GameConstants& constants, Random& random) {
    EnsurePlayerDefaults(prefs, random);
    CareerRefresh(prefs, constants);
    EnsureOptionDefaults(prefs);
}

void NewGame(Preferences& prefs, GameConstants& constants) {
    Preferences::Batch batch(prefs);
    for (int n = 1; n <= kSavedCarNumbers; ++n) {
        prefs.SetInt(keys::CarPrefab(n), 0);
        std::string carName = keys::CarName(n);
        for (const char* name : keys::customisationNames) prefs.SetInt(keys::CarKey(carName, name), 0);
    }
    WriteCareerZeroes(prefs, constants);
    // Must follow the zeroing, or the catalogue would take the old progress back. Car ownership
    // flags in the catalogue change only when RefreshOwnedCars runs.
    CareerRefresh(prefs, constants);
    prefs.SetInt(keys::playerMoney, kStartMoney);
    prefs.SetInt(keys::playerGold, 0);
    batch.Commit();
}

// The caller works out the new balance. The callback must save through the same preferences to
// share the transaction; an empty one saves the balance alone.
void Purchase(Preferences& prefs, const char* currencyKey, int newBalance,
              const std::function<void()>& saveItem) {
    Preferences::Batch batch(prefs);
    prefs.SetInt(currencyKey, newBalance);
    if (saveItem) saveItem();
    batch.Commit();
}

CarCustomisation EnsureCarKeys(Preferences& prefs, const std::string& carName) {
    CarCustomisation c;
    // The table pairs each name with its member: for "car3" the first entry reads "car3wheelIndex"
    // into wheelIndex. A new field needs an entry there to be loaded.
    for (const CustomisationField& f : customisationFields)
        c.*f.field = prefs.EnsureInt(keys::CarKey(carName, f.name), 0);
    return c;
}

int RefreshOwnedCars(Preferences& prefs, GameConstants& constants) {
    for (int n = 1; n <= kSavedCarNumbers; ++n) prefs.EnsureInt(keys::CarPrefab(n), 0);
    int owned = 0;
    for (size_t i = 0; i < constants.vehicles.size(); ++i) {
        // Index 2 reads "car3prefab", and only exactly 1 means owned. A flag for a car number
        // beyond the catalogue is not counted.
        bool open = prefs.GetInt(keys::CarPrefab(static_cast<int>(i) + 1)) == 1;
        constants.vehicles[i].isOpen = open;
        owned += open ? 1 : 0;
    }
    return owned;
}

}  // namespace SavedState
}  // namespace wm
