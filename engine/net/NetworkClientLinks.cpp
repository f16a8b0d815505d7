// The networking client's links to a room server: ENet, or offline a room server of our
// own reached without a socket.
#include <enet/enet.h>

#include "engine/core/Log.h"
#include "engine/net/NetworkClientInternal.h"
#include "engine/net/RoomServer.h"

namespace wm {

using namespace wire;

namespace {
// Only 1 up to IncompatibleProtocol is accepted as a cause. ENet reports 0 when a connection times
// out, so a lost server takes the caller's fallback.
DisconnectCause CauseFromWire(uint32_t data, DisconnectCause fallback) {
    if (data == 0 || data > static_cast<uint32_t>(DisconnectCause::IncompatibleProtocol)) return fallback;
    return static_cast<DisconnectCause>(data);
}
}  // namespace

// ---------------------------------------------------------------- ENet

NetworkClient::EnetLink::~EnetLink() {
    // enet_peer_disconnect_now raises no event, so destroying the link never calls back into the
    // client.
    if (peer && connected) {
        enet_peer_disconnect_now(peer, 0);
        enet_host_flush(host);
    }
    if (host) enet_host_destroy(host);
}

// Success only means the attempt has begun; the connection counts as open once Poll sees the
// CONNECT event. After a failure the host may already exist, and the destructor frees it.
bool NetworkClient::EnetLink::Open(const std::string& hostName, uint16_t port, std::string& error) {
    if (!EnsureEnetInitialized()) {
        error = "the network library could not start";
        return false;
    }
    ENetAddress address{};
    // A numeric address is tried first, so a name lookup, which can block, happens only for other
    // text.
    if (enet_address_set_host_ip(&address, hostName.c_str()) != 0 &&
        enet_address_set_host(&address, hostName.c_str()) != 0) {
        error = Str("cannot find the server \"", hostName, "\"");
        return false;
    }
    address.port = port;
    host = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    if (!host) {
        error = "cannot open a network socket";
        return false;
    }
    host->maximumPacketSize = kMaxPacketSize;
    peer = enet_host_connect(host, &address, kChannelCount, kWireVersion);
    if (!peer) {
        error = "cannot start the connection";
        return false;
    }
    // An unacknowledged reliable packet ends the connection after 10 s at the latest, or from 3 s
    // on once its retries have reached the limit of 32.
    enet_peer_timeout(peer, 32, 3000, 10000);
    enet_peer_ping_interval(peer, kPingIntervalMs);
    return true;
}

void NetworkClient::EnetLink::Poll(NetworkClient& client) {
    if (!host || closedReported) return;
    ENetEvent ev;
    while (enet_host_service(host, &ev, 0) > 0) {
        switch (ev.type) {
            case ENET_EVENT_TYPE_CONNECT:
                connected = true;
                client.LinkConnected();
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                client.LinkPacket(ev.packet->data, ev.packet->dataLength);
                // The receiver owns the packet, so its data is valid only during LinkPacket.
                enet_packet_destroy(ev.packet);
                break;
            case ENET_EVENT_TYPE_DISCONNECT: {
                DisconnectCause fallback = closing     ? DisconnectCause::DisconnectByClientLogic
                                           : connected ? DisconnectCause::ServerTimeout
                                                       : DisconnectCause::ServerUnreachable;
                // After our own Close the cause stays DisconnectByClientLogic, whatever number the
                // event carries.
                DisconnectCause cause = closing ? fallback : CauseFromWire(ev.data, fallback);
                connected = false;
                // ENet has already reset the peer here; clearing the pointer keeps Send and the
                // destructor off it, and closedReported makes this the last event handled.
                peer = nullptr;
                closedReported = true;
                client.LinkClosed(cause);
                return;
            }
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void NetworkClient::EnetLink::Send(const Bytes& packet, bool stream) {
    if (!peer || !connected || closing) return;
    ENetPacket* p = enet_packet_create(packet.data(), packet.size(), stream ? 0 : ENET_PACKET_FLAG_RELIABLE);
    // ENet takes ownership only when the send succeeds, so a refused packet is freed here.
    if (enet_peer_send(peer, stream ? kStreamChannel : kReliableChannel, p) < 0) enet_packet_destroy(p);
}

void NetworkClient::EnetLink::Flush() {
    if (host) enet_host_flush(host);
}

void NetworkClient::EnetLink::Close(NetworkClient& client) {
    if (closing || closedReported) return;
    closing = true;
    if (peer && connected) {
        // Queued packets go out first, and LinkClosed follows from the DISCONNECT event, so the
        // link must still be polled after Close.
        enet_peer_disconnect_later(peer, 0);
        enet_host_flush(host);
    } else {
        // A reset raises no event, so the closing is reported directly, before Close returns.
        if (peer) enet_peer_reset(peer);
        peer = nullptr;
        closedReported = true;
        client.LinkClosed(DisconnectCause::DisconnectByClientLogic);
    }
}

// ---------------------------------------------------------------- offline

NetworkClient::OfflineLink::OfflineLink() {
    // The one local player is peer 1, the id that Send passes to Receive.
    service.PeerConnected(1);
}

// Replies are only queued, so the client never gets a packet while still inside its own Send; Poll
// hands them over.
bool NetworkClient::OfflineLink::Send(PeerId, uint8_t, const Bytes& packet) {
    toClient.push_back(packet);
    return true;
}

bool NetworkClient::OfflineLink::SendToMany(const std::vector<PeerId>&, uint8_t, const Bytes& packet) {
    // One copy is enough, as this server has a single peer.
    toClient.push_back(packet);
    return true;
}

void NetworkClient::OfflineLink::Disconnect(PeerId, DisconnectCause cause) {
    closed = true;
    closeCause = cause;
}

void NetworkClient::OfflineLink::Poll(NetworkClient& client) {
    if (!greeted) {
        greeted = true;
        client.LinkConnected();
    }
    std::vector<Bytes> batch;
    // Packets queued while this batch is delivered land in the emptied toClient and wait for the
    // next Poll, leaving the loop's vector untouched.
    batch.swap(toClient);
    for (auto& p : batch) client.LinkPacket(p.data(), p.size());
    if (closed && closeCause != DisconnectCause::None) {
        client.LinkClosed(closeCause);
        // Clearing the cause makes the report happen once, while closed stays set and keeps Send
        // shut.
        closeCause = DisconnectCause::None;
    }
}

void NetworkClient::OfflineLink::Send(const Bytes& packet, bool stream) {
    if (closed) return;
    service.Receive(1, stream ? kStreamChannel : kReliableChannel, packet.data(), packet.size());
    service.Flush();
}

// Only marks the link; the next Poll delivers what is queued and then reports the closing. If the
// server disconnected first, its cause is kept.
void NetworkClient::OfflineLink::Close(NetworkClient&) {
    if (closed) return;
    closed = true;
    closeCause = DisconnectCause::DisconnectByClientLogic;
}

}  // namespace wm
