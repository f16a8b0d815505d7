// Relay benchmark of the room server: 200 rooms of 5 players on loopback, each player
// streaming its car 20 times a second to the 4 others. The same load runs first through a
// bare ENet relay (each packet forwarded to the sender's group with no protocol at all,
// the floor any ENet server stands on) and then through the room server, in one run, on
// one machine. Reported: delivered stream packets per second, one-way latency (p50, p99)
// from send to receipt, the server thread's CPU share, the ratios of the two, and how many
// such players one server core holds (players divided by the CPU share of the relay).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "engine/net/RoomServer.h"

namespace {

using namespace wm;
using Clock = std::chrono::steady_clock;

constexpr int kRooms = 200;
constexpr int kPlayersPerRoom = 5;
constexpr int kPlayers = kRooms * kPlayersPerRoom;
constexpr int kClientThreads = 4;
constexpr double kSendHz = 20;
constexpr size_t kPayload = 120;  // about a car's state: pose, velocity, inputs, the game's eleven values
constexpr double kWarmup = 0.5, kMeasure = 3.0;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds(std::thread& t) {
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return 0;
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
    double throughput = 0;  // delivered packets per second
    double p50us = 0, p99us = 0;
    double serverCpuShare = 0;  // of one core during the measurement
    int readyPlayers = 0;
};

// Fills the payload: send time and sender, then filler.
void WritePayload(uint8_t* p, int64_t sentNs, uint32_t sender) {
    std::memcpy(p, &sentNs, 8);
    std::memcpy(p + 8, &sender, 4);
    std::memset(p + 12, 0x5A, kPayload - 12);
}

struct Window {
    std::atomic<int64_t> start{INT64_MAX}, end{INT64_MAX};
    std::atomic<bool> stop{false};
};

// One client thread: a host with its share of the players. `protocol` chooses room-server
// messages (hello, create or join, a networked car, then StreamOut) or bare payloads.
struct ClientThread {
    int first = 0, count = 0;
    bool protocol = true;
    uint16_t port = 0;
    Window* window = nullptr;
    std::atomic<int>* ready = nullptr;
    std::atomic<int>* roomsCreated = nullptr;
    std::vector<int64_t> latencies;
    uint64_t delivered = 0;

