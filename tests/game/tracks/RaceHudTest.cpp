// The race HUD on the real track scenes: the health bar follows the player's hit points
// and flashes only on a big hit, "CARS LEFT" counts the running cars of a derby and is
// absent from lap races, and the marker sits over the player's car, ringed when scenery
// hides it, drawn over the countdown and under the result panel and pause menu.
#include <gtest/gtest.h>

#include "engine/physics/Collider.h"
#include "engine/render/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"
#include "game/race/RaceHud.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

struct RaceHudTest : TrackFixture {
    RaceHud& Hud() {
        GameObject* g = rt.Find("RaceHud");
        EXPECT_NE(g, nullptr);
        return *g->GetBehaviour<RaceHud>();
    }
    bool Active(const char* name) {
        GameObject* g = rt.Find("RaceCanvas")->FindDeep(name);
        return g && g->activeInHierarchy();
    }
};

TEST_F(RaceHudTest, HealthFollowsHitPointsAndFlashesOnABigHitOnly) {
    Start(0);
    RunUntil(5.5);
    CarControl* player = Car(Cars()[0]);
    const float full = player->hitPoints;
    ASSERT_GT(full, 0);
    EXPECT_FLOAT_EQ(Hud().shownHealth(), 1.0f);
    EXPECT_EQ(Text("HealthText"), std::to_string(static_cast<int>(std::ceil(full))));
    struct Hit {
        float share;  // of the full health
        bool flashes;
    };
    const Hit hits[] = {{0.04f, false}, {0.3f, true}, {0.09f, false}};
    for (const Hit& h : hits) {
        SCOPED_TRACE(h.share);
        float before = player->hitPoints;
        player->hitPoints -= h.share * full;
        rt.Frame(1.0f / 60);
        EXPECT_EQ(Hud().flashing(), h.flashes);
        EXPECT_NEAR(Hud().shownHealth(), player->hitPoints / full, 1e-4f);
        float width = UiRect::Of(*rt.Find("RaceCanvas")->FindDeep("HealthFill")).sizeDelta.x;
        EXPECT_NEAR(width, Hud().fullWidth * player->hitPoints / full, 0.01f);
        rt.RunFor(1);  // any flash is over
        EXPECT_FALSE(Hud().flashing());
        EXPECT_LT(player->hitPoints, before);
    }
    // The bar turns from green through yellow to red.
    EXPECT_GT(RaceHud::HealthColour(1).g, 0.8f);
    EXPECT_GT(RaceHud::HealthColour(0.5f).r, 0.9f);
    EXPECT_GT(RaceHud::HealthColour(0.5f).g, 0.7f);
    EXPECT_LT(RaceHud::HealthColour(0).g, 0.2f);
    // Below zero the bar is empty, never negative.
    player->hitPoints = -1;
    rt.Frame(1.0f / 60);
    EXPECT_EQ(Hud().shownHealth(), 0.0f);
    EXPECT_EQ(Text("HealthText"), "0");
}

TEST_F(RaceHudTest, CarsLeftCountsTheRunningCarsOfADerbyOnly) {
    Start(0);
    RunUntil(5.5);
    EXPECT_EQ(Text("CarsLeftText"), "CARS LEFT 5");
    std::vector<GameObject*> cars = Cars();
    for (int i : {2, 4}) {
        Car(cars[static_cast<size_t>(i)])->hitPoints = -1;
        Car(cars[static_cast<size_t>(i)])->Die();
    }
    rt.Frame(1.0f / 60);
    EXPECT_EQ(Text("CarsLeftText"), "CARS LEFT 3");
    EXPECT_TRUE(Active("CarsLeftText"));

    Start(1);  // a lap race: no count, the health bar stays
    RunUntil(5.5);
    EXPECT_FALSE(Active("CarsLeftText"));
    EXPECT_TRUE(Active("HealthBar"));
}

TEST_F(RaceHudTest, TheMarkerSitsOverThePlayersCarAndIsRingedBehindScenery) {
    for (int track : {0, 1}) {
        SCOPED_TRACE(track);
        Start(track);
        RunUntil(5.5);
        GameObject* player = Cars()[0];
        ASSERT_TRUE(Hud().markerShown());
        EXPECT_FALSE(Hud().markerOccluded());
        EXPECT_FALSE(Active("PlayerMarkerRing"));
        // On screen, the marker's point is the projection of a point above the car.
        Camera* cam = Camera::Main(rt);
        const Application& app = rt.app();
        float w = static_cast<float>(app.screenWidth), h = static_cast<float>(app.screenHeight);
        Vec3 expect =
            cam->WorldToScreenPoint(player->transform().position() + Vec3(0, Hud().markerHeight, 0), w, h);
        float scale =
            rt.Find("RaceCanvas")->GetBehaviour<Canvas>()->ScaleFor(app.screenWidth, app.screenHeight);
        Vec2 at = UiRect::Of(*rt.Find("RaceCanvas")->FindDeep("PlayerMarker")).anchoredPosition() * scale;
        EXPECT_NEAR(at.x, expect.x, 1.0f);
        EXPECT_NEAR(at.y, expect.y, 1.0f);
        EXPECT_NEAR(at.x, w * 0.5f, w * 0.1f) << "the camera looks at the player's car";
        EXPECT_GT(at.y, h * 0.4f);

        // A low slab of scenery between the camera and the car: it hides the body but not
        // the point the camera looks at, so the camera has no reason to move.
        rt.RunFor(0.5);  // the car settles on its wheels
        GameObject* slab = rt.CreateObject("slab");
        Vec3 body = player->transform().position() + Vec3(0, 0.5f, 0);
        slab->transform().SetPose(glm::mix(cam->transform().position(), body, 0.45f),
                                  cam->transform().rotation());
        slab->AddBehaviour<BoxCollider>()->SetSize(Vec3(1.2f, 0.25f, 0.1f));
        rt.RunFrames(3);  // through a physics step, which puts the slab in the world
        EXPECT_TRUE(Hud().markerShown());
        EXPECT_TRUE(Hud().markerOccluded());
        EXPECT_TRUE(Active("PlayerMarkerRing"));

        // A wreck has no marker.
        Car(player)->hitPoints = -1;
        Car(player)->Die();
        rt.Frame(1.0f / 60);
        EXPECT_FALSE(Hud().markerShown());
    }
}

// At "GO!!!" the player's car sits under the countdown panel: the marker must draw over
// it, not be dimmed by it, and still go under the result panel and the pause menu.
TEST_F(RaceHudTest, TheMarkerDrawsOverTheCountdownAndUnderTheResultAndPause) {
    Start(0);
    RunUntil(5.5);
    ASSERT_EQ(Text("CountDownText"), "GO!!!");
    ASSERT_TRUE(Hud().markerShown());
    director().OnPauseClick();
    // The result panel waits off screen; bring it in so that it is in the draw list.
    rt.Find("PlayerPlaceInfo")->transform().SetLocalPosition(Vec3(0.0f));
    auto order = [&](const char* name) {
        const std::vector<UiDrawItem>& items = UiSystem::Ensure(rt).DrawList();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].object->name == name) return static_cast<int>(i);
        ADD_FAILURE() << name << " is not drawn";
        return -1;
    };
    int marker = order("PlayerMarker");
    EXPECT_GT(marker, order("Countdown"));
    EXPECT_GT(marker, order("CountDownText"));
    EXPECT_GT(marker, order("HealthBar"));
    EXPECT_LT(marker, order("ResultBox"));
    EXPECT_LT(marker, order("PauseMenu"));
}

}  // namespace
}  // namespace wm::tracktest
