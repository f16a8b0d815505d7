// The room server's rules; see RoomService.h. Every refusal is logged with who asked and
// what, and leaves the room as it was.
#include "engine/net/RoomService.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace wm {

using namespace wire;

namespace {
const char* OperationName(Operation op) {
    switch (op) {
        case Operation::Connect:
            return "connect";
        case Operation::JoinLobby:
            return "join lobby";
        case Operation::CreateRoom:
            return "create room";
        case Operation::JoinRoom:
            return "join room";
        case Operation::LeaveRoom:
            return "leave room";
        case Operation::SetRoomProperties:
            return "set room properties";
        case Operation::SetRoomState:
            return "set room state";
        case Operation::SetPlayerProperties:
            return "set player properties";
        case Operation::Rpc:
            return "remote call";
        case Operation::Instantiate:
            return "networked creation";
        case Operation::Destroy:
            return "networked destruction";
        case Operation::TransferOwnership:
            return "ownership transfer";
        case Operation::CloseConnection:
            return "close connection";
    }
    return "operation";
}
}  // namespace

RoomService::RoomService(ServerTransport& transport, RoomServiceOptions options)
    : transport(transport), options(std::move(options)) {}

RoomService::~RoomService() = default;

size_t RoomService::RoomCount() const {
    size_t n = 0;
    for (auto& [v, byName] : rooms) n += byName.size();
    return n;
}

// ---------------------------------------------------------------- peers

void RoomService::PeerConnected(PeerId id) {
    Peer& p = peers[id];
    p = Peer{};
    p.id = id;
}

void RoomService::PeerDisconnected(PeerId id) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    RemoveFromRoom(it->second);
    LeaveLobby(it->second);
    peers.erase(it);
}

void RoomService::Receive(PeerId id, uint8_t channel, const uint8_t* data, size_t size) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    Peer& peer = it->second;
    ++counters.messagesIn;
    // Streams are the bulk of the traffic: relayed from their header without a full decode.
    int32_t view = 0;
    if (DecodeStreamHeader(data, size, view)) {
        RelayStream(peer, data, size);
        return;
    }
    std::optional<ClientMessage> message = DecodeClientMessage(data, size);
    if (!message) {
        Malformed(peer, size > kMaxPacketSize ? "an oversized packet" : "a malformed message");
        return;
    }
    if (!peer.greeted && !std::holds_alternative<Hello>(*message)) {
        Malformed(peer, "a message before its hello");
        return;
    }
    Handle(peer, *message);
}

void RoomService::Malformed(Peer& peer, const char* what) {
    ++counters.malformed;
    ++peer.malformed;
    if (peer.malformed <= 3)
        Log::Warning(
            Str("Room server: dropped ", what, " from peer ", peer.id, " (", peer.malformed, " so far)"));
    if (peer.malformed >= options.malformedLimit) {
        Log::Warning(
            Str("Room server: disconnecting peer ", peer.id, " after ", peer.malformed, " bad messages"));
        ++counters.disconnectedForGarbage;
        PeerId id = peer.id;
        transport.Disconnect(id, DisconnectCause::ProtocolViolation);
        PeerDisconnected(id);
    }
}

void RoomService::Refuse(Peer& peer, Operation op, NetErrorCode code, const std::string& message) {
    ++counters.refused;
    Log::Warning(Str("Room server: refused ", OperationName(op), " from ",
                     peer.nickName.empty() ? std::string("peer ") + std::to_string(peer.id) : peer.nickName,
                     peer.actor ? Str(" (player ", peer.actor, ")") : std::string(), ": ", message));
    Send(peer, OperationFailed{op, code, message});
}

void RoomService::Send(Peer& peer, const ServerMessage& message) {
    transport.Send(peer.id, kReliableChannel, Encode(message));
}

void RoomService::SendToRoom(Room& room, const ServerMessage& message, PeerId except) {
    scratch.clear();
    for (auto& m : room.members)
        if (m.peer != except) scratch.push_back(m.peer);
    if (scratch.empty()) return;
    transport.SendToMany(scratch, kReliableChannel, Encode(message));
}

