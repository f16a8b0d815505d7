// The test's room server; see LoopbackServer.h.
#include "support/LoopbackServer.h"

namespace wm::testsupport {

bool LoopbackServer::Start(const RoomServiceOptions& rules, std::string& error, uint16_t port) {
    Stop();
    RoomServerOptions o;
    o.port = port;  // 0, any free port: tests run side by side
    o.service = rules;
    auto started = std::make_unique<RoomServer>(o);
    if (!started->Start(error)) return false;
    where = "127.0.0.1:" + std::to_string(started->port());
    server = std::move(started);
    return true;
}

void LoopbackServer::Stop() {
    server.reset();
    where.clear();
}

}  // namespace wm::testsupport
