// Relay benchmark of the room server: rooms of 5 players on loopback (1,000, 3,000 and
// 6,000 players), each player streaming its car 20 times a second to the 4 others. The
// same load runs first through a bare ENet relay (each packet forwarded to the sender's
// group with no protocol at all, the floor any ENet server stands on) and then through the
// room server, in one run, on one machine. Both spread the players over the same number
// of hosts, each a thread with its own port (a bare host holds whole rooms; the room
// server's players come to a host and are sent on to their room's, as players are).
// Reported: delivered stream updates per second, one-way latency (p50, p99) from send to
// receipt, where the late ones waited (the share of the room server's batches it sent
// over a slice late; the clients' longest gaps between passes), the processor time of all the server's
// threads as a share of one core and per player, the messages and UDP datagrams the server sent per second,
// and how many such players one server core holds (players divided by that share). The server's threads run
// each on one of the first cores the process may use, the clients on the others.
// --hosts=N sets the hosts (default 2); --server-cores=N the cores the hosts share
// (default: one per host, at most all but one of the cores).
// --tick-ms=N sets the room server's tick (default 20, the server's default).
// --spin-clients: one client thread per client core that polls without sleeping. On
// loopback the sender of a datagram wakes its sleeping receiver and pays for it, which a
// server on a network does not; with polling clients the server's figure is its own work.
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "engine/net/RoomServer.h"
#include "engine/net/RoomServerGroup.h"

namespace {

using namespace wm;
using Clock = std::chrono::steady_clock;

constexpr int kPlayersPerRoom = 5;
constexpr double kSendHz = 20;
int tickMs = 20;
int hostCount = 2;
int serverCores = 0;  // 0: one per host
bool spinClients = false;
constexpr size_t kPayload = 120;  // about a car's state: pose, velocity, inputs, the game's eleven values
constexpr double kWarmup = 0.5, kMeasure = 3.0;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

double ThreadCpuSeconds(std::vector<std::thread>& threads) {
    double sum = 0;
    for (auto& t : threads) {
        clockid_t id;
        timespec ts{};
        if (pthread_getcpuclockid(t.native_handle(), &id) == 0 && clock_gettime(id, &ts) == 0)
            sum += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return sum;
}

// The cores this process may run on (prio.sh pins it to a few).
std::vector<int> AllowedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

void PinTo(std::thread::native_handle_type t, const std::vector<int>& cpus) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    pthread_setaffinity_np(t, sizeof set, &set);
}

struct Result {
    double throughput = 0;  // delivered stream updates per second
    double p50us = 0, p99us = 0;
    double serverCpuShare = 0;  // of one core during the measurement
    double clientCpuShare = 0;  // the clients' threads together: near their cores' count, they limit the run
    double messagesOut = 0;     // per second (the room server's count; the bare relay's equals its packets)
    double packetsOut = 0;      // ENet packets the room server made per second (one per peer and batch)
    double datagramsOut = 0;    // UDP datagrams the server sent per second
    int readyPlayers = 0;
    int moves = 0;           // players the room server sent on to another host
    size_t busiestHost = 0;  // the most peers one of its hosts held
    double lateBatches = 0;  // share of the room server's held batches sent over a slice late
    double clientGapP99ms = 0, clientGapMaxMs = 0;  // between a client thread's passes
};

// The value below which `percent` of the samples lie (0 for none); sorts them.
double Percentile(std::vector<int64_t>& samples, size_t percent) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return static_cast<double>(samples[std::min(samples.size() - 1, samples.size() * percent / 100)]);
}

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
// A bare-relay player reaches the host of its room, (room % hosts). A room-server player
// comes to the first host, as players given the server's address do (when more players
// than a host can hold at once come, to host (room % hosts)); told to go to another host,
// it goes there with the token it was given and asks again, as the game does.
struct ClientThread {
    int first = 0, count = 0;
    bool protocol = true;
    std::vector<uint16_t> ports;
    bool spreadEntry = true;
    Window* window = nullptr;
    std::atomic<int>* ready = nullptr;
    std::atomic<int>* roomsCreated = nullptr;
    int rooms = 0;
    std::vector<int64_t> latencies;
    std::vector<int64_t> gaps;  // between passes in the window: a lagging client delays what it reads
    uint64_t delivered = 0;
    int moves = 0;  // players sent on to another host

