// The room directory that the hosts of one room-server process share: several ENet hosts,
// each on its own thread and port, hold their own rooms (a room never spans hosts), and
// this directory holds what they must agree on: every room's name and which host holds
// it, the seats promised to players on their way to a host, and the single-use join
// tokens those players carry. Each host's lobby lists the rooms of all of them; a new
// room stays on the host it was asked of unless another seats clearly fewer players; a player who creates or
// joins a room on another host is sent there with a token bound to them (valid a few seconds), exactly as
// between processes that share a directory in Redis.
//
// A host's service calls its endpoint (Host(i)) from that host's thread and never waits
// on another host: every call takes one short lock, and what it means for other hosts
// (answers, rooms that appeared or changed) waits in their inboxes until their threads
// pick it up with Deliver.
#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/RoomService.h"

namespace wm {

// `bytes` random bytes from the system's random source, as lower-case hex.
std::string RandomHex(size_t bytes);

class LocalDirectory {
  public:
    struct Options {
        int reservationMs = 10000;      // a promised seat and its token last this long
        std::function<double()> clock;  // seconds on a steady clock; tests step their own
    };
    LocalDirectory(size_t hosts, Options options);
    explicit LocalDirectory(size_t hosts) : LocalDirectory(hosts, Options{}) {}
    ~LocalDirectory();
    LocalDirectory(const LocalDirectory&) = delete;
    LocalDirectory& operator=(const LocalDirectory&) = delete;

    size_t hostCount() const { return endpoints.size(); }
    // Where players reach host `index` ("HOST:PORT"); set before the hosts serve.
    void SetAddress(size_t index, std::string address);
    // The directory as host `index`'s service sees it.
    RoomDirectory& Host(size_t index);
    // What waits for host `index`: answers to its requests and the other hosts' rooms
    // that appeared, changed or closed (by game version).
    struct Mail {
        std::vector<DirectoryAnswer> answers;
        std::map<std::string, std::vector<RoomInfo>> changes;
    };
    Mail Collect(size_t index);
    // Host `index`'s thread: hands what waits for it to its service; true if there was any.
    bool Deliver(size_t index, RoomService& service);
    // Rooms the directory knows, promised ones included (safe from any thread).
    size_t RoomCount() const;

  private:
    struct Endpoint;
    struct Room {
        size_t host = 0;
        RoomInfo entry;
        bool pending = false;  // claimed for a creator on the way; not listed yet
        double pendingUntil = 0;
        std::map<std::string, double> seats;  // promised seats: token -> when it runs out
    };
    struct Token {
        bool create = false;
        size_t host = 0;
        std::string version, room, peerAddress, nickName;
        double until = 0;
    };
    struct Inbox {
        std::string address;
        Mail mail;
    };
    using Key = std::pair<std::string, std::string>;  // game version, room name

    void Publish(size_t from, const std::string& version, const RoomInfo& entry);
    void Request(size_t from, const DirectoryRequest& request);
    DirectoryAnswer Decide(size_t from, const DirectoryRequest& request, double now);
    // The host a new room goes to. Players in the lobby do not count: they are on their way
    // to a room, and all of them may have come to one host's address. Seated and promised
    // players do; the asking host keeps the room unless another seats at least a sixteenth
    // (and at least one) fewer, so that rooms spread without moving every creator.
    size_t Lightest(size_t from) const;
    // A room that exists for the directory: listed, or claimed and still on its way.
    Room* Live(const Key& key, double now);
    void Tell(size_t except, const std::string& version, const RoomInfo& entry);
    std::string IssueToken(const Token& token);
    void DropExpired(double now);
    double Now() const;

    Options options;
    std::vector<std::unique_ptr<Endpoint>> endpoints;
    mutable std::mutex mutex;
    std::vector<Inbox> inboxes;
    std::map<Key, Room> rooms;
    std::map<std::string, Token> tokens;
    double lastSweep = -1e9;
};

}  // namespace wm
