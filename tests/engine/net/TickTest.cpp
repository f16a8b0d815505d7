// The room server's ticks: what one tick makes for a peer leaves as one packet per
// channel (a batch when several messages wait), the client reads batches as the messages
// they carry, and a client or server of another wire version is refused with the reason.
#include <gtest/gtest.h>

#include <span>

#include "NetFixture.h"
#include "engine/core/Log.h"
#include "engine/net/NetworkView.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "support/RefusingServer.h"

namespace wm::nettest {
namespace {

namespace v = netnames;
using namespace wire;

Bytes Framed(std::initializer_list<Bytes> messages) {
    Bytes b{kWireVersion, kBatchType};
    for (const Bytes& m : messages) {
        b.push_back(static_cast<uint8_t>(m.size() & 0xFF));
        b.push_back(static_cast<uint8_t>(m.size() >> 8));
        b.insert(b.end(), m.begin(), m.end());
    }
    return b;
}

TEST(Batch, AFramingThatDoesNotSplitExactlyIsRefusedWhole) {
    const Bytes welcome = Encode(ServerMessage(Welcome{}));
    const Bytes left = Encode(ServerMessage(PlayerLeft{7}));
    Bytes two = Framed({welcome, left});
    Bytes cut = two;
    cut.pop_back();
    Bytes trailing = two;
    trailing.push_back(0);
    Bytes lengthPastEnd = two;
    lengthPastEnd[2] = 200;
    Bytes otherVersion = two;
    otherVersion[0] = kWireVersion - 1;
    struct Case {
        const char* what;
        Bytes bytes;
        size_t messages;  // 0: refused
    } cases[] = {
        {"two messages", two, 2},
        {"three messages", Framed({left, welcome, left}), 3},
        {"a lone message (it goes as it is)", Framed({welcome}), 0},
        {"no message", Framed({}), 0},
        {"cut in the last message", cut, 0},
        {"a trailing byte", trailing, 0},
        {"a length past the end", lengthPastEnd, 0},
        {"a message shorter than its header", Framed({welcome, Bytes{kWireVersion}}), 0},
        {"a batch inside", Framed({welcome, Framed({welcome, left})}), 0},
        {"another wire version", otherVersion, 0},
    };
    std::vector<std::span<const uint8_t>> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SplitBatch(c.bytes.data(), c.bytes.size(), out), c.messages > 0);
        ASSERT_EQ(out.size(), c.messages);
        // Nothing of a batch decodes as a message of its own.
        EXPECT_FALSE(DecodeServerMessage(c.bytes.data(), c.bytes.size()).has_value());
    }
    ASSERT_TRUE(SplitBatch(two.data(), two.size(), out));
    EXPECT_EQ(Bytes(out[0].begin(), out[0].end()), welcome);
    EXPECT_EQ(Bytes(out[1].begin(), out[1].end()), left);
}

TEST(Batch, TheWriterSendsALoneMessageAsItIsAndStopsAtItsLimit) {
    const Bytes m = Encode(ServerMessage(PlayerLeft{7}));
    BatchWriter w(kBatchHeader + 3 * (kBatchEntryHeader + m.size()));
    ASSERT_TRUE(w.Fits(m.size()));
    w.Add(m.data(), m.size());
    EXPECT_EQ(Bytes(w.packet().begin(), w.packet().end()), m) << "a lone message goes bare";
    while (w.Fits(m.size())) w.Add(m.data(), m.size());
    EXPECT_EQ(w.messages(), 3u);
    EXPECT_EQ(Bytes(w.packet().begin(), w.packet().end()), Framed({m, m, m}));
    w.Clear();
    EXPECT_TRUE(w.empty());
    // The largest message a packet holds goes alone; beside another it does not fit.
    BatchWriter big;
    EXPECT_TRUE(big.Fits(kMaxPacketSize));
    EXPECT_FALSE(big.Fits(kMaxPacketSize + 1));
    big.Add(m.data(), m.size());
    EXPECT_FALSE(big.Fits(kMaxPacketSize - m.size()));
}

