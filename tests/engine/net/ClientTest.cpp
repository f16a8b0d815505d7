// The client around the rooms: bad input from a bare connection, the scene load that
// holds messages, the --server setting, the hosted server and offline mode.
#include <gtest/gtest.h>

#include "NetFixture.h"
#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"

namespace wm::nettest {
namespace {

namespace v = netnames;

class Client : public NetTest {};

TEST_F(Client, MalformedTruncatedOversizedAndUnknownMessagesAreDroppedAndRepeatedGarbageDisconnects) {
    Peer& a = AddPeer("Ann");
    CreateRoom(a, "survivors");

    RawClientHost raw(2);
    int conn = raw.Connect("127.0.0.1", server->port());
    int big = raw.Connect("127.0.0.1", server->port());
    int welcomes = 0;
    uint32_t goneWith = 0;
    bool gone = false;
    auto serve = [&] {
        raw.Service(0, [&](const RawClientHost::Event& e) {
            if (e.type == RawClientHost::Event::Type::Received) {
                auto m = wire::DecodeServerMessage(e.data, e.size);
                if (m && std::holds_alternative<wire::Welcome>(*m)) ++welcomes;
            }
            if (e.type == RawClientHost::Event::Type::Disconnected) {
                gone = true;
                goneWith = e.disconnectData;
            }
        });
    };
    ASSERT_TRUE(Pump([&] {
        serve();
        return raw.connected(conn) && raw.connected(big);
    }));

    wire::Bytes hello = wire::Encode(wire::ClientMessage(wire::Hello{v::kGameVersion, "Raw"}));
    wire::Bytes truncated(hello.begin(), hello.end() - 2);
    wire::Bytes otherVersion = hello;
    otherVersion[0] = 99;
    wire::Bytes unknownType{wire::kWireVersion, 200, 1, 2, 3};
    wire::Bytes wrongType = wire::Encode(wire::ClientMessage(wire::LeaveRoom{true}));
    wrongType.back() = 7;  // a bool of 7
    wire::Bytes oversized(70 * 1024, 0xAB);
    for (auto* bad : {&truncated, &otherVersion, &unknownType, &wrongType}) raw.Send(conn, 0, *bad);
    raw.Send(conn, 0, hello);  // the connection still works after a few bad messages
    raw.Flush();
    ASSERT_TRUE(Pump([&] {
        serve();
        return welcomes == 1;
    }));
    EXPECT_EQ(server->stats().malformed, 4u);

    // A packet over the limit is refused by the transport: it never reaches the rooms, and the
    // connection that sent it stalls (it gets no acknowledgement) until it times out.
    uint64_t seen = server->stats().messagesIn;
    raw.Send(big, 0, oversized);
    raw.Flush();
    Settle(0.3);
    serve();
    EXPECT_EQ(server->stats().messagesIn, seen);

    // Garbage again and again: the server hangs up.
    for (int i = 0; i < 20; ++i) raw.Send(conn, 0, unknownType);
    raw.Flush();
    ASSERT_TRUE(Pump([&] {
        serve();
        return gone;
    }));
    EXPECT_EQ(goneWith, static_cast<uint32_t>(DisconnectCause::ProtocolViolation));
    EXPECT_EQ(server->stats().disconnectedForGarbage, 1u);

    // Everyone else carries on.
    Peer& b = AddPeer("Bob");
    JoinRoom(b, "survivors");
    EXPECT_EQ(b->playerList().size(), 2u);
    EXPECT_TRUE(a->isConnected());
}

// Room screen in "lobby" loads the track on StartRace; the track's director counts down.
struct LobbyScreen : Behaviour {
    void Awake() override {
        gameObject().GetBehaviour<NetworkView>()->RegisterRpc(v::kStartRace, this, &LobbyScreen::StartRace);
    }
    void StartRace(std::string scene) { NetworkClient::Of(runtime())->LoadLevel(scene); }
};
struct Director : Behaviour {
    int countdowns = 0;
    void Awake() override {
        gameObject().GetBehaviour<NetworkView>()->RegisterRpc(v::kCountdownMultiplayer, this,
                                                              &Director::Countdown);
    }
    void Countdown() { ++countdowns; }
};

void AddScenes(Runtime& rt) {
    rt.RegisterScene("lobby", [](Runtime& r) {
        GameObject* g = r.CreateObject("RoomScreen");
        g->AddBehaviour<NetworkView>()->viewId = v::kRoomScreenViewId;
        g->AddBehaviour<LobbyScreen>();
    });
    rt.RegisterScene("track1", [](Runtime& r) {
        GameObject* g = r.CreateObject("mainSceneScript");
        g->AddBehaviour<NetworkView>()->viewId = v::kRaceDirectorViewId;
        g->AddBehaviour<Director>();
    });
}

TEST_F(Client, ASceneLoadThroughTheClientHoldsMessagesUntilTheSceneHasLoaded) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    for (Peer* p : {&a, &b}) {
        AddScenes(p->rt);
        p->rt.LoadSceneNow("lobby");
        (*p)->automaticallySyncScene = false;
    }
    CreateRoom(a, "race");
    JoinRoom(b, "race");
    ASSERT_TRUE(Pump([&] { return a->playerList().size() == 2; }));

