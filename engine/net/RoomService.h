// The room server's rules, apart from any socket: lobbies per game version, rooms and
// their players, property merges, remote-call relay, networked objects, streams, the
// master client and what only the master may do. The ENet server (RoomServer) feeds it
// packets and carries out what it sends; tests and the fuzz target drive it directly.
// Not thread-safe: one thread owns a service.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/Protocol.h"

namespace wm {

using PeerId = uint32_t;

// How the service reaches its peers. Both sends answer whether the packet was queued
// (for SendToMany: to every peer); the service counts and logs what was not. A send
// only queues: it never calls back into the service.
class ServerTransport {
  public:
    virtual ~ServerTransport() = default;
    virtual bool Send(PeerId peer, uint8_t channel, const wire::Bytes& packet) = 0;
    // One packet to several peers (the transport may share one buffer between them).
    virtual bool SendToMany(const std::vector<PeerId>& peers, uint8_t channel, const wire::Bytes& packet) = 0;
    // Closes the peer's connection; the peer is told the cause.
    virtual void Disconnect(PeerId peer, DisconnectCause cause) = 0;
    // The peer joined a group (a room; 0: none). A transport that paces its sends hands the
    // peers of one group what it has for them at the same moment.
    virtual void Group(PeerId peer, uint64_t group) {}
};

// A directory shared by many room-server processes (see RoomDirectory below).
struct DirectoryRequest {
    enum class Kind : uint8_t {
        Create,  // claim the room's name and choose the process that holds the room
        Join,    // take a seat (here) or reserve one (elsewhere)
        Redeem,  // a player sent here arrived with a token: check and use it
    };
    uint64_t id = 0;
    Kind kind = Kind::Join;
    std::string version;
    std::string room;
    std::string nickName;
    std::string peerAddress;
    std::string token;      // Redeem
    bool creating = false;  // Create, or Redeem of a token handed out for a create
    RoomInfo entry;         // Create: the room as it would be listed
};

struct DirectoryAnswer {
    enum class Outcome : uint8_t {
        Here,         // go ahead on this process
        Elsewhere,    // the client is sent to `address` with `token`
        Refused,      // `code` and `message` say why
        Unavailable,  // the directory is away: this process decides alone
    };
    uint64_t id = 0;
    Outcome outcome = Outcome::Unavailable;
    std::string address;
    std::string token;
    NetErrorCode code = NetErrorCode::Ok;
    std::string message;
};

// What the service asks of a shared directory. Calls come from the service's thread and
// must not block; answers come back through RoomService::Answer on that thread.
class RoomDirectory {
  public:
    virtual ~RoomDirectory() = default;
    // A room of this process as the lobby lists it; removedFromList when it closed.
    virtual void Publish(const std::string& version, const RoomInfo& entry) = 0;
    virtual void Request(const DirectoryRequest& request) = 0;
    // A client entered the lobby of `version`: a fresh read of the directory is due.
    virtual void LobbyEntered(const std::string& version) {}
};

// Everything one player may put on the server, in one place. The numbers come from what
// the game really sends, with a wide margin: a car's state stream is about 100 bytes 20
// times a second, a chat line is a nickname and one typed line, the room holds a track
// name, a flag and an index, a player holds "PLAYER_READY", a room has five players with
// one car each. Sizes are bytes as encoded on the wire. Whatever a room holds is also
// kept small enough that the "joined room" a newcomer receives fits in one packet.
struct ServerLimits {
    size_t nickName = 64;
    size_t roomName = 64;
    size_t templateName = 64;
    size_t callName = 64;
    size_t propertyValue = 1024;     // one key and its value
    size_t playerProperties = 4096;  // one player's whole table
    size_t roomProperties = 8192;    // the room's whole table
    size_t listedKeys = 8;           // room properties shown in the lobby list
    size_t call = 8192;              // one remote call: name and arguments
    size_t roomBuffer = 16384;       // every buffered call of a room together
    size_t streamPayload = 1024;     // one stream update
    int creationsPerPlayer = 16;     // networked objects one player has alive in a room
    int connectionsPerAddress = 16;  // a household or a small café behind one address
    double helloSeconds = 10;        // a connection must say hello within this
    double messagesPerSecond = 200;  // per peer, on average (a car streams 20 a second)
    double messageBurst = 400;       // per peer, at once
    // A room's state as a joiner receives it stays below this, leaving room for the
    // joiner's own entry and the packet's framing.
    size_t roomState = 48 * 1024;
};

// A player property that must hold a value before the player may create networked
// objects: the game creates cars only in its race scenes, where it marks its players so.
struct CreationGate {
    std::string key;
    int32_t value = 0;
};

struct RoomServiceOptions {
    std::string serverName = "wreckmoor-server";
    // Remote calls that only the room's master client may send (starting an event).
    std::vector<std::string> masterOnlyCalls;
    // Malformed messages a peer may send before it is disconnected.
    int malformedLimit = 16;
    // View-number blocks one player may hold in a room.
    int maxViewBlocksPerPlayer = 64;
    ServerLimits limits;
    // Scene views no player may own (their stream and calls stay the master's).
    std::vector<int32_t> fixedViews;
    std::optional<CreationGate> creationGate;
    // Seconds on a steady clock; tests step their own.
    std::function<double()> clock;
};

struct RoomServiceStats {
    uint64_t messagesIn = 0;
    uint64_t malformed = 0;       // dropped: did not decode
    uint64_t refused = 0;         // well-formed but not allowed (authority, state)
    uint64_t streamsRelayed = 0;  // stream packets relayed (once per sender packet)
    uint64_t streamsDropped = 0;  // stream packets from someone who does not own the view
    uint64_t disconnectedForGarbage = 0;
    uint64_t overLimit = 0;           // refused for a size or count limit (also counted in refused)
    uint64_t rateLimited = 0;         // messages dropped for coming too fast
    uint64_t connectionsRefused = 0;  // too many from one address
    uint64_t helloTimeouts = 0;       // connections closed for not saying hello in time
    uint64_t sendFailures = 0;        // packets that could not be sent (too large, or the transport refused)
};

class RoomService {
  public:
    RoomService(ServerTransport& transport, RoomServiceOptions options = {});
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // `address` groups connections from one machine (empty: not counted). False when the
    // connection was refused (and closed with the reason).
    bool PeerConnected(PeerId peer, const std::string& address = {});
    void PeerDisconnected(PeerId peer);
    void Receive(PeerId peer, uint8_t channel, const uint8_t* data, size_t size);
    // Sends the pending room-list changes to every lobby and closes connections that never
    // said hello; the server calls it a few times a second.
    void Flush();