// Five bare players in one room, on a server served by the test's own thread, one tick
// at a time: each sends one stream update, and the tick that takes them in hands each
// player the four others' updates as one packet.
TEST(ServerTicks, EachPlayerGetsOnePacketForWhatATickMadeForIt) {
    RoomServerOptions o;
    o.port = 0;
    o.tickMs = 50;
    RoomServer server(o);
    std::string error;
    ASSERT_TRUE(server.Open(error)) << error;
    constexpr int kPlayers = 5;
    RawClientHost raw(kPlayers);
    struct Player {
        int conn = -1;
        int32_t view = 0;
        bool asked = false, streaming = false;
        int streams = 0, batched = 0;
    };
    std::vector<Player> players(kPlayers);
    for (Player& p : players) p.conn = raw.Connect("127.0.0.1", server.port());
    auto serve = [&] {
        raw.Service(0, [&](const RawClientHost::Event& e) {
            Player& p = players[static_cast<size_t>(e.connection)];
            if (e.type == RawClientHost::Event::Type::Connected)
                raw.Send(p.conn, kReliableChannel,
                         Encode(ClientMessage(Hello{v::kGameVersion, Str("p", e.connection)})));
            if (e.type != RawClientHost::Event::Type::Received) return;
            if (e.channel == kStreamChannel) {
                ++p.streams;
                p.batched += e.inBatch ? 1 : 0;
                return;
            }
            auto m = DecodeServerMessage(e.data, e.size);
            if (auto* j = m ? std::get_if<JoinedRoom>(&*m) : nullptr) {
                p.view = j->viewIdFirst;
                raw.Send(p.conn, kReliableChannel,
                         Encode(ClientMessage(Instantiate{p.view, "car", Vec3(0), Quat(1, 0, 0, 0)})));
                p.streaming = true;
            }
        });
        // The room first: the others ask to join once its creator is in.
        for (Player& p : players) {
            if (p.asked || !raw.connected(p.conn) || (&p != &players[0] && !players[0].streaming)) continue;
            RoomOptions options;
            options.maxPlayers = kPlayers;
            raw.Send(p.conn, kReliableChannel,
                     &p == &players[0] ? Encode(ClientMessage(CreateRoom{"ticks", options, {}}))
                                       : Encode(ClientMessage(JoinRoom{"ticks", {}})));
            p.asked = true;
        }
        raw.Flush();
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto all = [&] {
        return std::all_of(players.begin(), players.end(), [](const Player& p) { return p.streaming; });
    };
    while (!all() && std::chrono::steady_clock::now() < until) {
        serve();
        server.Service(2);
    }
    ASSERT_TRUE(all());
    server.Service(20);  // the creations are in
    serve();
    ASSERT_EQ(server.stats().streamsRelayed, 0u);

    auto update = [&](uint32_t sequence) {
        for (Player& p : players)
            raw.Send(p.conn, kStreamChannel,
                     Encode(ClientMessage(StreamOut{p.view, sequence, Bytes(100, 0x5A)})));
        raw.Flush();
    };
    auto everyoneHas = [&](int streams) {
        return std::all_of(players.begin(), players.end(),
                           [&](const Player& p) { return p.streams == streams; });
    };
    auto expectOneBatchEach = [&](int streams) {
        for (const Player& p : players) {
            EXPECT_EQ(p.streams, streams);
            EXPECT_EQ(p.batched, streams);
        }
    };
    RoomServerTraffic before = server.traffic();
    update(1);
    server.Service(50);
    RoomServerTraffic after = server.traffic();
    EXPECT_EQ(server.stats().streamsRelayed, 5u);
    EXPECT_EQ(after.messagesOut - before.messagesOut, 20u) << "four updates for each of five players";
    EXPECT_EQ(after.packetsOut - before.packetsOut, 5u) << "one packet for each player";
    while (std::chrono::steady_clock::now() < until && !everyoneHas(4)) serve();
    expectOneBatchEach(4);

    // Served on the tick clock, the room's updates are held a tick from the first of them
    // and leave together: again one packet for each player.
    before = server.traffic();
    update(2);
    while (std::chrono::steady_clock::now() < until && !everyoneHas(8)) {
        server.ServeTick();
        serve();
    }
    after = server.traffic();
    EXPECT_EQ(after.packetsOut - before.packetsOut, 5u) << "one packet for each player";
    EXPECT_EQ(after.batchesOut - before.batchesOut, 1u) << "the room's wait ended once";
    EXPECT_LE(after.batchesLate, after.batchesOut);
    expectOneBatchEach(8);
}

// Remote calls echo back the order they were sent in.
struct Board : Behaviour {
    std::vector<int> seen;
    void Awake() override {
        gameObject().GetBehaviour<NetworkView>()->RegisterRpc(v::kChatMessage, this, &Board::Note);
    }
    void Note(int index, std::string filler) { seen.push_back(index); }
};

Board* AddBoard(Runtime& rt) {
    Board* board = nullptr;
    rt.Build([&] {
        GameObject* g = rt.CreateObject("Board");
        g->AddBehaviour<NetworkView>()->viewId = v::kChatViewId;
        board = g->AddBehaviour<Board>();
        return g;
    });
    return board;
}

class Ticks : public NetTest {};

// More than one packet can hold: the tick's reliable messages go in several, each whole,
// and the other player handles them in the order they were sent.
TEST_F(Ticks, ATickOfMoreThanAPacketArrivesWholeAndInOrder) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Board* fromA = AddBoard(a->runtime());
    Board* atB = AddBoard(b->runtime());
    CreateRoom(a, "many");
    JoinRoom(b, "many");
    constexpr int kCalls = 30;
    const std::string filler(6000, 'x');  // 30 of them: about three full packets
    for (int i = 0; i < kCalls; ++i)
        ASSERT_TRUE(fromA->gameObject().GetBehaviour<NetworkView>()->RPC(v::kChatMessage, RpcTarget::Others,
                                                                         i, filler));
    ASSERT_TRUE(Pump([&] { return atB->seen.size() == kCalls; }));
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(atB->seen[static_cast<size_t>(i)], i);
    EXPECT_GE(b->stats().batchesIn, 1u);
    EXPECT_EQ(b->stats().malformed, 0u);
    EXPECT_EQ(server->stats().sendFailures, 0u);
}

