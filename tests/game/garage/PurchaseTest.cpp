// Purchases that hold: while a purchase question or a shortfall notice shows, nothing
// else on screen can be pressed; "OK" buys exactly what was asked about, on the car it
// was asked about, only while the purse still holds the price; a purchase never lowers a
// stage or a fitted panel; a gold shortfall says gold; and every purchase reaches the
// saved state as one transaction.
#include <gtest/gtest.h>

#include <functional>

#include "ShopFixture.h"
#include "game/data/SavedState.h"

namespace wm::test {
namespace {

using Purchase = ShopFixture;

// Into the body shop's front bumper page from the garage menu.
const std::string kFrontBumperPage = kIntoBodyShop + "click FrontBumperTuningButton\n";

// The ways a question used to be turned into another purchase: ask, then press what lies
// beside the dialog, then "OK". The presses must now be refused (the dialog covers them) and "OK" must
// buy what was asked; and when the same moves are made behind the dialog's back (by
// code), "OK" must buy nothing at all.
TEST_F(Purchase, OkBuysWhatWasAskedOrNothing) {
    struct Case {
        const char* name;
        int money;
        std::vector<int> owned;            // catalogue indexes; the last is on show
        std::map<std::string, int> saved;  // other saved keys
        std::string ask;                   // script that leaves the question open
        std::vector<std::string> beside;   // controls pressed while it shows
        std::function<void(garageScript&)> behindItsBack;
        const char* key;  // what the asked purchase saves, and its value
        int bought;
        int moneyAfter;
    };
    const Case cases[] = {
        {"the $4000 car, then the previous car ($50000)",
         10000,
         {},
         {},
         "click BuyFirstCar/CarShopButton\nwait 0.3\nclick BuyCar\n",
         {"CarShopChangeCar-1Button"},
         [](garageScript& gs) { gs.OnCarShopChangeCarClick(-1); },
         "car1prefab",
         1,
         6000},
        {"a money bumper, then twice back to a gold bumper with no gold",
         9000,
         {0},
         {},
         Str(kFrontBumperPage, "click BodyTuningNext\nclick bodyTuning/Panel/Buy\n"),
         {"BodyTuningPrev", "BodyTuningPrev"},
         [](garageScript& gs) {
             gs.ChangeFrontBumper(-1);
             gs.ChangeFrontBumper(-1);
         },
         "car1frontBumperIndex",
         1,
         6500},
        {"engine stage 1 on a bare car, then back and to a car at stage 3",
         9000,
         {0, 1},
         {{"car1engineTuningIndex", 3}},
         "click Tuning\nwait 0.3\nclick EngineTuningButton\nwait 0.3\nclick engineTuning/Panel/Stage1\n",
         {"GeneralTuningBackButton", "GarageChangeCar1Button"},
         [](garageScript& gs) {
             gs.OnGeneralTuningBackClick();
             gs.OnGarageChangeCarClick(1);
         },
         "car2engineTuningIndex",
         1,
         7500},
    };
    for (bool byCode : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(Str(c.name, byCode ? " (moved by code)" : " (pressed beside)"));
            for (int n = 1; n <= 6; ++n) {
                prefs.SetInt(Str("car", n, "prefab"), 0);
                for (const char* suffix : keys::customisationNames) prefs.SetInt(Str("car", n, suffix), 0);
            }
            for (int i : c.owned) Own({i});
            prefs.SetInt("carIndex", c.owned.empty() ? 0 : c.owned.back());
            for (const auto& [key, value] : c.saved) prefs.SetInt(key, value);
            prefs.SetInt("menuIndex", 2);
            prefs.SetInt("playerMoney", c.money);
            prefs.SetInt("playerGold", 0);
            garageScript& gs = Open();
            ASSERT_EQ(Run(c.ask + "wait 0.3\nexpect-shown SureBuyMenu"), "");
            std::map<std::string, int> before;
            for (const std::string& key : prefs.Keys()) before[key] = prefs.GetInt(key);
            if (byCode)
                c.behindItsBack(gs);
            else
                for (size_t i = 0; i < c.beside.size(); ++i) {
                    // The first press meets the backdrop; later ones may find their page hidden.
                    std::string refused = Run("click " + c.beside[i]);
                    EXPECT_NE(refused.find(i == 0 ? "covered" : ""), std::string::npos) << refused;
                    EXPECT_NE(refused, "") << c.beside[i];
                }
            ASSERT_EQ(Run("click SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu"), "");
            for (const std::string& key : prefs.Keys()) {
                int expected = before[key];
                if (!byCode && key == c.key) expected = c.bought;
                if (!byCode && key == "playerMoney") expected = c.moneyAfter;
                EXPECT_EQ(prefs.GetInt(key), expected) << key;
            }
            EXPECT_EQ(gs.playerMoney, prefs.GetInt("playerMoney"));
            EXPECT_EQ(gs.playerGold, 0);
        }
    }
}

// The notice names the currency that is short, and the purse that shrank after the
// question was asked turns "OK" into that notice instead of a debt.
TEST_F(Purchase, ShortfallsNameTheirCurrencyAndNothingGoesBelowZero) {
    struct Case {
        const char* name;
        int money, gold;
        std::map<std::string, int> saved;
        std::string ask;
        int spendBeforeOk;  // taken from the purse between the question and "OK"; -1: no question
        const char* title;
    };
    const Case cases[] = {
        {"engine stage 4 without gold",
         90000,
         4,
         {{"engineTuningIndex", 3}},
         "click Tuning\nwait 0.3\nclick EngineTuningButton\nwait 0.3\nclick engineTuning/Panel/Stage4\n",
         -1,
         "NOT ENOUGH GOLD"},
        {"a gold bumper without gold",
         90000,
         3,
         {},
         Str(kFrontBumperPage, "click BodyTuningPrev\nclick bodyTuning/Panel/Buy\n"),
         -1,
         "NOT ENOUGH GOLD"},
        {"a money bumper without money",
         2499,
         50,
         {},
         Str(kFrontBumperPage, "click BodyTuningNext\nclick bodyTuning/Panel/Buy\n"),
         -1,
         "NOT ENOUGH MONEY"},
        {"gold spent while the question shows",
         0,
         5,
         {{"brakesTuningIndex", 3}},
         "click Tuning\nwait 0.3\nclick BrakeTuningButton\nwait 0.3\nclick brakesTuning/Panel/Stage4\n",
         2,
         "NOT ENOUGH GOLD"},
        {"money spent while the question shows",
         1500,
         0,
         {},
         "click BodyParts\nwait 0.3\nclick PartsTuning/Panel/Hood\n",
         1,
         "NOT ENOUGH MONEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        garageScript& gs = OpenWithCar(c.money, c.gold, c.saved);
        std::map<std::string, int> before;
        for (const char* suffix : keys::customisationNames)
            before[suffix] = prefs.GetInt(Str("car1", suffix));
        ASSERT_EQ(Run(Str(c.ask, "wait 0.3")), "");
        int money = c.money, gold = c.gold;
        if (c.spendBeforeOk >= 0) {
            ASSERT_EQ(Run("expect-shown SureBuyMenu"), "");
            (c.title == std::string("NOT ENOUGH GOLD") ? gold : money) -= c.spendBeforeOk;
            gs.playerMoney = money;
            gs.playerGold = gold;
            ASSERT_EQ(Run("click SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu"), "");
        }
        ASSERT_EQ(Run("expect-shown NotEnoughMoney"), "");
        EXPECT_EQ(Text("NotEnoughMoney/Title"), c.title);
        ASSERT_EQ(Run("click NotEnoughMoney/OK\nwait 0.3\nexpect-hidden NotEnoughMoney"), "");
        EXPECT_EQ(gs.playerMoney, money);
        EXPECT_EQ(gs.playerGold, gold);
        for (const char* suffix : keys::customisationNames)
            EXPECT_EQ(prefs.GetInt(Str("car1", suffix)), before[suffix]) << suffix;
    }
}

// The commit itself refuses what would lower the car or charge for nothing, whoever calls it.
TEST_F(Purchase, TheCommitNeverLowersAStageOrRefitsAPanel) {
    struct Case {
        int code, index;
        std::map<std::string, int> saved;
        const char* key;
    };
    const Case cases[] = {
        {0, 1, {{"engineTuningIndex", 3}}, "car1engineTuningIndex"},
        {1, 3, {{"brakesTuningIndex", 3}}, "car1brakesTuningIndex"},
        {2, 4, {{"controlTuningIndex", 1}}, "car1controlTuningIndex"},  // a skipped stage
        {7, 1, {{"hoodIndex", 1}}, "car1hoodIndex"},
        {10, 1, {{"RDoorIndex", 1}}, "car1RDoorIndex"},
        {5, 0, {{"wheelIndex", 0}}, "car1wheelIndex"},  // the wheels it wears
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str("code ", c.code, " index ", c.index));
        garageScript& gs = OpenWithCar(90000, 90, c.saved);
        int before = prefs.GetInt(c.key);
        prefs.Reset();
        gs.BuyTuning(c.code, c.index);
        EXPECT_EQ(prefs.GetInt(c.key), before);
        EXPECT_EQ(gs.playerMoney, 90000);
        EXPECT_EQ(gs.playerGold, 90);
        EXPECT_EQ(prefs.commits + prefs.loneWrites, 0);
    }
}

// Each kind of purchase: its charge and what it bought in one transaction, nothing else
// written outside it.
TEST_F(Purchase, EveryPurchaseIsOneTransaction) {
    struct Case {
        const char* name;
        std::string script;  // from the garage menu to the open question
        const char* key;
        int value;
    };
    const Case cases[] = {
        {"car", "click CarShopButton\nwait 0.3\nclick CarShopChangeCar1Button\nclick BuyCar\n", "car2prefab",
         1},
        {"engine stage",
         "click Tuning\nwait 0.3\nclick EngineTuningButton\nwait 0.3\nclick engineTuning/Panel/Stage1\n",
         "car1engineTuningIndex", 1},
        {"paint", kIntoBodyShop + "click BodyTuningNext\nclick bodyTuning/Panel/Buy\n",
         "car1bodyTextureIndex", 1},
        {"wheels",
         kIntoBodyShop + "click WheelsTuningButton\nclick BodyTuningPrev\nclick bodyTuning/Panel/Buy\n",
         "car1wheelIndex", 14},
        {"gold bumper", Str(kFrontBumperPage, "click BodyTuningPrev\nclick bodyTuning/Panel/Buy\n"),
         "car1frontBumperIndex", 18},
        {"door", "click BodyParts\nwait 0.3\nclick PartsTuning/Panel/LDoor\n", "car1LDoorIndex", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 2; n <= 6; ++n) prefs.SetInt(Str("car", n, "prefab"), 0);  // car 1 stays on show
        garageScript& gs = OpenWithCar(90000, 90);
        ASSERT_EQ(Run(Str(c.script, "wait 0.3\nexpect-shown SureBuyMenu")), "");
        int money = gs.playerMoney, gold = gs.playerGold;
        prefs.Reset();
        ASSERT_EQ(Run("click SureBuyMenu/OK\nwait 0.3"), "");
        EXPECT_EQ(prefs.GetInt(c.key), c.value);
        EXPECT_TRUE(gs.playerMoney < money || gs.playerGold < gold);
        EXPECT_EQ(prefs.commits, 1);
        EXPECT_EQ(prefs.loneWrites, 0);
    }
}

// The question names what is bought and its price, in the currency it is paid in.
TEST_F(Purchase, TheQuestionNamesTheItemAndItsPrice) {
    const char* names[] = {"Rattler", "Mule", "Vandal", "Bruiser", "Warden", "Juggernaut"};
    for (size_t i = 0; i < 6; ++i) constants.vehicles[i].name = names[i];
    struct Case {
        const char* name;
        std::map<std::string, int> saved;  // the car's keys
        std::string script;
        std::function<std::string(garageScript&)> question;
    };
    const Case cases[] = {
        {"a shop car",
         {},
         "click garageMenu/CarShopButton\nwait 0.3\nclick CarShopChangeCar1Button\nclick BuyCar\n",
         [&](garageScript& gs) {
             size_t i = static_cast<size_t>(gs.carShopCarIndex);
             return Str("Buy the ", names[i], " for $", gs.carPrices[i], "?");
         }},
        {"engine stage 2",
         {{"engineTuningIndex", 1}},
         "click Tuning\nwait 0.3\nclick EngineTuningButton\nwait 0.3\nclick engineTuning/Panel/Stage2\n",
         [](garageScript& gs) { return Str("Buy Engine stage 2 for $", gs.engineTuninigPrices[1], "?"); }},
        {"handling stage 4, in gold",
         {{"controlTuningIndex", 3}},
         "click Tuning\nwait 0.3\nclick ControlTuningButton\nwait 0.3\nclick controlTuning/Panel/Stage4\n",
         [](garageScript& gs) {
             return Str("Buy Handling stage 4 for ", gs.controlTuninigPrices[3], " gold?");
         }},
        {"a gold bumper",
         {},
         Str(kFrontBumperPage, "click BodyTuningPrev\nclick bodyTuning/Panel/Buy\n"),
         [](garageScript&) { return std::string("Buy this front bumper for 4 gold?"); }},
        {"an armour panel",
         {},
         "click BodyParts\nwait 0.3\nclick PartsTuning/Panel/Hood\n",
         [](garageScript&) { return std::string("Buy a hood panel for $1500?"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 2; n <= 6; ++n) prefs.SetInt(Str("car", n, "prefab"), 0);
        garageScript& gs = OpenWithCar(90000, 90, c.saved);
        ASSERT_EQ(Run(Str(c.script, "wait 0.3\nexpect-shown SureBuyMenu")), "");
        EXPECT_EQ(Text("SureBuyMenu/Question"), c.question(gs));
    }
}

}  // namespace
}  // namespace wm::test