    // ---- a shared directory (none: the server runs alone) ----
    void SetDirectory(RoomDirectory* directory);
    void Answer(const DirectoryAnswer& answer);
    // Rooms of other processes, as the directory reports them (removedFromList: gone).
    void RemoteRoomsChanged(const std::string& version, const std::vector<RoomInfo>& changed);
    // The directory is away: every room of other processes leaves the lists.
    void ForgetRemoteRooms();
    size_t RemoteRoomCount() const;

    const RoomServiceStats& stats() const { return counters; }
    size_t peerCount() const { return peers.size(); }
    size_t RoomCount() const;

  private:
    struct Member {
        PeerId peer = 0;
        ActorNumber actor = 0;
        std::vector<std::pair<int32_t, int32_t>> viewBlocks;  // [first, first + count)
    };
    struct Object {
        wire::ObjectRecord record;
        uint64_t order = 0;
    };
    struct Room {
        std::string version;
        NetRoom info;  // players carry nickname and properties
        RoomOptions options;
        std::vector<Member> members;  // in actor order
        ActorNumber nextActor = 1;
        int32_t nextViewBlock = wire::kFirstAllocatedViewId;
        std::map<int32_t, Object> objects;               // networked creations
        std::map<int32_t, ActorNumber> sceneViewOwners;  // scene views handed to a player
        std::vector<wire::RpcRecord> buffered;
        uint64_t nextObjectOrder = 0;
        bool listed = false;  // lobby clients currently see it
        uint64_t serial = 0;  // this process's count of rooms at its creation: its send group
    };
    struct Peer {
        PeerId id = 0;
        bool greeted = false;
        std::string version;
        std::string nickName;
        bool inLobby = false;
        Room* room = nullptr;
        ActorNumber actor = 0;
        int malformed = 0;
        std::string address;
        double connectedAt = 0;
        double tokens = 0;  // messages it may still send at once
        double lastRefill = 0;
        double lastSlowDown = -1e9;  // when it was last told it sends too fast
        std::string reservation;     // a token from another process, for the next create or join
        uint64_t waiting = 0;        // the directory request this peer waits on
    };
    struct LogGate {
        double last = -1e9;
        uint64_t suppressed = 0;
    };
    struct Waiting {
        PeerId peer = 0;
        std::string version;
        std::string room;
        DirectoryRequest::Kind kind = DirectoryRequest::Kind::Join;
        wire::ClientMessage request;
    };
    struct Lobby {
        std::set<PeerId> members;
        std::set<std::string> changedRooms;
    };

