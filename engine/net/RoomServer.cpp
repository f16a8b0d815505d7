// The ENet side of the room server; see RoomServer.h.
#include "engine/net/RoomServer.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/EnetMemory.h"
#include "engine/net/SendBatch.h"

namespace wm {

bool EnsureEnetInitialized() {
    // Every ENet host of the process (servers and clients) takes its packets and commands
    // from the pools: thousands of small blocks a second, each freed a moment later.
    static const ENetCallbacks pooled{&enetmemory::Allocate, &enetmemory::Release, nullptr};
    static const bool ok = enet_initialize_with_callbacks(ENET_VERSION, &pooled) == 0;  // thread-safe
    return ok;
}

// Streams leave in batches small enough for one datagram: a lost datagram loses one
// tick of updates from a few cars, never a fragment of a larger packet.
constexpr size_t kStreamBatchBytes = 1200;
// A served tick is cut into slices of about this length. What a room's players send is
// held for a tick from the first of it, then leaves for the room's peers together: the
// players' updates of one tick reach each room-mate as one datagram, whatever the phase of
// their sends, and the rooms' sends spread over the tick as their traffic does. What
// arrived is taken in once a slice, so the socket holds at most a slice of traffic and a
// busy server does not wake once per datagram.
constexpr auto kSlice = std::chrono::milliseconds(2);
constexpr int kMaxSlices = 16;
// Service calls in one take-in at most, so that a flood cannot keep a tick from ending.
constexpr int kTakeInPasses = 64;
// Datagrams ENet reads from the socket in one service call at most.
constexpr enet_uint32 kEnetReadsPerCall = 256;
// Socket buffers for a slice's bursts each way (the kernel may grant less).
constexpr int kSocketBufferBytes = 4 << 20;
// Connection requests one address may hold ENet slots with, beyond the rules' own limit:
// the few over it are told why by the rules, the rest are dropped before they take a slot.
constexpr size_t kSlotsOverAddressLimit = 4;

struct RoomServer::Host : ServerTransport {
    using Clock = std::chrono::steady_clock;
    Host(const RoomServiceOptions& o, Clock::duration hold) : service(*this, o), tick(hold) {}
    ~Host() override {
        if (host) enet_host_destroy(host);
    }

    // One connected peer and what the tick has for it, per channel.
    struct Link {
        ENetPeer* peer = nullptr;
        wire::BatchWriter out[wire::kChannelCount] = {wire::BatchWriter(wire::kMaxPacketSize),
                                                      wire::BatchWriter(kStreamBatchBytes)};
        bool waiting = false;  // listed among its group's waiting peers
        uint64_t group = 0;    // the peers whose messages leave together (its room)
    };

    // Messages wait for the tick's end; a packet ENet cannot take then (the peer's link is
    // gone) is counted and logged as a send failure. Too large a message is refused here.
    bool Send(PeerId id, uint8_t channel, const wire::Bytes& bytes) override {
        auto it = peers.find(id);
        if (it == peers.end() || channel >= wire::kChannelCount || bytes.size() > wire::kMaxPacketSize)
            return false;
        Queue(id, it->second, channel, bytes.data(), bytes.size());
        return true;
    }
    bool SendToMany(const std::vector<PeerId>& ids, uint8_t channel, const wire::Bytes& bytes) override {
        if (channel >= wire::kChannelCount || bytes.size() > wire::kMaxPacketSize) return false;
        bool all = true;
        for (PeerId id : ids) {
            auto it = peers.find(id);
            if (it == peers.end())
                all = false;
            else
                Queue(id, it->second, channel, bytes.data(), bytes.size());
        }
        return all;
    }
    // A room's peers wait together: they hear of what happens in it at the same moment.
    void Group(PeerId id, uint64_t group) override {
        auto it = peers.find(id);
        if (it != peers.end()) it->second.group = GroupKey(id, group);
    }
    // A peer outside a room is a group of its own, apart from every room's number.
    static uint64_t GroupKey(PeerId id, uint64_t group) { return group ? group : (uint64_t{1} << 63) | id; }
    void Disconnect(PeerId id, DisconnectCause cause) override {
        auto it = peers.find(id);
        if (it == peers.end()) return;
        // What waits for the peer (the refusal that explains it) goes out first.
        SendWaiting(it->second);
        enet_peer_disconnect_later(it->second.peer, static_cast<enet_uint32>(cause));
        peers.erase(it);
    }