void RoomService::Handle(Peer& peer, ClientMessage& message) {
    std::visit(
        [&](auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Hello>)
                OnHello(peer, m);
            else if constexpr (std::is_same_v<M, SetNickName>)
                OnSetNickName(peer, m);
            else if constexpr (std::is_same_v<M, JoinLobby>)
                OnJoinLobby(peer);
            else if constexpr (std::is_same_v<M, CreateRoom>)
                OnCreateRoom(peer, m);
            else if constexpr (std::is_same_v<M, JoinRoom>)
                OnJoinRoom(peer, m);
            else if constexpr (std::is_same_v<M, LeaveRoom>)
                OnLeaveRoom(peer, m);
            else if constexpr (std::is_same_v<M, SetRoomProperties>)
                OnSetRoomProperties(peer, m);
            else if constexpr (std::is_same_v<M, SetRoomState>)
                OnSetRoomState(peer, m);
            else if constexpr (std::is_same_v<M, SetPlayerProperties>)
                OnSetPlayerProperties(peer, m);
            else if constexpr (std::is_same_v<M, SendRpc>)
                OnRpc(peer, m);
            else if constexpr (std::is_same_v<M, Instantiate>)
                OnInstantiate(peer, m);
            else if constexpr (std::is_same_v<M, DestroyView>)
                OnDestroy(peer, m);
            else if constexpr (std::is_same_v<M, TransferOwnership>)
                OnTransferOwnership(peer, m);
            else if constexpr (std::is_same_v<M, CloseConnection>)
                OnCloseConnection(peer, m);
            else if constexpr (std::is_same_v<M, RequestViewIds>)
                OnRequestViewIds(peer);
            else if constexpr (std::is_same_v<M, StreamOut>)
                RelayStream(peer, nullptr, 0);
        },
        message);
}

// ---------------------------------------------------------------- connection and lobby

void RoomService::OnHello(Peer& peer, Hello& m) {
    if (peer.greeted) {
        Malformed(peer, "a second hello");
        return;
    }
    peer.greeted = true;
    peer.version = std::move(m.gameVersion);
    peer.nickName = std::move(m.nickName);
    Send(peer, Welcome{options.serverName});
}

void RoomService::OnSetNickName(Peer& peer, SetNickName& m) {
    peer.nickName = m.nickName;
    if (!peer.room) return;
    if (NetPlayer* p = FindPlayer(*peer.room, peer.actor)) p->nickName = m.nickName;
    SendToRoom(*peer.room, PlayerNickChanged{peer.actor, m.nickName});
}

void RoomService::OnJoinLobby(Peer& peer) {
    if (peer.room) {
        Refuse(peer, Operation::JoinLobby, NetErrorCode::InvalidOperation,
               "leave the room before joining the lobby");
        return;
    }
    Lobby& lobby = lobbies[peer.version];
    lobby.members.insert(peer.id);
    peer.inLobby = true;
    Send(peer, LobbyJoined{});
    RoomList list;
    auto byVersion = rooms.find(peer.version);
    if (byVersion != rooms.end())
        for (auto& [name, room] : byVersion->second)
            if (room->info.isVisible) list.rooms.push_back(ListEntry(*room));
    Send(peer, list);
}

void RoomService::LeaveLobby(Peer& peer) {
    if (!peer.inLobby) return;
    peer.inLobby = false;
    auto it = lobbies.find(peer.version);
    if (it != lobbies.end()) it->second.members.erase(peer.id);
}

// ---------------------------------------------------------------- rooms

RoomService::Room* RoomService::FindRoom(const std::string& version, const std::string& name) {
    auto v = rooms.find(version);
    if (v == rooms.end()) return nullptr;
    auto r = v->second.find(name);
    return r == v->second.end() ? nullptr : r->second.get();
}

void RoomService::OnCreateRoom(Peer& peer, CreateRoom& m) {
    if (peer.room) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::InvalidOperation, "already in a room");
        return;
    }
    if (m.options.maxPlayers < 0 || m.options.maxPlayers > 255) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::InvalidOperation,
               Str("a room cannot hold ", m.options.maxPlayers, " players"));
        return;
    }
    std::string name = m.name;
    if (name.empty()) {  // an unnamed room gets a name nobody else uses
        do name = Str("Room ", ++generatedNames);
        while (FindRoom(peer.version, name));
    }
    if (FindRoom(peer.version, name)) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::GameIdAlreadyExists,
               Str("a room named \"", name, "\" exists already"));
        return;
    }
    auto room = std::make_unique<Room>();
    room->version = peer.version;
    room->options = m.options;
    room->info.name = name;
    room->info.isOpen = m.options.isOpen;
    room->info.isVisible = m.options.isVisible;
    room->info.maxPlayers = m.options.maxPlayers;
    room->info.cleanupCacheOnLeave = m.options.cleanupCacheOnLeave;
    room->info.customProperties = m.options.customRoomProperties;
    room->info.propertiesListedInLobby = m.options.customRoomPropertiesForLobby;
    Room& r = *room;
    rooms[peer.version][name] = std::move(room);
    Log::Info(Str("Room server: \"", peer.nickName, "\" created room \"", name, "\" (", peer.version, ")"));
    Enter(peer, r, std::move(m.playerProperties), true);
}

