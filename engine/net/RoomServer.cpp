// The ENet side of the room server; see RoomServer.h.
#include "engine/net/RoomServer.h"

#include <enet/enet.h>

#include <chrono>
#include <unordered_map>

#include "engine/core/Log.h"

namespace wm {

bool EnsureEnetInitialized() {
    static const bool ok = enet_initialize() == 0;  // thread-safe static initialisation
    return ok;
}

struct RoomServer::Host : ServerTransport {
    explicit Host(const RoomServiceOptions& o) : service(*this, o) {}
    ~Host() override {
        if (host) enet_host_destroy(host);
    }

    // A packet ENet cannot take (too large, or the peer's link is gone) is reported back:
    // the service counts and logs it.
    bool Send(PeerId id, uint8_t channel, const wire::Bytes& bytes) override {
        auto it = peers.find(id);
        if (it == peers.end() || bytes.size() > wire::kMaxPacketSize) return false;
        ENetPacket* packet = MakePacket(channel, bytes);
        if (!packet) return false;
        if (enet_peer_send(it->second, channel, packet) < 0) {
            if (packet->referenceCount == 0) enet_packet_destroy(packet);
            return false;
        }
        return true;
    }
    bool SendToMany(const std::vector<PeerId>& ids, uint8_t channel, const wire::Bytes& bytes) override {
        if (bytes.size() > wire::kMaxPacketSize) return false;
        ENetPacket* packet = MakePacket(channel, bytes);
        if (!packet) return false;
        bool all = true;
        for (PeerId id : ids) {
            auto it = peers.find(id);
            if (it == peers.end() || enet_peer_send(it->second, channel, packet) < 0) all = false;
        }
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
        return all;
    }
    void Disconnect(PeerId id, DisconnectCause cause) override {
        auto it = peers.find(id);
        if (it == peers.end()) return;
        // Queued messages (the refusal that explains it) still go out first.
        enet_peer_disconnect_later(it->second, static_cast<enet_uint32>(cause));
        peers.erase(it);
    }
    static ENetPacket* MakePacket(uint8_t channel, const wire::Bytes& bytes) {
        return enet_packet_create(bytes.data(), bytes.size(),
                                  channel == wire::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
    }

    void HandleEvent(ENetEvent& ev) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT: {
                if (ev.data != wire::kWireVersion) {
                    Log::Warning(Str("Room server: refused a client of wire version ", ev.data));
                    enet_peer_disconnect_later(
                        ev.peer, static_cast<enet_uint32>(DisconnectCause::IncompatibleProtocol));
                    ev.peer->data = nullptr;
                    break;
                }
                PeerId id = nextPeer++;
                ev.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
                peers[id] = ev.peer;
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
    std::unordered_map<PeerId, ENetPeer*> peers;
    PeerId nextPeer = 1;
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
    auto h = std::make_unique<Host>(options.service);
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
    while (!stop.load(std::memory_order_relaxed)) Pump(5);
}

void RoomServer::Service(int timeoutMs) {
    if (host) Pump(timeoutMs);
}

void RoomServer::Pump(int timeoutMs) {
    ENetEvent ev;
    int r = enet_host_service(host->host, &ev, static_cast<enet_uint32>(timeoutMs));
    while (r > 0) {
        host->HandleEvent(ev);
        r = enet_host_check_events(host->host, &ev);
    }
    host->service.Flush();
    enet_host_flush(host->host);
    std::lock_guard lock(statsMutex);
    statsCopy = host->service.stats();
    peersCopy = host->service.PeerCount();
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

int RunRoomServer(const RoomServerOptions& options, const std::atomic<bool>& stop) {
    RoomServer server(options);
    std::string error;
    if (!server.Open(error)) {
        Log::Error(Str("Room server: ", error));
        return 1;
    }
    Log::Info(Str("Room server listening on ", options.bindAddress, ":", server.port()));
    server.Run(stop);
    RoomServiceStats s = server.stats();
    Log::Info(Str("Room server stopping (", s.messagesIn, " messages, ", s.malformed, " malformed, ",
                  s.refused, " refused)"));
    server.Stop();
    return 0;
}

}  // namespace wm