    void Run() {
        RawClientHost host(static_cast<size_t>(count));
        struct Conn {
            int index = -1;
            int player = 0;
            int stage = 0;  // 0 connecting, 1 greeted, 2 asked to join, 3 streaming
            int32_t view = 0;
            uint32_t seq = 0;
            int64_t nextSend = 0;
        };
        std::vector<Conn> conns(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            conns[i].player = first + i;
            // Bare relay: the connect data names the group (room) of the player.
            uint32_t data =
                protocol ? wire::kWireVersion : static_cast<uint32_t>(1 + conns[i].player / kPlayersPerRoom);
            conns[i].index = host.Connect("127.0.0.1", port, data);
        }
        const int64_t period = static_cast<int64_t>(1e9 / kSendHz);
        std::vector<uint8_t> payload(kPayload);
        auto roomName = [](int player) { return "room " + std::to_string(player / kPlayersPerRoom); };
        auto startStreaming = [&](Conn& c) {
            c.stage = 3;
            c.nextSend = NowNs() + (period * (c.player % 50)) / 50;  // spread the sends over the period
            ready->fetch_add(1);
        };
        while (!window->stop.load(std::memory_order_relaxed)) {
            host.Service(1, [&](const RawClientHost::Event& e) {
                Conn& c = conns[static_cast<size_t>(e.connection)];
                if (e.type == RawClientHost::Event::Type::Connected) {
                    if (!protocol) {
                        startStreaming(c);
                        return;
                    }
                    host.Send(c.index, 0, wire::Encode(wire::ClientMessage(wire::Hello{"bench", "p"})));
                    c.stage = 1;
                    return;
                }
                if (e.type != RawClientHost::Event::Type::Received) return;
                const uint8_t* body = e.data;
                size_t size = e.size;
                if (protocol) {
                    if (e.channel == wire::kStreamChannel) {
                        // StreamIn: version, type, view, sender, sequence, length (16 bytes), payload.
                        if (size < 16 + 12) return;
                        body += 16;
                        size -= 16;
                    } else {
                        auto m = wire::DecodeServerMessage(e.data, e.size);
                        if (!m) return;
                        if (auto* j = std::get_if<wire::JoinedRoom>(&*m)) {
                            c.view = j->viewIdFirst;
                            host.Send(c.index, 0,
                                      wire::Encode(wire::ClientMessage(
                                          wire::Instantiate{c.view, "car", Vec3(0), Quat(1, 0, 0, 0)})));
                            if (c.player % kPlayersPerRoom == 0) roomsCreated->fetch_add(1);
                            startStreaming(c);
                        }
                        return;
                    }
                }
                if (size < 12) return;
                int64_t sent;
                std::memcpy(&sent, body, 8);
                int64_t now = NowNs();
                if (sent >= window->start.load(std::memory_order_relaxed) &&
                    sent < window->end.load(std::memory_order_relaxed)) {
                    latencies.push_back(now - sent);
                    ++delivered;
                }
            });
            int64_t now = NowNs();
            for (Conn& c : conns) {
                if (protocol && c.stage == 1) {
                    bool creator = c.player % kPlayersPerRoom == 0;
                    if (creator) {
                        RoomOptions o;
                        o.maxPlayers = kPlayersPerRoom;
                        host.Send(
                            c.index, 0,
                            wire::Encode(wire::ClientMessage(wire::CreateRoom{roomName(c.player), o, {}})));
                        c.stage = 2;
                    } else if (roomsCreated->load() >= kRooms) {
                        host.Send(c.index, 0,
                                  wire::Encode(wire::ClientMessage(wire::JoinRoom{roomName(c.player), {}})));
                        c.stage = 2;
                    }
                }
                if (c.stage != 3 || now < c.nextSend) continue;
                c.nextSend += period;
                WritePayload(payload.data(), NowNs(), static_cast<uint32_t>(c.player));
                if (protocol) {
                    host.Send(c.index, wire::kStreamChannel,
                              wire::Encode(wire::ClientMessage(wire::StreamOut{c.view, ++c.seq, payload})));
                } else {
                    host.Send(c.index, 1, payload);
                }
            }
            host.Flush();
        }
    }
};

// The floor: a bare ENet host that forwards each packet to the others of the sender's group.
void RunBareRelay(ENetHost* host, const std::atomic<bool>& stop) {
    std::vector<std::vector<ENetPeer*>> groups(kRooms + 1);
    ENetEvent ev;
    while (!stop.load(std::memory_order_relaxed)) {
        int r = enet_host_service(host, &ev, 5);
        while (r > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                size_t g = std::min<size_t>(ev.data, kRooms);
                ev.peer->data = reinterpret_cast<void*>(g);
                groups[g].push_back(ev.peer);
            } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                auto& group = groups[reinterpret_cast<size_t>(ev.peer->data)];
                ENetPacket* out = enet_packet_create(ev.packet->data, ev.packet->dataLength, 0);
                for (ENetPeer* p : group)
                    if (p != ev.peer) enet_peer_send(p, 1, out);
                if (out->referenceCount == 0) enet_packet_destroy(out);
                enet_packet_destroy(ev.packet);
            }
            r = enet_host_check_events(host, &ev);
        }
        enet_host_flush(host);
    }
}