void RoomService::OnJoinRoom(Peer& peer, JoinRoom& m) {
    if (peer.room) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::InvalidOperation, "already in a room");
        return;
    }
    Room* room = FindRoom(peer.version, m.name);
    if (!room) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::GameDoesNotExist,
               Str("no room named \"", m.name, "\""));
        return;
    }
    if (!room->info.isOpen) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::GameClosed, Str("room \"", m.name, "\" is closed"));
        return;
    }
    if (room->info.maxPlayers > 0 && room->info.playerCount() >= room->info.maxPlayers) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::GameFull,
               Str("room \"", m.name, "\" is full (", room->info.playerCount(), "/", room->info.maxPlayers,
                   ")"));
        return;
    }
    Enter(peer, *room, std::move(m.playerProperties), false);
}

void RoomService::Enter(Peer& peer, Room& room, NetProperties playerProperties, bool created) {
    LeaveLobby(peer);
    Member member;
    member.peer = peer.id;
    member.actor = room.nextActor++;
    NetPlayer player;
    player.actorNumber = member.actor;
    player.nickName = peer.nickName;
    player.customProperties = std::move(playerProperties);
    if (room.members.empty()) room.info.masterClient = member.actor;

    // Everyone already there hears of the newcomer first.
    SendToRoom(room, PlayerJoined{player});

    ViewIds block;
    room.members.push_back(member);
    room.info.players.push_back(player);
    peer.room = &room;
    peer.actor = member.actor;
    AllocateViewBlock(room, room.members.back(), block);

    JoinedRoom joined;
    joined.room = room.info;
    joined.localActor = member.actor;
    joined.created = created;
    joined.viewIdFirst = block.first;
    joined.viewIdCount = block.count;
    std::vector<const Object*> ordered;
    for (auto& [id, o] : room.objects) ordered.push_back(&o);
    std::sort(ordered.begin(), ordered.end(),
              [](const Object* a, const Object* b) { return a->order < b->order; });
    for (const Object* o : ordered) joined.objects.push_back(o->record);
    for (auto& [id, owner] : room.sceneViewOwners) {
        ObjectRecord r;
        r.viewId = id;
        r.owner = owner;  // no template: an ownership note for a scene view
        joined.objects.push_back(r);
    }
    joined.bufferedCalls = room.buffered;
    Send(peer, joined);
    MarkListChanged(room);
}

bool RoomService::AllocateViewBlock(Room& room, Member& member, ViewIds& out) {
    if (static_cast<int>(member.viewBlocks.size()) >= options.maxViewBlocksPerPlayer) return false;
    if (room.nextViewBlock > INT32_MAX - kViewIdBlockSize) return false;
    out.first = room.nextViewBlock;
    out.count = kViewIdBlockSize;
    room.nextViewBlock += kViewIdBlockSize;
    member.viewBlocks.emplace_back(out.first, out.count);
    return true;
}

void RoomService::OnLeaveRoom(Peer& peer, LeaveRoom&) {
    if (!peer.room) {
        Refuse(peer, Operation::LeaveRoom, NetErrorCode::NotInRoom, "not in a room");
        return;
    }
    // With no player time-to-live an inactive player is simply removed.
    RemoveFromRoom(peer);
    Send(peer, LeftRoom{});
}

