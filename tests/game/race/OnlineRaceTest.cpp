// The online race start between real peers on a loopback room server: every peer makes
// only its own car over the network at its own start position, waits ten seconds, and
// runs the countdown that the first "CountdownMultiplayer" call starts everywhere; remote
// cars wear this device's parts until the owner's stream takes over, and a remote car's
// death reaches every peer once.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/net/RoomServer.h"
#include "support/ServerFixture.h"
#include "support/Pump.h"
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
#include "tests/game/TestCarParts.h"

namespace wm {
namespace {

namespace v = netvocab;

// A plain car: body collider, four wheel transforms with eight wheel models each.
GameObject* BuildCar(Runtime& rt) {
    GameObject* root = rt.CreateObject("onlinecar");
    testcar::AddBody(rt, root, 1000, {1.8f, 1.0f, 4.0f});
    auto* vc = root->AddBehaviour<VehicleController>();
    const Vec3 at[] = {
        {-0.8f, -0.3f, 1.3f}, {-0.8f, -0.3f, -1.3f}, {0.8f, -0.3f, 1.3f}, {0.8f, -0.3f, -1.3f}};
    testcar::AddWheels(rt, root, *vc, at, 8);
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
            auto* rc = r.CreateObject("RaceController")->AddBehaviour<raceControllerScript>();
            rc->placeBonus = {500, 400, 300, 200, 100};
            // A lap track: four gates in a row high over the ground (no car touches them),
            // the start and finish line nearest the second start position.
            if (!r.Instance<GameConstants>()->tracks[0].isDerby)
                for (int i = 0; i < 4; ++i) {
                    GameObject* gate = r.CreateObject("checkpoint" + std::to_string(i));
                    gate->tag = "checkpoint";
                    gate->transform().SetPosition({8.0f, 50.0f, 30.0f * i});
                    gate->AddBehaviour<BoxCollider>()->SetTrigger(true);
                    rc->checkpoints.push_back(&gate->transform());
                }
            // Wired as the track scenes' builder wires them.
            d->event = SavedState::ReadEventSetup(r.prefs(), r.Instance<GameConstants>(), r.activeScene());
            ConnectRace(*d, *rc);
            GameObject* panel = r.CreateObject("Countdown");
            panel->AddBehaviour<Panel>();
            r.CreateObject("CountDownText", panel)->AddBehaviour<Label>();
            GameObject* pause = r.CreateObject("PauseMenu");
            r.CreateObject("PauseText", pause)->AddBehaviour<Label>();
            r.CreateObject("PauseResumeButton", pause);
        });
        client = &v::InstallGameNetworking(rt, address);
        client->automaticallySyncScene = false;  // as the lobby sets it: each peer loads the track itself
        client->SetGameVersion(v::kGameVersion);
        client->SetNickName(nick);
        rt.LoadSceneNow("multiplayer");
    }
    mainSceneScript* Director() const { return rt.FindBehaviour<mainSceneScript>(); }
    raceControllerScript* Controller() const { return rt.FindBehaviour<raceControllerScript>(); }
    std::string PauseText() const {
        GameObject* g = rt.Find("PauseMenu/PauseText");
        return g ? g->GetBehaviour<Label>()->text : "(hidden)";
    }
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