Result RunLoad(bool protocol) {
    Result result;
    std::atomic<bool> serverStop{false};
    std::thread serverThread;
    ENetHost* bare = nullptr;
    std::unique_ptr<RoomServer> server;
    uint16_t port = 0;
    EnsureEnetInitialized();
    if (protocol) {
        RoomServerOptions o;
        o.port = 0;
        server = std::make_unique<RoomServer>(o);
        std::string error;
        if (!server->Open(error)) return result;
        port = server->port();
        serverThread = std::thread([&] { server->Run(serverStop); });
    } else {
        ENetAddress a{};
        enet_address_set_host_ip(&a, "127.0.0.1");
        a.port = 0;
        bare = enet_host_create(&a, 4000, wire::kChannelCount, 0, 0);
        if (!bare) return result;
        port = bare->address.port;
        serverThread = std::thread([&] { RunBareRelay(bare, serverStop); });
    }

    Window window;
    std::atomic<int> ready{0}, roomsCreated{0};
    std::vector<ClientThread> clients(kClientThreads);
    std::vector<std::thread> threads;
    int per = kPlayers / kClientThreads;
    for (int t = 0; t < kClientThreads; ++t) {
        ClientThread& c = clients[t];
        c.first = t * per;
        c.count = per;
        c.protocol = protocol;
        c.port = port;
        c.window = &window;
        c.ready = &ready;
        c.roomsCreated = &roomsCreated;
        c.latencies.reserve(1 << 20);
    }
    for (auto& c : clients) threads.emplace_back([&c] { c.Run(); });

    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (ready.load() < kPlayers && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result.readyPlayers = ready.load();
    int64_t start = NowNs() + static_cast<int64_t>(kWarmup * 1e9);
    int64_t end = start + static_cast<int64_t>(kMeasure * 1e9);
    window.start = start;
    window.end = end;
    while (NowNs() < start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double cpu0 = ThreadCpuSeconds(serverThread);
    while (NowNs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double cpu1 = ThreadCpuSeconds(serverThread);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last packets land
    window.stop = true;
    for (auto& t : threads) t.join();
    serverStop = true;
    serverThread.join();
    if (server) server->Stop();
    if (bare) enet_host_destroy(bare);

    std::vector<int64_t> all;
    uint64_t delivered = 0;
    for (auto& c : clients) {
        all.insert(all.end(), c.latencies.begin(), c.latencies.end());
        delivered += c.delivered;
    }
    result.throughput = static_cast<double>(delivered) / kMeasure;
    result.serverCpuShare = (cpu1 - cpu0) / kMeasure;
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        result.p50us = static_cast<double>(all[all.size() / 2]) / 1000.0;
        result.p99us = static_cast<double>(all[std::min(all.size() - 1, all.size() * 99 / 100)]) / 1000.0;
    }
    return result;
}

void BM_RoomServerRelayVsBareEnet(benchmark::State& state) {
    Log::SetMinimumLevel(LogLevel::Warning);
    Result bare, room;
    for (auto _ : state) {
        bare = RunLoad(false);
        room = RunLoad(true);
    }
    const double expected = kPlayers * kSendHz * (kPlayersPerRoom - 1);
    state.counters["players"] = room.readyPlayers;
    state.counters["expected_per_s"] = expected;
    state.counters["bare_delivered_per_s"] = bare.throughput;
    state.counters["room_delivered_per_s"] = room.throughput;
    state.counters["throughput_ratio"] = bare.throughput > 0 ? room.throughput / bare.throughput : 0;
    state.counters["bare_p50_us"] = bare.p50us;
    state.counters["bare_p99_us"] = bare.p99us;
    state.counters["room_p50_us"] = room.p50us;
    state.counters["room_p99_us"] = room.p99us;
    state.counters["p99_ratio"] = bare.p99us > 0 ? room.p99us / bare.p99us : 0;
    state.counters["bare_server_cpu"] = bare.serverCpuShare;
    state.counters["room_server_cpu"] = room.serverCpuShare;
    state.counters["players_per_core"] =
        room.serverCpuShare > 0 ? room.readyPlayers / room.serverCpuShare : 0;
}
BENCHMARK(BM_RoomServerRelayVsBareEnet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
