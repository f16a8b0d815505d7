// The catalogue: authored defaults, the shipped catalogue, and content mistakes that
// must stop start-up with a message naming the file and the field.
#include <gtest/gtest.h>

#include "content/Content.h"
#include "game/data/GameConstants.h"

namespace wm {
namespace {

// These defaults are what a field left out of the JSON falls back to:
// AuthoredValuesAndDefaultsAreRead gives track "T" just a name and expects an open derby track.
// Changing a default therefore changes how terse catalogue entries are read.
TEST(CatalogueTest, ConstructorDefaults) {
    GameConstants::track t;
    EXPECT_TRUE(t.isDerby);
    EXPECT_TRUE(t.isOpen);
    EXPECT_EQ(t.trackIndex, 0);
    GameConstants::race r;
    EXPECT_TRUE(r.isOpen);
    EXPECT_EQ(r.lastPlace, 0);
    EXPECT_TRUE(r.reward.empty());
    // Cars start closed while tracks and races start open, so a car has to be opened by its data
    // or by saved ownership.
    GameConstants::vehicle v;
    EXPECT_FALSE(v.isOpen);
    EXPECT_EQ(v.price, 0);
    GameConstants::division d;
    EXPECT_EQ(d.status, 0);
    carrierSystem::race cr;
    EXPECT_TRUE(cr.isDerby);
    EXPECT_TRUE(cr.isOpen);
    carrierSystem::division cd;
    EXPECT_FALSE(cd.isOpen);
}

// Runs against the real content file, so editing catalogue.json alone can break it. The limits are
// minimums wherever content may grow; just the tuning ladders have an exact length.
TEST(CatalogueTest, ShippedCatalogueHoldsWhatTheGameNeeds) {
    GameConstants c = LoadGameConstants(std::string(ContentDirectory()) + "/catalogue.json");
    ASSERT_GE(c.vehicles.size(), 6u);  // the shop offers car numbers 1 to 6, the career uses 1-6
    ASSERT_GE(c.divisions.size(), 3u);
    bool derby = false, laps = false;
    // The conditional picks one of the two variables itself, not its value, so each track sets the
    // flag for its own kind. One track cannot set both, which means the check below needs at least
    // two tracks.
    for (auto& t : c.tracks) (t.isDerby ? derby : laps) = true;
    EXPECT_TRUE(derby && laps);
    for (auto& d : c.divisions) {
        EXPECT_GE(d.races.size(), 3u);
        for (auto& r : d.races) EXPECT_GE(r.reward.size(), 5u) << d.name;
        EXPECT_FALSE(d.allowedCars.empty()) << d.name << " draws its computer cars from allowedCars";
    }
    // The shop sells every car and every stage: nothing is free by omission.
    for (auto& v : c.vehicles) EXPECT_GT(v.price, 0) << v.name;
    // Pointers let one loop cover the three ladders without copying them. Four is also the length
    // the parser insists on ("expected 4 prices").
    for (auto* ladder : {&c.engineTuningPrices, &c.brakesTuningPrices, &c.controlTuningPrices}) {
        ASSERT_EQ(ladder->size(), 4u);
        for (int price : *ladder) EXPECT_GT(price, 0);
    }
    const GameConstants::BodyShopPrices& shop = c.bodyShopPrices;
    for (int price : {shop.paint, shop.wheels, shop.bumper, shop.goldBumper, shop.armourPanel})
        EXPECT_GT(price, 0);
    // A quick race pays every place of a full field of five.
    ASSERT_GE(c.quickRaceReward.size(), 5u);
    for (int reward : c.quickRaceReward) EXPECT_GT(reward, 0);
    EXPECT_GE(c.Explosion.size(), 2u);
    // The image lookup counts from 0 like the vector: 1 means the second track.
    EXPECT_EQ(c.GetTrackImage(1), c.tracks[1].image);
}

// Mixes sparse and full entries, so that defaults and authored values are told apart. Track "U"
// states false for both flags because false is the opposite of what the constructor gives.
TEST(CatalogueTest, AuthoredValuesAndDefaultsAreRead) {
    GameConstants c = ParseGameConstants(R"({
        "vehicles": [{"name": "A", "image": "a", "isOpen": true}],
        "tracks": [{"name": "T"}, {"name": "U", "isDerby": false, "isOpen": false}],
        "divisions": [{"name": "D", "status": 1, "races": [{"trackIndex": 1, "reward": [5, 4, 3, 2, 1]}]}],
        "smoke": "smoke", "Explosion": ["e1", "e2"]
    })",
                                         "test.json");
    EXPECT_TRUE(c.vehicles[0].isOpen);
    EXPECT_TRUE(c.tracks[0].isDerby);
    EXPECT_FALSE(c.tracks[1].isDerby);
    EXPECT_FALSE(c.tracks[1].isOpen);
    // Index 4 is fifth place. The race's trackIndex of 1 is accepted because two tracks are
    // listed; with one track it would be refused as outside tracks.
    EXPECT_EQ(c.divisions[0].races[0].reward[4], 1);
    EXPECT_TRUE(c.divisions[0].races[0].isOpen);
    EXPECT_EQ(c.divisions[0].status, 1);
    EXPECT_EQ(c.Explosion[1], "e2");
}

