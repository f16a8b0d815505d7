// wreckmoor-probe: hostile clients against a running room server, run by hand. Each probe
// tries for a while what one player could do to take the server or a room down (room
// state past a packet, unbounded memory, creation spam, borrowed names, slot
// exhaustion, floods, the fixed views) while an honest client, from another address,
// connects, joins the attacked room and chats every two seconds. Prints per probe the
// refusals the hostile clients got, the server's peak memory and the honest client's
// slowest round.
//
//   wreckmoor-server --port 27400 & wreckmoor-probe --port 27400 --pid $!
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "engine/net/RoomServer.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace {

using namespace wm;
using namespace wm::wire;
using Clock = std::chrono::steady_clock;
namespace v = netvocab;

double Since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

long RssKb(int pid) {
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Conn {
    bool welcomed = false;
    bool inRoom = false;
    bool gone = false;
    int32_t nextView = 0;
};

// Many connections on one socket, bound to their own address so the honest client is
// not counted with them.
struct Swarm {
    RawClientHost host;
    std::string server;
    uint16_t port;
    std::vector<int> ids;
    std::map<int, Conn> conns;
    std::map<std::string, int> refusals;  // by operation
    int disconnects = 0;
    Swarm(size_t n, const std::string& bind, std::string target, uint16_t targetPort)
        : host(n, bind), server(std::move(target)), port(targetPort) {}
    int Open() {
        int id = host.Connect(server, port);
        if (id >= 0) {
            ids.push_back(id);
            conns[id] = Conn{};
        }
        return id;
    }
    void Say(int id, const ClientMessage& m, uint8_t channel = kReliableChannel) {
        host.Send(id, channel, Encode(m));
    }
    void Pump(int ms) {
        host.Service(ms, [&](const RawClientHost::Event& e) {
            Conn& c = conns[e.connection];
            if (e.type == RawClientHost::Event::Type::Disconnected) {
                c.gone = true;
                ++disconnects;
                return;
            }
            if (e.type != RawClientHost::Event::Type::Received) return;
            auto m = DecodeServerMessage(e.data, e.size);
            if (!m) return;
            if (std::holds_alternative<Welcome>(*m)) c.welcomed = true;
            if (auto* j = std::get_if<JoinedRoom>(&*m)) {
                c.inRoom = true;
                c.nextView = j->viewIdFirst;
            }
            if (auto* f = std::get_if<OperationFailed>(&*m))
                ++refusals[std::to_string(static_cast<int>(f->operation))];
        });
        host.Flush();
    }
    int Refused() const {
        int n = 0;
        for (auto& [k, c] : refusals) n += c;
        return n;
    }
};

// Connects, joins the attacked room (or makes one of its own when that is full or
// refuses it), says a line and waits for it to come back. Returns the seconds it took,
// or a negative number when it did not finish within 5 s.
double HonestRound(const std::string& server, uint16_t port, int round) {
    RawClientHost host(1);
    auto start = Clock::now();
    int id = host.Connect(server, port);
    std::string nick = "Honest" + std::to_string(round), line = nick + ": hello";
    bool welcomed = false, joined = false, echoed = false, triedOwn = false;
    while (!echoed && Since(start) < 5) {
        host.Service(2, [&](const RawClientHost::Event& e) {
            if (e.type == RawClientHost::Event::Type::Connected)
                host.Send(id, kReliableChannel, Encode(ClientMessage(Hello{v::kGameVersion, nick})));
            if (e.type != RawClientHost::Event::Type::Received) return;
            auto m = DecodeServerMessage(e.data, e.size);
            if (!m) return;
            if (std::holds_alternative<Welcome>(*m) && !welcomed) {
                welcomed = true;
                host.Send(id, kReliableChannel, Encode(ClientMessage(wire::JoinLobby{})));
                host.Send(id, kReliableChannel, Encode(ClientMessage(wire::JoinRoom{"probe", {}})));
            } else if (auto* f = std::get_if<OperationFailed>(&*m)) {
                if (f->operation == Operation::JoinRoom && !triedOwn) {
                    triedOwn = true;
                    host.Send(id, kReliableChannel,
                              Encode(ClientMessage(wire::CreateRoom{nick, v::CreationRoomOptions(), {}})));
                }
            } else if (std::holds_alternative<JoinedRoom>(*m) && !joined) {
                joined = true;
                host.Send(id, kReliableChannel,
                          Encode(ClientMessage(
                              SendRpc{v::kChatViewId, v::kChatMessage, RpcTarget::All, {NetValue(line)}})));
            } else if (auto* r = std::get_if<RpcEvent>(&*m)) {
                if (!r->call.args.empty() && r->call.args[0].AsString() == line) echoed = true;
            }
        });
        host.Flush();
    }
    double took = Since(start);
    host.Disconnect(id);
    host.Service(10, [](const RawClientHost::Event&) {});
    return echoed ? took : -1;
}

struct Probe {
    const char* name;
    size_t connections;
    // Called once per connection after its welcome (set-up), then every tick.
    std::function<void(Swarm&, int id, int index)> setUp;
    std::function<void(Swarm&, int id, int index, int tick)> tick;
    int ticksPerSecond = 100;
};

std::string Text(size_t n, char c = 'x') {
    return std::string(n, c);
}

// Puts the first four connections in "probe" (so the honest client takes the fifth
// seat) and the rest in rooms of their own.
void EnterRooms(Swarm& s, int id, int index) {
    if (index == 0)
        s.Say(id, wire::CreateRoom{"probe", v::CreationRoomOptions(), {}});
    else if (index < 4)
        s.Say(id, wire::JoinRoom{"probe", {}});
    else
        s.Say(id, wire::CreateRoom{"probe " + std::to_string(index), v::CreationRoomOptions(), {}});
}

std::vector<Probe> Probes() {
    return {
        {"player properties (900 B under new keys)", 10, EnterRooms,
         [](Swarm& s, int id, int, int t) {
             s.Say(id, wire::SetPlayerProperties{{{"k" + std::to_string(t), NetValue(Text(900))}}});
         }},
        {"room properties (900 B under new keys)", 10, EnterRooms,
         [](Swarm& s, int id, int, int t) {
             s.Say(id, wire::SetRoomProperties{{{"k" + std::to_string(t), NetValue(Text(900))}}});
         }},
        {"buffered calls (7 KB each)", 10, EnterRooms,
         [](Swarm& s, int id, int, int) {
             s.Say(id, SendRpc{v::kChatViewId, "Note", RpcTarget::AllBuffered, {NetValue(Text(7000))}});
         }},
        {"nicknames (40 KB hello, renames in a room)", 10, EnterRooms,
         [](Swarm& s, int id, int index, int t) {
             s.Say(id, wire::SetNickName{"Ann" + std::to_string(t % 3)});
             if (index == 9 && t % 20 == 0) {
                 int fresh = s.Open();
                 if (fresh >= 0) s.conns[fresh].welcomed = true;  // says its oversized hello at once
             }
         }},
        {"creations (templates of 40 KB, then 1,000s of cars)", 10,
         [](Swarm& s, int id, int index) {
             EnterRooms(s, id, index);
             s.Say(id, wire::SetPlayerProperties{{{v::kPlayerReady, NetValue(v::kReadyInRace)}}});
         },
         [](Swarm& s, int id, int, int t) {
             Conn& c = s.conns[id];
             std::string name = t % 10 == 0 ? Text(40000) : "car1prefabOnline";
             s.Say(id, wire::Instantiate{c.nextView++, name, Vec3(0), Quat(1, 0, 0, 0)});
         }},
        {"lobby entries (34 KB map names)", 16,
         [](Swarm& s, int id, int index) {
             RoomOptions o = v::CreationRoomOptions();
             o.customRoomProperties[v::kMapName] = NetValue(Text(index % 2 ? 34000 : 900));
             s.Say(id, wire::CreateRoom{"wide " + std::to_string(index), o, {}});
         },
         [](Swarm&, int, int, int) {}, 1},
        {"flood (2,000 chat lines a second each)", 10, EnterRooms,
         [](Swarm& s, int id, int, int) {
             for (int i = 0; i < 20; ++i)
                 s.Say(id, SendRpc{v::kChatViewId, v::kChatMessage, RpcTarget::All, {NetValue("spam")}});
         }},
        {"fixed views (ownership of 1 to 3, streams on them)", 10, EnterRooms,
         [](Swarm& s, int id, int, int t) {
             int32_t view = 1 + t % 3;
             s.Say(id, wire::TransferOwnership{view, 1});
             s.Say(id, StreamOut{view, static_cast<uint32_t>(t), {1, 2, 3}}, kStreamChannel);
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    std::string server = "127.0.0.1", bind = "127.0.0.2";
    uint16_t port = kDefaultServerPort;
    int pid = 0;
    double seconds = 20;
    int slots = 4000;
    CLI::App cli{"Hostile clients against a running Wreckmoor room server"};
    cli.add_option("--server", server, "Server address (default 127.0.0.1)");
    cli.add_option("--port", port, "Server port");
    cli.add_option("--pid", pid, "The server's process, for its memory");
    cli.add_option("--seconds", seconds, "How long each probe runs (default 20)");
    cli.add_option("--bind", bind, "Address the hostile clients send from (default 127.0.0.2)");
    cli.add_option("--slots", slots, "Silent connections of the slot probe (default 4000)");
    CLI11_PARSE(cli, argc, argv);
    Log::SetStderrEnabled(false);

    std::printf("| probe | refused | disconnected | server peak MB | honest rounds | honest slowest s |\n");
    std::printf("|---|---|---|---|---|---|\n");
    auto report = [&](const char* name, int refused, int disconnects, long peakKb, int rounds, int failed,
                      double slowest) {
        std::printf("| %s | %d | %d | %.1f | %d ok, %d failed | %.3f |\n", name, refused, disconnects,
                    peakKb / 1024.0, rounds - failed, failed, slowest);
        std::fflush(stdout);
    };

    int round = 0;
    auto runAlongside = [&](const std::function<void()>& step, double duration, long& peak, int& rounds,
                            int& failed, double& slowest) {
        auto start = Clock::now(), lastHonest = Clock::now() - std::chrono::seconds(5);
        while (Since(start) < duration) {
            step();
            peak = std::max(peak, RssKb(pid));
            if (Since(lastHonest) >= 2) {
                lastHonest = Clock::now();
                double took = HonestRound(server, port, ++round);
                ++rounds;
                if (took < 0 || took > 1) ++failed;
                slowest = std::max(slowest, took < 0 ? 5.0 : took);
            }
        }
    };

    for (const Probe& probe : Probes()) {
        Swarm swarm(probe.connections + 64, bind, server, port);
        std::vector<int> index;
        for (size_t i = 0; i < probe.connections; ++i) index.push_back(swarm.Open());
        std::map<int, bool> setUp;
        long peak = 0;
        int rounds = 0, failed = 0, tick = 0;
        double slowest = 0;
        auto lastTick = Clock::now();
        runAlongside(
            [&] {
                swarm.Pump(1);
                for (size_t i = 0; i < index.size(); ++i) {
                    int id = index[i];
                    Conn& c = swarm.conns[id];
                    if (!swarm.host.connected(id) || c.gone) continue;
                    if (!setUp[id]) {
                        setUp[id] = true;
                        swarm.Say(id, Hello{v::kGameVersion, "Ann" + std::to_string(i)});
                        swarm.Pump(20);
                        probe.setUp(swarm, id, static_cast<int>(i));
                    }
                }
                for (auto& [id, c] : swarm.conns)  // connections opened by the probe itself
                    if (c.welcomed && !setUp[id] && swarm.host.connected(id)) {
                        setUp[id] = true;
                        swarm.Say(id, Hello{v::kGameVersion, Text(40000)});
                    }
                if (Since(lastTick) >= 1.0 / probe.ticksPerSecond) {
                    lastTick = Clock::now();
                    ++tick;
                    for (size_t i = 0; i < index.size(); ++i)
                        if (setUp[index[i]] && swarm.host.connected(index[i]))
                            probe.tick(swarm, index[i], static_cast<int>(i), tick);
                }
            },
            seconds, peak, rounds, failed, slowest);
        report(probe.name, swarm.Refused(), swarm.disconnects, peak, rounds, failed, slowest);
    }

    {  // slots: thousands of connections that never say hello
        Swarm swarm(static_cast<size_t>(slots), bind, server, port);
        for (int i = 0; i < slots; ++i) swarm.Open();
        long peak = 0;
        int rounds = 0, failed = 0;
        double slowest = 0;
        runAlongside([&] { swarm.Pump(1); }, std::max(seconds, 15.0), peak, rounds, failed, slowest);
        report("slots (connections that never say hello)", swarm.Refused(), swarm.disconnects, peak, rounds,
               failed, slowest);
    }
    return 0;
}
