// The room server's rules, apart from any socket: lobbies per game version, rooms and
// their players, property merges, remote-call relay, networked objects, streams, the
// master client and what only the master may do. The ENet server (RoomServer) feeds it
// packets and carries out what it sends; tests and the fuzz target drive it directly.
// Not thread-safe: one thread owns a service.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/net/Protocol.h"

namespace wm {

using PeerId = uint32_t;

// How the service reaches its peers.
class ServerTransport {
  public:
    virtual ~ServerTransport() = default;
    virtual void Send(PeerId peer, uint8_t channel, const wire::Bytes& packet) = 0;
    // One packet to several peers (the transport may share one buffer between them).
    virtual void SendToMany(const std::vector<PeerId>& peers, uint8_t channel, const wire::Bytes& packet) = 0;
    // Closes the peer's connection; the peer is told the cause.
    virtual void Disconnect(PeerId peer, DisconnectCause cause) = 0;
};

struct RoomServiceOptions {
    std::string serverName = "wreckmoor-server";
    // Remote calls that only the room's master client may send (starting an event).
    std::vector<std::string> masterOnlyCalls;
    // Malformed messages a peer may send before it is disconnected.
    int malformedLimit = 16;
    // View-number blocks one player may hold in a room.
    int maxViewBlocksPerPlayer = 64;
};

struct RoomServiceStats {
    uint64_t messagesIn = 0;
    uint64_t malformed = 0;       // dropped: did not decode
    uint64_t refused = 0;         // well-formed but not allowed (authority, state)
    uint64_t streamsRelayed = 0;  // stream packets relayed (once per sender packet)
    uint64_t streamsDropped = 0;  // stream packets from someone who does not own the view
    uint64_t disconnectedForGarbage = 0;
};

class RoomService {
  public:
    RoomService(ServerTransport& transport, RoomServiceOptions options = {});
    ~RoomService();
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    void PeerConnected(PeerId peer);
    void PeerDisconnected(PeerId peer);
    void Receive(PeerId peer, uint8_t channel, const uint8_t* data, size_t size);
    // Sends the pending room-list changes to every lobby; the server calls it a few times a second.
    void Flush();

    const RoomServiceStats& stats() const { return counters; }
    size_t PeerCount() const { return peers.size(); }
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
    };
    struct Lobby {
        std::set<PeerId> members;
        std::set<std::string> changedRooms;
    };

    void Handle(Peer& peer, wire::ClientMessage& message);
    void Malformed(Peer& peer, const char* what);
    void Refuse(Peer& peer, wire::Operation op, NetErrorCode code, const std::string& message);
    void Send(Peer& peer, const wire::ServerMessage& message);
    void SendToRoom(Room& room, const wire::ServerMessage& message, PeerId except = 0);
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

    void Enter(Peer& peer, Room& room, NetProperties playerProperties, bool created);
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
    uint64_t generatedNames = 0;
};

}  // namespace wm
