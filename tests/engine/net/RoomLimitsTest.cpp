// The room server's limits, driven packet by packet with no sockets: whatever a player
// makes grow is refused before a room holds more than a newcomer can receive, every
// packet the server emits decodes and fits, and the connection rules (one address,
// the hello, the message rate) hold on a clock the test steps.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "engine/core/Log.h"
#include "engine/net/RoomService.h"
#include "NetNames.h"

namespace wm {
namespace {

using namespace wire;

// Records every packet and checks that it decodes and fits in one packet.
struct CheckedWire : ServerTransport {
    struct Packet {
        PeerId to;
        ServerMessage message;
    };
    std::vector<Packet> packets;
    std::vector<PeerId> closed;
    size_t undecodable = 0;
    std::function<bool(PeerId, const ServerMessage&)> accept;  // a transport that refuses some sends

    bool Take(PeerId to, const Bytes& bytes) {
        std::optional<ServerMessage> m = DecodeServerMessage(bytes.data(), bytes.size());
        if (bytes.size() > kMaxPacketSize || !m) {
            ++undecodable;
            return false;
        }
        if (accept && !accept(to, *m)) return false;
        packets.push_back({to, std::move(*m)});
        return true;
    }
    bool Send(PeerId peer, uint8_t, const Bytes& bytes) override { return Take(peer, bytes); }
    bool SendToMany(const std::vector<PeerId>& peers, uint8_t, const Bytes& bytes) override {
        bool all = true;
        for (PeerId p : peers) all = Take(p, bytes) && all;
        return all;
    }
    void Disconnect(PeerId peer, DisconnectCause) override { closed.push_back(peer); }

    template <class M>
    std::vector<const M*> To(PeerId peer) const {
        std::vector<const M*> out;
        for (auto& p : packets)
            if (p.to == peer)
                if (auto* m = std::get_if<M>(&p.message)) out.push_back(m);
        return out;
    }
    int Refusals(PeerId peer, Operation op) const {
        int n = 0;
        for (auto* f : To<OperationFailed>(peer)) n += f->operation == op ? 1 : 0;
        return n;
    }
};

class RoomLimits : public ::testing::Test {
  public:
    RoomLimits() {
        Log::SetStderrEnabled(false);
        RoomServiceOptions o = netnames::GameServerRules();
        o.clock = [this] { return now; };
        service = std::make_unique<RoomService>(wire, o);
    }
    ~RoomLimits() override { Log::SetStderrEnabled(true); }

    const ServerLimits& limits() const { return defaults; }
    void Say(PeerId peer, const ClientMessage& m, uint8_t channel = kReliableChannel) {
        Bytes b = Encode(m);
        now += 0.02;  // an honest pace: the rate limit has its own test
        service->Receive(peer, channel, b.data(), b.size());
        service->Flush();
    }
    void Connect(PeerId peer, const std::string& nick, const std::string& address = {}) {
        service->PeerConnected(peer, address);
        Say(peer, Hello{netnames::kGameVersion, nick});
    }
    void Create(PeerId peer, const std::string& nick, const std::string& room = "r") {
        Connect(peer, nick);
        Say(peer, wire::CreateRoom{room, netnames::CreationRoomOptions(), {}});
        ASSERT_EQ(wire.To<JoinedRoom>(peer).size(), 1u);
    }
    // An honest player joins and receives the room with everything in it.
    bool HonestJoinSucceeds(PeerId peer = 99) {
        Connect(peer, "Honest");
        Say(peer, wire::JoinRoom{"r", {{netnames::kPlayerReady, NetValue(int32_t{0})}}});
        return wire.To<JoinedRoom>(peer).size() == 1;
    }
    static std::string Text(size_t n, char c = 'x') { return std::string(n, c); }

