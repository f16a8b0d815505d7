// Load on a room directory of several wreckmoor-server processes (started by
// bench/directory_load.sh, run by hand): simulated players come online through the
// processes in turn, every fifth creates a room of five and the others join it, through
// the redirect when the room lives elsewhere; each player then creates its car and
// streams it 20 times a second, stamped with the send time, to the other four. Every
// report interval it prints deliveries per second, one-way latency (p50, p99), players
// seated and lost seats; at the end it measures lobby list latency across processes
// (a room created through one process until a lobby on another lists it, p50 and p99).
// Not a test: it has no pass or fail beyond lost seats, and it stops by itself.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace {

using namespace wm;
using Clock = std::chrono::steady_clock;
namespace v = netvocab;

// A player's number gives its room and its part: number / 5 is the room and the player with number
// % 5 == 0 creates it. Player 12 joins room 2, which player 10 creates.
constexpr int kRoomSize = 5;
constexpr size_t kPayload = 120;  // about a car's state

// Sender and receiver both run in this process, so subtracting two readings of this one steady
// clock gives a one-way latency without any clock synchronisation.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Settings {
    std::vector<std::string> servers;
    int players = 1000;
    int seconds = 60;
    int threads = 4;
    // No option changes this rate; 20 Hz makes a send period of 50 ms.
    double hz = 20;
    int reportSeconds = 60;
    int probes = 100;
};