TEST(Versions, AClientOfAnotherWireVersionIsRefusedAndTheServerSaysWhy) {
    RoomServerOptions o;
    o.port = 0;
    RoomServer server(o);
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    LogCapture log;
    RawClientHost raw;
    int conn = raw.Connect("127.0.0.1", server.port(), kWireVersion - 1);
    bool gone = false;
    uint32_t cause = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!gone && std::chrono::steady_clock::now() < until)
        raw.Service(5, [&](const RawClientHost::Event& e) {
            if (e.connection == conn && e.type == RawClientHost::Event::Type::Disconnected) {
                gone = true;
                cause = e.disconnectData;
            }
        });
    ASSERT_TRUE(gone);
    EXPECT_EQ(cause, static_cast<uint32_t>(DisconnectCause::IncompatibleProtocol));
    EXPECT_TRUE(log.Contains(
        Str("speaking wire version ", kWireVersion - 1, "; this server speaks ", int(kWireVersion))));
    EXPECT_EQ(server.peerCount(), 0u);
}

// A server of an older release refuses our connection the way ours refuses theirs: the
// client reports the protocol, not a lost server.
TEST(Versions, AServerOfAnotherWireVersionGivesTheClientTheReason) {
    testsupport::RefusingServer old(DisconnectCause::IncompatibleProtocol);
    ASSERT_TRUE(old.ok());
    MemoryPreferences prefs;
    Runtime rt;
    rt.SetPreferences(&prefs);
    NetworkSettings s;
    s.serverAddress = old.address();
    auto owned = std::make_unique<NetworkClient>(rt, s);
    NetworkClient& client = *owned;
    rt.AddSystem(std::move(owned));
    LogCapture log;
    ASSERT_TRUE(client.ConnectUsingSettings());
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.lastDisconnectCause() == DisconnectCause::None &&
           std::chrono::steady_clock::now() < until) {
        old.Serve();
        rt.Frame(1.0f / 60.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(old.lastConnectData(), kWireVersion);
    EXPECT_EQ(client.lastDisconnectCause(), DisconnectCause::IncompatibleProtocol);
    EXPECT_EQ(client.state(), ClientState::Disconnected);
    EXPECT_TRUE(log.Contains("speaks another version of the protocol"));
}

}  // namespace
}  // namespace wm::nettest
