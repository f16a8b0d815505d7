// Owned cars and the car shop: the owned-car check, the garage arrows, the showroom's
// arrows and price label, and buying through the purchase dialogs.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "game/garage/carSpecsScript.h"

namespace wm::test {
namespace {

using CarShop = GarageFixture;

// Reads the flag through Selectable, so it does not matter which kind of control carries it. The
// name must belong to an object in the scene, as the result of Find is used directly.
bool Interactable(Runtime& rt, const char* name) {
    return rt.Find(name)->GetBehaviour<Selectable>()->interactable;
}

// Covers which car is put on show and what the menu allows with it. With cars 0 and 3 owned and 2
// last raced, car 3 appears; with 0, 1 and 5 owned and 1 last raced, car 1 does. Arrows need at
// least two owned cars.
TEST_F(CarShop, OwnedCarCheckShowsTheHighestOwnedCarOrAsksForAFirstOne) {
    struct Case {
        std::vector<int> owned;
        int carIndex;  // the car last raced
        int shown;     // -1: no car on show
        bool arrows;
    };
    // The car last raced when it is owned (back from a race it is the one on show), else
    // the highest owned car.
    const Case cases[] = {{{}, 1, -1, false},      {{4}, 1, 4, false},      {{0, 3}, 2, 3, true},
                          {{0, 1, 5}, 1, 1, true}, {{0, 1, 5}, 9, 5, true}, {{0, 3}, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owned.size());
        // Ownership keys count from 1 while car indices count from 0, so index 5 is stored under
        // "car6prefab". They are reset for each row because cars owned in an earlier row would
        // otherwise still count.
        for (int n = 1; n <= 6; ++n) prefs.SetInt("car" + std::to_string(n) + "prefab", 0);
        for (int i : c.owned) Own({i});
        prefs.SetInt("menuIndex", 2);
        prefs.SetInt("carIndex", c.carIndex);
        garageScript& gs = Open();
        bool any = c.shown >= 0;
        EXPECT_EQ(gs.openedCarsCount, static_cast<int>(c.owned.size()));
        EXPECT_EQ(bool(gs.currentVehicle), any);
        if (any) {
            EXPECT_EQ(gs.currentVehicleIndex, c.shown);
            EXPECT_EQ(CarOnShow(gs)->carName, "car" + std::to_string(c.shown + 1));
        }
        EXPECT_EQ(PanelOf("BuyFirstCar")->alpha(), any ? 0.0f : 1.0f);
        for (const char* b : {"BodyParts", "Tuning", "Race"}) EXPECT_EQ(Interactable(rt, b), any) << b;
        EXPECT_EQ(gs.garagePrev->activeSelf(), c.arrows);
        EXPECT_EQ(gs.garageNext->activeSelf(), c.arrows);
        // The loop above writes the keys of cars 1 to 6 only, yet all ten must exist once the
        // garage is open.
        for (int n = 1; n <= 10; ++n) EXPECT_TRUE(prefs.HasKey("car" + std::to_string(n) + "prefab"));
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(constants.vehicles[i].isOpen, std::count(c.owned.begin(), c.owned.end(), int(i)) == 1);
    }
}

// From car 3 the next arrow passes 4 and 5 and wraps to 0. The previous arrow then wraps from 0
// back to 3, and a second click passes 2 and 1 to reach 0.
TEST_F(CarShop, GarageArrowsStepOverCarsNotOwned) {
    Own({0, 3});
    prefs.SetInt("menuIndex", 2);
    prefs.SetInt("carIndex", 3);
    garageScript& gs = Open();
    ASSERT_EQ(gs.currentVehicleIndex, 3);
    // A Ref turns false once its object is destroyed, so the old car can be tested after the
    // switch where a plain pointer could not.
    Ref<GameObject> before = gs.currentVehicle;
    ASSERT_EQ(Run("click GarageChangeCar1Button"), "");
    EXPECT_EQ(gs.currentVehicleIndex, 0);
    EXPECT_EQ(CarOnShow(gs)->carName, "car1");
    EXPECT_FALSE(before);  // the previous car is gone
    ASSERT_EQ(Run("click GarageChangeCar-1Button"), "");
    EXPECT_EQ(gs.currentVehicleIndex, 3);
    ASSERT_EQ(Run("click GarageChangeCar-1Button"), "");
    EXPECT_EQ(gs.currentVehicleIndex, 0);
    EXPECT_EQ(rt.FindBehaviours<CarControl>().size(), 1u);  // one car on show, the showroom is off
}

// Entering the menu must count the owned cars anew. Adding to the old count would give 4 after the
// first round trip instead of 2, and a car not removed would make two on show.
TEST_F(CarShop, ReenteringTheGarageMenuKeepsTheCount) {
    Own({1, 2});
    prefs.SetInt("menuIndex", 2);
    garageScript& gs = Open();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Run("click GarageBackButton\nwait 0.3\nclick RaceTypeSelect0Button\nwait 0.3"), "");
        EXPECT_EQ(gs.openedCarsCount, 2);
        EXPECT_EQ(rt.FindBehaviours<CarControl>().size(), 1u);
    }
}

