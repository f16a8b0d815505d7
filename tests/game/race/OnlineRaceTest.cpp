// The online race start between real peers on a loopback room server: every peer makes
// only its own car over the network at its own start position, waits ten seconds, and
// runs the countdown that the first "CountdownMultiplayer" call starts everywhere; remote
// cars wear this device's parts until the owner's stream takes over, and a remote car's
// death reaches every peer once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/net/RoomServer.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/ui/Panel.h"
#include "engine/vehicle/VehicleController.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/race/CarControl.h"
#include "game/race/CarNetworkSync.h"
#include "game/race/mainSceneScript.h"
#include "game/race/raceControllerScript.h"

namespace wm {
namespace {

namespace v = netvocab;

// A plain car: body collider, four wheel transforms with three wheel models each.
GameObject* BuildCar(Runtime& rt) {
    GameObject* root = rt.CreateObject("onlinecar");
    root->AddBehaviour<Rigidbody>()->SetMass(1000);
    GameObject* body = rt.CreateObject("body", root);
    body->tag = "Player";
    body->AddBehaviour<BoxCollider>()->SetSize({1.8f, 1.0f, 4.0f});
    auto* vc = root->AddBehaviour<VehicleController>();
    const char* names[] = {"FL", "RL", "FR", "RR"};
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    const Vec3 at[] = {
        {-0.8f, -0.3f, 1.3f}, {-0.8f, -0.3f, -1.3f}, {0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, -1.3f}};
    GameObject* w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = rt.CreateObject(names[i], root);
        w[i]->transform().SetLocalPosition(at[i]);
        for (int m = 0; m < 8; ++m) rt.CreateObject(prefixes[i] + std::to_string(m), w[i])->tag = "tuning";
    }
    vc->frontLeftWheel = w[0];
    vc->rearLeftWheel = w[1];
    vc->frontRightWheel = w[2];
    vc->rearRightWheel = w[3];
    root->AddBehaviour<CarControl>()->carName = "car1";
    return root;
}

// One game instance: its own runtime, store, catalogue and networking client.
struct Peer {
    MemoryPreferences prefs;
    GameConstants constants;
    Runtime rt;
    NetworkClient* client = nullptr;