// Within each group every number is different, so a value read into a neighbour's field shows up.
// With equal numbers a swap of, say, torque and maxSpeed would pass unnoticed.
TEST(CatalogueTest, CarFiguresAndShopPricesAreReadIntoTheirOwnFields) {
    GameConstants c = ParseGameConstants(R"({
        "vehicles": [{"price": 700, "torque": 11, "maxSpeed": 12, "brakeTorque": 13, "hitpoints": 14,
                      "armour": 0.5, "steerAngle": 15, "mass": 1600}],
        "tracks": [],
        "tuningPrices": {"engine": [1, 2, 3, 4], "brakes": [5, 6, 7, 8], "handling": [9, 10, 11, 12]},
        "bodyShopPrices": {"paint": 21, "wheels": 22, "bumper": 23, "goldBumper": 2, "armourPanel": 24},
        "quickRaceReward": [30, 20, 10]
    })",
                                         "test.json");
    const GameConstants::vehicle& v = c.vehicles[0];
    EXPECT_EQ(v.price, 700);
    // Comparing the five figures as one list prints them together on failure, which shows at once
    // which two were exchanged.
    EXPECT_EQ(std::vector<int>({v.torque, v.maxSpeed, v.brakeTorque, v.hitpoints, v.steerAngle}),
              std::vector<int>({11, 12, 13, 14, 15}));
    EXPECT_FLOAT_EQ(v.armour, 0.5f);
    EXPECT_FLOAT_EQ(v.mass, 1600);
    EXPECT_EQ(c.engineTuningPrices, std::vector<int>({1, 2, 3, 4}));
    EXPECT_EQ(c.brakesTuningPrices, std::vector<int>({5, 6, 7, 8}));
    // The JSON name differs from the field here: "handling" fills controlTuningPrices.
    EXPECT_EQ(c.controlTuningPrices, std::vector<int>({9, 10, 11, 12}));
    const GameConstants::BodyShopPrices& shop = c.bodyShopPrices;
    EXPECT_EQ(std::vector<int>({shop.paint, shop.wheels, shop.bumper, shop.goldBumper, shop.armourPanel}),
              std::vector<int>({21, 22, 23, 2, 24}));
    // The argument chooses between the two bumper prices: false gives 23 from "bumper", true gives
    // 2 from "goldBumper".
    EXPECT_EQ(shop.Bumper(false), 23);
    EXPECT_EQ(shop.Bumper(true), 2);
    // Three rewards are enough for the parser. The minimum of five is asked of the shipped
    // catalogue, not of every document.
    EXPECT_EQ(c.quickRaceReward, std::vector<int>({30, 20, 10}));
}