// The showroom starts at car 0, so the first click on the previous arrow wraps to 5, the one owned
// car. Its price reads "OWNED" and Buy is locked, and both change back as soon as another car is
// browsed.
TEST_F(CarShop, ShopArrowsWrapAndThePriceLabelFollowsOwnership) {
    Own({5});
    prefs.SetInt("menuIndex", 2);
    garageScript& gs = Open();
    ASSERT_EQ(Run("click CarShopButton\nwait 0.3\nexpect-shown carShopMenu\nexpect-hidden garageMenu"), "");
    EXPECT_FALSE(gs.isOrbitMode());
    EXPECT_TRUE(gs.carShop->activeSelf());
    EXPECT_FALSE(gs.garage->activeSelf());
    EXPECT_FALSE(gs.currentVehicle);
    EXPECT_FALSE(gs.fadeEffect->activeSelf());
    struct Step {
        const char* click;
        int index;
        const char* price;
        bool buyable;
    };
    const Step steps[] = {{"CarShopChangeCar-1Button", 5, "OWNED", false},
                          {"CarShopChangeCar1Button", 0, "$4000", true},
                          {"CarShopChangeCar1Button", 1, "$9000", true},
                          {"CarShopChangeCar-1Button", 0, "$4000", true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click);
        ASSERT_EQ(Run(std::string("click ") + s.click), "");
        EXPECT_EQ(gs.carShopCarIndex, s.index);
        EXPECT_EQ(rt.Find("carPrice")->GetBehaviour<Label>()->text, s.price);
        EXPECT_EQ(Interactable(rt, "BuyCar"), s.buyable);
        EXPECT_EQ(gs.currentTarget, gs.carCameraPivots[static_cast<size_t>(s.index)]);
        // The engine figures are listed by the showroom's index from 0: car 5 gives 220, car 0
        // gives 100 and car 1 gives 140.
        EXPECT_EQ(rt.Find("SpecsEngineText")->GetBehaviour<Label>()->text,
                  std::to_string(std::array{100, 140, 170, 190, 200, 220}[static_cast<size_t>(s.index)]));
    }
    ASSERT_EQ(Run("click CarShopBackButton\nwait 0.3\nexpect-shown garageMenu\nexpect-hidden carShopMenu"),
              "");
    EXPECT_TRUE(gs.isOrbitMode());
    EXPECT_TRUE(gs.garage->activeSelf());
    EXPECT_FALSE(gs.carShop->activeSelf());
    // Browsing ended on car 0, which is not owned, so the garage must return to owned car 5 and
    // not to the last one seen in the showroom.
    EXPECT_EQ(gs.currentVehicleIndex, 5);
}

