// The room server on ENet: binds a UDP address, turns connections and packets into calls
// on a RoomService, and carries out what it sends. Runs on a background thread (the
// game hosts one on loopback when no server is configured; tests start one per test)
// or on the caller's thread (the standalone wreckmoor-server).
#pragma once
#include <atomic>
#include <chrono>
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
    // What the rules make for a room's peers is held for a tick from the first of it, then
    // leaves for all of them at once: one packet per peer and channel (a batch when several
    // messages wait), so a message waits at most a tick (and half a slice of a few
    // milliseconds) and the updates a room's players send within a tick reach each
    // room-mate as one datagram. Packets are taken in once a slice, never one wake-up per
    // packet. 0: no pacing, each pass over what arrived answers at once.
    int tickMs = 20;
    RoomServiceOptions service;
};

// What the socket carried, counted by the server (safe to read from any thread).
struct RoomServerTraffic {
    uint64_t messagesOut = 0;   // messages the rules sent, one per peer that gets it
    uint64_t packetsOut = 0;    // packets handed to ENet: one per peer, channel and tick, or more when large
    uint64_t datagramsOut = 0;  // UDP datagrams sent (ENet's count: packets, acks, pings, resends)
    uint64_t datagramsIn = 0;
    uint64_t ticks = 0;
    uint64_t batchesOut = 0;  // groups' held messages sent when their wait ended
    uint64_t batchesLate =
        0;  // of those, sent more than a slice after it ended: the host was busy or held up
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
    // Serves on the caller's thread for timeoutMs (after Open), as one tick: what arrives
    // is taken in as it comes and what it made is sent at the end.
    void Service(int timeoutMs);
    // Serves one tick on the caller's thread (after Open), ending on the tick clock; with
    // no ticks, until packets come (at most 5 ms) and what they made is sent.
    void ServeTick();
    // Serves on the caller's thread, tick after tick, until `stop` turns true.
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
    RoomServerTraffic traffic() const;

  private:
    struct Host;
    // Takes in what arrives until `end`, then sends what the tick made.
    void Tick(std::chrono::steady_clock::time_point end);
    // Services ENet until nothing waits to be read; false when a call may have ended before
    // sending all that was queued (a flush sends the rest).
    bool TakeIn(int waitMs);
    // Sends all that ENet holds, handed to the kernel in batches.
    void SendQueued();
    void EndTick();
    void CopyStats();
    void CopyTraffic();

    RoomServerOptions options;
    std::unique_ptr<Host> host;
    uint16_t boundPort = 0;
    std::thread thread;
    std::atomic<bool> stopFlag{false};
    mutable std::mutex statsMutex;
    RoomServiceStats statsCopy;
    size_t peersCopy = 0;
    RoomServerTraffic trafficCopy;
    std::chrono::steady_clock::time_point nextTick{};
};

// ENet needs one process-wide initialisation; safe to call from any thread, any number of times.
bool EnsureEnetInitialized();

}  // namespace wm