    void Run() {
        // Room for a second connection per player while it moves.
        RawClientHost host(static_cast<size_t>(count) * 2);
        struct Conn {
            int index = -1;
            int player = 0;
            int stage = 0;  // 0 connecting, 1 greeted, 2 asked to create or join, 3 streaming
            int32_t view = 0;
            uint32_t seq = 0;
            int64_t nextSend = 0;
            wire::Bytes request;  // the create or join, asked again after a move
            std::string token;    // the move's reservation
        };
        std::vector<Conn> conns(static_cast<size_t>(count));
        std::vector<int> owner;  // connection index -> player slot
        auto connect = [&](size_t slot, uint16_t port, uint32_t data) {
            int index = host.Connect("127.0.0.1", port, data);
            if (index < 0) return;
            if (owner.size() <= static_cast<size_t>(index)) owner.resize(static_cast<size_t>(index) + 1, -1);
            owner[static_cast<size_t>(index)] = static_cast<int>(slot);
            conns[slot].index = index;
        };
        for (int i = 0; i < count; ++i) {
            Conn& c = conns[static_cast<size_t>(i)];
            c.player = first + i;
            // Bare relay: the connect data names the group (room) of the player.
            uint32_t data = protocol ? uint32_t{wire::kWireVersion}
                                     : static_cast<uint32_t>(1 + c.player / kPlayersPerRoom);
            size_t entry = spreadEntry ? static_cast<size_t>(c.player / kPlayersPerRoom) % ports.size() : 0;
            connect(static_cast<size_t>(i), ports[entry], data);
        }
        const int64_t period = static_cast<int64_t>(1e9 / kSendHz);
        std::vector<uint8_t> payload(kPayload);
        auto roomName = [](int player) { return "room " + std::to_string(player / kPlayersPerRoom); };
        auto startStreaming = [&](Conn& c) {
            c.stage = 3;
            c.nextSend = NowNs() + (period * (c.player % 50)) / 50;  // spread the sends over the period
            ready->fetch_add(1);
        };
        auto ask = [&](Conn& c) {
            if (!c.token.empty())
                host.Send(c.index, 0, wire::Encode(wire::ClientMessage(wire::Reservation{c.token})));
            host.Send(c.index, 0, c.request);
            c.stage = 2;
        };
        int64_t lastPass = 0;
        while (!window->stop.load(std::memory_order_relaxed)) {
            const int64_t pass = NowNs();
            if (lastPass >= window->start.load(std::memory_order_relaxed) &&
                pass < window->end.load(std::memory_order_relaxed))
                gaps.push_back(pass - lastPass);
            lastPass = pass;
            host.Service(spinClients ? 0 : 1, [&](const RawClientHost::Event& e) {
                if (e.connection < 0 || static_cast<size_t>(e.connection) >= owner.size() ||
                    owner[static_cast<size_t>(e.connection)] < 0)
                    return;
                Conn& c = conns[static_cast<size_t>(owner[static_cast<size_t>(e.connection)])];
                if (e.connection != c.index) return;  // the connection it left
                if (e.type == RawClientHost::Event::Type::Connected) {
                    if (!protocol) {
                        startStreaming(c);
                        return;
                    }
                    host.Send(c.index, 0,
                              wire::Encode(
                                  wire::ClientMessage(wire::Hello{"bench", "p" + std::to_string(c.player)})));
                    if (c.request.empty())
                        c.stage = 1;
                    else
                        ask(c);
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
                        } else if (auto* r = std::get_if<wire::Redirect>(&*m)) {
                            std::string to;
                            uint16_t port = 0;
                            if (!ParseServerAddress(r->address, to, port)) return;
                            host.Disconnect(c.index);
                            c.token = r->token;
                            c.stage = 0;
                            ++moves;
                            connect(static_cast<size_t>(&c - conns.data()), port, wire::kWireVersion);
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
                        c.request =
                            wire::Encode(wire::ClientMessage(wire::CreateRoom{roomName(c.player), o, {}}));
                        ask(c);
                    } else if (roomsCreated->load() >= rooms) {
                        c.request = wire::Encode(wire::ClientMessage(wire::JoinRoom{roomName(c.player), {}}));
                        ask(c);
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
void RunBareRelay(ENetHost* host, int rooms, const std::atomic<bool>& stop) {
    std::vector<std::vector<ENetPeer*>> groups(static_cast<size_t>(rooms) + 1);
    ENetEvent ev;
    while (!stop.load(std::memory_order_relaxed)) {
        int r = enet_host_service(host, &ev, 5);
        while (r > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) {
                size_t g = std::min<size_t>(ev.data, static_cast<size_t>(rooms));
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

Result RunLoad(bool protocol, int players) {
    Result result;
    const int rooms = players / kPlayersPerRoom;
    const size_t hosts = static_cast<size_t>(std::max(hostCount, 1));
    std::atomic<bool> serverStop{false};
    std::vector<std::thread> bareThreads;
    std::vector<ENetHost*> bare;
    std::unique_ptr<RoomServerGroup> group;
    std::vector<uint16_t> ports;
    std::vector<std::thread::native_handle_type> serverThreads;
    EnsureEnetInitialized();
    // ENet allows at most 4,095 peers a host; a host holds a share of the players and, for
    // a moment, some on their way to another host.
    const size_t peersPerHost = std::min<size_t>(4095, static_cast<size_t>(players) + 16);
    if (protocol) {
        RoomServerOptions o;
        o.port = 0;
        o.tickMs = tickMs;
        o.maxPeers = peersPerHost;
        // Every player of the benchmark comes from 127.0.0.1 (--connections-per-address).
        o.service.limits.connectionsPerAddress = players;
        group = std::make_unique<RoomServerGroup>(o, hosts, "127.0.0.1");
        std::string error;
        if (!group->Start(error)) return result;
        for (size_t h = 0; h < hosts; ++h) {
            ports.push_back(group->port(h));
            serverThreads.push_back(group->nativeHandle(h));
        }
    } else {
        for (size_t h = 0; h < hosts; ++h) {
            ENetAddress a{};
            enet_address_set_host_ip(&a, "127.0.0.1");
            a.port = 0;
            ENetHost* b = enet_host_create(&a, peersPerHost, wire::kChannelCount, 0, 0);
            if (!b) break;
            // The same socket buffers as the room server's, so the floor is not set by drops.
            enet_socket_set_option(b->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
            enet_socket_set_option(b->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
            bare.push_back(b);
            ports.push_back(b->address.port);
            bareThreads.emplace_back([&serverStop, b, rooms] {
                pthread_setname_np(pthread_self(), "bare-relay");
                RunBareRelay(b, rooms, serverStop);
            });
            serverThreads.push_back(bareThreads.back().native_handle());
        }
    }

    // The server's threads have cores of their own and the clients share the others, so that
    // thousands of clients do not take the server's processor time (with one core, all share it).
    std::vector<int> cpus = AllowedCpus();
    std::vector<int> clientCpus = cpus;
    if (cpus.size() > 1) {
        size_t own = std::clamp<size_t>(serverCores > 0 ? static_cast<size_t>(serverCores) : hosts, 1,
                                        cpus.size() - 1);
        for (size_t t = 0; t < serverThreads.size(); ++t) PinTo(serverThreads[t], {cpus[t % own]});
        clientCpus.erase(clientCpus.begin(), clientCpus.begin() + static_cast<std::ptrdiff_t>(own));
    }
    auto serverCpu = [&] { return group ? group->CpuSeconds() : ThreadCpuSeconds(bareThreads); };

    Window window;
    std::atomic<int> ready{0}, roomsCreated{0};
    // About 250 players per client thread: the clients must not be what limits the relay.
    // Polling clients take a core each, with at most 1,500 players a thread (an ENet host
    // holds 4,095 connections, and a player may hold two while it moves).
    const int clientThreads =
        spinClients ? std::max({1, static_cast<int>(clientCpus.size()), (players + 1499) / 1500})
                    : std::max(4, players / 250);
    std::vector<ClientThread> clients(static_cast<size_t>(clientThreads));
    std::vector<std::thread> threads;
    for (int t = 0; t < clientThreads; ++t) {
        ClientThread& c = clients[static_cast<size_t>(t)];
        // Whole rooms per thread, so a room's players share a host.
        c.first = rooms * t / clientThreads * kPlayersPerRoom;
        c.count = rooms * (t + 1) / clientThreads * kPlayersPerRoom - c.first;
        c.rooms = rooms;
        c.protocol = protocol;
        c.ports = ports;
        c.spreadEntry = !protocol || static_cast<size_t>(players) + 16 > peersPerHost;
        c.window = &window;
        c.ready = &ready;
        c.roomsCreated = &roomsCreated;
        c.latencies.reserve(1 << 20);
    }
    for (auto& c : clients) {
        threads.emplace_back([&c] { c.Run(); });
        PinTo(threads.back().native_handle(), clientCpus);
    }

    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (ready.load() < players && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result.readyPlayers = ready.load();
    int64_t start = NowNs() + static_cast<int64_t>(kWarmup * 1e9);
    int64_t end = start + static_cast<int64_t>(kMeasure * 1e9);
    window.start = start;
    window.end = end;
    while (NowNs() < start) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto sent = [&] {
        RoomServerTraffic t;
        if (group)
            t = group->traffic();
        else
            for (ENetHost* b : bare) t.datagramsOut += b->totalSentPackets;
        return t;
    };
    double cpu0 = serverCpu(), clientCpu0 = ThreadCpuSeconds(threads);
    auto sent0 = sent();
    while (NowNs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double cpu1 = serverCpu(), clientCpu1 = ThreadCpuSeconds(threads);
    auto sent1 = sent();
    result.clientCpuShare = (clientCpu1 - clientCpu0) / kMeasure;
    auto perSecond = [&](uint64_t RoomServerTraffic::*count) {
        return static_cast<double>(sent1.*count - sent0.*count) / kMeasure;
    };
    if (group)
        for (size_t h = 0; h < hosts; ++h)
            result.busiestHost = std::max(result.busiestHost, group->host(h).peerCount());
    if (sent1.batchesOut > sent0.batchesOut)
        result.lateBatches = static_cast<double>(sent1.batchesLate - sent0.batchesLate) /
                             static_cast<double>(sent1.batchesOut - sent0.batchesOut);
    result.messagesOut = perSecond(&RoomServerTraffic::messagesOut);
    result.packetsOut = perSecond(&RoomServerTraffic::packetsOut);
    result.datagramsOut = perSecond(&RoomServerTraffic::datagramsOut);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the last packets land
    window.stop = true;
    for (auto& t : threads) t.join();
    serverStop = true;
    for (auto& t : bareThreads) t.join();
    if (group) group->Stop();
    for (ENetHost* b : bare) enet_host_destroy(b);

    std::vector<int64_t> all, gaps;
    uint64_t delivered = 0;
    for (auto& c : clients) {
        all.insert(all.end(), c.latencies.begin(), c.latencies.end());
        gaps.insert(gaps.end(), c.gaps.begin(), c.gaps.end());
        delivered += c.delivered;
        result.moves += c.moves;
    }
    result.throughput = static_cast<double>(delivered) / kMeasure;
    result.serverCpuShare = (cpu1 - cpu0) / kMeasure;
    result.p50us = Percentile(all, 50) / 1000.0;
    result.p99us = Percentile(all, 99) / 1000.0;
    result.clientGapP99ms = Percentile(gaps, 99) / 1e6;
    result.clientGapMaxMs = Percentile(gaps, 100) / 1e6;
    return result;
}

void BM_RoomServerRelayVsBareEnet(benchmark::State& state) {
    Log::SetMinimumLevel(LogLevel::Warning);
    const int players = static_cast<int>(state.range(0));
    Result bare, room;
    for (auto _ : state) {
        bare = RunLoad(false, players);
        room = RunLoad(true, players);
    }
    const double expected = players * kSendHz * (kPlayersPerRoom - 1);
    state.counters["players"] = room.readyPlayers;
    state.counters["hosts"] = hostCount;
    state.counters["moves"] = room.moves;
    state.counters["busiest_host_players"] = static_cast<double>(room.busiestHost);
    state.counters["tick_ms"] = tickMs;
    state.counters["expected_per_s"] = expected;
    state.counters["bare_delivered_per_s"] = bare.throughput;
    state.counters["room_delivered_per_s"] = room.throughput;
    state.counters["throughput_ratio"] = bare.throughput > 0 ? room.throughput / bare.throughput : 0;
    state.counters["bare_p50_ms"] = bare.p50us / 1000;
    state.counters["bare_p99_ms"] = bare.p99us / 1000;
    state.counters["room_p50_ms"] = room.p50us / 1000;
    state.counters["room_p99_ms"] = room.p99us / 1000;
    state.counters["bare_server_cpu"] = bare.serverCpuShare;
    state.counters["room_server_cpu"] = room.serverCpuShare;
    state.counters["bare_client_cpu"] = bare.clientCpuShare;
    state.counters["room_client_cpu"] = room.clientCpuShare;
    // Where a late delivery waited: a late batch is the server's; a long gap, the clients'.
    state.counters["room_late_batch_share"] = room.lateBatches;
    state.counters["bare_client_gap_p99_ms"] = bare.clientGapP99ms;
    state.counters["room_client_gap_p99_ms"] = room.clientGapP99ms;
    state.counters["room_client_gap_max_ms"] = room.clientGapMaxMs;
    state.counters["bare_cpu_us_per_player_s"] = bare.serverCpuShare * 1e6 / players;
    state.counters["room_cpu_us_per_player_s"] =
        room.readyPlayers > 0 ? room.serverCpuShare * 1e6 / room.readyPlayers : 0;
    state.counters["room_messages_out_per_s"] = room.messagesOut;
    state.counters["room_packets_out_per_s"] = room.packetsOut;
    state.counters["bare_datagrams_out_per_s"] = bare.datagramsOut;
    state.counters["room_datagrams_out_per_s"] = room.datagramsOut;
    state.counters["bare_players_per_core"] = bare.serverCpuShare > 0 ? players / bare.serverCpuShare : 0;
    state.counters["room_players_per_core"] =
        room.serverCpuShare > 0 ? room.readyPlayers / room.serverCpuShare : 0;
}
BENCHMARK(BM_RoomServerRelayVsBareEnet)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(6000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--spin-clients")
            spinClients = true;
        else if (a.rfind("--tick-ms=", 0) == 0)
            tickMs = std::stoi(a.substr(10));
        else if (a.rfind("--hosts=", 0) == 0)
            hostCount = std::stoi(a.substr(8));
        else if (a.rfind("--server-cores=", 0) == 0)
            serverCores = std::stoi(a.substr(15));
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
