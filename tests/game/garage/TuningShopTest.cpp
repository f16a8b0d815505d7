// The performance tuning shop: which stage of each ladder can be bought and what the
// panels show, buying stages through the purchase dialogs in money and gold, the commit's
// unknown codes, and the tuning menu's camera poses.
#include <gtest/gtest.h>

#include "ShopFixture.h"

namespace wm::test {
namespace {

using TuningShop = ShopFixture;

// Opens the garage with a chosen purse and saved tuning stages, then buys through the menus or by
// direct calls and compares the panels, the script's purse, the saved values and the car itself. A
// ladder is known by its number, 0 engine, 1 brakes, 2 handling, and that number indexes the
// panels, the key suffixes and the price lists built in the tests, so their orders must agree.
// Stages count from 1 and prices from 0. Stages 1 to 3 cost money and stage 4 costs gold.
const char* const kPanels[] = {"engineTuning", "brakesTuning", "controlTuning"};
// Appended to "car1" these give the saved keys, such as car1brakesTuningIndex. The value is the
// highest stage bought, with 0 for none.
const char* const kSuffixes[] = {"engineTuningIndex", "brakesTuningIndex", "controlTuningIndex"};

TEST_F(TuningShop, OnlyTheNextStageOfEachLadderIsForSaleAndBoughtStagesShowOwned) {
    struct Case {
        int stages[3];  // engine, brakes, handling
    };
    // The second row covers the ends: engine at 4 has nothing left to sell, brakes at 1 offer
    // stage 2, and handling at 3 offers the gold stage.
    const Case cases[] = {{{0, 0, 0}}, {{4, 1, 3}}, {{2, 4, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.stages[0], c.stages[1], c.stages[2]));
        // The purse is empty on purpose: a stage is offered by its place in the ladder, not by
        // whether the player can pay. Being short of money only matters on the click.
        garageScript& gs = OpenWithCar(
            0, 0, {{kSuffixes[0], c.stages[0]}, {kSuffixes[1], c.stages[1]}, {kSuffixes[2], c.stages[2]}});
        const std::vector<int>* prices[] = {&gs.engineTuninigPrices, &gs.brakesTuninigPrices,
                                            &gs.controlTuninigPrices};
        for (int p = 0; p < 3; ++p)
            for (int s = 1; s <= 4; ++s) {
                std::string stage = Str(kPanels[p], "/Panel/Stage", s);
                // With 4 stages bought this asks for stage 5, which the loop never reaches, so all
                // four buttons must be locked.
                EXPECT_EQ(Interactable(stage), s == c.stages[p] + 1) << stage;
                // Bought stages say so; the gold stage shows its number beside the gold icon.
                bool owned = s <= c.stages[p];
                std::string price = std::to_string((*prices[p])[static_cast<size_t>(s - 1)]);
                // With 1 stage bought, stage 1 reads OWNED, stages 2 and 3 show their price after
                // a dollar sign, and stage 4 shows the bare number.
                EXPECT_EQ(Text(stage + "/Price"), owned ? "OWNED" : s == 4 ? price : "$" + price) << stage;
                if (s == 4) {
                    EXPECT_EQ(Object(stage + "/GoldIcon")->activeSelf(), !owned) << stage;
                }
            }
    }
}

TEST_F(TuningShop, StagesAreWorthSavingUpForAndTheTopStageCostsGold) {
    garageScript& gs = OpenWithCar(0, 0);
    for (const std::vector<int>* prices :
         {&gs.engineTuninigPrices, &gs.brakesTuninigPrices, &gs.controlTuninigPrices}) {
        // Stops the test before the indexing below could read past the end of a short list.
        ASSERT_GE(prices->size(), 4u);
        EXPECT_GT((*prices)[0], 0);
        EXPECT_LT((*prices)[0], (*prices)[1]);
        // The rise is checked only up to the third stage; the fourth price is in gold and cannot
        // be compared with the money prices.
        EXPECT_LT((*prices)[1], (*prices)[2]);
        EXPECT_GT((*prices)[3], 0);  // gold: a handful, not thousands
        EXPECT_LT((*prices)[3], 100);
    }
}

TEST_F(TuningShop, BuyingAStageThroughTheDialogs) {
    enum class Purse { Exact, OneShort };
    struct Case {
        const char* name;
        const char* category;  // the tuning menu's button
        int ladder;            // 0 engine, 1 brakes, 2 handling
        int stageBefore;
        Purse purse;  // of the stage's currency; the other currency holds 777
    };
    // Between them the rows cover both currencies, each once with the exact price and once one
    // short.
    const Case cases[] = {
        {"engine 4 with exact gold", "EngineTuningButton", 0, 3, Purse::Exact},
        {"engine 2 one short", "EngineTuningButton", 0, 1, Purse::OneShort},
        {"brakes 1 with exact money", "BrakeTuningButton", 1, 0, Purse::Exact},
        {"handling 4 one gold short", "ControlTuningButton", 2, 3, Purse::OneShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened with an empty purse because the price is read from the garage script, which
        // exists only after opening. The real purse is filled in below.
        garageScript& gs = OpenWithCar(0, 0, {{kSuffixes[c.ladder], c.stageBefore}});
        const std::vector<int>* ladders[] = {&gs.engineTuninigPrices, &gs.brakesTuninigPrices,
                                             &gs.controlTuninigPrices};
        int stage = c.stageBefore + 1;
        bool inGold = stage == 4;
        int price = (*ladders[c.ladder])[static_cast<size_t>(stage - 1)];
        int purse = c.purse == Purse::Exact ? price : price - 1;
        // For handling stage 4 one short, gold is the price less one and money is 777. The full
        // other purse must neither help pay nor be charged.
        int money = inGold ? 777 : purse, gold = inGold ? purse : 777;
        // The purse lives both in the script and in the saved state. Both are set alike, so the
        // later checks can show that they still agree.
        gs.playerMoney = money;
        gs.playerGold = gold;
        prefs.SetInt("playerMoney", money);
        prefs.SetInt("playerGold", gold);
        // Forgets what earlier cases and the opening logged, so the count of NotEnough below
        // belongs to this click alone.
        log.Clear();
        std::string panel = kPanels[c.ladder];
        ASSERT_EQ(Run(Str("click Tuning\nwait 0.3\nclick ", c.category, "\nwait 0.3\nexpect-shown ", panel,
                          "\nclick ", panel, "/Panel/Stage", stage, "\nwait 0.3")),
                  "");
        if (c.purse == Purse::OneShort) {
            EXPECT_EQ(log.Count("NotEnough"), 1u);
            // The refusal comes in place of the confirmation dialog, not after it, so there is
            // nothing to confirm and the case ends here.
            ASSERT_EQ(Run("expect-shown NotEnoughMoney\nexpect-hidden SureBuyMenu\nclick NotEnoughMoney/OK\n"
                          "wait 0.3\nexpect-hidden NotEnoughMoney"),
                      "");
            EXPECT_EQ(prefs.GetInt(std::string("car1") + kSuffixes[c.ladder]), c.stageBefore);
            EXPECT_EQ(prefs.GetInt("playerMoney"), money);
            EXPECT_EQ(prefs.GetInt("playerGold"), gold);
            EXPECT_EQ(gs.playerMoney, money);
            EXPECT_EQ(gs.playerGold, gold);
            continue;
        }
        ASSERT_EQ(Run("expect-shown SureBuyMenu\nclick SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu"),
                  "");
        // The exact price leaves 0 in the currency paid with, and the other one keeps its 777.
        EXPECT_EQ(gs.playerMoney, inGold ? money : 0);
        EXPECT_EQ(gs.playerGold, inGold ? 0 : gold);
        EXPECT_EQ(prefs.GetInt("playerMoney"), gs.playerMoney);
        EXPECT_EQ(prefs.GetInt("playerGold"), gs.playerGold);
        EXPECT_EQ(prefs.GetInt(std::string("car1") + kSuffixes[c.ladder]), stage);
        CarControl* car = CarOnShow(gs);
        // Listed in ladder order so that the case's ladder number picks the matching field. The
        // car on show must carry the new stage, not just the saved state.
        const int bought[] = {car->engineTuningIndex, car->brakesTuningIndex, car->controlTuningIndex};
        EXPECT_EQ(bought[c.ladder], stage);
        // The panel moves on without being reopened: after brakes stage 1 only stage 2 is for
        // sale, and after engine stage 4 nothing is.
        for (int s = 1; s <= 4; ++s)
            EXPECT_EQ(Interactable(Str(panel, "/Panel/Stage", s)), s == stage + 1) << s;
    }
}

TEST_F(TuningShop, ABoughtStageShowsOnTheCarAndItsFiguresAtOnce) {
    garageScript& gs = OpenWithCar(20000, 0);
    CarControl* car = CarOnShow(gs);
    // Torque and the figure on the panel are taken before the purchase. The same car object is
    // read again afterwards, so the stage has to act on the car already standing there.
    float torque = car->vehicleController()->maxEngineTorque;
    ASSERT_EQ(Text("carSpecsMenu/CarSpecs/SpecsEngineText"), "100");
    // Called directly to skip the way through the menus; it only opens the confirmation, and the
    // purchase happens on the OK click.
    gs.TryBuyEngineTuning(1);
    ASSERT_EQ(Run("click SureBuyMenu/OK\nwait 0.2"), "");
    EXPECT_GT(car->vehicleController()->maxEngineTorque, torque);
    EXPECT_EQ(Text("carSpecsMenu/CarSpecs/SpecsEngineText"), "110");
}

TEST_F(TuningShop, UnknownPurchaseCodesChangeNothing) {
    // Engine stage 1 is bought, so stage 2 is the one on sale, and the purse is not empty. A code
    // wrongly taken for a purchase would therefore leave a trace.
    garageScript& gs = OpenWithCar(5000, 9, {{"engineTuningIndex", 1}});
    for (int code : {11, -1, 99}) {
        gs.BuyTuning(code, 2);
        // Two frames pass before the checks, so that a change made a little later than the call
        // would be caught too.
        rt.RunFrames(2);
        EXPECT_EQ(gs.playerMoney, 5000);
        EXPECT_EQ(gs.playerGold, 9);
        EXPECT_EQ(prefs.GetInt("playerMoney"), 5000);
        EXPECT_EQ(prefs.GetInt("playerGold"), 9);
        // This compares pointers, not text. It works because the loop takes its pointers from the
        // same array, and it would not hold for an equal string stored elsewhere.
        for (const char* suffix : kSuffixes)
            EXPECT_EQ(prefs.GetInt(std::string("car1") + suffix), suffix == kSuffixes[0] ? 1 : 0);
        EXPECT_TRUE(Interactable("engineTuning/Panel/Stage2"));
    }
}

TEST_F(TuningShop, TheMenusMoveTheCameraAndKeepTheTuningMenuBesideThePanel) {
    garageScript& gs = OpenWithCar(0, 0);
    ASSERT_EQ(Run("click Tuning\nwait 0.3\nexpect-shown generalTuning\nexpect-hidden garageMenu"), "");
    EXPECT_EQ(gs.currentTarget, &rt.Find("EnginePivot")->transform());
    // The tuning menu holds the camera on a part, so orbiting has to be off until the player goes
    // back.
    EXPECT_FALSE(gs.isOrbitMode());
    struct Step {
        const char* button;
        const char* pose;
        const char* shown;
    };
    // Engine comes last because the menu already opens on EnginePivot; after two other poses the
    // camera has to be brought back there for the check to mean anything.
    const Step steps[] = {{"BrakeTuningButton", "BrakePivot", "brakesTuning"},
                          {"ControlTuningButton", "ControlPivot", "controlTuning"},
                          {"EngineTuningButton", "EnginePivot", "engineTuning"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        ASSERT_EQ(Run(Str("click ", s.button, "\nwait 0.3\nexpect-shown generalTuning")), "");
        EXPECT_EQ(gs.currentTarget, &rt.Find(s.pose)->transform());
        // Exactly one panel may be fully visible and the others fully faded out; the wait of 0.3
        // gives the fade time to end, so the values can be compared exactly.
        for (const char* p : kPanels)
            EXPECT_EQ(PanelOf(p)->alpha(), std::string(p) == s.shown ? 1.0f : 0.0f) << p;
    }
    // The last step left the engine panel open, so going back has to close it along with the
    // tuning menu.
    ASSERT_EQ(Run("click GeneralTuningBackButton\nwait 0.3\nexpect-shown garageMenu\nexpect-hidden "
                  "generalTuning\nexpect-hidden engineTuning"),
              "");
    EXPECT_EQ(gs.currentTarget, &rt.Find("PaintPivot")->transform());
    EXPECT_TRUE(gs.isOrbitMode());
}

}  // namespace
}  // namespace wm::test
