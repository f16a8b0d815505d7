// A bare ENet host on a free loopback port that turns every connection away with one
// disconnect cause, the way a room server of another release (or one shutting down)
// does: the fixture for what a client and the lobby make of such a refusal.
#pragma once
#include <cstdint>
#include <string>

#include "engine/net/NetTypes.h"

struct _ENetHost;

namespace wm::testsupport {

class RefusingServer {
  public:
    explicit RefusingServer(DisconnectCause cause);
    ~RefusingServer();
    RefusingServer(const RefusingServer&) = delete;
    RefusingServer& operator=(const RefusingServer&) = delete;

    bool ok() const { return host != nullptr; }
    // "127.0.0.1:PORT", for a client's server setting.
    std::string address() const;
    // Takes in what has arrived without waiting, refusing each new connection.
    void Serve();
    // Connections refused so far, and the data (the wire version) the last one sent.
    int refused() const { return connections; }
    uint32_t lastConnectData() const { return lastData; }

  private:
    _ENetHost* host = nullptr;
    DisconnectCause cause;
    int connections = 0;
    uint32_t lastData = 0;
};

}  // namespace wm::testsupport