class OnlineRace : public testsupport::ServerTest<> {
  protected:
    OnlineRace() : ServerTest(v::MasterOnlyCalls()) {}
    void DropClients() override { peers.clear(); }
    Peer& AddPeer(const std::string& nick) {
        peers.push_back(std::make_unique<Peer>(address, nick));
        Peer& p = *peers.back();
        EXPECT_TRUE(p.client->ConnectUsingSettings());
        EXPECT_TRUE(Pump([&] { return p.client->isConnectedAndReady(); }));
        return p;
    }
    // Steps every peer one frame at a time until `done`, for at most `seconds` of wall time.
    bool Pump(const std::function<bool()>& done, double seconds = 20) {
        auto step = [this] {
            for (auto& p : peers)
                if (p.get() != frozen) p->rt.Frame(1.0f / 60);
        };
        return testsupport::PumpUntil(step, done, seconds, std::chrono::microseconds(200));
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
    // `from` publishes a player property with `n`; once `to` sees it, `to` has also handled
    // everything `from` sent before it (one ordered channel through the server).
    void Probe(Peer& from, Peer& to, int n) {
        ASSERT_TRUE(from.client->SetPlayerProperties({{"probe", NetValue(static_cast<int32_t>(n))}}));
        ActorNumber who = from.client->localActorNumber();
        ASSERT_TRUE(Pump([&] {
            std::optional<NetPlayer> seen = to.client->FindPlayer(who);
            auto it = seen ? seen->customProperties.find("probe") : NetProperties::iterator{};
            return seen && it != seen->customProperties.end() && it->second.AsInt() == n;
        }));
    }
    void RaceToGo(const std::vector<Peer*>& group) {
        Room(group);
        for (Peer* p : group) ASSERT_TRUE(p->client->LoadLevel("track1"));
        for (Peer* p : group)
            ASSERT_TRUE(Pump([&] { return p->Countdown() == "GO!!!"; }, 40)) << p->Countdown();
        for (Peer* p : group) ASSERT_EQ(p->Controller()->playerPlace, static_cast<int>(group.size()));
    }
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
        GameObject* own = p->Director()->currentVehicle.Get();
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
        EXPECT_TRUE(p->Director()->currentVehicle.Get()->GetBehaviour<CarNetworkSync>()->isInRace);
    }
    ASSERT_TRUE(Pump(
        [&] { return a.Director()->currentVehicle.Get()->GetBehaviour<VehicleController>()->canControl; }));
    // Every peer sees all three cars; remote ones are driven by the stream.
    for (Peer* p : {&a, &b, &c}) EXPECT_EQ(p->rt.FindBehaviours<CarNetworkSync>().size(), 3u);
    EXPECT_EQ(a.client->localPlayer().customProperties.at(v::kPlayerReady).AsInt(), v::kReadyInRace);
}

TEST_F(OnlineRace, OnlyTheMastersFirstCountdownCallStartsTheCountdown) {
    Peer& a = AddPeer("Ann");  // the room's master
    Peer& b = AddPeer("Bob");
    Room({&a, &b});
    for (Peer* p : {&a, &b}) ASSERT_TRUE(p->client->LoadLevel("track1"));
    ASSERT_TRUE(RunUntilSceneTime(a, 2));
    ASSERT_TRUE(RunUntilSceneTime(b, 2));
    auto call = [](Peer& p) {
        return p.rt.Find("mainSceneScript")
            ->GetBehaviour<NetworkView>()
            ->RPC(v::kCountdownMultiplayer, RpcTarget::All);
    };
    // A non-master's call starts nothing anywhere.
    ASSERT_TRUE(call(b));
    Probe(b, a, 1);
    Probe(a, b, 1);
    for (Peer* p : {&a, &b}) EXPECT_EQ(p->Director()->countdownStarts(), 0);
    EXPECT_EQ(b.Countdown(), "WAITING FOR PLAYERS");
    // The master's first call starts it once; a second one (or a stalling player's) changes nothing.
    ASSERT_TRUE(call(a));
    ASSERT_TRUE(call(a));
    ASSERT_TRUE(call(b));
    Probe(b, a, 2);
    Probe(a, b, 2);
    for (Peer* p : {&a, &b}) {
        mainSceneScript* d = p->Director();
        EXPECT_EQ(d->countdownStarts(), 1);
        double startedAt = d->countdownStartTime();
        ASSERT_TRUE(Pump([&] { return p->Countdown() == "GO!!!"; }, 30));
        EXPECT_NEAR(p->rt.time().time, startedAt + 5, 0.6);
        EXPECT_EQ(d->countdownStarts(), 1);
    }
}

