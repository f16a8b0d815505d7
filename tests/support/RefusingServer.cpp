#include "support/RefusingServer.h"

#include <enet/enet.h>

#include "engine/net/Protocol.h"
#include "engine/net/RoomServer.h"

namespace wm::testsupport {

RefusingServer::RefusingServer(DisconnectCause why) : cause(why) {
    if (!EnsureEnetInitialized()) return;
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    host = enet_host_create(&address, 8, wire::kChannelCount, 0, 0);
}

RefusingServer::~RefusingServer() {
    if (host) enet_host_destroy(host);
}

std::string RefusingServer::address() const {
    return host ? "127.0.0.1:" + std::to_string(host->address.port) : std::string();
}

void RefusingServer::Serve() {
    if (!host) return;
    ENetEvent ev;
    while (enet_host_service(host, &ev, 0) > 0)
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
            ++connections;
            lastData = ev.data;
            enet_peer_disconnect_later(ev.peer, static_cast<enet_uint32>(cause));
        }
}

}  // namespace wm::testsupport
