// Datagrams handed to the kernel together: forty bare players, each in a room of its own,
// and a room server on the test's own thread, both sending in batches. Every player's
// call comes back whole, and the tick's datagrams left in far fewer system calls than
// there were datagrams (were the layer not under ENet, nothing would leave in batches).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "engine/net/RoomServer.h"
#include "engine/net/SendBatch.h"
#include "NetNames.h"

namespace wm::nettest {
namespace {

namespace v = netnames;
using namespace wire;

TEST(SendBatch, ATickOfManyPlayersLeavesInFewCallsAndArrivesWhole) {
    RoomServerOptions o;
    o.port = 0;
    o.service = v::GameServerRules();
    o.service.limits.connectionsPerAddress = 64;
    RoomServer server(o);
    std::string error;
    ASSERT_TRUE(server.Open(error)) << error;
    constexpr size_t kPlayers = 40;
    RawClientHost raw(kPlayers);
    std::vector<int> conns;
    std::vector<std::string> joined(kPlayers);
    std::vector<std::vector<RpcRecord>> calls(kPlayers);
    for (size_t i = 0; i < kPlayers; ++i) conns.push_back(raw.Connect("127.0.0.1", server.port()));
    std::vector<bool> asked(kPlayers, false);
    auto serve = [&] {
        raw.Service(0, [&](const RawClientHost::Event& e) {
            auto i = static_cast<size_t>(e.connection);
            if (e.type == RawClientHost::Event::Type::Connected)
                raw.Send(e.connection, kReliableChannel,
                         Encode(ClientMessage(Hello{v::kGameVersion, Str("p", e.connection)})));
            if (e.type != RawClientHost::Event::Type::Received) return;
            auto m = DecodeServerMessage(e.data, e.size);
            if (auto* j = m ? std::get_if<JoinedRoom>(&*m) : nullptr) joined[i] = j->room.name;
            if (auto* r = m ? std::get_if<RpcEvent>(&*m) : nullptr) calls[i].push_back(r->call);
        });
        for (size_t i = 0; i < kPlayers; ++i) {
            if (asked[i] || !raw.connected(conns[i])) continue;
            raw.Send(conns[i], kReliableChannel,
                     Encode(ClientMessage(CreateRoom{Str("room ", i), RoomOptions{}, {}})));
            asked[i] = true;
        }
        raw.Flush();
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto all = [&](auto&& has) {
        for (size_t i = 0; i < kPlayers; ++i)
            if (!has(i)) return false;
        return true;
    };
    while (!all([&](size_t i) { return !joined[i].empty(); }) && std::chrono::steady_clock::now() < until) {
        serve();
        server.Service(2);
    }
    for (size_t i = 0; i < kPlayers; ++i) ASSERT_EQ(joined[i], Str("room ", i));

    // Every player calls at once; the server echoes each call to its caller in one tick.
    const SendBatch::Counts before = SendBatch::ThreadCounts();
    for (size_t i = 0; i < kPlayers; ++i)
        raw.Send(conns[i], kReliableChannel,
                 Encode(ClientMessage(SendRpc{
                     v::kChatViewId, v::kChatMessage, RpcTarget::All, {NetValue(Str("p", i, ": hello"))}})));
    raw.Flush();
    server.Service(20);
    const SendBatch::Counts after = SendBatch::ThreadCounts();
    while (!all([&](size_t i) { return !calls[i].empty(); }) && std::chrono::steady_clock::now() < until)
        serve();
    for (size_t i = 0; i < kPlayers; ++i) {
        ASSERT_EQ(calls[i].size(), 1u) << i;
        EXPECT_EQ(calls[i][0].args, std::vector<NetValue>{NetValue(Str("p", i, ": hello"))});
    }
    const uint64_t datagrams = after.datagrams - before.datagrams;
    EXPECT_GE(datagrams, uint64_t{2 * kPlayers}) << "the calls and their echoes";
    EXPECT_LE((after.calls - before.calls) * 10, datagrams) << "datagrams per system call";
    EXPECT_EQ(after.refused, before.refused);

    // A batch opened inside another does not hold the sends: the outer one does.
    SendBatch outer(-1);
    SendBatch inner(-1);
    EXPECT_TRUE(outer.holding());
    EXPECT_FALSE(inner.holding());
}

}  // namespace
}  // namespace wm::nettest