void RoomService::RemoveFromRoom(Peer& peer) {
    if (!peer.room) return;
    Room& room = *peer.room;
    ActorNumber actor = peer.actor;
    peer.room = nullptr;
    peer.actor = 0;
    std::erase_if(room.members, [&](const Member& m) { return m.peer == peer.id; });
    std::erase_if(room.info.players, [&](const NetPlayer& p) { return p.actorNumber == actor; });
    SendToRoom(room, PlayerLeft{actor});

    if (room.info.cleanupCacheOnLeave) {
        std::vector<int32_t> doomed;
        for (auto& [id, o] : room.objects)
            if (o.record.owner == actor) doomed.push_back(id);
        for (int32_t id : doomed) DestroyObject(room, id);
        std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.sender == actor; });
    } else {
        for (auto& [id, o] : room.objects)
            if (o.record.owner == actor) {
                o.record.owner = 0;  // left to the room: the master client acts for it
                SendToRoom(room, OwnershipChanged{id, 0});
            }
    }
    std::erase_if(room.sceneViewOwners, [&](const auto& e) { return e.second == actor; });

    if (room.members.empty()) {
        Log::Info(Str("Room server: room \"", room.info.name, "\" is empty and closes"));
        DeleteRoom(room);
        return;
    }
    if (room.info.masterClient == actor) {
        // The next player by joining order: the lowest number left.
        room.info.masterClient = room.members.front().actor;
        SendToRoom(room, MasterChanged{room.info.masterClient});
    }
    MarkListChanged(room);
}

void RoomService::DestroyObject(Room& room, int32_t viewId) {
    if (room.objects.erase(viewId) == 0) return;
    std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.viewId == viewId; });
    SendToRoom(room, Destroyed{viewId});
}

void RoomService::DeleteRoom(Room& room) {
    std::string version = room.version, name = room.info.name;
    bool wasListed = room.listed;
    auto v = rooms.find(version);
    if (v == rooms.end()) return;
    v->second.erase(name);  // `room` is gone from here on
    if (v->second.empty()) rooms.erase(v);
    if (wasListed) lobbies[version].changedRooms.insert(name);
}

void RoomService::MarkListChanged(Room& room) {
    lobbies[room.version].changedRooms.insert(room.info.name);
}

RoomInfo RoomService::ListEntry(const Room& room) const {
    RoomInfo info;
    info.name = room.info.name;
    info.isOpen = room.info.isOpen;
    info.isVisible = room.info.isVisible;
    info.playerCount = room.info.playerCount();
    info.maxPlayers = room.info.maxPlayers;
    for (const std::string& key : room.info.propertiesListedInLobby) {
        auto it = room.info.customProperties.find(key);
        if (it != room.info.customProperties.end()) info.customProperties.insert_or_assign(key, it->second);
    }
    return info;
}

void RoomService::Flush() {
    for (auto& [version, lobby] : lobbies) {
        if (lobby.changedRooms.empty()) continue;
        RoomList list;
        for (const std::string& name : lobby.changedRooms) {
            Room* room = FindRoom(version, name);
            if (room && room->info.isVisible) {
                list.rooms.push_back(ListEntry(*room));
                room->listed = true;
            } else if (!room || room->listed) {
                RoomInfo gone;
                gone.name = name;
                gone.removedFromList = true;
                if (room) {
                    gone = ListEntry(*room);
                    gone.removedFromList = true;
                    room->listed = false;
                }
                list.rooms.push_back(gone);
            }
        }
        lobby.changedRooms.clear();
        if (list.rooms.empty() || lobby.members.empty()) continue;
        scratch.assign(lobby.members.begin(), lobby.members.end());
        transport.SendToMany(scratch, kReliableChannel, Encode(ServerMessage(std::move(list))));
    }
}

RoomService::Member* RoomService::FindMember(Room& room, ActorNumber actor) {
    for (auto& m : room.members)
        if (m.actor == actor) return &m;
    return nullptr;
}

NetPlayer* RoomService::FindPlayer(Room& room, ActorNumber actor) {
    for (auto& p : room.info.players)
        if (p.actorNumber == actor) return &p;
    return nullptr;
}

// ---------------------------------------------------------------- properties

void RoomService::OnSetRoomProperties(Peer& peer, SetRoomProperties& m) {
    if (!peer.room) {
        Refuse(peer, Operation::SetRoomProperties, NetErrorCode::NotInRoom, "not in a room");
        return;
    }
    Room& room = *peer.room;
    if (room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::SetRoomProperties, NetErrorCode::NotMasterClient,
               "only the master client may change the room's properties");
        return;
    }
    MergeProperties(room.info.customProperties, m.properties);
    SendToRoom(room, RoomPropertiesChanged{peer.actor, m.properties});
    for (auto& [key, value] : m.properties)
        if (std::find(room.info.propertiesListedInLobby.begin(), room.info.propertiesListedInLobby.end(),
                      key) != room.info.propertiesListedInLobby.end()) {
            MarkListChanged(room);
            break;
        }
}

