// The body shop and the armour panels: each page's entry, browsing with the arrows and
// its wrap-around, prices and currencies, purchases through the dialogs (only of the
// item the question was about), and previews that never outlive their page.
#include <gtest/gtest.h>

#include "ShopFixture.h"
#include "engine/ui/Colour.h"

namespace wm::test {
namespace {

using BodyShop = ShopFixture;

// From the garage menu into the body shop (its paint page).
const std::string kEnterShop = kIntoBodyShop + "expect-shown bodyTuning\n";

// The saved paint and the browse position are separate things: the page opens on saved paint 1 and
// calls it owned, while browsing still starts from position 0. The assertions after each page
// change check that a preview lives only as long as its page.
TEST_F(BodyShop, EnteringThePaintPageShowsTheSavedPaintAndNothingToBuy) {
    garageScript& gs = OpenWithCar(5000, 0, {{"bodyTextureIndex", 1}});
    ASSERT_EQ(Run(kEnterShop), "");
    EXPECT_EQ(Text("bodyTuning/Panel/Price"), "OWNED");
    EXPECT_FALSE(Interactable("bodyTuning/Panel/Buy"));
    EXPECT_EQ(Text("bodyTuning/Panel/Description"), "Paint");
    EXPECT_EQ(Object("bodyTuning/Panel/MoneyIcon")->GetBehaviour<Image>()->sprite, "moneyIcon");
    EXPECT_EQ(gs.currentTarget, &rt.Find("PaintPivot")->transform());
    EXPECT_FALSE(gs.isOrbitMode());
    EXPECT_EQ(PanelOf("generalTuning")->alpha(), 0.0f);
    // Prev from browse position 0 wraps to the last paint, 2. If browsing started at the saved
    // paint 1, the same click would show paint 0 instead.
    ASSERT_EQ(Run("click BodyTuningPrev"), "");
    EXPECT_EQ(PaintOnCar(gs), "paint2");
    EXPECT_EQ(Text("bodyTuning/Panel/Price"), "1000");
    EXPECT_TRUE(Interactable("bodyTuning/Panel/Buy"));
    // Another page and back: the preview is gone and the page shows "OWNED" again.
    ASSERT_EQ(Run("click WheelsTuningButton"), "");
    EXPECT_EQ(PaintOnCar(gs), "paint1");
    EXPECT_EQ(Text("bodyTuning/Panel/Description"), "Wheels");
    EXPECT_EQ(gs.currentTarget, &rt.Find("WheelsPivot")->transform());
    // The wheel preview moves from 0 to 1 and is then abandoned by changing page, so the car must
    // be back on wheel 0. Price and Buy must also describe the paint again and not the wheel just
    // browsed.
    ASSERT_EQ(Run("click BodyTuningNext\nclick PaintTuningButton"), "");
    EXPECT_EQ(PaintOnCar(gs), "paint1");
    EXPECT_EQ(WheelOnCar(gs), 0);
    EXPECT_EQ(Text("bodyTuning/Panel/Price"), "OWNED");
    EXPECT_FALSE(Interactable("bodyTuning/Panel/Buy"));
}

// Walks the ends of each range and the border between the currencies. Paint runs from 0 to 2,
// wheels from 0 to 14 and bumpers from 0 to 18. Bumper 9 costs 2500 money and gives 10 HP, while
// bumper 10 costs 4 gold and gives 15 HP, so the step between them changes price, description,
// icon and label colour together.
TEST_F(BodyShop, ArrowsWrapAndPreviewOnTheCar) {
    struct Case {
        const char* page;   // the page button
        const char* arrow;  // "BodyTuningPrev" or "BodyTuningNext"
        // Browse positions before and after the single arrow click. The saved index stays 0 in
        // every row, which is why the rows that land on 0 expect "OWNED".
        int from, to;
        const char *price, *description, *icon, *colour;
    };
    const Case cases[] = {
        {"PaintTuningButton", "BodyTuningPrev", 0, 2, "1000", "Paint", "moneyIcon", "#9F9F9F"},
        {"PaintTuningButton", "BodyTuningNext", 2, 0, "OWNED", "Paint", "moneyIcon", "#9F9F9F"},
        {"WheelsTuningButton", "BodyTuningPrev", 0, 14, "1000", "Wheels", "moneyIcon", "#9F9F9F"},
        {"WheelsTuningButton", "BodyTuningNext", 14, 0, "OWNED", "Wheels", "moneyIcon", "#9F9F9F"},
        {"FrontBumperTuningButton", "BodyTuningNext", 9, 10, "4", "+15 HP", "goldIcon", "#E0BC12"},
        {"FrontBumperTuningButton", "BodyTuningPrev", 0, 18, "4", "+15 HP", "goldIcon", "#E0BC12"},
        {"FrontBumperTuningButton", "BodyTuningPrev", 10, 9, "2500", "+10 HP", "moneyIcon", "#9F9F9F"},
        {"RearBumperTuningButton", "BodyTuningNext", 18, 0, "OWNED", "+10 HP", "moneyIcon", "#9F9F9F"},
        {"RearBumperTuningButton", "BodyTuningNext", 4, 5, "2500", "+10 HP", "moneyIcon", "#9F9F9F"},
    };
    // Each row opens the garage afresh, so the script reference, the field pointer and the car
    // must be fetched again inside the loop and not kept from one row to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.page, " ", c.arrow, " from ", c.from));
        garageScript& gs = OpenWithCar(0, 0);
        std::string page = c.page;
        // Points at the browse position that belongs to the row's page. The last branch takes
        // whatever is not named before it as the rear bumper, so a row for a new page needs its
        // own branch here.
        int* field = page == "PaintTuningButton"         ? &gs.bodyTextureIndex
                     : page == "WheelsTuningButton"      ? &gs.wheelIndex
                     : page == "FrontBumperTuningButton" ? &gs.frontBumperIndex
                                                         : &gs.rearBumperIndex;
        ASSERT_EQ(Run(kEnterShop), "");
        *field = c.from;
        // The position is set before the page button is clicked, so the expected result also shows
        // that opening a page keeps its browse position: from 9, one Next must give 10, not 1.
        ASSERT_EQ(Run(Str("click ", c.page, "\nclick ", c.arrow)), "");
        EXPECT_EQ(*field, c.to);
        CarControl* car = CarOnShow(gs);
        if (page == "PaintTuningButton") {
            EXPECT_EQ(PaintOnCar(gs), Str("paint", c.to));
        }
        if (page == "WheelsTuningButton") {
            EXPECT_EQ(WheelOnCar(gs), c.to);
        }
        if (page == "FrontBumperTuningButton") {
            EXPECT_EQ(BumperOnCar(car->frontBumpers, "bf"), c.to);
        }
        if (page == "RearBumperTuningButton") {
            EXPECT_EQ(BumperOnCar(car->rearBumpers, "br"), c.to);
        }
        EXPECT_EQ(Text("bodyTuning/Panel/Price"), c.price);
        // The balance is 0 in every row, so Buy is locked by ownership alone. An item the player
        // cannot pay for stays clickable, and the shortage is reported only after the click.
        EXPECT_EQ(Interactable("bodyTuning/Panel/Buy"), std::string(c.price) != "OWNED");
        EXPECT_EQ(Text("bodyTuning/Panel/Description"), c.description);
        EXPECT_EQ(Object("bodyTuning/Panel/MoneyIcon")->GetBehaviour<Image>()->sprite, c.icon);
        // Wanted and found colours both pass through ToHtmlColour, so they are compared as text
        // and a failure prints two readable colour codes. The parse result is dereferenced
        // directly, so the table must hold valid HTML colours.
        Colour want = *ParseHtmlColour(c.colour);
        for (const char* label : {"bodyTuning/Panel/Price", "bodyTuning/Panel/Description"}) {
            Colour got = Object(label)->GetBehaviour<Label>()->color;
            EXPECT_EQ(ToHtmlColour(got), ToHtmlColour(want)) << label;
        }
        // Nothing was saved by browsing.
        for (const char* suffix : {"bodyTextureIndex", "wheelIndex", "frontBumperIndex", "rearBumperIndex"})
            EXPECT_EQ(prefs.GetInt(Str("car1", suffix)), 0) << suffix;
    }
}

// No arrow is clicked here: opening a bumper page must by itself put the browsed bumper on the
// car. Saved front bumper 2 gives way to browsed 13 on its page and returns when the rear page
// opens.
TEST_F(BodyShop, BumperPagesShowTheBrowsedBumperAtOnce) {
    garageScript& gs = OpenWithCar(0, 0, {{"frontBumperIndex", 2}});
    ASSERT_EQ(Run(kEnterShop), "");
    gs.frontBumperIndex = 13;
    ASSERT_EQ(Run("click FrontBumperTuningButton"), "");
    EXPECT_EQ(gs.currentTarget, &rt.Find("FBPivot")->transform());
    EXPECT_EQ(BumperOnCar(CarOnShow(gs)->frontBumpers, "bf"), 13);
    EXPECT_EQ(Text("bodyTuning/Panel/Price"), "4");
    gs.rearBumperIndex = 0;  // the car's own rear bumper
    ASSERT_EQ(Run("click RearBumperTuningButton"), "");
    EXPECT_EQ(gs.currentTarget, &rt.Find("RBPivot")->transform());
    EXPECT_EQ(BumperOnCar(CarOnShow(gs)->frontBumpers, "bf"), 2);  // the preview left with its page
    EXPECT_EQ(Text("bodyTuning/Panel/Price"), "OWNED");
    EXPECT_FALSE(Interactable("bodyTuning/Panel/Buy"));
}

// The price and its currency must come from the position of the open page, not from another
// page's. With front 3 and rear 12, the rear page takes 4 gold and leaves the 2500 money, while
// the front page takes the 2500 and leaves the gold. The other rows stand exactly at a price or
// one below it.
TEST_F(BodyShop, PurchasesChargeByWhatIsBrowsedWhenAsked) {
    struct Case {
        const char* name;
        const char* page;
        // The bumper columns name the item bought, and the test steps back by one before clicking
        // Next. The wheel column is the position before the arrow, so 6 buys wheel 7. Paint has no
        // column: it starts at 0 and buys 1.
        int front, rear, wheel;  // browse positions; the page's own is what is bought
        int money, gold;
        bool affordable;
        const char* suffix;
        // The saved index expected at the end. It is 0 for a refused purchase, because the car
        // starts with nothing but index 0 saved.
        int saved;
        int moneyAfter, goldAfter;
    };
    const Case cases[] = {
        {"gold front bumper, 3 gold", "FrontBumperTuningButton", 12, 0, 0, 9000, 3, false, "frontBumperIndex",
         0, 9000, 3},
        {"gold front bumper, 4 gold", "FrontBumperTuningButton", 12, 0, 0, 9000, 4, true, "frontBumperIndex",
         12, 9000, 0},
        {"rear 12 with front 3", "RearBumperTuningButton", 3, 12, 0, 2500, 4, true, "rearBumperIndex", 12,
         2500, 0},
        {"front 3 with rear 12", "FrontBumperTuningButton", 3, 12, 0, 2500, 4, true, "frontBumperIndex", 3, 0,
         4},
        {"money bumper one short", "RearBumperTuningButton", 0, 7, 0, 2499, 9, false, "rearBumperIndex", 0,
         2499, 9},
        {"wheels with exactly 1000", "WheelsTuningButton", 12, 11, 6, 1000, 0, true, "wheelIndex", 7, 0, 0},
        {"paint one short", "PaintTuningButton", 0, 0, 0, 999, 50, false, "bodyTextureIndex", 0, 999, 50},
        {"paint", "PaintTuningButton", 0, 0, 0, 1000, 50, true, "bodyTextureIndex", 1, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        garageScript& gs = OpenWithCar(c.money, c.gold);
        ASSERT_EQ(Run(kEnterShop), "");
        gs.frontBumperIndex = c.front;
        gs.rearBumperIndex = c.rear;
        gs.wheelIndex = c.wheel;
        // Cleared after the garage is open and the positions are set, so the count of "NotEnough"
        // below covers only this row's clicks.
        log.Clear();
        // The arrow lands on the item: next from one below it.
        std::string page = c.page;
        // Only the page's own bumper steps back. The other one keeps its table value, since it is
        // there to show that it has no influence on the charge.
        if (page == "FrontBumperTuningButton") --gs.frontBumperIndex;
        if (page == "RearBumperTuningButton") --gs.rearBumperIndex;
        ASSERT_EQ(Run(Str("click ", c.page, "\nclick BodyTuningNext\nclick bodyTuning/Panel/Buy\nwait 0.3")),
                  "");
        // A shortage of gold opens the same NotEnoughMoney dialog as a shortage of money. The
        // confirmation must stay hidden then, or its OK could still be clicked.
        if (!c.affordable) {
            EXPECT_EQ(log.Count("NotEnough"), 1u);
            ASSERT_EQ(Run("expect-shown NotEnoughMoney\nexpect-hidden SureBuyMenu"), "");
        } else {
            ASSERT_EQ(
                Run("expect-shown SureBuyMenu\nclick SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu"),
                "");
            EXPECT_EQ(Text("bodyTuning/Panel/Price"), "OWNED");
            EXPECT_FALSE(Interactable("bodyTuning/Panel/Buy"));
        }
        // These checks run for both outcomes. The balance is compared in the script and in the
        // saved preferences, because a purchase that updated only one of them would change the
        // player's funds at the next load.
        EXPECT_EQ(prefs.GetInt(Str("car1", c.suffix)), c.saved);
        EXPECT_EQ(gs.playerMoney, c.moneyAfter);
        EXPECT_EQ(gs.playerGold, c.goldAfter);
        EXPECT_EQ(prefs.GetInt("playerMoney"), c.moneyAfter);
        EXPECT_EQ(prefs.GetInt("playerGold"), c.goldAfter);
    }
}

TEST_F(BodyShop, OkBuysNothingOnceTheBrowsePositionMovedOnFromTheQuestion) {
    // Asked about money bumper 9; the position moves on to gold bumper 10 while the
    // question is open (only code can: the dialog covers the arrows). The gold is there,
    // but "OK" was asked about bumper 9: it buys nothing.
    garageScript& gs = OpenWithCar(9000, 9);
    ASSERT_EQ(Run(kEnterShop), "");
    gs.frontBumperIndex = 8;
    ASSERT_EQ(Run("click FrontBumperTuningButton\nclick BodyTuningNext\nclick bodyTuning/Panel/Buy\nwait "
                  "0.3\nexpect-shown SureBuyMenu"),
              "");
    // Moves from bumper 9, priced at 2500 money, to bumper 10, priced at 4 gold. Both balances,
    // 9000 and 9, would cover either item, so an unchanged balance means OK declined the purchase
    // and not that funds ran short.
    gs.ChangeFrontBumper(1);
    ASSERT_EQ(Run("click SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu"), "");
    EXPECT_EQ(prefs.GetInt("car1frontBumperIndex"), 0);
    // The car's own index is checked beside the saved one, as a purchase that reached the car but
    // not the preferences would otherwise go unnoticed.
    EXPECT_EQ(CarOnShow(gs)->frontBumperIndex, 0);
    EXPECT_EQ(gs.playerMoney, 9000);
    EXPECT_EQ(gs.playerGold, 9);
}

// Position 0 is free of charge only while it is the saved one. With bumper 14 saved it costs 2500
// like the other money bumpers, and buying it removes the 15 HP that gold bumper 14 had given.
TEST_F(BodyShop, BumperZeroIsSoldForMoneyAndTakesTheBumperOff) {
    garageScript& gs = OpenWithCar(2500, 0, {{"frontBumperIndex", 14}});
    CarControl* car = CarOnShow(gs);
    ASSERT_EQ(BumperOnCar(car->frontBumpers, "bf"), 14);
    // Read before the shop is entered, while saved bumper 14 still counts. The same car pointer is
    // read after the purchase, so buying has to change the car on show in place and not replace
    // it.
    float hitPoints = car->hitPoints;
    ASSERT_EQ(Run(kEnterShop), "");
    gs.frontBumperIndex = 1;
    ASSERT_EQ(Run("click FrontBumperTuningButton\nclick BodyTuningPrev\nexpect-text bodyTuning/Panel/Price "
                  "2500\nclick bodyTuning/Panel/Buy\nwait 0.3\nclick SureBuyMenu/OK\nwait 0.3"),
              "");
    EXPECT_EQ(gs.playerMoney, 0);
    EXPECT_EQ(prefs.GetInt("car1frontBumperIndex"), 0);
    EXPECT_EQ(BumperOnCar(car->frontBumpers, "bf"), 0);
    EXPECT_FLOAT_EQ(car->hitPoints, hitPoints - 15);
}

// Both previews start from browse position 0 and not from saved wheel 3 or bumper 11. The wheel
// preview ends when the rear bumper page opens, the bumper preview when the shop is left.
TEST_F(BodyShop, LeavingTheShopUndoesPreviewsAndReturnsToTheTuningMenu) {
    garageScript& gs = OpenWithCar(0, 0, {{"wheelIndex", 3}, {"rearBumperIndex", 11}});
    ASSERT_EQ(Run(Str(kEnterShop,
                      "click WheelsTuningButton\nclick BodyTuningNext\nclick "
                      "RearBumperTuningButton\nclick BodyTuningNext")),
              "");
    CarControl* car = CarOnShow(gs);
    ASSERT_EQ(BumperOnCar(car->rearBumpers, "br"), 1);  // browse position 0 + 1
    ASSERT_EQ(
        Run("click BodyTuningBackButton\nwait 0.3\nexpect-shown generalTuning\nexpect-hidden bodyTuning"),
        "");
    EXPECT_EQ(WheelOnCar(gs), 3);
    EXPECT_EQ(BumperOnCar(car->rearBumpers, "br"), 11);
    // Back in the tuning menu the camera glides again: each category frames its part.
    EXPECT_EQ(gs.currentTarget, &rt.Find("EnginePivot")->transform());
    EXPECT_FALSE(gs.isOrbitMode());
    // The engine comes last on purpose of order: the camera already targets EnginePivot on return,
    // so its button proves something only after another category has moved the target away. The
    // distance check below also relies on this order.
    const std::pair<const char*, const char*> categories[] = {{"BrakeTuningButton", "BrakePivot"},
                                                              {"ControlTuningButton", "ControlPivot"},
                                                              {"EngineTuningButton", "EnginePivot"}};
    for (const auto& [button, pose] : categories) {
        ASSERT_EQ(Run(Str("click ", button, "\nwait 0.5")), "");
        EXPECT_EQ(gs.currentTarget, &rt.Find(pose)->transform()) << button;
        EXPECT_FALSE(gs.isOrbitMode()) << button;
    }
    // The glide arrives at the last part framed.
    ASSERT_EQ(Run("wait 2"), "");
    // The target changes at the click but the camera moves over time, so its position is checked
    // only after a wait, and within half a unit instead of exactly.
    EXPECT_LT(
        glm::distance(gs.mainCamera->transform().position(), rt.Find("EnginePivot")->transform().position()),
        0.5f);
}

// Three frames replace the usual 0.3 second wait, so Back arrives before the change of menus has
// settled. The older fade must not win afterwards and leave bodyTuning visible or generalTuning
// hidden.
TEST_F(BodyShop, LeavingWhileTheMenusStillFadeEndsWithTheTuningMenuShown) {
    garageScript& gs = OpenWithCar(0, 0);
    ASSERT_EQ(
        Run("click Tuning\nwait 0.3\nclick BodyTuningButton\nframes 3\nclick BodyTuningBackButton\nwait "
            "0.5\nexpect-shown generalTuning\nexpect-hidden bodyTuning"),
        "");
    EXPECT_FALSE(gs.isOrbitMode());
}

// Hood and right door are saved as fitted and so locked, while trunk and left door stay clickable
// even with a balance of 0. As in the body shop, the lock speaks of ownership and not of what can
// be paid.
TEST_F(BodyShop, TheArmourPageLocksThePanelsTheCarAlreadyHas) {
    garageScript& gs = OpenWithCar(0, 0, {{"hoodIndex", 1}, {"RDoorIndex", 1}});
    Transform* target = gs.currentTarget;
    ASSERT_EQ(Run("click BodyParts\nwait 0.3\nexpect-shown PartsTuning\nexpect-hidden garageMenu"), "");
    EXPECT_EQ(gs.currentTarget, target);  // the camera stays where it was
    EXPECT_TRUE(gs.isOrbitMode());
    for (const char* p : {"Hood", "Trunk", "LDoor", "RDoor"})
        EXPECT_EQ(Interactable(Str("PartsTuning/Panel/", p)),
                  std::string(p) == "Trunk" || std::string(p) == "LDoor")
            << p;
    ASSERT_EQ(Run("click BodyPartsBackButton\nwait 0.3\nexpect-shown garageMenu\nexpect-hidden PartsTuning"),
              "");
    EXPECT_EQ(gs.currentTarget, &rt.Find("PaintPivot")->transform());
}

// Each panel costs 1500 and adds 5 HP. The four rows differ only in names and members, so pointers
// to members let one body check the index and the part object of whichever panel was bought.
TEST_F(BodyShop, ABoughtArmourPanelIsFittedAndLockedAtOnce) {
    struct Case {
        const char* button;
        const char* suffix;
        int CarControl::*field;
        GameObject* CarControl::*part;
    };
    const Case cases[] = {{"Hood", "hoodIndex", &CarControl::hoodIndex, &CarControl::hood},
                          {"Trunk", "trunkIndex", &CarControl::trunkIndex, &CarControl::trunk},
                          {"LDoor", "LDoorIndex", &CarControl::LDoorIndex, &CarControl::LDoor},
                          {"RDoor", "RDoorIndex", &CarControl::RDoorIndex, &CarControl::RDoor}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The sum pays for one panel and leaves 1499, one short of a second. That makes the later
        // refusal a test of the exact limit.
        garageScript& gs = OpenWithCar(1500 + 1499, 3);
        CarControl* car = CarOnShow(gs);
        float hitPoints = car->hitPoints;
        // The part object exists before the purchase but is switched off, so the check for an
        // active part afterwards shows that buying switched it on.
        ASSERT_FALSE((car->*c.part)->activeSelf());
        ASSERT_EQ(Run(Str("click BodyParts\nwait 0.3\nclick PartsTuning/Panel/", c.button,
                          "\nwait 0.3\nclick SureBuyMenu/OK\nwait 0.3\nexpect-hidden SureBuyMenu")),
                  "");
        for (const char* p : {"Hood", "Trunk", "LDoor", "RDoor"})
            EXPECT_EQ(Interactable(Str("PartsTuning/Panel/", p)), std::string(p) != c.button) << p;
        EXPECT_EQ(prefs.GetInt(Str("car1", c.suffix)), 1);
        EXPECT_EQ(car->*c.field, 1);
        EXPECT_TRUE((car->*c.part)->activeSelf());
        EXPECT_FLOAT_EQ(car->hitPoints, hitPoints + 5);
        EXPECT_EQ(gs.playerMoney, 1499);
        EXPECT_EQ(prefs.GetInt("playerMoney"), 1499);
        EXPECT_EQ(gs.playerGold, 3);
        // A second panel cannot be paid: nothing changes.
        log.Clear();
        // Picks a panel that this row has not bought, since the bought one is locked by now. Only
        // Hood or Trunk can result, which is why the check of the saved index below knows just
        // those two keys.
        const char* other = std::string(c.button) == "Hood" ? "Trunk" : "Hood";
        ASSERT_EQ(Run(Str("click PartsTuning/Panel/", other,
                          "\nwait 0.3\nexpect-shown NotEnoughMoney\nclick NotEnoughMoney/OK\nwait 0.3")),
                  "");
        EXPECT_EQ(log.Count("NotEnough"), 1u);
        EXPECT_EQ(prefs.GetInt(Str("car1", std::string(other) == "Hood" ? "hoodIndex" : "trunkIndex")), 0);
        EXPECT_EQ(gs.playerMoney, 1499);
    }
}

}  // namespace
}  // namespace wm::test
