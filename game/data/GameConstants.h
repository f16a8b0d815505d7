// The game's authored catalogue: cars, tracks, career divisions with their races and
// rewards, the effect templates cars use when they burn and explode, and the currency
// pictures. Loaded once per run from content/catalogue.json; every scene shares the one
// instance, so the run-time ownership and career fields the garage writes carry into the
// track scenes of the same run.
//
// Index bases: car number N = vehicles index + 1 (template "car" + N + "prefab"); track t
// is played in scene "track" + (t + 1); divisions and races are 0-based; places 1-based,
// so reward tables are read at place - 1.
//
// Object templates and pictures are names: templates registered with the runtime and
// images registered with the renderer. The authored field "template" is `templateName`
// here, "template" being a C++ keyword.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/vehicle/DriverSkill.h"

namespace wm {

class GameConstants {
  public:
    struct vehicle {
        std::string templateName;  // authored only; cars are made from "car" + N + "prefab"
        std::string name;          // authored only
        std::string image;         // shown on the room screen
        int price = 0;             // the car shop's price, in money
        bool isOpen = false;       // run-time ownership mirror written by the garage
        // Driving figures before tuning: what the car template builds and the showroom shows.
        int torque = 100;
        int maxSpeed = 120;  // km/h
        int brakeTorque = 1500;
        int hitpoints = 100;
        float armour = 1.0f;  // multiplies the position part of collision damage: lower is tougher
        int steerAngle = 20;  // degrees
        float mass = 1100;    // kg
    };
    struct track {
        std::string templateName;  // authored only
        std::string name;          // shown under the track picture, published as a room's map name
        int trackIndex = 0;        // authored only; a track's number is its array index
        std::string image;
        bool isDerby = true;  // true: demolition derby; false: lap race over checkpoints
        bool isOpen = true;   // the garage's track selection skips closed tracks
    };
    struct race {
        int trackIndex = 0;       // the track this career race is run on
        std::vector<int> reward;  // money for place p at index p - 1
        std::string image;        // authored only
        int lastPlace = 0;        // best place so far, 0 = never finished (run time, from saved state)
        bool isOpen = true;       // authored only
        int gold = 0;             // gold paid for the first win of this race
    };
    struct division {
        std::vector<int> allowedTracks;  // authored only
        std::vector<int> allowedCars;    // vehicles indexes the division's computer cars are drawn from
        std::vector<race> races;
        std::string templateName;  // authored only
        std::string name;          // heading of the career race list
        std::string image;         // authored only
        int price = 0;             // authored only
        int status = 0;            // 0 not started, 1 started, 2 completed (run time, from saved state)
        int gold = 0;              // gold paid once, when the division is first completed
        int skill = 0;             // index in driverSkills of its computer drivers at "normal"
    };

    std::vector<vehicle> vehicles;
    std::vector<track> tracks;
    std::vector<division> divisions;
    std::string smoke;                   // created on a car below 30 hit points
    std::string fire;                    // created on a car below 0 hit points
    std::vector<std::string> Explosion;  // a dying car creates one at random
    std::string money;                   // currency icons of the body shop
    std::string gold;

    // Gold for winning a derby against the full field (at least derbyWinField cars).
    int derbyWinGold = 0;
    int derbyWinField = 5;
    // The computer drivers' skill ladder, gentlest first. An event picks a rung (quick
    // races quickRaceSkill, career races their division's skill); easy and hard move it
    // down or up by difficultyStep.
    std::vector<DriverSkill> driverSkills;
    int quickRaceSkill = 0;
    int difficultyStep = 1;

    // Tuning stage prices ("tuningPrices" "engine", "brakes", "handling"), stage s at index
    // s - 1: stages 1 to 3 in money, stage 4 in gold. Empty when the catalogue has none.
    std::vector<int> engineTuningPrices;
    std::vector<int> brakesTuningPrices;
    std::vector<int> controlTuningPrices;

    // The body shop's prices ("bodyShopPrices"), all 0 when the catalogue has none.
    struct BodyShopPrices {
        int paint = 0, wheels = 0;  // in money
        int bumper = 0;             // a bumper sold for money, in money
        int goldBumper = 0;         // a bumper from the first gold one on, in gold
        int armourPanel = 0;        // a hood, trunk or door panel, in money
        int Bumper(bool inGold) const { return inGold ? goldBumper : bumper; }
    };
    BodyShopPrices bodyShopPrices;
    // A quick race's money by place ("quickRaceReward"), place p at index p - 1; a place
    // past its end pays nothing.
    std::vector<int> quickRaceReward;

    const std::string& GetTrackImage(int id) const { return tracks[static_cast<size_t>(id)].image; }
};

// A second authored career layout that no behaviour reads; kept so content files that
// carry one load and round-trip.
class carrierSystem {
  public:
    struct race {
        std::string name;
        int trackIndex = 0;
        std::string image;
        bool isDerby = true;
        bool isOpen = true;
    };
    struct division {
        std::vector<int> allowedTracks;
        std::vector<int> allowedCars;
        std::vector<race> races;
        std::string templateName;
        std::string name;
        std::string image;
        int price = 0;
        bool isOpen = false;
    };
    std::vector<division> divisions;
};

// A catalogue that cannot be used: names the file and the field.
class CatalogueError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Loads and checks a catalogue file; throws CatalogueError naming the file and field.
GameConstants LoadGameConstants(const std::string& path);
GameConstants ParseGameConstants(const std::string& jsonText, const std::string& sourceName);
// Reads the optional "carrierSystem" object of the same file.
carrierSystem ParseCarrierSystem(const std::string& jsonText, const std::string& sourceName);

}  // namespace wm
