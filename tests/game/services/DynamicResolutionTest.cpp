// Dynamic resolution: the dead band, the steps down and back up on a 1920 x 1080 screen,
// the start delay and the readout, the floor in a window, and a slow race followed by a
// fast one.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/core/Runtime.h"
#include "engine/ui/Label.h"
#include "game/services/DynamicResolution.h"

namespace wm {
namespace {

struct DynamicResolutionFixture : ::testing::Test {
    Runtime rt;
    std::vector<std::pair<int, int>> sizes;
    DynamicResolution* dr = nullptr;
    double changeTimes[32] = {};
    void SetUp() override {
        rt.app().screenWidth = 1920;
        rt.app().screenHeight = 1080;
        rt.app().SetResolution(1920, 1080);
        rt.app().onResolutionChanged = [this](int w, int h) {
            if (sizes.size() < 32) changeTimes[sizes.size()] = rt.time().time;
            sizes.emplace_back(w, h);
        };
        dr = rt.CreateObject("DynamicResolution")->AddBehaviour<DynamicResolution>();
    }
    void TearDown() override { rt.app().onResolutionChanged = nullptr; }
    void RunAt(float fps, double seconds) {
        double end = rt.time().time + seconds;
        while (rt.time().time < end) rt.Frame(1.0f / fps);
    }
};

TEST_F(DynamicResolutionFixture, FortyFiveFramesPerSecondKeepsTheScale) {
    RunAt(45, 10);
    EXPECT_TRUE(sizes.empty());
    EXPECT_EQ(dr->CurScale, 1.0f);
    RunAt(60, 3);  // full scale with fast frames never goes above 1
    EXPECT_TRUE(sizes.empty());
}

TEST_F(DynamicResolutionFixture, ThirtyFramesPerSecondStepsDownThroughTheSizeTableAndBackUp) {
    const std::vector<std::pair<int, int>> down = {{1824, 1026}, {1728, 972}, {1631, 917}, {1535, 863},
                                                   {1439, 809},  {1343, 755}, {1247, 701}, {1151, 647},
                                                   {1055, 593},  {959, 539}};
    RunAt(30, 6);
    ASSERT_EQ(sizes, down);
    EXPECT_FALSE(rt.app().vsync);
    EXPECT_EQ(rt.app().targetFrameRate, 60);
    for (size_t i = 1; i < down.size(); ++i) EXPECT_NEAR(changeTimes[i] - changeTimes[i - 1], 0.5, 0.04);
    RunAt(30, 2);  // holds at the bottom
    EXPECT_EQ(sizes.size(), down.size());
    sizes.clear();
    RunAt(60, 6);
    std::vector<std::pair<int, int>> up(down.rbegin() + 1, down.rend());
    up.emplace_back(1920, 1080);
    EXPECT_EQ(sizes, up);
}

TEST_F(DynamicResolutionFixture, DelayHoldsTheFirstEvaluationAndTheReadoutGoesOn) {
    dr->Delay = 10;
    auto* label = rt.CreateObject("readout")->AddBehaviour<Label>();
    dr->screenText = label;
    RunAt(30, 9.9);
    EXPECT_TRUE(sizes.empty());
    EXPECT_EQ(label->text.rfind("X 1920 / Y 1080 / scale 1 / 0.033", 0), 0u) << label->text;
    RunAt(30, 0.2);
    EXPECT_EQ(sizes.size(), 1u);
    rt.time().timeScale = 0;  // a pause freezes the game clock: no evaluation
    rt.RunFrames(120, 1.0f / 30);
    EXPECT_EQ(sizes.size(), 1u);
    EXPECT_EQ(label->text.rfind("X 1824 / Y 1026 / scale 0.95 / 0", 0), 0u) << label->text;
}

TEST_F(DynamicResolutionFixture, AWindowStopsAtItsFloor) {
    rt.app().headless = false;
    RunAt(20, 8);
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), std::make_pair(1343, 755));  // 0.7, six steps down
    EXPECT_EQ(sizes.size(), 6u);
}

// A race that runs slowly, the garage, then a race that runs fast: each scene starts at
// the window's full size, whatever the scene before it left behind, and a fast race stays
// at full size.
TEST_F(DynamicResolutionFixture, ASlowRaceThenAFastOneComesBackToFullScale) {
    rt.Clear();
    sizes.clear();
    std::vector<DynamicResolution*> made;
    auto race = [&made](Runtime& r) {
        auto* d = r.CreateObject("DynamicResolution")->AddBehaviour<DynamicResolution>();
        d->Delay = 0;
        made.push_back(d);
    };
    rt.RegisterScene("track1", race);
    rt.RegisterScene("garage", [](Runtime& r) { r.CreateObject("garage"); });
    rt.RegisterScene("track2", race);
    rt.LoadSceneNow("track1");
    RunAt(25, 7);
    EXPECT_EQ(rt.app().renderWidth(), 959);  // bottom of the headless range
    rt.LoadSceneNow("garage");
    rt.Frame(1.0f / 60);
    EXPECT_EQ(rt.app().renderWidth(), 1920);  // the slow race's scale went with it
    EXPECT_EQ(rt.app().renderHeight(), 1080);
    rt.app().SetResolution(1055, 593);  // as if something else had left the view small
    rt.LoadSceneNow("track2");
    RunAt(60, 3);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->fullResolution(), Vec2(1920, 1080));
    EXPECT_EQ(made[1]->CurScale, 1.0f);
    EXPECT_EQ(rt.app().renderWidth(), 1920);
    EXPECT_EQ(rt.app().renderHeight(), 1080);
}

}  // namespace
}  // namespace wm