void RoomService::OnSetRoomState(Peer& peer, SetRoomState& m) {
    if (!peer.room) {
        Refuse(peer, Operation::SetRoomState, NetErrorCode::NotInRoom, "not in a room");
        return;
    }
    Room& room = *peer.room;
    if (room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::SetRoomState, NetErrorCode::NotMasterClient,
               "only the master client may open, close, show or hide the room");
        return;
    }
    room.info.isOpen = m.isOpen;
    room.info.isVisible = m.isVisible;
    SendToRoom(room, RoomStateChanged{m.isOpen, m.isVisible});
    MarkListChanged(room);
}

void RoomService::OnSetPlayerProperties(Peer& peer, SetPlayerProperties& m) {
    if (!peer.room) {
        Refuse(peer, Operation::SetPlayerProperties, NetErrorCode::NotInRoom, "not in a room");
        return;
    }
    NetPlayer* p = FindPlayer(*peer.room, peer.actor);
    if (!p) return;
    MergeProperties(p->customProperties, m.properties);
    SendToRoom(*peer.room, PlayerPropertiesChanged{peer.actor, m.properties});
}

// ---------------------------------------------------------------- remote calls and objects

bool RoomService::IsMasterOnly(const std::string& call) const {
    return std::find(options.masterOnlyCalls.begin(), options.masterOnlyCalls.end(), call) !=
           options.masterOnlyCalls.end();
}

ActorNumber RoomService::ViewOwner(Room& room, int32_t viewId) const {
    if (viewId >= kFirstAllocatedViewId) {
        auto it = room.objects.find(viewId);
        return it == room.objects.end() ? -1 : it->second.record.owner;
    }
    auto it = room.sceneViewOwners.find(viewId);
    return it == room.sceneViewOwners.end() ? 0 : it->second;
}

void RoomService::OnRpc(Peer& peer, SendRpc& m) {
    if (!peer.room) {
        Refuse(peer, Operation::Rpc, NetErrorCode::NotInRoom,
               Str("remote call \"", m.name, "\" outside a room"));
        return;
    }
    Room& room = *peer.room;
    if (IsMasterOnly(m.name) && room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::Rpc, NetErrorCode::NotMasterClient,
               Str("only the master client may send \"", m.name, "\""));
        return;
    }
    if (m.viewId <= 0 || ViewOwner(room, m.viewId) < 0) {
        Refuse(peer, Operation::Rpc, NetErrorCode::InvalidOperation,
               Str("remote call \"", m.name, "\" to unknown view ", m.viewId));
        return;
    }
    RpcRecord call{peer.actor, m.viewId, m.name, std::move(m.args)};
    bool buffered = m.target == RpcTarget::AllBuffered || m.target == RpcTarget::OthersBuffered;
    Bytes packet = Encode(ServerMessage(RpcEvent{call}));
    scratch.clear();
    for (auto& member : room.members) {
        bool self = member.peer == peer.id;
        switch (m.target) {
            case RpcTarget::All:
            case RpcTarget::AllBuffered:
                scratch.push_back(member.peer);
                break;
            case RpcTarget::Others:
            case RpcTarget::OthersBuffered:
                if (!self) scratch.push_back(member.peer);
                break;
            case RpcTarget::MasterClient:
                if (member.actor == room.info.masterClient) scratch.push_back(member.peer);
                break;
        }
    }
    if (!scratch.empty()) transport.SendToMany(scratch, kReliableChannel, packet);
    if (buffered) room.buffered.push_back(std::move(call));
}

void RoomService::OnInstantiate(Peer& peer, Instantiate& m) {
    if (!peer.room) {
        Refuse(peer, Operation::Instantiate, NetErrorCode::NotInRoom, "networked creation outside a room");
        return;
    }
    Room& room = *peer.room;
    Member* member = FindMember(room, peer.actor);
    bool inBlock = false;
    if (member)
        for (auto& [first, count] : member->viewBlocks)
            if (m.viewId >= first && m.viewId < first + count) inBlock = true;
    if (!inBlock || room.objects.count(m.viewId) || m.templateName.empty()) {
        Refuse(
            peer, Operation::Instantiate, NetErrorCode::InvalidOperation,
            Str("creation of \"", m.templateName, "\" with view ", m.viewId, " that is not theirs to use"));
        return;
    }
    Object& o = room.objects[m.viewId];
    o.order = room.nextObjectOrder++;
    o.record = ObjectRecord{m.viewId, peer.actor, peer.actor, m.templateName, m.position, m.rotation};
    SendToRoom(room, Instantiated{o.record}, peer.id);
}