    // Ann starts the race and, in the same frame, counts down through the track director's
    // view number (an object of her own stands in for it while she is still in the lobby).
    GameObject* stand = a.rt.CreateObject("stand-in");
    NetworkView* directorView = stand->AddBehaviour<NetworkView>();
    directorView->viewId = v::kRaceDirectorViewId;
    ASSERT_TRUE(a->FindView(v::kRoomScreenViewId)->RPC(v::kStartRace, RpcTarget::All, std::string("track1")));
    ASSERT_TRUE(directorView->RPC(v::kCountdownMultiplayer, RpcTarget::All));
    a.rt.Frame(1.0f / 60);
    // Bob does not poll until both calls wait at his socket, so he reads them in one go:
    // without the hold the countdown would find no director in the lobby and be lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(Pump([&] {
        Director* da = a.rt.FindBehaviour<Director>();
        Director* db = b.rt.FindBehaviour<Director>();
        return da && db && da->countdowns == 1 && db->countdowns == 1;
    }));
    EXPECT_EQ(b.rt.activeScene(), "track1");
    EXPECT_FALSE(b->holdingMessages());
    EXPECT_EQ(b->stats().rpcsDropped, 0u);
}

TEST_F(Client, TheServerSettingIsSavedAndLocalClearsIt) {
    MemoryPreferences prefs;
    {
        Runtime rt;
        rt.SetPreferences(&prefs);
        NetworkClient& c = InstallNetworking(rt, "192.168.1.20:27315");
        EXPECT_EQ(c.settings().serverAddress, "192.168.1.20:27315");
        EXPECT_EQ(NetworkClient::Of(rt), &c);
    }
    EXPECT_EQ(prefs.GetString(kServerPreferenceKey), "192.168.1.20:27315");
    struct Case {
        const char* option;
        const char* expected;
    } cases[] = {
        {"", "192.168.1.20:27315"},                // nothing given: the saved one
        {"not-an-address", "192.168.1.20:27315"},  // refused, saved one kept
        {"host:0", "192.168.1.20:27315"},
        {"game.example:9000", "game.example:9000"},
        {"local", ""},  // back to hosting our own
        {"", ""},
    };
    for (auto& c : cases) {
        Runtime rt;
        rt.SetPreferences(&prefs);
        EXPECT_EQ(InstallNetworking(rt, c.option).settings().serverAddress, c.expected) << c.option;
        EXPECT_EQ(prefs.GetString(kServerPreferenceKey), c.expected) << c.option;
    }
}

TEST(ClientAlone, WithNoServerConfiguredTheClientHostsOneOnLoopback) {
    Runtime rt;
    NetworkSettings s;
    s.hostedPort = 0;  // any free port, so tests never clash
    s.masterOnlyCalls = v::MasterOnlyCalls();
    auto owned = std::make_unique<NetworkClient>(rt, s);
    NetworkClient& c = *owned;
    rt.AddSystem(std::move(owned));
    c.SetGameVersion(v::kGameVersion);
    ASSERT_TRUE(c.ConnectUsingSettings());
    ASSERT_TRUE(c.hostedServer());
    for (int i = 0; i < 3000 && !c.isConnected(); ++i) {
        rt.Frame(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(c.isConnected());
    EXPECT_EQ(c.serverEndpoint(), "127.0.0.1:" + std::to_string(c.hostedServer()->port()));
    EXPECT_FALSE(c.ConnectUsingSettings()) << "already connected";
}

TEST(ClientAlone, OfflineModePlaysARoomOfOneWithoutASocket) {
    Runtime rt;
    auto owned = std::make_unique<NetworkClient>(rt);
    NetworkClient& c = *owned;
    rt.AddSystem(std::move(owned));
    Recorder rec;
    c.AddCallbackTarget(&rec);
    c.SetOfflineMode(true);
    ASSERT_TRUE(c.ConnectUsingSettings());
    rt.Frame(1.0f / 60);
    ASSERT_TRUE(c.isConnected());
    EXPECT_EQ(c.hostedServer(), nullptr);
    ASSERT_TRUE(c.CreateRoom("solo", v::CreationRoomOptions()));
    rt.Frame(1.0f / 60);
    ASSERT_TRUE(c.inRoom());
    EXPECT_TRUE(c.isMasterClient());

    std::vector<std::string> got;
    GameObject* g = rt.CreateObject("chat");
    NetworkView* view = g->AddBehaviour<NetworkView>();
    view->viewId = v::kChatViewId;
    view->RegisterRpc(v::kChatMessage,
                      [&](const RpcCall& call) { got.push_back(*call.args.at(0).AsString()); });
    ASSERT_TRUE(view->RPC(v::kChatMessage, RpcTarget::All, std::string("me: hi")));
    ASSERT_TRUE(c.SetRoomProperties({{v::kInRace, NetValue(true)}}));
    rt.Frame(1.0f / 60);
    EXPECT_EQ(got, std::vector<std::string>{"me: hi"});
    EXPECT_EQ(c.currentRoom()->customProperties.at(v::kInRace).AsBool(), true);
    c.Disconnect();
    rt.Frame(1.0f / 60);
    EXPECT_EQ(rec.cause, DisconnectCause::DisconnectByClientLogic);
    EXPECT_FALSE(c.inRoom());
    c.RemoveCallbackTarget(&rec);
}

}  // namespace
}  // namespace wm::nettest
