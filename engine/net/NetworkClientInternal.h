// What the networking client's files share and nobody else sees: the queued message, the
// links to a room server (over ENet, or a server of our own in offline mode) and the
// callback fan-out.
#pragma once
#include <enet/enet.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/GameObject.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomService.h"

namespace wm {

namespace netclient {
inline constexpr const char* kSceneSyncKey = "#scene";  // the master's scene, for automatic scene sync
inline constexpr int kLowViewIds = 100;                 // ask for a new block when fewer remain
}  // namespace netclient

// A message from the server, or the news that the connection closed, waiting its turn.
struct NetworkClient::Incoming {
    bool closed = false;
    DisconnectCause cause = DisconnectCause::None;
    wire::ServerMessage message;
};

struct NetworkClient::Link {
    virtual ~Link() = default;
    virtual void Poll(NetworkClient& client) = 0;
    virtual void Send(const wire::Bytes& packet, bool stream) = 0;
    virtual void Flush() {}
    virtual void Close(NetworkClient& client) = 0;  // graceful: queued messages go out first
};

// A connection to a room server over ENet.
struct NetworkClient::EnetLink : Link {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    bool connected = false;
    bool closing = false;
    bool closedReported = false;

    ~EnetLink() override;
    bool Open(const std::string& hostName, uint16_t port, std::string& error);
    void Poll(NetworkClient& client) override;
    void Send(const wire::Bytes& packet, bool stream) override;
    void Flush() override;
    void Close(NetworkClient& client) override;
};

// Offline mode: a room server of our own, reached without a socket.
struct NetworkClient::OfflineLink : Link, ServerTransport {
    RoomService service{*this};
    std::vector<wire::Bytes> toClient;
    bool greeted = false;
    bool closed = false;
    DisconnectCause closeCause = DisconnectCause::None;

    OfflineLink();
    bool Send(PeerId, uint8_t, const wire::Bytes& packet) override;
    bool SendToMany(const std::vector<PeerId>&, uint8_t, const wire::Bytes& packet) override;
    void Disconnect(PeerId, DisconnectCause cause) override;
    void Poll(NetworkClient& client) override;
    void Send(const wire::Bytes& packet, bool stream) override;
    void Close(NetworkClient&) override;
};

// Listeners first, then every active, enabled behaviour that implements the callbacks;
// a listener removed or a behaviour destroyed by an earlier callback is skipped.
template <class F>
void NetworkClient::Notify(F&& call) {
    std::vector<NetworkCallbacks*> others = listeners;
    for (NetworkCallbacks* l : others)
        if (std::find(listeners.begin(), listeners.end(), l) != listeners.end()) call(*l);
    std::vector<std::pair<Ref<Behaviour>, NetworkCallbacks*>> targets;
    for (NetworkCallbacks* cb : rt.FindBehaviours<NetworkCallbacks>())
        if (auto* b = dynamic_cast<Behaviour*>(cb)) targets.emplace_back(Ref<Behaviour>(b), cb);
    for (auto& [b, cb] : targets)
        if (b && b->isActiveAndEnabled() && !b->gameObject().destroyed()) call(*cb);
}

}  // namespace wm
