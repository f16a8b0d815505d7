// Several room servers in one process: ENet hosts, each on its own thread and its own
// port, that share the players of one address. A room lives on one host and never spans
// hosts; the hosts share a directory of room names, seats and join tokens (LocalDirectory),
// so every host's lobby lists every room and a player who creates or joins a room held by
// another host is sent to that host's port, as between processes sharing a directory in
// Redis. One host is one thread with its own socket: a busy server spreads over cores
// instead of queueing every room's traffic behind one socket and one thread. A host that
// is full refuses new connections as a lone server does.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/LocalDirectory.h"
#include "engine/net/RoomServer.h"

namespace wm {

// The hosts a standalone server runs when not told: half the cores this process may use
// (at least one, at most eight). Half, because about half of a busy host's time is the
// kernel's own sending and receiving, which needs cores of its own, and because the
// machine that serves is often also the one a player plays on.
size_t DefaultRoomServerHosts();

class RoomServerGroup {
  public:
    // `publicHost`: the address players reach the hosts at (default: the bound address,
    // which must then be a particular one). Host i listens on options.port + i (port 0:
    // each on any free port).
    RoomServerGroup(RoomServerOptions options, size_t hosts, std::string publicHost = {});
    ~RoomServerGroup();
    RoomServerGroup(const RoomServerGroup&) = delete;
    RoomServerGroup& operator=(const RoomServerGroup&) = delete;

    // Binds every host; false with a message naming the port when one cannot.
    bool Open(std::string& error);
    // Runs on host `index`'s thread after each of its ticks.
    using TickHook = std::function<void(size_t index, RoomServer& host)>;
    // Opens if needed and serves each host on a thread of its own until Stop. With no hook
    // and several hosts, the hosts share an in-process directory; a hook that serves
    // another directory (each host's service given it beforehand) replaces it.
    bool Start(std::string& error, TickHook hook = {});
    void Stop();

    size_t hostCount() const { return hosts.size(); }
    RoomServer& host(size_t index) { return *hosts.at(index); }
    // Host `index`'s address as players are sent to it: "HOST:PORT".
    std::string address(size_t index) const;
    uint16_t port(size_t index = 0) const { return hosts.at(index)->port(); }

    // Safe from any thread: the sums over every host.
    RoomServiceStats stats() const;
    RoomServerTraffic traffic() const;
    size_t peerCount() const;
    // Processor time the hosts' threads have used, in seconds.
    double CpuSeconds() const;
    // Host `index`'s thread while it serves (for pinning it to a core).
    std::thread::native_handle_type nativeHandle(size_t index) { return threads.at(index).native_handle(); }

  private:
    RoomServerOptions options;
    std::string publicHost;
    std::unique_ptr<LocalDirectory> directory;  // outlives the hosts' services
    std::vector<std::unique_ptr<RoomServer>> hosts;
    std::vector<std::thread> threads;
    std::atomic<bool> stopFlag{false};
    bool opened = false;
};

// The standalone server with `hosts` hosts: opens, logs where each listens, serves until
// `stop`. Returns the process exit status (1 when an address cannot be bound).
int RunRoomServers(const RoomServerOptions& options, size_t hosts, const std::string& publicHost,
                   const std::atomic<bool>& stop);

}  // namespace wm