// A balance equal to the price is enough: 4000 buys the car and leaves 0, while 3999 opens the
// shortage dialog and keeps everything as it was.
TEST_F(CarShop, BuyingWithExactlyThePriceLeavesNothingAndOneShortSavesNothing) {
    struct Case {
        int money;
        bool buys;
    };
    const Case cases[] = {{4000, true}, {3999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.money);
        // The first row buys this car, so its key is cleared or the second row would find it
        // already owned.
        prefs.SetInt("car1prefab", 0);
        prefs.SetInt("playerMoney", c.money);
        prefs.SetInt("menuIndex", 2);
        garageScript& gs = Open();
        log.Clear();
        // The parent name in the path picks the shop button inside the BuyFirstCar panel, the one
        // offered when no car is owned.
        ASSERT_EQ(Run("click BuyFirstCar/CarShopButton\nwait 0.3\nclick BuyCar\nwait 0.3"), "");
        if (c.buys) {
            ASSERT_EQ(
                Run("expect-shown SureBuyMenu\nexpect-hidden NotEnoughMoney\nclick SureBuyMenu/OK\nwait 0.3\n"
                    "expect-hidden SureBuyMenu\nexpect-text carPrice OWNED\nexpect-locked BuyCar"),
                "");
            EXPECT_EQ(gs.playerMoney, 0);
            EXPECT_EQ(prefs.GetInt("playerMoney"), 0);
            EXPECT_EQ(prefs.GetInt("car1prefab"), 1);
            EXPECT_FALSE(log.Contains("NotEnough"));
            // Going back must run the owned-car check again: the first purchase hides the
            // BuyFirstCar panel, unlocks Race and puts the new car on show.
            ASSERT_EQ(
                Run("click CarShopBackButton\nwait 0.3\nexpect-hidden BuyFirstCar\nexpect-clickable Race"),
                "");
            EXPECT_EQ(CarOnShow(gs)->carName, "car1");
        } else {
            ASSERT_EQ(Run("expect-shown NotEnoughMoney\nexpect-hidden SureBuyMenu\nclick "
                          "NotEnoughMoney/OK\nwait 0.3\n"
                          "expect-hidden NotEnoughMoney\nexpect-text carPrice $4000"),
                      "");
            EXPECT_EQ(log.Count("NotEnough"), 1u);
            EXPECT_EQ(gs.playerMoney, 3999);
            EXPECT_EQ(prefs.GetInt("playerMoney"), 3999);
            EXPECT_EQ(prefs.GetInt("car1prefab"), 0);
        }
    }
}

// The balance of 10000 covers the 9000 asked for the second car, so the click leads to the
// confirmation and not to the shortage dialog.
TEST_F(CarShop, NoClosesTheConfirmationWithoutAnyChange) {
    prefs.SetInt("menuIndex", 2);
    garageScript& gs = Open();
    ASSERT_EQ(Run("click CarShopButton\nwait 0.3\nclick CarShopChangeCar1Button\nclick BuyCar\nwait 0.3\n"
                  "click SureBuyMenu/NO\nwait 0.3\nexpect-hidden SureBuyMenu\nexpect-text carPrice $9000"),
              "");
    EXPECT_EQ(gs.playerMoney, 10000);
    EXPECT_EQ(prefs.GetInt("playerMoney"), 10000);
    EXPECT_EQ(prefs.GetInt("car2prefab"), 0);
}

// Calls AskPurchase directly, without the shop. Asking twice must leave one listener on OK; if
// listeners piled up, a single click would run both purchases.
TEST_F(CarShop, EachAskRebindsTheDialogButtonsToTheLatestQuestion) {
    garageScript& gs = Open();
    int first = 0, second = 0;
    gs.playerMoney = 100;
    gs.AskPurchase(100, Currency::Money, {}, [&] { ++first; });
    gs.AskPurchase(100, Currency::Money, {}, [&] { ++second; });
    GameObject* ok = rt.Find("SureBuyMenu/OK");
    Button* okButton = ok->GetBehaviour<Button>();
    EXPECT_EQ(okButton->onClick.listenerCount(), 1u);
    // Only the second callback may run, since the first question was replaced before it was
    // answered.
    okButton->onClick.Invoke();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // One more than the balance of 100 takes the shortage path. Its OK button is also bound once
    // however often the question is asked, and asking does not run the purchase callback.
    gs.AskPurchase(101, Currency::Money, {}, [&] { ++first; });
    gs.AskPurchase(101, Currency::Money, {}, [&] { ++first; });
    EXPECT_EQ(rt.Find("NotEnoughMoney/OK")->GetBehaviour<Button>()->onClick.listenerCount(), 1u);
    EXPECT_EQ(first, 0);
}

}  // namespace
}  // namespace wm::test