    void Handle(Peer& peer, wire::ClientMessage& message);
    void Malformed(Peer& peer, const char* what);
    void Refuse(Peer& peer, wire::Operation op, NetErrorCode code, const std::string& message);
    // A refusal for going past one of the limits.
    void OverLimit(Peer& peer, wire::Operation op, const std::string& message);
    // Logs at most one line a second for each `kind`, saying how many were held back.
    void LogLimited(const std::string& kind, const std::string& line);
    bool Send(Peer& peer, const wire::ServerMessage& message);
    bool SendPacket(const std::vector<PeerId>& to, uint8_t channel, const wire::Bytes& packet,
                    const char* what);
    void SendToRoom(Room& room, const wire::ServerMessage& message, PeerId except = 0);
    void SendRoomList(const std::vector<PeerId>& to, std::vector<RoomInfo>& entries);
    bool TakeToken(Peer& peer);
    double Now() const;
    size_t RoomStateBytes(const Room& room) const;
    size_t BufferedBytes(const Room& room) const;
    bool FitsRoom(Peer& peer, const Room& room, size_t growth, wire::Operation op, const char* what);
    bool IsFixedView(int32_t viewId) const;
    // The peer's room; null, with `op` refused, for a peer in none.
    Room* RoomOf(Peer& peer, wire::Operation op, const std::string& outside = "not in a room");
    // The same, and null with `op` refused when the peer is not the room's master client.
    Room* MastersRoomOf(Peer& peer, wire::Operation op, const std::string& notMaster);
    void RelayStream(Peer& peer, const uint8_t* data, size_t size);

    void OnHello(Peer& peer, wire::Hello& m);
    void OnSetNickName(Peer& peer, wire::SetNickName& m);
    void OnJoinLobby(Peer& peer);
    void OnCreateRoom(Peer& peer, wire::CreateRoom& m);
    void OnJoinRoom(Peer& peer, wire::JoinRoom& m);
    void OnLeaveRoom(Peer& peer, wire::LeaveRoom& m);
    void OnSetRoomProperties(Peer& peer, wire::SetRoomProperties& m);
    void OnSetRoomState(Peer& peer, wire::SetRoomState& m);
    void OnSetPlayerProperties(Peer& peer, wire::SetPlayerProperties& m);
    void OnRpc(Peer& peer, wire::SendRpc& m);
    void OnInstantiate(Peer& peer, wire::Instantiate& m);
    void OnDestroy(Peer& peer, wire::DestroyView& m);
    void OnTransferOwnership(Peer& peer, wire::TransferOwnership& m);
    void OnCloseConnection(Peer& peer, wire::CloseConnection& m);
    void OnRequestViewIds(Peer& peer);
    void OnReservation(Peer& peer, wire::Reservation& m);
    // True when the request went to the directory (it resumes on the answer).
    bool AskDirectory(Peer& peer, const wire::ClientMessage& request, const std::string& room,
                      const RoomOptions* options);

    bool Enter(Peer& peer, Room& room, NetProperties playerProperties, bool created);
    void RemoveFromRoom(Peer& peer);
    void DestroyObject(Room& room, int32_t viewId);
    void LeaveLobby(Peer& peer);
    bool AllocateViewBlock(Room& room, Member& member, wire::ViewIds& out);
    void MarkListChanged(Room& room);
    RoomInfo ListEntry(const Room& room) const;
    Member* FindMember(Room& room, ActorNumber actor);
    NetPlayer* FindPlayer(Room& room, ActorNumber actor);
    ActorNumber ViewOwner(Room& room, int32_t viewId) const;
    Room* FindRoom(const std::string& version, const std::string& name);
    void DeleteRoom(Room& room);
    bool IsMasterOnly(const std::string& call) const;

    ServerTransport& transport;
    RoomServiceOptions options;
    RoomServiceStats counters;
    std::unordered_map<PeerId, Peer> peers;
    // version -> name -> room
    std::map<std::string, std::map<std::string, std::unique_ptr<Room>>> rooms;
    std::map<std::string, Lobby> lobbies;  // by version
    std::vector<PeerId> scratch;
    wire::Bytes streamScratch;  // the stream update being relayed
    uint64_t generatedNames = 0;
    uint64_t roomsMade = 0;
    std::map<std::string, int> connectionsByAddress;
    std::map<std::string, LogGate> logGates;
    double lastSweep = -1e9;

    RoomDirectory* directory = nullptr;
    bool answering = false;  // resuming a request the directory has answered
    uint64_t nextRequest = 1;
    std::map<uint64_t, Waiting> waiting;
    std::map<std::string, std::map<std::string, RoomInfo>> remoteRooms;  // version -> name -> entry
    std::set<std::pair<std::string, std::string>> unpublished;           // (version, name)
};

}  // namespace wm
