// The authored track scenes: every track holds every object the race looks up by name,
// wired the way the director and race controller expect; derby arenas have their props;
// circuits have a ring of checkpoint triggers and a closed waypoint loop the cars follow.
#include <gtest/gtest.h>

#include "content/tracks/TrackKit.h"
#include "content/tracks/TrackScenes.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Primitives.h"
#include "engine/render/Resources.h"
#include "engine/ui/Button.h"
#include "engine/ui/Panel.h"
#include "engine/vehicle/ComputerDriver.h"
#include "engine/vehicle/FollowCamera.h"
#include "game/race/Movement.h"
#include "game/race/TextFade.h"
#include "game/race/blockScript.h"
#include "game/services/AdsScript.h"
#include "tests/game/tracks/TrackFixture.h"

namespace wm::tracktest {
namespace {

using TrackContent = TrackFixture;

struct TrackCase {
    int index;
    bool derby;
};
const TrackCase kTracks[] = {{0, true}, {1, false}, {2, true}, {3, false}};

TEST_F(TrackContent, EveryTrackHoldsEveryNamedObjectWiredForTheRace) {
    ASSERT_EQ(constants.tracks.size(), std::size(kTracks));
    for (const TrackCase& c : kTracks) {
        SCOPED_TRACE("track" + std::to_string(c.index + 1));
        EXPECT_EQ(constants.tracks[static_cast<size_t>(c.index)].isDerby, c.derby);
        Build(c.index);
        // Found before the director starts: the pause menu is hidden by it.
        for (const char* name : {"mainSceneScript", "RaceController", "PauseMenu", "PauseText", "PauseButton",
                                 "PauseResumeButton", "PauseExitButton", "CountDownText", "Countdown",
                                 "VehicleCamera", "AdsObject", "RewardText", "PlaceText", "PlayerPlaceInfo",
                                 "ResultExitButton", "LapText", "PosText"})
            EXPECT_NE(rt.Find(name), nullptr) << name;
        for (const char* button :
             {"PauseButton", "PauseResumeButton", "PauseExitButton", "ResultExitButton"}) {
            GameObject* g = rt.Find(button);
            ASSERT_NE(g, nullptr);
            EXPECT_NE(g->GetBehaviour<Button>(), nullptr) << button;
            EXPECT_EQ(g->GetBehaviour<Button>()->onClick.listenerCount(), 1u) << button;
        }
        EXPECT_EQ(rt.Find("PlayerPlaceInfo")->transform().localPosition().y, 1500.0f);
        EXPECT_NE(rt.Find("AdsObject")->GetBehaviour<AdsScript>(), nullptr);
        GameObject* cam = rt.Find("VehicleCamera");
        ASSERT_NE(cam->GetBehaviour<FollowCamera>(), nullptr);
        EXPECT_EQ(cam->GetBehaviour<FollowCamera>()->farClipKey,
                  "cameraDistance");  // the view distance option
        EXPECT_NE(cam->GetBehaviour<Camera>(), nullptr);

        mainSceneScript& d = director();
        EXPECT_GE(d.respawns.size(), 5u);
        EXPECT_EQ(d.botsCount, 4);
        EXPECT_EQ(d.totalCarsCount, 6);
        EXPECT_EQ(d.camera, cam);
        EXPECT_EQ(d.constants, &constants);
        EXPECT_TRUE(rt.HasTemplate(d.textGameTemplate));
        GameObject* text = rt.Instantiate(d.textGameTemplate);
        EXPECT_NE(text->GetBehaviour<TextFade>(), nullptr);
        EXPECT_NE(text->GetBehaviour<TextFade>()->TextField(), nullptr);
        rt.Destroy(text);

        raceControllerScript& rc = controller();
        EXPECT_GE(rc.placeBonus.size(), 5u);
        EXPECT_EQ(rc.playerPlace, d.botsCount + 1);
        EXPECT_EQ(rc.constants, &constants);
        EXPECT_EQ(rc.checkpoints.empty(), c.derby);

        bool shadowedSun = false;
        for (Light* l : rt.FindBehaviours<Light>())
            shadowedSun |= l->type == LightType::Directional && l->castShadows;
        EXPECT_TRUE(shadowedSun);

        // Start positions stand apart, so no two cars are made inside each other.
        for (size_t i = 0; i < d.respawns.size(); ++i)
            for (size_t j = i + 1; j < d.respawns.size(); ++j)
                EXPECT_GT(glm::distance(d.respawns[i]->position(), d.respawns[j]->position()), 4.0f);

        rt.RunFrames(2);
        EXPECT_FALSE(rt.Find("PauseMenu")) << "the director hides the pause menu";
        EXPECT_EQ(d.sceneCars.size(), 5u);
        EXPECT_EQ(rc.sceneCars.size(), 5u);
        // Every car stands on the ground after the drop from its start position.
        rt.RunFor(1.5);
        for (GameObject* car : Cars()) {
            Vec3 p = car->transform().position();
            EXPECT_GT(p.y, -0.5f);
            EXPECT_LT(p.y, 1.5f);
        }
        // Offline, the player's car takes the player's controls.
        EXPECT_TRUE(Vehicle(d.currentVehicle.Get())->usePlayerInput);
    }
}

TEST_F(TrackContent, DerbyArenasHaveWeldingBlocksMoversAndRamps) {
    for (int t : {0, 2}) {
        SCOPED_TRACE("track" + std::to_string(t + 1));
        Build(t);
        EXPECT_GE(rt.FindBehaviours<blockScript>().size(), 8u);
        for (blockScript* b : rt.FindBehaviours<blockScript>()) {
            EXPECT_FALSE(b->isReady);
            EXPECT_NE(b->gameObject().GetBehaviour<Rigidbody>(), nullptr);
        }
        std::vector<Movement*> movers = rt.FindBehaviours<Movement>();
        ASSERT_GE(movers.size(), 3u);
        Vec3 before = movers[0]->transform().position();
        rt.RunFor(1.0);
        EXPECT_GT(glm::distance(movers[0]->transform().position(), before), 0.5f) << "movers drift";
        int ramps = 0;
        for (GameObject* root : rt.Roots())
            if (GameObject* arena = root->name == "Arena" ? root : nullptr)
                for (Transform* child : arena->transform().children())
                    ramps += child->gameObject().name.find("Ramp") != std::string::npos ||
                             child->gameObject().name.find("Jump") != std::string::npos;
        EXPECT_GE(ramps, 4);
    }
}

TEST_F(TrackContent, CircuitsHaveACheckpointRingAndAClosedWaypointLoop) {
    for (int t : {1, 3}) {
        SCOPED_TRACE("track" + std::to_string(t + 1));
        Build(t);
        raceControllerScript& rc = controller();
        ASSERT_GE(rc.checkpoints.size(), 8u);
        EXPECT_EQ(rt.FindObjectsWithTag("checkpoint").size(), rc.checkpoints.size());
        for (Transform* cp : rc.checkpoints) {
            EXPECT_EQ(cp->gameObject().tag, "checkpoint");
            auto* box = cp->gameObject().GetBehaviour<BoxCollider>();
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isTrigger());
        }
        GameObject* path = rt.Find("Waypoints");
        ASSERT_NE(path, nullptr);
        const auto& points = path->transform().children();
        ASSERT_GE(points.size(), 8u);
        // A loop: consecutive points, the last back to the first, closer than the pass radius.
        for (size_t i = 0; i < points.size(); ++i) {
            float gap = glm::distance(points[i]->position(), points[(i + 1) % points.size()]->position());
            EXPECT_LT(gap, 10.0f) << "waypoint " << i;
            EXPECT_GT(gap, 2.0f) << "waypoint " << i;
        }
        // Every checkpoint lies on the path, and the grid waits just behind checkpoint 0.
        for (Transform* cp : rc.checkpoints) {
            float nearest = 1e9f;
            for (Transform* w : points)
                nearest = std::min(nearest, glm::distance(w->position(), cp->position()));
            EXPECT_LT(nearest, 8.0f);
        }
        mainSceneScript& d = director();
        Vec3 line = rc.checkpoints[0]->position();
        for (Transform* start : d.respawns) {
            Vec3 toLine = line - start->position();
            toLine.y = 0;
            EXPECT_LT(glm::length(toLine), 60.0f);
            EXPECT_GT(glm::dot(glm::normalize(toLine), start->forward()), 0.8f) << "the grid faces the line";
        }
        // The computer drivers follow this path.
        rt.RunFrames(1);
        for (size_t i = 1; i < d.sceneCars.size(); ++i) {
            auto* driver = Cars()[i]->GetBehaviour<ComputerDriver>();
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(driver->mode, DriverMode::FollowWaypoints);
            EXPECT_EQ(driver->waypoints.size(), points.size());
        }
    }
}

TEST_F(TrackContent, WallsAndBarriersHoldACarDrivenStraightAtThem) {
    struct Case {
        int track;
        Vec3 start;
        float heading;  // degrees
        float speed;    // m/s
        float limit;    // the car must stay this close to `start`
    };
    std::vector<Vec2> line = tracks::QuarryRingLine();
    Vec2 p = line[40], t = glm::normalize(line[41] - line[39]);
    Vec2 right(t.y, -t.x);
    const Case cases[] = {
        {0, {0, 0.6f, 0}, 90, 22, 54},                                                // across the bowl
        {2, {0, 0.6f, 0}, 0, 22, 40},                                                 // across the pit
        {1, {p.x, 0.6f, p.y}, glm::degrees(std::atan2(right.x, right.y)), 25, 11},    // into a barrier
        {1, {p.x, 0.6f, p.y}, glm::degrees(std::atan2(-right.x, -right.y)), 25, 11},  // and the other
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("track" + std::to_string(c.track + 1) + " heading " + std::to_string(c.heading));
        Build(c.track);
        director().botsCount = 0;
        controller().playerPlace = 1;
        rt.RunFrames(1);
        GameObject* car = director().currentVehicle.Get();
        Quat facing = EulerDegrees(0, c.heading, 0);
        car->transform().SetPose(c.start, facing);
        car->GetBehaviour<Rigidbody>()->SetVelocity(facing * Forward() * c.speed);
        float farthest = 0;
        for (int f = 0; f < 180; ++f) {
            rt.RunFrames(1);
            Vec3 d = car->transform().position() - c.start;
            farthest = std::max(farthest, glm::length(Vec2(d.x, d.z)));
        }
        EXPECT_LT(farthest, c.limit);
        EXPECT_GT(farthest, 5.0f) << "the car did move";
    }
}

// Where a wheel or a car touches a bowl's banking it meets the drawn slope: a ray down
// finds the drawn triangle's height and face, a level ray meets the wall on the slope's
// top edge, and a block set down on the slope (a box and a hull, gripping enough not to
// slide) settles onto it and stays there.
TEST_F(TrackContent, TheBankingCollidesWhereItIsDrawn) {
    for (int track : {0, 2}) {
        SCOPED_TRACE("track" + std::to_string(track + 1));
        Build(track);
        director().botsCount = 0;
        rt.RunFrames(1);
        GameObject* banking = rt.Find("ArenaBanking");
        ASSERT_NE(banking, nullptr);
        const Mesh& drawn = *banking->GetBehaviour<MeshRenderer>()->sharedMesh;
        const size_t triangles = drawn.triangles.size() / 3;
        ASSERT_GE(triangles, 64u);
        struct Spot {
            Vec3 point, normal;
            Rigidbody* block;
            float lift;  // a hull rides on the 2 cm skin it keeps round its points
        };
        std::vector<Spot> spots;
        PhysicsWorld& world = PhysicsWorld::Of(rt);
        for (size_t t = 0; t < triangles; t += 5) {
            Vec3 a = drawn.vertices[drawn.triangles[t * 3]], b = drawn.vertices[drawn.triangles[t * 3 + 1]],
                 c = drawn.vertices[drawn.triangles[t * 3 + 2]];
            Vec3 normal = glm::normalize(glm::cross(b - a, c - a));
            ASSERT_GT(normal.y, 0.5f);
            // Inside the triangle, and by turns near one of its corners.
            float w[3] = {0.2f, 0.2f, 0.2f};
            w[(t / 5) % 3] = 0.6f;
            Vec3 point = a * w[0] + b * w[1] + c * w[2];
            RaycastHit hit;
            ASSERT_TRUE(world.Raycast(Vec3(point.x, 10, point.z), Vec3(0, -1, 0), hit, 20));
            EXPECT_NEAR(hit.point.y, point.y, 1e-3f) << "triangle " << t;
            EXPECT_GT(glm::dot(hit.normal, normal), std::cos(glm::radians(0.5f))) << "triangle " << t;
            EXPECT_EQ(&hit.collider->gameObject(), banking) << "triangle " << t;
            if (t % 20 != 0) continue;
            // Every fourth spot gets a block: by turns a box and a hull, a metre across.
            GameObject* g = rt.CreateObject("Block");
            g->transform().SetPose(point + normal * 0.51f, glm::rotation(Up(), normal));
            Collider* shape = nullptr;
            if (t % 40 == 0) {
                shape = g->AddBehaviour<BoxCollider>();
            } else {
                auto* hull = g->AddBehaviour<MeshCollider>();
                hull->SetMesh(MakeBox(Vec3(1.0f)));
                shape = hull;
            }
            shape->SetFriction(1.0f);
            auto* body = g->AddBehaviour<Rigidbody>();
            body->SetMass(50);
            spots.push_back({point, normal, body, t % 40 == 0 ? 0.0f : 0.02f});
        }
        // The wall stands on the banking's top edge: a level ray from the middle toward the
        // middle of each top edge stops there.
        float top = 0;
        for (const Vec3& v : drawn.vertices) top = std::max(top, v.y);
        for (size_t t = 0; t < triangles; ++t) {
            std::vector<Vec3> edge;
            for (size_t k = 0; k < 3; ++k) {
                const Vec3& v = drawn.vertices[drawn.triangles[t * 3 + k]];
                if (v.y > top - 1e-3f) edge.push_back(Vec3(v.x, top + 1, v.z));
            }
            if (edge.size() != 2) continue;
            Vec3 mid = (edge[0] + edge[1]) * 0.5f, from(0, top + 1, 0);
            RaycastHit hit;
            ASSERT_TRUE(world.Raycast(from, glm::normalize(mid - from), hit, 100));
            EXPECT_LT(glm::distance(hit.point, mid), 1e-3f) << "edge of triangle " << t;
        }
        rt.RunFrames(120);
        for (const Spot& s : spots) {
            SCOPED_TRACE(Str("block at ", s.point.x, ", ", s.point.z, s.lift > 0 ? " (hull)" : " (box)"));
            Vec3 centre = s.block->transform().position() - s.normal * s.lift;
            // Resting on the slope: its bottom face within a centimetre of the drawn surface,
            // not slid away and not turned off it.
            EXPECT_NEAR(glm::dot(centre - s.point, s.normal), 0.5f, 0.01f);
            EXPECT_LT(glm::length(centre - (s.point + s.normal * 0.5f)), 0.05f);
            EXPECT_GT(glm::dot(s.block->transform().up(), s.normal), std::cos(glm::radians(2.0f)));
        }
    }
}

TEST_F(TrackContent, TrackPicturesAreDrawnForTheGarage) {
    for (const auto& track : constants.tracks) {
        TexturePtr picture = Resources::Of(rt).FindTexture(track.image);
        ASSERT_NE(picture, nullptr) << track.image;
        // More than one colour: the track is drawn on its ground.
        Vec4 corner = picture->GetPixel(0, 0),
             middle = picture->GetPixel(picture->width() / 2, picture->height() / 2);
        Vec4 edge = picture->GetPixel(picture->width() / 2, 14);
        EXPECT_TRUE(glm::distance(corner, middle) > 0.1f || glm::distance(corner, edge) > 0.1f)
            << track.image;
    }
}

// A surface's picture is drawn once for the process: the same kind, seed and size give
// the same texture, any other gives another picture; the next race in the Scrapyard Bowl
// is dressed in the very dirt the last one had, and that race left it as it was drawn.
TEST_F(TrackContent, SurfacePicturesAreDrawnOnceAndKeptAsDrawn) {
    using tracks::MakeSurfaceTexture;
    using tracks::Surface;
    const TexturePtr dirt = MakeSurfaceTexture(Surface::Dirt, 11);
    ASSERT_NE(dirt, nullptr);
    const std::vector<uint8_t> drawn = dirt->pixels32();
    EXPECT_EQ(MakeSurfaceTexture(Surface::Dirt, 11, 128), dirt);
    for (const TexturePtr& other :
         {MakeSurfaceTexture(Surface::Dirt, 12), MakeSurfaceTexture(Surface::Rust, 11),
          MakeSurfaceTexture(Surface::Dirt, 11, 64)}) {
        EXPECT_NE(other, dirt);
        EXPECT_NE(other->pixels32(), drawn);
    }
    auto dressedIn = [&](const TexturePtr& picture) {
        for (MeshRenderer* r : rt.FindBehaviours<MeshRenderer>())
            for (const MaterialPtr& m : r->sharedMaterials)
                if (m && m->mainTexture == picture) return true;
        return false;
    };
    for (int race = 0; race < 2; ++race) {
        Start(0);
        EXPECT_TRUE(dressedIn(dirt)) << "race " << race;
        rt.RunFrames(300);
        EXPECT_EQ(dirt->pixels32(), drawn) << "race " << race;
    }
}

TEST_F(TrackContent, CareerHasThreeDivisionsOfThreeToFiveRacesPayingEveryPlace) {
    ASSERT_EQ(constants.divisions.size(), 3u);
    for (const auto& division : constants.divisions) {
        EXPECT_GE(division.races.size(), 3u);
        EXPECT_LE(division.races.size(), 5u);
        for (const auto& race : division.races) {
            ASSERT_LT(static_cast<size_t>(race.trackIndex), constants.tracks.size());
            ASSERT_GE(race.reward.size(), 5u);
            for (size_t p = 1; p < race.reward.size(); ++p) EXPECT_GT(race.reward[p - 1], race.reward[p]);
        }
    }
    // Later divisions pay more for a win than earlier ones.
    for (size_t d = 1; d < constants.divisions.size(); ++d)
        EXPECT_GT(constants.divisions[d].races.front().reward[0],
                  constants.divisions[d - 1].races.back().reward[0]);
}

}  // namespace
}  // namespace wm::tracktest
