// The stat bars: a real car's figures and stages, and the showroom table.
#include <gtest/gtest.h>

#include "GarageFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "game/garage/carSpecsScript.h"

namespace wm::test {
namespace {

// Opens the garage before each test and keeps its carSpecsScript, so a test can call the script
// directly and read the result from the labels and images.
struct CarSpecs : GarageFixture {
    carSpecsScript* specs = nullptr;
    void SetUp() override {
        Open();
        specs = rt.Find("CarSpecs")->GetBehaviour<carSpecsScript>();
        ASSERT_NE(specs, nullptr);
    }
    std::string Text(const char* name) { return rt.Find(name)->GetBehaviour<Label>()->text; }
    // Counts the lit segments of one bar. Its four images carry the prefix and a number from 1 to
    // 4, and each fillCenter flag adds 0 or 1.
    int Filled(const char* prefix) {
        int n = 0;
        for (int k = 1; k <= 4; ++k)
            n += rt.Find(prefix + std::to_string(k))->GetBehaviour<Image>()->fillCenter;
        return n;
    }
};

// The table counts cars from 1 to 6. The neighbours 0 and 7 lie just outside and must give zeros,
// not the figures of the car shown before.
TEST_F(CarSpecs, ShopTableAndZerosForAnyOtherIndex) {
    struct Case {
        int index;
        const char *engine, *brake, *steer, *hp;
    };
    const Case cases[] = {{1, "100", "1500", "20", "80"},
                          {4, "190", "2500", "24", "140"},
                          {6, "220", "3000", "26", "180"},
                          {0, "0", "0", "0", "0"},
                          {7, "0", "0", "0", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Every segment is lit first, so finding none filled afterwards shows that the call
        // cleared them and not that they were dark already.
        for (const char* p : {"SpecsEngine", "SpecsBrake", "SpecsSteer"})
            for (int k = 1; k <= 4; ++k)
                rt.Find(p + std::to_string(k))->GetBehaviour<Image>()->fillCenter = true;
        specs->CarShopSpecs(c.index);
        EXPECT_EQ(Text("SpecsEngineText"), c.engine);
        EXPECT_EQ(Text("SpecsBrakeText"), c.brake);
        EXPECT_EQ(Text("SpecsSteerText"), c.steer);
        EXPECT_EQ(Text("SpecsHitpointsText"), c.hp);
        EXPECT_EQ(Filled("SpecsEngine") + Filled("SpecsBrake") + Filled("SpecsSteer"), 0);
    }
}

TEST_F(CarSpecs, RealFiguresRoundBrakesAndSteeringHalfToEven) {
    GameObject* g = BuildGarageTestCar(rt, 2);
    auto* car = g->GetBehaviour<CarControl>();
    auto* vc = g->GetBehaviour<VehicleController>();
    struct Case {
        float torque, brake, steer, hp;
        int stages;
        const char *engineText, *brakeText, *steerText, *hpText;
    };
    const Case cases[] = {
        {1523.5f, 1499.5f, 20.5f, 100, 0, "1523.5", "1500", "20", "100"},
        {100, 1498.5f, 21.5f, 117.5f, 4, "100", "1498", "22", "117.5"},
        {2500.25f, 2500.5f, 24.4f, 80, 2, "2500.25", "2500", "24", "80"},
        {0.1f, 2501.5f, 23.6f, 150, 3, "0.1", "2502", "24", "150"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engineText);
        vc->maxEngineTorque = c.torque;
        vc->brakeTorque = c.brake;
        vc->maxSteerAngle = c.steer;
        car->hitPoints = c.hp;
        car->engineTuningIndex = c.stages;
        car->brakesTuningIndex = c.stages;
        // In the row with four stages steering gets 1, so its bar must follow its own index and
        // not that of the engine or brakes.
        car->controlTuningIndex = c.stages == 4 ? 1 : c.stages;
        specs->UpdateSpecs(*car);
        EXPECT_EQ(Text("SpecsEngineText"), c.engineText);
        EXPECT_EQ(Text("SpecsBrakeText"), c.brakeText);
        EXPECT_EQ(Text("SpecsSteerText"), c.steerText);
        EXPECT_EQ(Text("SpecsHitpointsText"), c.hpText);
        EXPECT_EQ(Filled("SpecsEngine"), c.stages);
        EXPECT_EQ(Filled("SpecsBrake"), c.stages);
        EXPECT_EQ(Filled("SpecsSteer"), c.stages == 4 ? 1 : c.stages);
    }
}

// SpawnCar counts from 0, so 2 reads the "car3" keys. The test never calls UpdateSpecs: the bars
// must be right from spawning alone, with steering at 0 because no stage is saved for it.
TEST_F(CarSpecs, ACarPutOnShowFillsTheBarsItself) {
    prefs.SetInt("car3engineTuningIndex", 2);
    prefs.SetInt("car3brakesTuningIndex", 4);
    garageScript& gs = *rt.FindBehaviour<garageScript>();
    gs.SpawnCar(2);
    EXPECT_EQ(Filled("SpecsEngine"), 2);
    EXPECT_EQ(Filled("SpecsBrake"), 4);
    EXPECT_EQ(Filled("SpecsSteer"), 0);
}

}  // namespace
}  // namespace wm::test