    Peer(const std::string& address, const std::string& nick) {
        rt.SetPreferences(&prefs);
        prefs.SetString(keys::playerName, nick);
        prefs.SetInt(keys::isMultiplayer, 1);
        prefs.SetInt(keys::carIndex, 0);
        prefs.SetInt(keys::trackIndex, 0);
        constants.vehicles.resize(1);
        constants.tracks.resize(1);
        rt.Instance<GameConstants>() = &constants;
        InstallVehicles(rt);
        rt.RegisterTemplate("car1prefab", BuildCar);
        rt.RegisterTemplate("car1prefabOnline", [](Runtime& r) {
            GameObject* car = r.Instantiate("car1prefab");
            car->AddBehaviour<NetworkView>();
            car->AddBehaviour<CarNetworkSync>();
            return car;
        });
        rt.RegisterScene("multiplayer", [](Runtime&) {});
        rt.RegisterScene("track1", [](Runtime& r) {
            GameObject* ground = r.CreateObject("ground");
            ground->AddBehaviour<BoxCollider>()->SetSize({200, 1, 200});
            ground->transform().SetPosition({0, -0.5f, 0});
            GameObject* director = r.CreateObject("mainSceneScript");
            auto* view = director->AddBehaviour<NetworkView>();
            view->viewId = v::kRaceDirectorViewId;
            auto* d = director->AddBehaviour<mainSceneScript>();
            for (int k = 0; k < 5; ++k) {
                GameObject* p = r.CreateObject("respawn" + std::to_string(k));
                p->transform().SetPosition({8.0f * k, 0.6f, 0});
                d->respawns.push_back(&p->transform());
            }
            r.CreateObject("RaceController")->AddBehaviour<raceControllerScript>()->placeBonus = {
                500, 400, 300, 200, 100};
            GameObject* panel = r.CreateObject("Countdown");
            panel->AddBehaviour<Panel>();
            r.CreateObject("CountDownText", panel)->AddBehaviour<Label>();
        });
        client = &v::InstallGameNetworking(rt, address);
        client->SetGameVersion(v::kGameVersion);
        client->SetNickName(nick);
        rt.LoadSceneNow("multiplayer");
    }
    mainSceneScript* Director() const { return rt.FindBehaviour<mainSceneScript>(); }
    raceControllerScript* Controller() const { return rt.FindBehaviour<raceControllerScript>(); }
    std::string Countdown() const {
        GameObject* g = rt.Find("Countdown/CountDownText");
        return g ? g->GetBehaviour<Label>()->text : "(hidden)";
    }
    // This peer's copy of the car owned by `owner`.
    CarControl* CarOf(const NetPlayer& owner) const {
        for (CarNetworkSync* s : rt.FindBehaviours<CarNetworkSync>()) {
            auto* view = s->gameObject().GetBehaviour<NetworkView>();
            if (view && view->ownerActorNumber() == owner.actorNumber)
                return s->gameObject().GetBehaviour<CarControl>();
        }
        return nullptr;
    }
};

class OnlineRace : public ::testing::Test {
  protected:
    void SetUp() override {
        RoomServerOptions o;
        o.port = 0;
        o.service.masterOnlyCalls = v::MasterOnlyCalls();
        server = std::make_unique<RoomServer>(o);
        std::string error;
        ASSERT_TRUE(server->Start(error)) << error;
        address = "127.0.0.1:" + std::to_string(server->port());
    }
    void TearDown() override {
        peers.clear();
        server.reset();
    }
    Peer& AddPeer(const std::string& nick) {
        peers.push_back(std::make_unique<Peer>(address, nick));
        Peer& p = *peers.back();
        EXPECT_TRUE(p.client->ConnectUsingSettings());
        EXPECT_TRUE(Pump([&] { return p.client->isConnectedAndReady(); }));
        return p;
    }
    // Steps every peer one frame at a time until `done`, for at most `seconds` of wall time.
    bool Pump(const std::function<bool()>& done, double seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            for (auto& p : peers)
                if (p.get() != frozen) p->rt.Frame(1.0f / 60);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    // Runs `peer` (and the others) until its game clock reads at least `t` since its scene loaded.
    bool RunUntilSceneTime(Peer& peer, double t) {
        return Pump(
            [&] { return peer.rt.activeScene() == "track1" && peer.rt.time().timeSinceLevelLoad >= t; }, 60);
    }
    void Room(const std::vector<Peer*>& group) {
        ASSERT_TRUE(group[0]->client->CreateRoom("race", v::CreationRoomOptions()));
        ASSERT_TRUE(Pump([&] { return group[0]->client->inRoom(); }));
        for (size_t i = 1; i < group.size(); ++i) {
            ASSERT_TRUE(group[i]->client->JoinRoom("race"));
            ASSERT_TRUE(Pump([&] { return group[i]->client->inRoom(); }));
        }
        ASSERT_TRUE(Pump([&] {
            for (Peer* p : group)
                if (p->client->playerList().size() != group.size()) return false;
            return true;
        }));
    }
    std::unique_ptr<RoomServer> server;
    std::string address;
    std::vector<std::unique_ptr<Peer>> peers;
    Peer* frozen = nullptr;  // a slow device: its frames stand still, its messages wait for it
};

TEST_F(OnlineRace, ThreePeersStartAtTheirOwnPlacesAndALatePeerJoinsTheCountdown) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cid");
    Room({&a, &b, &c});
    for (Peer* p : {&a, &b, &c}) ASSERT_TRUE(p->client->LoadLevel("track1"));
    frozen = &c;  // Cid's device is slow: it loads the track four seconds after the others
    ASSERT_TRUE(RunUntilSceneTime(a, 4));
    frozen = nullptr;
    ASSERT_TRUE(Pump([&] { return c.rt.activeScene() == "track1" && c.rt.sceneStarted(); }));

