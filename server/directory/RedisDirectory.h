// The room directory that many wreckmoor-server processes share, kept in Redis. Each
// process registers itself under a key with a short time-to-live that it refreshes every
// second (its address, players and rooms) and publishes each of its rooms as the lobby
// lists it. Every process keeps a copy of the other processes' rooms, current through
// Redis pub/sub and a full read when a client enters a lobby, and drops the rooms of a
// process whose key has expired. Creates go to the least-loaded live process; joins take
// or reserve a seat atomically in Redis, and a player sent to another process carries a
// single-use token bound to them that expires after a few seconds.
//
// All Redis traffic runs on the directory's own thread: the room server's loop only
// queues work and picks up answers, so a slow or absent Redis never stalls a race. While
// Redis is away each process serves its own rooms alone and says so in its log; when it
// is back the process registers and publishes again. Only servers talk to Redis.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/LocalDirectory.h"
#include "engine/net/RoomService.h"

namespace wm {

struct DirectoryOptions {
    std::string url;            // redis://[:PASSWORD@]HOST:PORT
    std::string publicAddress;  // HOST:PORT that clients are sent to
    int ttlMs = 2000;           // a silent process leaves the directory after this
    int heartbeatMs = 1000;
    int livenessMs = 250;  // how often the live processes are read
    int reservationMs = 10000;
    int reconnectMs = 250;
    int connectTimeoutMs = 2000;
    int commandTimeoutMs = 2000;
    int fullReadMinMs = 250;  // lobby entries within this share one full read
};

struct DirectoryStats {
    uint64_t commands = 0;  // Redis commands sent (scripts count one each)
    uint64_t publishes = 0;
    uint64_t requests = 0;
    uint64_t fullReads = 0;
    uint64_t outages = 0;
    size_t liveServers = 0;
    size_t remoteRooms = 0;
    bool up = false;
};

// "redis://HOST:PORT" (or with ":PASSWORD@" before the host); false with a reason.
bool ParseRedisUrl(const std::string& url, std::string& host, int& port, std::string& password,
                   std::string& error);

class RedisDirectory : public RoomDirectory {
  public:
    explicit RedisDirectory(DirectoryOptions options);
    ~RedisDirectory() override;
    RedisDirectory(const RedisDirectory&) = delete;
    RedisDirectory& operator=(const RedisDirectory&) = delete;

    // Connects, registers this process and starts the directory's thread; false with a
    // clear message when Redis cannot be reached or refuses (within the connect timeout).
    bool Start(std::string& error);
    void Stop();

    // RoomDirectory (the server's thread)
    void Publish(const std::string& version, const RoomInfo& entry) override;
    void Request(const DirectoryRequest& request) override;
    void LobbyEntered(const std::string& version) override;

    // The server's thread: this process's load, for the heartbeat and for placing rooms.
    void SetLoad(size_t players, size_t rooms);
    // Hands answers and other processes' room changes to the service; true if there were any.
    bool Deliver(RoomService& service);

    const std::string& serverId() const { return id; }
    DirectoryStats stats() const;

  private:
    struct Impl;
    void Loop();

    DirectoryOptions options;
    std::string id;
    std::unique_ptr<Impl> impl;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

}  // namespace wm
