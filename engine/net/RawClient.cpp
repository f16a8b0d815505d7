// The bare ENet client host; see RawClient.h.
#include "engine/net/RawClient.h"

#include <enet/enet.h>

#include <span>
#include <vector>

#include "engine/net/Protocol.h"
#include "engine/net/RoomServer.h"
#include "engine/net/SendBatch.h"

namespace wm {

// Runs any number of light client connections, up to the host's peer limit, over one ENet socket,
// numbering them by their place in two parallel vectors. Connecting and sending only queue work,
// which leaves on a flush or while servicing. Servicing also turns ENet's events into handler
// calls and is what moves a connection's up flag, so it has to run regularly. Entries are not
// removed, so numbers stay valid and are not reused.
struct RawClientHost::Impl {
    ENetHost* host = nullptr;
    std::vector<ENetPeer*> peers;
    std::vector<bool> up;
    ~Impl() {
        if (!host) return;
        // A closed connection's pointer may by now name a slot that ENet gave to a later one, so
        // the up flag decides, not the pointer.
        for (size_t i = 0; i < peers.size(); ++i)
            if (peers[i] && up[i]) enet_peer_disconnect_now(peers[i], 0);
        enet_host_flush(host);
        enet_host_destroy(host);
    }
    int IndexOf(ENetPeer* p) const { return static_cast<int>(reinterpret_cast<intptr_t>(p->data)) - 1; }
};

RawClientHost::RawClientHost(size_t maxConnections, const std::string& bindAddress)
    : impl(std::make_unique<Impl>()) {
    // Leaves the host null: ok() is then false, Connect returns -1 and Service and Flush do
    // nothing.
    if (!EnsureEnetInitialized()) return;
    ENetAddress local{};
    // Only a numeric address binds; an empty or unparsable one falls back to the system's choice.
    bool bound = !bindAddress.empty() && enet_address_set_host_ip(&local, bindAddress.c_str()) == 0;
    local.port = 0;
    impl->host = enet_host_create(bound ? &local : nullptr, maxConnections, wire::kChannelCount, 0, 0);
    // Hundreds of light clients share this socket: each tick of the server lands on it at once.
    if (impl->host && maxConnections > 1) {
        enet_socket_set_option(impl->host->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
        enet_socket_set_option(impl->host->socket, ENET_SOCKOPT_SNDBUF, 4 << 20);
    }
}

RawClientHost::~RawClientHost() = default;

bool RawClientHost::ok() const {
    return impl->host != nullptr;
}

int RawClientHost::Connect(const std::string& host, uint16_t port, uint32_t data) {
    if (!impl->host) return -1;
    ENetAddress address{};
    // Tries a numeric address first, so that a name lookup, which can block, runs only when
    // needed.
    if (enet_address_set_host_ip(&address, host.c_str()) != 0 &&
        enet_address_set_host(&address, host.c_str()) != 0)
        return -1;
    address.port = port;
    // Null when all of the host's peer slots are taken.
    ENetPeer* peer = enet_host_connect(impl->host, &address, wire::kChannelCount, data);
    if (!peer) return -1;
    enet_peer_ping_interval(peer, wire::kPingIntervalMs);
    impl->peers.push_back(peer);
    impl->up.push_back(false);
    // Stored one too high so that null data reads as -1: the first connection stores 1, and both
    // IndexOf and the return below give 0.
    peer->data = reinterpret_cast<void*>(static_cast<intptr_t>(impl->peers.size()));
    return static_cast<int>(impl->peers.size()) - 1;
}

void RawClientHost::Send(int connection, uint8_t channel, const uint8_t* data, size_t size) {
    if (connection < 0 || static_cast<size_t>(connection) >= impl->peers.size() || !impl->up[connection])
        return;
    ENetPacket* p =
        enet_packet_create(data, size, channel == wire::kReliableChannel ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet only once it is queued; a refused one, such as after Disconnect, must
    // be freed here.
    if (enet_peer_send(impl->peers[connection], channel, p) < 0) enet_packet_destroy(p);
}

// Waits up to timeoutMs for the first event only, then drains those already queued. The data given
// to the handler points into the packet and is gone after the call.
void RawClientHost::Service(int timeoutMs, const EventHandler& handler) {
    if (!impl->host) return;
    ENetEvent ev;
    std::vector<std::span<const uint8_t>> batch;
    int r = enet_host_service(impl->host, &ev, static_cast<enet_uint32>(timeoutMs));
    while (r > 0) {
        Event out;
        out.connection = impl->IndexOf(ev.peer);
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                // Set before the handler runs, so that it can send at once.
                impl->up[out.connection] = true;
                out.type = Event::Type::Connected;
                handler(out);
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                out.type = Event::Type::Received;
                out.channel = ev.channelID;
                if (wire::SplitBatch(ev.packet->data, ev.packet->dataLength, batch)) {
                    out.inBatch = true;
                    for (std::span<const uint8_t> m : batch) {
                        out.data = m.data();
                        out.size = m.size();
                        handler(out);
                    }
                } else {
                    out.data = ev.packet->data;
                    out.size = ev.packet->dataLength;
                    handler(out);
                }
                enet_packet_destroy(ev.packet);
                break;
            // Also arrives for an attempt that never connected, without a Connected before it.
            case ENET_EVENT_TYPE_DISCONNECT:
                impl->up[out.connection] = false;
                out.type = Event::Type::Disconnected;
                out.disconnectData = ev.data;
                handler(out);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
        r = enet_host_check_events(impl->host, &ev);
    }
}

void RawClientHost::Flush() {
    if (!impl->host) return;
    // Hundreds of light clients' sends leave together.
    SendBatch batch(impl->host->socket);
    enet_host_flush(impl->host);
}

bool RawClientHost::connected(int connection) const {
    return connection >= 0 && static_cast<size_t>(connection) < impl->up.size() && impl->up[connection];
}

// Does nothing for an attempt still pending. The connection counts as up until Service reports
// Disconnected.
void RawClientHost::Disconnect(int connection) {
    if (!connected(connection)) return;
    enet_peer_disconnect(impl->peers[connection], 0);
}

}  // namespace wm