    double now = 100;
    ServerLimits defaults;
    CheckedWire wire;
    std::unique_ptr<RoomService> service;
};

// One row for each thing a player can make grow: it tries far past any sane size, is
// refused along the way, and the room stays joinable.
TEST_F(RoomLimits, WhatAPlayerMakesGrowIsRefusedBeforeTheRoomStopsFittingInAPacket) {
    struct Row {
        const char* what;
        Operation refused;
        std::function<void(RoomLimits&)> attack;
    };
    const std::vector<Row> rows = {
        {"player properties", Operation::SetPlayerProperties,
         [](RoomLimits& t) {
             for (int i = 0; i < 100; ++i)
                 t.Say(1, wire::SetPlayerProperties{{{Str("k", i), NetValue(Text(900))}}});
             t.Say(1, wire::SetPlayerProperties{{{"huge", NetValue(Text(30000))}}});
         }},
        {"room properties", Operation::SetRoomProperties,
         [](RoomLimits& t) {
             for (int i = 0; i < 100; ++i)
                 t.Say(1, wire::SetRoomProperties{{{Str("k", i), NetValue(Text(900))}}});
         }},
        {"buffered calls", Operation::Rpc,
         [](RoomLimits& t) {
             for (int i = 0; i < 40; ++i)
                 t.Say(1, SendRpc{
                              netnames::kChatViewId, "Note", RpcTarget::AllBuffered, {NetValue(Text(7000))}});
             t.Say(1, SendRpc{netnames::kChatViewId, "Note", RpcTarget::All, {NetValue(Text(30000))}});
         }},
        {"nickname", Operation::Connect,
         [](RoomLimits& t) {
             t.Say(1, wire::SetNickName{"Ann again"});  // in a room: not now
             t.service->PeerConnected(7);
             t.Say(7, Hello{netnames::kGameVersion, Text(40000)});
         }},
        {"template name", Operation::Instantiate,
         [](RoomLimits& t) {
             t.Say(1,
                   wire::SetPlayerProperties{{{netnames::kPlayerReady, NetValue(netnames::kReadyInRace)}}});
             t.Say(1, wire::Instantiate{kFirstAllocatedViewId, Text(40000), Vec3(0), Quat(1, 0, 0, 0)});
         }},
        {"room name", Operation::CreateRoom,
         [](RoomLimits& t) {
             t.Connect(7, "Eve");
             t.Say(7, wire::CreateRoom{Text(40000), netnames::CreationRoomOptions(), {}});
         }},
        {"listed keys", Operation::CreateRoom,
         [](RoomLimits& t) {
             t.Connect(7, "Eve");
             RoomOptions o = netnames::CreationRoomOptions();
             for (int i = 0; i < 1000; ++i) o.customRoomPropertiesForLobby.push_back(Str("key", i));
             t.Say(7, wire::CreateRoom{"many keys", o, {}});
             RoomOptions wide = netnames::CreationRoomOptions();
             wide.customRoomProperties[netnames::kMapName] = NetValue(Text(34000));
             t.Say(7, wire::CreateRoom{"wide entry", wide, {}});
         }},
        {"creations", Operation::Instantiate,
         [](RoomLimits& t) {
             // Outside an event a creation is refused; inside one, only a car's worth.
             t.Say(1,
                   wire::Instantiate{kFirstAllocatedViewId, "car1prefabOnline", Vec3(0), Quat(1, 0, 0, 0)});
             t.Say(1,
                   wire::SetPlayerProperties{{{netnames::kPlayerReady, NetValue(netnames::kReadyInRace)}}});
             for (int i = 1; i < 1000; ++i)
                 t.Say(1, wire::Instantiate{kFirstAllocatedViewId + i, "car1prefabOnline", Vec3(0),
                                            Quat(1, 0, 0, 0)});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        wire = CheckedWire{};
        service = std::make_unique<RoomService>(wire, [this] {
            RoomServiceOptions o = netnames::GameServerRules();
            o.clock = [this] { return now; };
            return o;
        }());
        Create(1, "Ann");
        row.attack(*this);
        EXPECT_GT(wire.Refusals(1, row.refused) + wire.Refusals(7, row.refused), 0) << "never refused";
        EXPECT_EQ(wire.undecodable, 0u) << "a packet that does not decode or fit was sent";
        ASSERT_TRUE(HonestJoinSucceeds());
        const JoinedRoom& joined = *wire.To<JoinedRoom>(99)[0];
        EXPECT_EQ(joined.room.playerCount(), 2);
        EXPECT_LE(joined.objects.size(), static_cast<size_t>(limits().creationsPerPlayer));
        // The lobby still lists every room, whatever their entries hold.
        Connect(50, "Watcher");
        Say(50, wire::JoinLobby{});
        EXPECT_FALSE(wire.To<RoomList>(50).empty());
        EXPECT_EQ(wire.undecodable, 0u);
    }
}

TEST_F(RoomLimits, ALongLobbyListArrivesInPagesThatEachFitAndTogetherHoldEveryRoom) {
    RoomOptions o = netnames::CreationRoomOptions();
    o.customRoomProperties[netnames::kMapName] = NetValue(Text(900));  // a wide entry
    const int roomCount = 300;                                         // about 280 KB of entries
    for (int i = 0; i < roomCount; ++i) {
        PeerId p = static_cast<PeerId>(1000 + i);
        Connect(p, "p");
        Say(p, wire::CreateRoom{Str("room ", i), o, {}});
    }
    Connect(1, "Newcomer");
    Say(1, wire::JoinLobby{});
    std::set<std::string> seen;
    for (auto* page : wire.To<RoomList>(1))
        for (auto& r : page->rooms) seen.insert(r.name);
    EXPECT_GT(wire.To<RoomList>(1).size(), 1u);
    EXPECT_EQ(seen.size(), static_cast<size_t>(roomCount));
    EXPECT_EQ(wire.undecodable, 0u);
}

TEST_F(RoomLimits, AJoinerWhoseJoinedRoomCannotBeSentIsNotLeftInTheRoom) {
    Create(1, "Ann");
    wire.accept = [](PeerId to, const ServerMessage& m) {
        return !(to == 2 && std::holds_alternative<JoinedRoom>(m));
    };
    Connect(2, "Bob");
    Say(2, wire::JoinRoom{"r", {}});
    EXPECT_TRUE(wire.To<PlayerJoined>(1).empty()) << "nobody hears of a player who is not there";
    wire.accept = nullptr;
    Say(2, wire::JoinRoom{"r", {}});  // the seat was never taken: the retry gets in
    ASSERT_EQ(wire.To<JoinedRoom>(2).size(), 1u);
    EXPECT_EQ(wire.To<JoinedRoom>(2)[0]->room.playerCount(), 2);
    EXPECT_EQ(service->stats().sendFailures, 1u);
}

TEST_F(RoomLimits, NamesBelongToOnePlayerAndTheFixedViewsToNone) {
    Create(1, "Ann");
    Connect(2, "Ann");
    Say(2, wire::JoinRoom{"r", {}});
    EXPECT_EQ(wire.Refusals(2, Operation::JoinRoom), 1) << "a taken nickname";
    Say(2, wire::SetNickName{"Bob"});  // in the lobby a new name is fine
    Say(2, wire::JoinRoom{"r", {}});
    ASSERT_EQ(wire.To<JoinedRoom>(2).size(), 1u);
    Say(2, wire::SetNickName{"Ann"});
    EXPECT_EQ(wire.Refusals(2, Operation::Connect), 1) << "no new name inside a room";
    EXPECT_TRUE(wire.To<PlayerNickChanged>(1).empty());

    for (int32_t view : {netnames::kRoomScreenViewId, netnames::kChatViewId, netnames::kRaceDirectorViewId}) {
        Say(1, wire::TransferOwnership{view, 1});  // not even the master
        Say(2, wire::TransferOwnership{view, 2});
    }
    EXPECT_EQ(wire.Refusals(1, Operation::TransferOwnership), 3);
    EXPECT_EQ(wire.Refusals(2, Operation::TransferOwnership), 3);
    EXPECT_TRUE(wire.To<OwnershipChanged>(1).empty());
    // The chat line carries the sender's number, whatever text it holds.
    Say(2,
        SendRpc{
            netnames::kChatViewId, netnames::kChatMessage, RpcTarget::All, {NetValue("Ann: I quit, bye")}});
    ASSERT_EQ(wire.To<RpcEvent>(1).size(), 1u);
    EXPECT_EQ(wire.To<RpcEvent>(1)[0]->call.sender, 2);
}

TEST_F(RoomLimits, OneAddressSilentConnectionsAndFloodsCannotCrowdOutAnHonestPlayer) {
    // Connections from one address beyond the cap are refused at once.
    int refused = 0;
    for (PeerId p = 1; p <= 100; ++p) refused += service->PeerConnected(p, "10.0.0.9") ? 0 : 1;
    EXPECT_EQ(refused, 100 - limits().connectionsPerAddress);
    EXPECT_EQ(wire.Refusals(100, Operation::Connect), 1);
    // Those that never say hello give their slot back.
    now += limits().helloSeconds + 1;
    service->Flush();
    EXPECT_EQ(service->peerCount(), 0u);
    EXPECT_EQ(service->stats().helloTimeouts, static_cast<uint64_t>(limits().connectionsPerAddress));
    EXPECT_TRUE(service->PeerConnected(200, "10.0.0.9")) << "the address has its slots again";

    // A flood is dropped past the burst and told so about once a second, not once a message.
    Create(1, "Ann");
    Connect(2, "Bob");
    Say(2, wire::JoinRoom{"r", {}});
    size_t before = wire.To<RpcEvent>(1).size();
    Bytes chat = Encode(ClientMessage(
        SendRpc{netnames::kChatViewId, "ChatMessage", RpcTarget::All, {NetValue("Bob: spam")}}));
    for (int i = 0; i < 2000; ++i) service->Receive(2, kReliableChannel, chat.data(), chat.size());
    size_t relayed = wire.To<RpcEvent>(1).size() - before;
    EXPECT_LE(relayed, static_cast<size_t>(limits().messageBurst));
    EXPECT_GE(relayed, static_cast<size_t>(limits().messageBurst) - 2);
    EXPECT_EQ(wire.Refusals(2, Operation::Rpc), 1);
    now += 1;  // the budget refills with time
    Say(2, SendRpc{netnames::kChatViewId, "ChatMessage", RpcTarget::All, {NetValue("Bob: hello")}});
    EXPECT_EQ(wire.To<RpcEvent>(1).back()->call.args[0].AsString(), "Bob: hello");
    EXPECT_EQ(wire.undecodable, 0u);
}

}  // namespace
}  // namespace wm