    void Queue(PeerId id, Link& link, uint8_t channel, const uint8_t* data, size_t size) {
        wire::BatchWriter& out = link.out[channel];
        if (!out.empty() && !out.Fits(size)) Emit(link, channel);
        out.Add(data, size);
        ++traffic.messagesOut;
        if (!link.waiting) {
            link.waiting = true;
            auto [it, fresh] = waiting.try_emplace(link.group);
            if (fresh) {
                if (!spare.empty()) {
                    it->second = std::move(spare.back());
                    spare.pop_back();
                }
                due.emplace_back(sliceStart + tick, link.group);
            }
            it->second.push_back(id);
        }
    }
    void Emit(Link& link, uint8_t channel) {
        wire::BatchWriter& out = link.out[channel];
        std::span<const uint8_t> bytes = out.packet();
        ENetPacket* packet = enet_packet_create(
            bytes.data(), bytes.size(), channel == wire::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
        ++traffic.packetsOut;
        if (!packet || enet_peer_send(link.peer, channel, packet) < 0) {
            if (packet && packet->referenceCount == 0) enet_packet_destroy(packet);
            lateFailures += out.messages();
            LogFailure(bytes.size());
        }
        out.Clear();
    }
    void SendWaiting(Link& link) {
        for (uint8_t c = 0; c < wire::kChannelCount; ++c)
            if (!link.out[c].empty()) Emit(link, c);
        link.waiting = false;
    }
    // The waiting messages of every group whose wait ends by `until`, one packet per peer
    // and channel.
    void SendDue(Clock::time_point until) {
        const auto late = Clock::now() - kSlice;
        while (!due.empty() && due.front().first <= until) {
            auto it = waiting.find(due.front().second);
            ++traffic.batchesOut;
            if (due.front().first < late) ++traffic.batchesLate;
            due.pop_front();
            if (it == waiting.end()) continue;
            for (PeerId id : it->second) {
                auto link = peers.find(id);
                if (link != peers.end()) SendWaiting(link->second);
            }
            it->second.clear();
            spare.push_back(std::move(it->second));
            waiting.erase(it);
        }
    }
    void SendAllWaiting() { SendDue(Clock::time_point::max()); }
    void LogFailure(size_t bytes) {
        auto now = std::chrono::steady_clock::now();
        if (now - lastFailureLog < std::chrono::seconds(1)) return;
        lastFailureLog = now;
        Log::Warning(Str("Room server: could not send a packet of ", bytes, " bytes (", lateFailures,
                         " messages lost so far)"));
    }

    void HandleEvent(ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                if (ev.data != wire::kWireVersion) {
                    char ip[64] = {};
                    if (enet_address_get_host_ip(&ev.peer->address, ip, sizeof ip) != 0) ip[0] = 0;
                    Log::Warning(Str("Room server: refused a client at ", ip, " speaking wire version ",
                                     ev.data, "; this server speaks ", int(wire::kWireVersion),
                                     " (the game and the server must come from the same release)"));
                    enet_peer_disconnect_later(
                        ev.peer, static_cast<enet_uint32>(DisconnectCause::IncompatibleProtocol));
                    ev.peer->data = nullptr;
                    break;
                }
                PeerId id = nextPeer++;
                ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                Link& link = peers[id];
                link.peer = ev.peer;
                enet_peer_ping_interval(ev.peer, wire::kPingIntervalMs);
                // ENet drops unreliable packets at random, both ways, whenever a link's round
                // trip swells beyond its usual spread, and climbs back slowly: after a burst of
                // arrivals a busy host lost a tenth of its rooms' car updates on a perfect link.
                // Streams are small and their rate is the game's own, so they always go.
                enet_peer_throttle_configure(ev.peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, 0, 0);
                link.group = GroupKey(id, 0);
                char ip[64] = {};
                if (enet_address_get_host_ip(&ev.peer->address, ip, sizeof ip) != 0) ip[0] = 0;
                if (!service.PeerConnected(id, ip)) ev.peer->data = nullptr;
                break;
            }
            case ENET_EVENT_TYPE_RECEIVE: {
                PeerId id = static_cast<PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data));
                if (id != 0 && peers.count(id))
                    service.Receive(id, ev.channelID, ev.packet->data, ev.packet->dataLength);
                enet_packet_destroy(ev.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT: {
                PeerId id = static_cast<PeerId>(reinterpret_cast<uintptr_t>(ev.peer->data));
                ev.peer->data = nullptr;
                if (id != 0) {
                    peers.erase(id);
                    service.PeerDisconnected(id);
                }
                break;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }

    ENetHost* host = nullptr;
    RoomService service;
    std::unordered_map<PeerId, Link> peers;
    const Clock::duration tick;      // how long a group's first waiting message is held
    Clock::time_point sliceStart{};  // when the slice began, or its latest read
    std::unordered_map<uint64_t, std::vector<PeerId>> waiting;  // by group: peers with messages
    std::deque<std::pair<Clock::time_point, uint64_t>> due;     // groups, by the end of their wait
    std::vector<std::vector<PeerId>> spare;                     // emptied lists, for their memory
    PeerId nextPeer = 1;
    RoomServerTraffic traffic;
    uint64_t lateFailures = 0;  // messages whose packet ENet refused at the tick's end
    std::chrono::steady_clock::time_point lastFailureLog{};
};

RoomServer::RoomServer(RoomServerOptions o) : options(std::move(o)) {}

RoomServer::~RoomServer() {
    Stop();
}

bool RoomServer::Open(std::string& error) {
    if (host) return true;
    if (!EnsureEnetInitialized()) {
        error = "the network library could not start";
        return false;
    }
    ENetAddress address{};
    if (options.bindAddress.empty() || options.bindAddress == "0.0.0.0" || options.bindAddress == "*") {
        address.host = ENET_HOST_ANY;
    } else if (enet_address_set_host_ip(&address, options.bindAddress.c_str()) != 0 &&
               enet_address_set_host(&address, options.bindAddress.c_str()) != 0) {
        error = Str("cannot use the address \"", options.bindAddress, "\"");
        return false;
    }
    address.port = options.port;
    auto h = std::make_unique<Host>(options.service, std::chrono::milliseconds(std::max(options.tickMs, 0)));
    h->host = enet_host_create(&address, options.maxPeers, wire::kChannelCount, 0, 0);
    if (!h->host) {
        error = Str("cannot listen on ", options.bindAddress, ":", options.port,
                    " (in use, or not this machine's)");
        return false;
    }
    h->host->maximumPacketSize = wire::kMaxPacketSize;
    // Data ENet holds for one peer while it reassembles packets: a few whole packets, not
    // megabytes that a thousand silent peers could each fill.
    h->host->maximumWaitingData = 4 * wire::kMaxPacketSize;
    // ENet gives every connection request a peer slot before the rules can apply their
    // per-address limit, so thousands of silent requests from one address could fill every
    // slot and lock honest players out. ENet's own count of peers per address stops them
    // first; with that, large buffers are safe and hold a busy slice either way.
    h->host->duplicatePeers = static_cast<size_t>(std::max(options.service.limits.connectionsPerAddress, 1)) +
                              kSlotsOverAddressLimit;
    enet_socket_set_option(h->host->socket, ENET_SOCKOPT_SNDBUF, kSocketBufferBytes);
    enet_socket_set_option(h->host->socket, ENET_SOCKOPT_RCVBUF, kSocketBufferBytes);
    boundPort = h->host->address.port;
    host = std::move(h);
    return true;
}

bool RoomServer::Start(std::string& error) {
    if (running()) return true;
    if (!Open(error)) return false;
    stopFlag = false;
    thread = std::thread([this] { Run(stopFlag); });
    return true;
}

void RoomServer::Run(const std::atomic<bool>& stop) {
    while (!stop.load(std::memory_order_relaxed)) ServeTick();
}

void RoomServer::ServeTick() {
    if (!host) return;
    if (options.tickMs <= 0) {
        TakeIn(5);
        EndTick();
        return;
    }
    auto now = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration tick = std::chrono::milliseconds(options.tickMs);
    if (nextTick.time_since_epoch().count() == 0 || nextTick > now + tick) nextTick = now + tick;
    if (host->peers.empty() && host->due.empty()) {
        // Nobody here: wait on the socket for a tick rather than waking every slice (a
        // server of several hosts is often mostly idle on a player's machine).
        host->service.Flush();
        CopyStats();
        if (!TakeIn(options.tickMs)) SendQueued();
        CopyTraffic();
        ++host->traffic.ticks;
        nextTick = std::chrono::steady_clock::now() + tick;
        return;
    }
    const auto start = nextTick - tick;
    const auto slices = std::clamp<int64_t>(options.tickMs / kSlice.count(), 1, kMaxSlices);
    for (int64_t s = 0; s < slices; ++s) {
        host->sliceStart = std::chrono::steady_clock::now();
        if (s == 0) host->service.Flush();  // room lists and hello deadlines, once a tick
        CopyStats();  // before what the slice made leaves: whoever receives it may read them at once
        host->SendDue(host->sliceStart + kSlice / 2);
        // ENet walks every peer on each service call and flush; the first walk of the
        // take-in sends the slice, so a slice costs one service call, not a flush beside it.
        if (!TakeIn(0)) SendQueued();
        CopyTraffic();
        std::this_thread::sleep_until(start + tick * (s + 1) / slices);
    }
    ++host->traffic.ticks;
    // A late tick is followed at once by the next, not by a burst that catches up.
    nextTick = std::max(nextTick + tick, std::chrono::steady_clock::now());
}

void RoomServer::Service(int timeoutMs) {
    if (host) Tick(std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
}

void RoomServer::Tick(std::chrono::steady_clock::time_point end) {
    for (;;) {
        TakeIn(0);
        auto now = std::chrono::steady_clock::now();
        if (now >= end) break;
        std::this_thread::sleep_until(std::min(end, now + kSlice));
    }
    EndTick();
}

void RoomServer::SendQueued() {
    SendBatch batch(host->host->socket);
    enet_host_flush(host->host);
}

bool RoomServer::TakeIn(int waitMs) {
    // ENet ends a service call early, before its walks have sent everything, only when it
    // hands out a connection or a disconnection (a timeout found while sending).
    bool sentAll = true;
    for (int pass = 0; pass < kTakeInPasses; ++pass) {
        bool stoppedEarly = false;
        const auto readBefore = host->host->totalReceivedPackets;
        ENetEvent ev;
        // A busy take-in lasts a while: what it reads is held from when it was read, and
        // the waits that end meanwhile end on time (this call's walk sends them).
        host->sliceStart = std::chrono::steady_clock::now();
        if (pass > 0) host->SendDue(host->sliceStart + kSlice / 2);
        const int wait = pass == 0 ? waitMs : 0;
        int r;
        {
            // A call that may wait on the socket sends as it goes: nothing it made may
            // wait with it.
            std::optional<SendBatch> batch;
            if (wait == 0) batch.emplace(host->host->socket);
            r = enet_host_service(host->host, &ev, static_cast<enet_uint32>(wait));
        }
        if (r < 0) return false;
        if (r > 0) {
            do {
                if (ev.type != ENET_EVENT_TYPE_RECEIVE) {
                    sentAll = false;
                    stoppedEarly = true;
                }
                host->HandleEvent(ev);
            } while (enet_host_check_events(host->host, &ev) > 0);
            // Before the next service call sends anything these made (a disconnection):
            // whoever sees it may read the figures at once.
            CopyStats();
        }
        // A service call walks every peer twice; another is made only when this one left
        // datagrams that waited when it read: it read as many as ENet reads in a call, or
        // stopped early at an event. What came while it worked waits for the next slice:
        // on a busy host, passes made for each few new arrivals cost more walks than the
        // arrivals themselves, and a slice that runs long makes the next run longer.
        if (host->host->totalReceivedPackets - readBefore < kEnetReadsPerCall && !stoppedEarly)
            return sentAll;
        enet_uint32 readable = ENET_SOCKET_WAIT_RECEIVE;
        if (enet_socket_wait(host->host->socket, &readable, 0) != 0 || !(readable & ENET_SOCKET_WAIT_RECEIVE))
            return sentAll;
    }
    return false;  // a flood: whatever the passes left goes at the flush
}

void RoomServer::CopyStats() {
    host->traffic.datagramsOut = host->host->totalSentPackets;
    host->traffic.datagramsIn = host->host->totalReceivedPackets;
    std::lock_guard lock(statsMutex);
    statsCopy = host->service.stats();
    statsCopy.sendFailures += host->lateFailures;
    peersCopy = host->service.peerCount();
    trafficCopy = host->traffic;
}

void RoomServer::EndTick() {
    host->service.Flush();
    ++host->traffic.ticks;
    CopyStats();  // before what the tick made leaves: whoever receives it may read them at once
    host->SendAllWaiting();
    SendQueued();
    CopyTraffic();
}

void RoomServer::CopyTraffic() {
    host->traffic.datagramsOut = host->host->totalSentPackets;
    std::lock_guard lock(statsMutex);
    trafficCopy = host->traffic;
}

void RoomServer::Stop() {
    if (thread.joinable()) {
        stopFlag = true;
        thread.join();
    }
    if (!host) return;
    for (size_t i = 0; i < host->host->peerCount; ++i) {
        ENetPeer* peer = &host->host->peers[i];
        if (peer->state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect(peer, static_cast<enet_uint32>(DisconnectCause::DisconnectByServerLogic));
    }
    enet_host_flush(host->host);
    host.reset();
}

RoomService* RoomServer::service() {
    return host ? &host->service : nullptr;
}

RoomServiceStats RoomServer::stats() const {
    std::lock_guard lock(statsMutex);
    return statsCopy;
}

size_t RoomServer::peerCount() const {
    std::lock_guard lock(statsMutex);
    return peersCopy;
}

RoomServerTraffic RoomServer::traffic() const {
    std::lock_guard lock(statsMutex);
    return trafficCopy;
}

}  // namespace wm