// State shared by the client threads and the main thread. The counters and flags are atomic and
// need no lock; latencies and delivered are touched only while holding the mutex.
struct Shared {
    // One flag per room, raised when its creator is seated. Atomics cannot be moved, so the vector
    // gets its full size in the constructor and must not grow later.
    std::vector<std::atomic<bool>> roomReady;
    std::atomic<int> seated{0}, lost{0}, moved{0}, refused{0}, disconnected{0}, retries{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<int64_t> latencies;  // this interval's
    uint64_t delivered = 0;
    explicit Shared(int rooms) : roomReady(static_cast<size_t>(rooms)) {}
};

bool Split(const std::string& address, std::string& host, uint16_t& port) {
    return ParseServerAddress(address, host, port);
}

// One simulated player, owned by a single client thread, so its fields need no locking.
struct Player {
    int id = 0;
    int conn = -1;
    int stage = 0;  // 0 connecting, 1 greeted, 2 asked, 3 seated and streaming, 4 lost
    // Set by a redirect and presented to the process redirected to; empty means the next
    // connection is an ordinary arrival at the lobby's process.
    std::string token;
    int32_t view = 0;
    uint32_t seq = 0;
    int64_t nextSend = 0;
};

// Runs players first to first + count - 1 on one connection host. Each round handles network
// events, then sends the room requests and car states that are due, then flushes. Event handling
// moves a player between stages; the loop below it acts on the stage it finds.
void RunThread(const Settings& s, Shared& shared, int first, int count) {
    // Twice the player count, because a redirected player opens its new connection before closing
    // the old one.
    RawClientHost host(static_cast<size_t>(count) * 2 + 4);
    std::vector<Player> players(static_cast<size_t>(count));
    // Maps a connection number to an index in players, -1 for none. Old entries stay after a move,
    // so the event handler also compares the number with the player's current connection.
    std::vector<int> byConn(static_cast<size_t>(count) * 2 + 4, -1);
    // Opens a connection and makes it the player's current one, which turns later events of the
    // previous connection into ignored ones. On false the stage is unchanged, so the caller
    // decides what becomes of the player.
    auto connect = [&](Player& p, const std::string& address) {
        std::string h;
        uint16_t port = 0;
        if (!Split(address, h, port)) return false;
        p.conn = host.Connect(h, port);
        if (p.conn < 0) return false;
        if (static_cast<size_t>(p.conn) >= byConn.size()) byConn.resize(static_cast<size_t>(p.conn) + 1, -1);
        // The index comes from the player's address, so p must be an element of players, and that
        // vector must keep its size.
        byConn[static_cast<size_t>(p.conn)] = static_cast<int>(&p - players.data());
        p.stage = 0;
        return true;
    };
    for (int i = 0; i < count; ++i) {
        Player& p = players[static_cast<size_t>(i)];
        p.id = first + i;
        // Spreads arrivals over the processes by number: with three servers, player 7 starts at
        // server 1. Members of one room therefore often start on different processes.
        connect(p, s.servers[static_cast<size_t>(p.id) % s.servers.size()]);
    }
    const int64_t period = static_cast<int64_t>(1e9 / s.hz);
    std::vector<uint8_t> payload(kPayload, 0x5A);
    std::vector<int64_t> latencies;
    uint64_t delivered = 0;
    auto roomName = [](int id) { return "load " + std::to_string(id / kRoomSize); };
    // Builds the create or join message from the player's number alone, so the same request can be
    // repeated word for word on the new process after a redirect.
    auto request = [&](Player& p) {
        if (p.id % kRoomSize == 0) {
            RoomOptions o = v::CreationRoomOptions();
            return wire::Encode(wire::ClientMessage(wire::CreateRoom{roomName(p.id), o, {}}));
        }
        return wire::Encode(wire::ClientMessage(wire::JoinRoom{roomName(p.id), {}}));
    };
    // Marks a player lost for good. The stage checks keep the totals right: a streaming player
    // leaves the seated count, and a second call for the same player adds nothing to lost.
    auto lose = [&](Player& p) {
        if (p.stage == 3) shared.seated.fetch_sub(1);
        if (p.stage != 4) shared.lost.fetch_add(1);
        p.stage = 4;
    };
    auto lastFlush = Clock::now();
    while (!shared.stop.load(std::memory_order_relaxed)) {
        host.Service(1, [&](const RawClientHost::Event& e) {
            if (e.connection < 0 || static_cast<size_t>(e.connection) >= byConn.size()) return;
            int index = byConn[static_cast<size_t>(e.connection)];
            if (index < 0) return;
            Player& p = players[static_cast<size_t>(index)];
            if (p.conn != e.connection) return;  // an old connection (before a move)
            if (e.type == RawClientHost::Event::Type::Connected) {
                host.Send(p.conn, 0,
                          wire::Encode(
                              wire::ClientMessage(wire::Hello{v::kGameVersion, "p" + std::to_string(p.id)})));
                // A token means this connection follows a redirect: the reservation goes out after
                // the greeting and before the repeated request. There is no wait for the room's
                // flag here, since the request was already made once.
                if (!p.token.empty()) {
                    host.Send(p.conn, 0, wire::Encode(wire::ClientMessage(wire::Reservation{p.token})));
                    host.Send(p.conn, 0, request(p));
                    p.stage = 2;
                } else {
                    // Without a token the player waits in stage 1 until the loop below finds that
                    // it may ask for its room.
                    p.stage = 1;
                }
                return;
            }
            if (e.type == RawClientHost::Event::Type::Disconnected) {
                // Stage 4 is included so that a player already lost, such as a refused one, does
                // not reconnect when its connection closes; it counts as disconnected but not as
                // lost again.
                if (p.stage == 3 || p.stage == 4) {  // a seat lost
                    shared.disconnected.fetch_add(1);
                    lose(p);
                    return;
                }
                // Not seated yet (a connection attempt that timed out on a busy machine):
                // come online again through the lobby's process, as the game does.
                shared.retries.fetch_add(1);
                // Drops the reservation from an earlier redirect, so that the new connection
                // starts from stage 1 instead of presenting the token at the lobby's process.
                p.token.clear();
                if (!connect(p, s.servers[static_cast<size_t>(p.id) % s.servers.size()])) lose(p);
                return;
            }
            if (e.channel == wire::kStreamChannel) {
                // The send time is read from bytes 16 to 23, so a shorter message is skipped. The
                // copy below avoids reading a 64-bit value from a possibly unaligned address.
                if (e.size < 16 + 8) return;
                int64_t sent;
                std::memcpy(&sent, e.data + 16, 8);
                latencies.push_back(NowNs() - sent);
                ++delivered;
                return;
            }
            auto m = wire::DecodeServerMessage(e.data, e.size);
            if (!m) return;
            if (auto* r = std::get_if<wire::Redirect>(&*m)) {
                shared.moved.fetch_add(1);
                // Kept before connecting, because the Connected event of the new connection looks
                // at the token to choose its path.
                p.token = r->token;
                // Remembered here because connect overwrites p.conn. Once the new connection is
                // current, the closing of the old one is not taken for a lost seat.
                int old = p.conn;
                if (!connect(p, r->address)) lose(p);
                host.Disconnect(old);
                return;
            }
            if (auto* j = std::get_if<wire::JoinedRoom>(&*m)) {
                // The first view number granted by the room identifies this player's car, both
                // when creating it and in each state streamed afterwards.
                p.view = j->viewIdFirst;
                host.Send(p.conn, 0,
                          wire::Encode(wire::ClientMessage(
                              wire::SetPlayerProperties{{{v::kPlayerReady, NetValue(v::kReadyInRace)}}})));
                host.Send(p.conn, 0,
                          wire::Encode(wire::ClientMessage(
                              wire::Instantiate{p.view, "car1prefabOnline", Vec3(0), Quat(1, 0, 0, 0)})));
                // Releases the four joiners. Raising the flag at the creator's own JoinedRoom, not
                // when it asks, keeps them from asking for a room that does not exist yet.
                if (p.id % kRoomSize == 0) shared.roomReady[static_cast<size_t>(p.id / kRoomSize)] = true;
                p.stage = 3;
                // Spreads first sends over one period in 50 slots, so that players seated together
                // do not all send at once. With a 50 ms period, player 10 starts 10 ms from now
                // and player 49 starts 49 ms from now.
                p.nextSend = NowNs() + (period * (p.id % 50)) / 50;
                shared.seated.fetch_add(1);
                return;
            }
            if (auto* f = std::get_if<wire::OperationFailed>(&*m)) {
                // Failing to connect, create or join leaves the player without a seat, so it is
                // given up; failures of other operations are ignored.
                if (f->operation == wire::Operation::CreateRoom ||
                    f->operation == wire::Operation::JoinRoom || f->operation == wire::Operation::Connect) {
                    shared.refused.fetch_add(1);
                    // The count is shared by all threads, which keeps a mass refusal from flooding
                    // the error output.
                    if (shared.refused.load() <= 5)
                        std::fprintf(stderr, "refused player %d: %s\n", p.id, f->message.c_str());
                    lose(p);
                }
            }
        });
        int64_t now = NowNs();
        for (Player& p : players) {
            // A creator may ask as soon as it is greeted; a joiner waits for its room's flag.
            // Moving to stage 2 makes the request go out once per connection.
            if (p.stage == 1 &&
                (p.id % kRoomSize == 0 || shared.roomReady[static_cast<size_t>(p.id / kRoomSize)])) {
                host.Send(p.conn, 0, request(p));
                p.stage = 2;
            }
            if (p.stage != 3 || now < p.nextSend) continue;
            // Adding to the due time, not to now, keeps the average rate when a round is slightly
            // late. Due at 100 ms and served at 120, the next is 150; served at 180, 150 has
            // passed too, so the next is 230.
            p.nextSend += period;
            if (p.nextSend < now) p.nextSend = now + period;  // fell behind: skip, never burst
            // Read afresh for each send: using the round's earlier time would add the work done
            // for the players before this one to the measured latency.
            int64_t stamp = NowNs();
            std::memcpy(payload.data(), &stamp, 8);
            host.Send(p.conn, wire::kStreamChannel,
                      wire::Encode(wire::ClientMessage(wire::StreamOut{p.view, ++p.seq, payload})));
        }
        host.Flush();
        // Samples gather in this thread's own vector and are merged at most every 200 ms, so the
        // threads seldom compete for the mutex.
        if (Clock::now() - lastFlush > std::chrono::milliseconds(200)) {
            lastFlush = Clock::now();
            std::lock_guard lock(shared.mutex);
            shared.latencies.insert(shared.latencies.end(), latencies.begin(), latencies.end());
            shared.delivered += delivered;
            latencies.clear();
            delivered = 0;
        }
    }
}

// Gives the q-quantile in milliseconds from nanosecond samples, 0 when there are none. It partly
// reorders v instead of sorting it: for 200 samples and q = 0.5, k is 100, the 101st smallest. The
// cap on k keeps q = 1 inside the vector.
double Percentile(std::vector<int64_t>& v, double q) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return static_cast<double>(v[k]) / 1e6;
}

