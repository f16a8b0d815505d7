// The room server on ENet: binds a UDP address, turns connections and packets into calls
// on a RoomService, and carries out what it sends. Runs on a background thread (the
// game hosts one on loopback when no server is configured; tests start one per test)
// or on the caller's thread (the standalone wreckmoor-server).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/net/RoomService.h"

namespace wm {

constexpr uint16_t kDefaultServerPort = 27315;

struct RoomServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = kDefaultServerPort;  // 0: any free port (see RoomServer::port)
    size_t maxPeers = 4000;              // ENet allows at most 4095 per host
    RoomServiceOptions service;
};

class RoomServer {
  public:
    explicit RoomServer(RoomServerOptions options = {});
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Binds the address; false with a message when it cannot (address in use, bad address).
    bool Open(std::string& error);
    // Opens if needed and serves on a background thread until Stop.
    bool Start(std::string& error);
    // Serves on the caller's thread for up to timeoutMs (after Open).
    void Service(int timeoutMs);
    // Serves on the caller's thread until `stop` turns true.
    void Run(const std::atomic<bool>& stop);
    // Stops the thread, says goodbye to every peer and closes the socket.
    void Stop();

    bool running() const { return thread.joinable(); }
    uint16_t port() const { return boundPort; }
    const std::string& address() const { return options.bindAddress; }
    // The rules behind the socket, after Open; only for the thread that serves.
    RoomService* service();
    // Safe from any thread.
    RoomServiceStats stats() const;
    size_t peerCount() const;

  private:
    struct Host;
    void Pump(int timeoutMs);

    RoomServerOptions options;
    std::unique_ptr<Host> host;
    uint16_t boundPort = 0;
    std::thread thread;
    std::atomic<bool> stopFlag{false};
    mutable std::mutex statsMutex;
    RoomServiceStats statsCopy;
    size_t peersCopy = 0;
};

// The standalone server: opens, logs where it listens, serves until `stop`. Returns the
// process exit status (1 when the address cannot be bound).
int RunRoomServer(const RoomServerOptions& options, const std::atomic<bool>& stop);

// ENet needs one process-wide initialisation; safe to call from any thread, any number of times.
bool EnsureEnetInitialized();

}  // namespace wm