    // Each peer's own car stands at the start position of its place in the player list.
    for (Peer* p : {&a, &b, &c}) {
        std::vector<NetPlayer> list = p->client->playerList();
        size_t k = 0;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].actorNumber == p->client->localPlayer().actorNumber) k = i;
        GameObject* own = p->Director()->currentVehicle;
        ASSERT_NE(own, nullptr);
        EXPECT_NEAR(own->transform().position().x, 8.0f * k, 0.5f) << p->client->localPlayer().nickName;
    }
    // The late peer is still waiting when the first call arrives, and counts down at once.
    ASSERT_TRUE(RunUntilSceneTime(c, 2));
    EXPECT_EQ(c.Countdown(), "WAITING FOR PLAYERS");
    ASSERT_TRUE(Pump([&] { return c.Countdown() != "WAITING FOR PLAYERS"; }, 30));
    EXPECT_LT(c.rt.time().timeSinceLevelLoad, 8.0);
    // Everybody reaches "GO!!!" with all three cars counted.
    for (Peer* p : {&a, &b, &c}) {
        ASSERT_TRUE(Pump([&] { return p->Countdown() == "GO!!!"; }, 30)) << p->Countdown();
        EXPECT_EQ(p->Controller()->playerPlace, 3);
        EXPECT_TRUE(p->Director()->currentVehicle->GetBehaviour<CarNetworkSync>()->isInRace);
    }
    ASSERT_TRUE(
        Pump([&] { return a.Director()->currentVehicle->GetBehaviour<VehicleController>()->canControl; }));
    // Every peer sees all three cars; remote ones are driven by the stream.
    for (Peer* p : {&a, &b, &c}) EXPECT_EQ(p->rt.FindBehaviours<CarNetworkSync>().size(), 3u);
    EXPECT_EQ(a.client->localPlayer().customProperties.at(v::kPlayerReady).AsInt(), v::kReadyInRace);
}

TEST_F(OnlineRace, TwoCallsRestartEachOthersCountdown) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Room({&a, &b});
    // Both peers call while waiting, before either has heard the other: each countdown is
    // started twice, and the later call's arrival sets its start time.
    for (Peer* p : {&a, &b}) ASSERT_TRUE(p->client->LoadLevel("track1"));
    ASSERT_TRUE(RunUntilSceneTime(a, 2));
    ASSERT_TRUE(RunUntilSceneTime(b, 2));
    for (Peer* p : {&a, &b})
        ASSERT_TRUE(p->rt.Find("mainSceneScript")
                        ->GetBehaviour<NetworkView>()
                        ->RPC(v::kCountdownMultiplayer, RpcTarget::All));
    ASSERT_TRUE(
        Pump([&] { return a.Director()->countdownStarts() >= 2 && b.Director()->countdownStarts() >= 2; }));
    for (Peer* p : {&a, &b}) {
        mainSceneScript* d = p->Director();
        EXPECT_EQ(d->countdownStarts(), 2);
        double restartedAt = d->countdownStartTime();
        ASSERT_TRUE(Pump([&] { return p->Countdown() == "GO!!!"; }, 30));
        EXPECT_NEAR(p->rt.time().time, restartedAt + 5, 0.6);
    }
}

TEST_F(OnlineRace, RemoteCarsWearLocalPartsThenTheOwnersAndDieEverywhereOnce) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    a.prefs.SetInt("car1wheelIndex", 5);
    b.prefs.SetInt("car1wheelIndex", 3);
    Room({&a, &b});
    for (Peer* p : {&a, &b}) ASSERT_TRUE(p->client->LoadLevel("track1"));
    NetPlayer ann = a.client->localPlayer();
    ASSERT_TRUE(Pump([&] { return b.CarOf(ann) != nullptr; }));
    ASSERT_TRUE(RunUntilSceneTime(b, 5));
    CarControl* annOnBob = b.CarOf(ann);
    EXPECT_EQ(annOnBob->wheelIndex, 3);  // this device's saved wheels for car 1
    ASSERT_TRUE(RunUntilSceneTime(b, 11));
    EXPECT_EQ(annOnBob->wheelIndex, 5);  // the owner's from then on
    GameObject* fl = annOnBob->vehicleController()->WheelTransform(WheelPosition::FrontLeft);
    EXPECT_TRUE(fl->FindChild("fl5")->activeSelf());
    EXPECT_FALSE(fl->FindChild("fl3")->activeSelf());

    // Ann's car dies on Ann's device: it dies on Bob's too, reported there once.
    ASSERT_TRUE(Pump([&] { return b.Countdown() == "GO!!!"; }, 30));
    int placeBefore = b.Controller()->playerPlace;
    CarControl* own = a.Director()->currentVehicle->GetBehaviour<CarControl>();
    own->hitPoints = -1;
    own->Die();
    ASSERT_TRUE(Pump([&] { return !annOnBob->isAlife; }));
    Pump([] { return false; }, 1.0);
    EXPECT_EQ(b.Controller()->playerPlace, placeBefore - 1);
    EXPECT_FALSE(b.Controller()->isRace && b.Controller()->playerPlace < 1);
}

}  // namespace
}  // namespace wm
