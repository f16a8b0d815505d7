// A room server of a test's own, on a free loopback port: the fixture of every test
// that connects real clients (engine networking, the lobby, online races). Start() in
// SetUp, hand address() to the clients, and the server stops when the object goes
// (after the clients, so they leave cleanly).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "engine/net/RoomServer.h"
#include "engine/net/RoomService.h"

namespace wm::testsupport {

class LoopbackServer {
  public:
    // Starts the server on its own thread with the room rules given, on a free port or on
    // `port` (a server coming back where its players look for it); false, with the reason
    // in `error`, when it cannot.
    bool Start(const RoomServiceOptions& rules, std::string& error, uint16_t port = 0);
    // Stops it (also on destruction); clients see it go.
    void Stop();

    bool running() const { return server != nullptr; }
    // "127.0.0.1:PORT", for a client's server setting.
    const std::string& address() const { return where; }
    RoomServer& operator*() { return *server; }
    RoomServer* operator->() { return server.get(); }

  private:
    std::unique_ptr<RoomServer> server;
    std::string where;
};

}  // namespace wm::testsupport