void RoomService::OnDestroy(Peer& peer, DestroyView& m) {
    if (!peer.room) {
        Refuse(peer, Operation::Destroy, NetErrorCode::NotInRoom, "networked destruction outside a room");
        return;
    }
    Room& room = *peer.room;
    auto it = room.objects.find(m.viewId);
    if (it == room.objects.end()) return;  // already gone (both ends may destroy it)
    if (it->second.record.owner != peer.actor && room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::Destroy, NetErrorCode::NotMasterClient,
               Str("view ", m.viewId, " belongs to player ", it->second.record.owner));
        return;
    }
    room.objects.erase(it);
    std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.viewId == m.viewId; });
    SendToRoom(room, Destroyed{m.viewId}, peer.id);
}

void RoomService::OnTransferOwnership(Peer& peer, TransferOwnership& m) {
    if (!peer.room) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::NotInRoom,
               "ownership transfer outside a room");
        return;
    }
    Room& room = *peer.room;
    ActorNumber owner = ViewOwner(room, m.viewId);
    if (m.viewId <= 0 || owner < 0 || (m.newOwner != 0 && !FindMember(room, m.newOwner))) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::InvalidOperation,
               Str("view ", m.viewId, " cannot go to player ", m.newOwner));
        return;
    }
    bool mayGive = owner == peer.actor || room.info.masterClient == peer.actor ||
                   (owner == 0 && m.viewId < kFirstAllocatedViewId);
    if (!mayGive) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::NotMasterClient,
               Str("view ", m.viewId, " belongs to player ", owner));
        return;
    }
    if (m.viewId >= kFirstAllocatedViewId)
        room.objects[m.viewId].record.owner = m.newOwner;
    else if (m.newOwner == 0)
        room.sceneViewOwners.erase(m.viewId);
    else
        room.sceneViewOwners[m.viewId] = m.newOwner;
    SendToRoom(room, OwnershipChanged{m.viewId, m.newOwner});
}

void RoomService::OnRequestViewIds(Peer& peer) {
    if (!peer.room) return;
    Member* member = FindMember(*peer.room, peer.actor);
    ViewIds block;
    if (!member || !AllocateViewBlock(*peer.room, *member, block)) {
        Refuse(peer, Operation::Instantiate, NetErrorCode::InvalidOperation,
               "no more view numbers for this player");
        return;
    }
    Send(peer, block);
}

void RoomService::OnCloseConnection(Peer& peer, CloseConnection& m) {
    if (!peer.room) {
        Refuse(peer, Operation::CloseConnection, NetErrorCode::NotInRoom, "not in a room");
        return;
    }
    Room& room = *peer.room;
    if (room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::CloseConnection, NetErrorCode::NotMasterClient,
               Str("only the master client may close player ", m.actor, "'s connection"));
        return;
    }
    Member* target = FindMember(room, m.actor);
    if (!target || m.actor == peer.actor) {
        Refuse(peer, Operation::CloseConnection, NetErrorCode::InvalidOperation,
               Str("player ", m.actor, " is not another player of the room"));
        return;
    }
    PeerId victim = target->peer;
    Log::Info(Str("Room server: master \"", peer.nickName, "\" closed player ", m.actor,
                  "'s connection in \"", room.info.name, "\""));
    transport.Disconnect(victim, DisconnectCause::KickedByMaster);
    PeerDisconnected(victim);
}

// ---------------------------------------------------------------- streams

void RoomService::RelayStream(Peer& peer, const uint8_t* data, size_t size) {
    if (!data || !peer.greeted || !peer.room) {
        ++counters.streamsDropped;
        return;
    }
    int32_t viewId = 0;
    DecodeStreamHeader(data, size, viewId);
    Room& room = *peer.room;
    ActorNumber owner = ViewOwner(room, viewId);
    // Scene views nobody was handed stream from the master client.
    if (viewId < kFirstAllocatedViewId && owner == 0) owner = room.info.masterClient;
    if (owner != peer.actor || viewId <= 0) {
        ++counters.streamsDropped;
        return;
    }
    scratch.clear();
    for (auto& m : room.members)
        if (m.peer != peer.id) scratch.push_back(m.peer);
    ++counters.streamsRelayed;
    if (scratch.empty()) return;
    transport.SendToMany(scratch, kStreamChannel, EncodeStreamIn(data, size, peer.actor));
}

}  // namespace wm