TEST_F(OnlineRace, ARivalWhoLeavesAfterGoIsOutOnEveryPeerAndTheRaceEndsWithTheRightPlaces) {
    struct Case {
        const char* how;
        bool lapRace;
        std::function<void(Peer&)> leave;
    };
    const Case cases[] = {
        {"leaves the room in a derby", false, [](Peer& p) { p.client->LeaveRoom(); }},
        {"exits the race in a derby", false, [](Peer& p) { p.Director()->OnPauseExitClick(); }},
        {"leaves the room in a lap race", true, [](Peer& p) { p.client->LeaveRoom(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        peers.clear();
        Peer& a = AddPeer("Ann");
        Peer& b = AddPeer("Bob");
        Peer& q = AddPeer("Quin");
        RaceToGo({&a, &b, &q});
        if (c.lapRace)
            for (Peer* p : {&a, &b})
                p->Controller()->checkpoints.push_back(&p->rt.CreateObject("checkpoint")->transform());
        int quinsMoney = q.prefs.GetInt(keys::playerMoney);
        c.leave(q);
        // Out once on both remaining peers: two cars run, and nobody has a result yet.
        for (Peer* p : {&a, &b}) {
            ASSERT_TRUE(Pump([&] { return p->Controller()->sceneCars.size() == 2; }));
            EXPECT_EQ(p->Controller()->playerPlace, 2);
            EXPECT_TRUE(p->Controller()->isRace);
        }
        // The leaver's own game pays nothing for the race it left, whatever its scene end destroyed.
        EXPECT_EQ(q.prefs.GetInt(keys::playerMoney), quinsMoney);
        if (c.lapRace) continue;  // a lap race's places come from the laps; the leaver is not among them
        // Bob is wrecked: Bob second, Ann the last car running and first.
        CarControl* bob = b.Director()->currentVehicle->GetBehaviour<CarControl>();
        bob->hitPoints = -1;
        bob->Die();
        ASSERT_TRUE(Pump([&] { return !a.Controller()->isRace; }));
        EXPECT_EQ(a.Controller()->lastReward(), 500);  // place 1
        EXPECT_EQ(b.Controller()->lastReward(), 400);  // place 2
        EXPECT_EQ(a.Controller()->playerPlace, 1);
    }
}

// Each game ranks the others' cars by the laps their owners stream: a rival who has
// finished stays ahead of a player still on the last lap, who then finishes second,
// whether the rival waits on its result or has gone.
TEST_F(OnlineRace, WhoFinishesSecondIsSecondWhereverTheFinishedRivalIs) {
    struct Case {
        const char* rival;
        std::function<void(Peer&)> after;  // what the rival does once finished
        bool gone;                         // and whether its car leaves Bob's race
    };
    const Case cases[] = {
        {"stays on the result", [](Peer&) {}, false},
        {"goes back to the lobby", [](Peer& p) { p.Director()->OnPauseExitClick(); }, true},
        {"quits the game", [](Peer& p) { p.client->LeaveRoom(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rival);
        peers.clear();
        Peer& a = AddPeer("Ann");
        Peer& b = AddPeer("Bob");
        for (Peer* p : {&a, &b}) p->constants.tracks[0].isDerby = false;
        RaceToGo({&a, &b});
        // Six laps through the gates, a moment on the last one (ranked there), then the line.
        auto sixLaps = [this](Peer& p) {
            CarControl* own = p.Director()->currentVehicle->GetBehaviour<CarControl>();
            for (int lap = 0; lap < 6; ++lap)
                for (Transform* gate : p.Controller()->checkpoints)
                    own->OnTriggerEnter(*gate->gameObject().GetBehaviour<Collider>());
            ASSERT_EQ(own->currentLap, 6);
            int frames = 10;
            Pump([&] { return --frames <= 0; });
            own->OnTriggerEnter(*p.Controller()->checkpoints[0]->gameObject().GetBehaviour<Collider>());
            ASSERT_TRUE(Pump([&] { return !p.Controller()->isRace; }));
        };
        sixLaps(a);
        EXPECT_EQ(a.Controller()->lastResultPlace(), 1);
        // Bob's game shows Ann's car where Ann's game has it: past the line.
        NetPlayer ann = a.client->localPlayer();
        int annsLap = a.Director()->currentVehicle->GetBehaviour<CarControl>()->currentLap;
        ASSERT_TRUE(Pump([&] {
            CarControl* copy = b.CarOf(ann);
            return copy && copy->currentLap == annsLap;
        }));
        c.after(a);
        ASSERT_TRUE(Pump([&] { return b.Controller()->sceneCars.size() == (c.gone ? 1u : 2u); }));
        sixLaps(b);
        EXPECT_EQ(b.Controller()->lastResultPlace(), 2);
        EXPECT_EQ(b.Controller()->lastReward(), 400);
    }
}

TEST_F(OnlineRace, ALostConnectionEndsTheRaceCleanlyAndExitOrGarageGoesBackToTheLobby) {
    struct Case {
        const char* when;
        bool resultFirst;  // the race ended for Ann (Bob wrecked) before the server went
    };
    for (Case c : {Case{"in mid-race, through the pause menu's EXIT", false},
                   Case{"after the result, through its GARAGE", true}}) {
        SCOPED_TRACE(c.when);
        peers.clear();
        SetUp();
        Peer& a = AddPeer("Ann");
        Peer& b = AddPeer("Bob");
        RaceToGo({&a, &b});
        int money = a.prefs.GetInt(keys::playerMoney);
        if (c.resultFirst) {
            b.Director()->currentVehicle->GetBehaviour<CarControl>()->Die();
            ASSERT_TRUE(Pump([&] { return !a.Controller()->isRace; }));
        }
        server.Stop();  // the room server goes away
        ASSERT_TRUE(Pump([&] { return a.Director()->connectionLost(); }));
        if (c.resultFirst) {
            EXPECT_EQ(a.PauseText(), "(hidden)");  // the result stays on show
            EXPECT_EQ(a.prefs.GetInt(keys::playerMoney), money + 500);
        } else {
            EXPECT_EQ(a.PauseText(), "Connection lost");
            EXPECT_FALSE(a.rt.Find("PauseMenu/PauseResumeButton"));  // EXIT is the way on
            EXPECT_FALSE(a.Controller()->isRace);
        }
        a.rt.RunFrames(2);  // the networked cars went with the room
        EXPECT_FALSE(a.Director()->currentVehicle);
        EXPECT_TRUE(a.rt.FindBehaviours<CarNetworkSync>().empty());
        a.Director()->OnPauseExitClick();
        a.rt.RunFrames(2);
        EXPECT_EQ(a.rt.activeScene(), "multiplayer");
        EXPECT_EQ(a.Controller(), nullptr);
        // A race that did not end pays nothing.
        if (!c.resultFirst) {
            EXPECT_EQ(a.prefs.GetInt(keys::playerMoney), money);
        }
    }
}

TEST_F(OnlineRace, CreationsAPeerCannotPlaceAreDroppedLateJoinersInTheLobbyGetNoCars) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    RaceToGo({&a, &b});
    // A template only Bob's game knows: Ann has nothing to build it from.
    b.rt.RegisterTemplate("ghostOnline", [](Runtime& r) {
        GameObject* g = r.CreateObject("ghost");
        g->AddBehaviour<NetworkView>();
        return g;
    });
    ASSERT_NE(b.client->Instantiate("ghostOnline", Vec3(0), Identity()), nullptr);
    Probe(b, a, 1);
    EXPECT_EQ(a.client->stats().creationsDropped, 1u);
    EXPECT_EQ(a.rt.Find("ghost"), nullptr);

    Peer& late = AddPeer("Lee");
    ASSERT_TRUE(late.client->JoinRoom("race"));
    ASSERT_TRUE(Pump([&] { return late.client->inRoom(); }));
    EXPECT_TRUE(late.rt.FindBehaviours<CarNetworkSync>().empty());
    EXPECT_EQ(late.client->stats().creationsDropped, 3u);  // two racers' cars and the ghost
    late.rt.RunFrames(30);                                 // their streams keep coming and go nowhere
    EXPECT_TRUE(late.rt.FindBehaviours<CarNetworkSync>().empty());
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
    CarControl* own = a.Director()->currentVehicle.Get()->GetBehaviour<CarControl>();
    own->hitPoints = -1;
    own->Die();
    ASSERT_TRUE(Pump([&] { return !annOnBob->isAlife; }));
    Pump([] { return false; }, 1.0);
    EXPECT_EQ(b.Controller()->playerPlace, placeBefore - 1);
    EXPECT_FALSE(b.Controller()->isRace && b.Controller()->playerPlace < 1);
}

TEST_F(OnlineRace, TwoCarsWreckedInOneCrashAreRankedTheSameOnBothPeers) {
    // Each device sees its own car die before it hears of the other's: places taken from
    // local order would give both players second place and nobody first.
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    RaceToGo({&a, &b});
    for (Peer* p : {&a, &b}) {
        CarControl* own = p->Director()->currentVehicle->GetBehaviour<CarControl>();
        own->hitPoints = -1;
        own->Die();
    }
    ASSERT_TRUE(Pump([&] { return !a.Controller()->isRace && !b.Controller()->isRace; }));
    int rewards[] = {a.Controller()->lastReward(), b.Controller()->lastReward()};
    std::sort(std::begin(rewards), std::end(rewards));
    EXPECT_EQ(rewards[0], 400);  // place 2
    EXPECT_EQ(rewards[1], 500);  // place 1
}

}  // namespace
}  // namespace wm