// A room created through one process until a lobby client on another lists it.
void ProbeLobbyLatency(const Settings& s) {
    // The probe needs a second process for the watcher.
    if (s.servers.size() < 2 || s.probes <= 0) return;
    RawClientHost host(static_cast<size_t>(s.probes) + 8);  // a connection for each move
    std::string h;
    uint16_t port = 0;
    Split(s.servers[0], h, port);
    int creatorLobby = host.Connect(h, port);
    Split(s.servers[1], h, port);
    int watcher = host.Connect(h, port);
    // The connection that currently creates rooms: the lobby connection at first, then whichever
    // one the latest redirect led to.
    int creator = creatorLobby;
    std::map<int, std::vector<wire::ServerMessage>> got;
    // Runs one round of events for the probe. New connections greet and join the lobby; received
    // messages are filed under their connection in got, where the loops below look for them.
    auto serve = [&](int ms) {
        host.Service(ms, [&](const RawClientHost::Event& e) {
            if (e.type == RawClientHost::Event::Type::Connected) {
                host.Send(e.connection, 0,
                          wire::Encode(wire::ClientMessage(
                              wire::Hello{v::kGameVersion, "probe" + std::to_string(e.connection)})));
                host.Send(e.connection, 0, wire::Encode(wire::ClientMessage(wire::JoinLobby{})));
            }
            if (e.type == RawClientHost::Event::Type::Received && e.connection >= 0)
                if (auto m = wire::DecodeServerMessage(e.data, e.size)) got[e.connection].push_back(*m);
        });
        host.Flush();
    };
    auto until = Clock::now() + std::chrono::seconds(10);
    auto inLobby = [&](int c) {
        for (auto& m : got[c])
            if (std::holds_alternative<wire::LobbyJoined>(m)) return true;
        return false;
    };
    while (Clock::now() < until && !(inLobby(creator) && inLobby(watcher))) serve(5);
    std::vector<int64_t> samples;
    for (int k = 0; k < s.probes; ++k) {
        std::string name = "probe " + std::to_string(k);
        // Drops lists seen during earlier probes, so that the search below goes through new
        // messages only.
        got[watcher].clear();
        // Started before the request is sent, so a sample includes any redirect and reconnection
        // on the way, not just the spreading of the list.
        int64_t start = NowNs();
        // Each probe room is created and left at once: the creator comes back each time.
        host.Send(creator, 0,
                  wire::Encode(wire::ClientMessage(wire::CreateRoom{name, v::CreationRoomOptions(), {}})));
        bool seen = false;
        auto limit = Clock::now() + std::chrono::seconds(5);
        while (!seen && Clock::now() < limit) {
            serve(1);
            for (auto& m : got[watcher])
                if (auto* list = std::get_if<wire::RoomList>(&m))
                    for (auto& r : list->rooms)
                        if (r.name == name && !r.removedFromList) seen = true;
            for (auto& m : got[creator])
                if (auto* r = std::get_if<wire::Redirect>(&m)) {  // the room goes to a lighter process
                    std::string rh;
                    uint16_t rp = 0;
                    Split(r->address, rh, rp);
                    // Copied because r points into got[creator], which is cleared next. That
                    // clearing also ends the walk over those messages, hence the break below.
                    std::string token = r->token;
                    got[creator].clear();
                    int next = host.Connect(rh, rp);
                    if (next < 0) break;
                    // Uses an empty handler instead of serve, so that the new connection does not
                    // join the lobby; its greeting, reservation and repeated request are sent
                    // explicitly below.
                    while (next >= 0 && !host.connected(next) && Clock::now() < limit)
                        host.Service(1, [](const RawClientHost::Event&) {});
                    host.Send(next, 0,
                              wire::Encode(wire::ClientMessage(wire::Hello{v::kGameVersion, "probe"})));
                    host.Send(next, 0, wire::Encode(wire::ClientMessage(wire::Reservation{token})));
                    host.Send(next, 0,
                              wire::Encode(
                                  wire::ClientMessage(wire::CreateRoom{name, v::CreationRoomOptions(), {}})));
                    host.Flush();
                    // Closes the connection left over from an earlier redirect but keeps the first
                    // lobby connection open.
                    if (creator != creatorLobby) host.Disconnect(creator);
                    creator = next;
                    break;
                }
        }
        // A probe that timed out adds no sample; it shows only as the gap between the two counts
        // printed at the end.
        if (seen) samples.push_back(NowNs() - start);
        host.Send(creator, 0, wire::Encode(wire::ClientMessage(wire::LeaveRoom{false})));
        // Gives the departure some rounds to be sent and answered before the next probe; the
        // replies are then discarded so that they are not read as answers to the next request.
        for (int i = 0; i < 20; ++i) serve(1);
        got[creator].clear();
    }
    std::printf("lobby list latency across processes: %zu of %d probes seen, p50 %.2f ms, p99 %.2f ms\n",
                samples.size(), s.probes, Percentile(samples, 0.5), Percentile(samples, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    // Options are read as name and value pairs; an unknown name is skipped along with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], val = argv[i + 1];
        if (k == "--servers") {
            size_t at = 0;
            while (at <= val.size()) {
                size_t comma = val.find(',', at);
                // The last address has no comma after it, so the end of the text stands in; at
                // then passes the size and the loop ends. Empty pieces are skipped: "a:1,,b:2"
                // gives two servers.
                if (comma == std::string::npos) comma = val.size();
                if (comma > at) s.servers.push_back(val.substr(at, comma - at));
                at = comma + 1;
            }
        } else if (k == "--players") {
            s.players = std::stoi(val);
        } else if (k == "--seconds") {
            s.seconds = std::stoi(val);
        } else if (k == "--threads") {
            s.threads = std::stoi(val);
        } else if (k == "--report") {
            s.reportSeconds = std::stoi(val);
        } else if (k == "--probes") {
            s.probes = std::stoi(val);
        }
    }
    if (s.servers.empty() || s.players < kRoomSize) {
        std::fprintf(
            stderr,
            "usage: bench_directory_load --servers H:P,H:P,... [--players N] [--seconds S] [--threads T] "
            "[--report S] [--probes N]\n");
        return 2;
    }
    wm::Log::SetMinimumLevel(wm::LogLevel::Warning);
    // Rounds down to whole rooms, 1003 players to 1000, since each room needs all five. This must
    // come before the shared flags are sized and the threads start reading s.
    s.players -= s.players % kRoomSize;
    Shared shared(s.players / kRoomSize);
    std::vector<std::thread> threads;
    // Rooms per thread are rounded up, then turned into players. For 35 players and 4 threads, 7
    // rooms give (7 + 3) / 4 = 2 rooms, so the threads get 10, 10, 10 and 5. With fewer rooms than
    // threads, fewer threads start.
    int per = (s.players / kRoomSize + s.threads - 1) / s.threads * kRoomSize;  // whole rooms per thread
    for (int first = 0; first < s.players; first += per)
        threads.emplace_back(RunThread, std::cref(s), std::ref(shared), first,
                             std::min(per, s.players - first));
    std::printf("%d players in rooms of %d on %zu processes, %d client threads, %.0f Hz, %d s\n", s.players,
                kRoomSize, s.servers.size(), static_cast<int>(threads.size()), s.hz, s.seconds);
    std::printf("%8s %10s %14s %9s %9s %8s %6s %6s\n", "second", "seated", "deliveries/s", "p50 ms", "p99 ms",
                "moved", "lost", "refused");
    auto start = Clock::now();
    auto last = start;
    while (Clock::now() - start < std::chrono::seconds(s.seconds)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto now = Clock::now();
        // Reports when an interval is over, and also at the end of the run, so a last, shorter
        // interval is printed too: 90 s with a 60 s interval gives lines at about 60 and 90.
        if (now - last < std::chrono::seconds(s.reportSeconds) &&
            now - start < std::chrono::seconds(s.seconds))
            continue;
        std::vector<int64_t> lat;
        uint64_t delivered;
        {
            std::lock_guard lock(shared.mutex);
            // Swapping takes the samples and leaves an empty vector for the next interval, holding
            // the lock only briefly; the percentiles are worked out after it is released.
            lat.swap(shared.latencies);
            delivered = std::exchange(shared.delivered, 0);
        }
        // The measured length of the interval, not the configured one, so the rate stays right for
        // late wake-ups and a short last interval.
        double span = std::chrono::duration<double>(now - last).count();
        last = now;
        // Deliveries and latencies belong to this interval; moved, lost and refused are totals
        // since the start.
        std::printf("%8.0f %10d %14.0f %9.2f %9.2f %8d %6d %6d\n",
                    std::chrono::duration<double>(now - start).count(), shared.seated.load(),
                    static_cast<double>(delivered) / span, Percentile(lat, 0.5), Percentile(lat, 0.99),
                    shared.moved.load(), shared.lost.load(), shared.refused.load());
        std::fflush(stdout);
    }
    // Runs before the stop flag is set, so the lobby latency is measured while the players are
    // still streaming.
    ProbeLobbyLatency(s);
    shared.stop = true;
    // Joining first makes the totals below final, and keeps s and shared alive for as long as the
    // threads refer to them.
    for (auto& t : threads) t.join();
    std::printf(
        "seated %d of %d, lost seats %d (refused %d, disconnected %d), moved %d, connection retries %d\n",
        shared.seated.load(), s.players, shared.lost.load(), shared.refused.load(),
        shared.disconnected.load(), shared.moved.load(), shared.retries.load());
    return shared.lost.load() == 0 ? 0 : 1;
}