// Each row is a small document with one mistake. The rest of the row has to be acceptable, or the
// parser would complain about something else first: the trackIndex row lists one empty track, so
// index 3 fails for its range.
TEST(CatalogueTest, ContentMistakesNameTheFileAndField) {
    struct Case {
        const char* json;
        // Looked up anywhere in the message, so a row may give just a part of it, as "must be from
        // 1" does for hitpoints. List positions in the path count from 0.
        const char* mentions;
    };
    // Wrong type and wrong range are separate complaints: a price of 1.5 is not a whole number,
    // while -5 is whole but negative. Range rows may sit right at the edge, such as steerAngle 61
    // against a limit of 60.
    const Case cases[] = {
        {R"({"vehicles": [], "tracks": [)", "not valid JSON"},
        {R"([1, 2])", "must be a JSON object"},
        {R"({"tracks": []})", "vehicles: missing"},
        {R"({"vehicles": [], "tracks": [{"isDerby": "yes"}]})", "tracks[0].isDerby: expected true or false"},
        {R"({"vehicles": [{"price": 1.5}], "tracks": []})", "vehicles[0].price: expected a whole number"},
        {R"({"vehicles": [], "tracks": [{}], "divisions": [{"races": [{"trackIndex": 3}]}]})",
         "divisions[0].races[0].trackIndex: index 3 is outside tracks"},
        {R"({"vehicles": [], "tracks": [{}], "divisions": [{"races": [{"reward": [1, "x"]}]}]})",
         "divisions[0].races[0].reward[1]: expected a whole number"},
        {R"({"vehicles": [], "tracks": [], "divisions": [{"allowedCars": [0]}]})",
         "divisions[0].allowedCars[0]: index 0 is outside vehicles"},
        {R"({"vehicles": [], "tracks": [], "Explosion": "boom"})", "Explosion: expected an array"},
        {R"({"vehicles": [], "tracks": [], "driverSkills": [{"mercy": 1.5}]})",
         "driverSkills[0].mercy: must be from 0 to 1"},
        {R"({"vehicles": [], "tracks": [], "driverSkills": [{"chasePace": -0.1}]})",
         "driverSkills[0].chasePace: must be from 0 to 1"},
        {R"({"vehicles": [], "tracks": [], "driverSkills": [{"rivalry": 2}]})",
         "driverSkills[0].rivalry: must be from 0 to 1"},
        {R"({"vehicles": [{"price": -5}], "tracks": []})", "vehicles[0].price: must not be negative"},
        {R"({"vehicles": [{"hitpoints": 0}], "tracks": []})", "vehicles[0].hitpoints: must be from 1"},
        {R"({"vehicles": [{"torque": 1.5}], "tracks": []})", "vehicles[0].torque: expected a whole number"},
        {R"({"vehicles": [{"armour": -1}], "tracks": []})", "vehicles[0].armour: must be above 0"},
        {R"({"vehicles": [{"mass": "heavy"}], "tracks": []})", "vehicles[0].mass: expected a number"},
        {R"({"vehicles": [], "tracks": [], "tuningPrices": [1]})", "tuningPrices: expected an object"},
        {R"({"vehicles": [], "tracks": [], "tuningPrices": {"engine": [1, 2, 3], "brakes": [1, 2, 3, 4],
            "handling": [1, 2, 3, 4]}})",
         "tuningPrices.engine: expected 4 prices"},
        {R"({"vehicles": [], "tracks": [], "tuningPrices": {"engine": [1, 2, 3, 4], "brakes": [1, -2, 3, 4],
            "handling": [1, 2, 3, 4]}})",
         "tuningPrices.brakes[1]: must not be negative"},
        {R"({"vehicles": [], "tracks": [], "tuningPrices": {"engine": [1, 2, 3, 4], "brakes": [1, 2, 3, 4]}})",
         "tuningPrices.handling: missing"},
        {R"({"vehicles": [], "tracks": [], "bodyShopPrices": 1000})", "bodyShopPrices: expected an object"},
        {R"({"vehicles": [], "tracks": [], "bodyShopPrices": {"paint": 1, "wheels": 1, "bumper": 1,
            "goldBumper": 1}})",
         "bodyShopPrices.armourPanel: missing"},
        {R"({"vehicles": [], "tracks": [], "bodyShopPrices": {"paint": 1, "wheels": -1, "bumper": 1,
            "goldBumper": 1, "armourPanel": 1}})",
         "bodyShopPrices.wheels: must not be negative"},
        {R"({"vehicles": [], "tracks": [], "bodyShopPrices": {"paint": 1, "wheels": 1, "bumper": "2500",
            "goldBumper": 1, "armourPanel": 1}})",
         "bodyShopPrices.bumper: expected a whole number"},
        {R"({"vehicles": [], "tracks": [], "quickRaceReward": [2500, -1]})",
         "quickRaceReward[1]: must not be negative"},
        {R"({"vehicles": [], "tracks": [], "quickRaceReward": 2500})",
         "quickRaceReward: expected an array of whole numbers"},
        // A number past what the game counts in is refused, not wrapped round into another.
        {R"({"vehicles": [], "tracks": [], "quickRaceReward": [5000000000]})",
         "quickRaceReward[0]: out of range"},
        {R"({"vehicles": [{"mass": 20}], "tracks": []})", "vehicles[0].mass: must be from 50 to 100000 kg"},
        {R"({"vehicles": [{"steerAngle": 61}], "tracks": []})",
         "vehicles[0].steerAngle: must be from 1 to 60"},
    };
    for (const Case& c : cases) {
        try {
            ParseGameConstants(c.json, "content/catalogue.json");
            // Reached when the parser returned normally. The failure is recorded without leaving
            // the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const CatalogueError& e) {
            std::string msg = e.what();
            // Searching backwards from position 0 can match just at the start, so this is a
            // "starts with" check. The prefix is the name passed to the parser, which never opens
            // it.
            EXPECT_EQ(msg.rfind("content/catalogue.json: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.mentions), std::string::npos) << msg;
        }
    }
    // A file that cannot be read raises the same exception type as bad content, so a caller needs
    // one handler for both.
    EXPECT_THROW(LoadGameConstants("/nonexistent/catalogue.json"), CatalogueError);
}

// The section is optional and has its own parser, which fills omitted fields from the
// carrierSystem defaults: race "R" gives no isDerby and comes out as a derby.
TEST(CatalogueTest, CarrierSystemIsReadWhenPresent) {
    carrierSystem cs = ParseCarrierSystem(
        R"({"vehicles": [], "tracks": [], "carrierSystem": {"divisions": [{"name": "Old", "races": [{"name": "R"}]}]}})",
        "x.json");
    // Has to stop the test on failure, because the next line indexes the first division.
    ASSERT_EQ(cs.divisions.size(), 1u);
    EXPECT_TRUE(cs.divisions[0].races[0].isDerby);
    try {
        ParseCarrierSystem(R"({"carrierSystem": []})", "x.json");
        ADD_FAILURE() << "a carrierSystem that is not an object was accepted";
    } catch (const CatalogueError& e) {
        // Compares the whole message. The document has neither vehicles nor tracks, yet the
        // complaint is about carrierSystem, so this parser does not demand those lists first.
        EXPECT_STREQ(e.what(), "x.json: carrierSystem: expected an object");
    }
}

}  // namespace
}  // namespace wm
