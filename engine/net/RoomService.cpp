// The room server's rules; see RoomService.h. Every refusal is logged with who asked and
// what, and leaves the room as it was.
#include "engine/net/RoomService.h"

#include <algorithm>
#include <chrono>
#include <utility>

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

// What a refused message was about, from its type byte (the order of ClientMessage).
Operation OperationOfPacket(const uint8_t* data, size_t size) {
    static constexpr Operation byType[] = {Operation::Connect,
                                           Operation::Connect,
                                           Operation::JoinLobby,
                                           Operation::CreateRoom,
                                           Operation::JoinRoom,
                                           Operation::LeaveRoom,
                                           Operation::SetRoomProperties,
                                           Operation::SetRoomState,
                                           Operation::SetPlayerProperties,
                                           Operation::Rpc,
                                           Operation::Instantiate,
                                           Operation::Destroy,
                                           Operation::TransferOwnership,
                                           Operation::CloseConnection,
                                           Operation::Instantiate,
                                           Operation::Rpc};
    if (size < 2 || data[1] == 0 || data[1] > std::size(byType)) return Operation::Connect;
    return byType[data[1] - 1];
}

// Names quoted in refusals and logs are cut: the refusal itself must stay small.
std::string Clip(const std::string& s, size_t max = 40) {
    if (s.size() <= max) return s;
    return Str(s.substr(0, max), "... (", s.size(), " bytes)");
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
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

double RoomService::Now() const {
    return options.clock ? options.clock() : SteadySeconds();
}

bool RoomService::PeerConnected(PeerId id, const std::string& address) {
    if (peers.count(id)) PeerDisconnected(id);
    Peer& p = peers[id];
    p.id = id;
    p.connectedAt = p.lastRefill = Now();
    p.tokens = options.limits.messageBurst;
    if (!address.empty()) {
        int& n = connectionsByAddress[address];
        if (n >= options.limits.connectionsPerAddress) {
            ++counters.connectionsRefused;
            LogLimited("address", Str("Room server: refused a connection from ", address, " (",
                                      options.limits.connectionsPerAddress, " already open)"));
            Send(p, OperationFailed{Operation::Connect, NetErrorCode::InvalidOperation,
                                    Str("too many connections from one address (at most ",
                                        options.limits.connectionsPerAddress, ")")});
            transport.Disconnect(id, DisconnectCause::DisconnectByServerLogic);
            if (n == 0) connectionsByAddress.erase(address);
            peers.erase(id);
            return false;
        }
        ++n;
        p.address = address;
    }
    return true;
}

void RoomService::PeerDisconnected(PeerId id) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    RemoveFromRoom(it->second);
    LeaveLobby(it->second);
    if (!it->second.address.empty()) {
        auto a = connectionsByAddress.find(it->second.address);
        if (a != connectionsByAddress.end() && --a->second <= 0) connectionsByAddress.erase(a);
    }
    peers.erase(it);
}

bool RoomService::TakeToken(Peer& peer) {
    double now = Now();
    const ServerLimits& l = options.limits;
    peer.tokens = std::min(l.messageBurst, peer.tokens + (now - peer.lastRefill) * l.messagesPerSecond);
    peer.lastRefill = now;
    if (peer.tokens < 1) return false;
    peer.tokens -= 1;
    return true;
}

void RoomService::Receive(PeerId id, uint8_t channel, const uint8_t* data, size_t size) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    Peer& peer = it->second;
    ++counters.messagesIn;
    if (!TakeToken(peer)) {
        ++counters.rateLimited;
        double now = Now();
        LogLimited("rate", Str("Room server: peer ", peer.id, " sends more than ",
                               options.limits.messagesPerSecond, " messages a second; dropping"));
        if (now - peer.lastSlowDown >= 1) {  // told once a second, not once a message
            peer.lastSlowDown = now;
            Send(peer, OperationFailed{OperationOfPacket(data, size), NetErrorCode::InvalidOperation,
                                       Str("too many messages (at most ", options.limits.messagesPerSecond,
                                           " a second); this one was dropped")});
        }
        return;
    }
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
    LogLimited("malformed",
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
    LogLimited(Str("refused ", OperationName(op)),
               Str("Room server: refused ", OperationName(op), " from ",
                   peer.nickName.empty() ? Str("peer ", peer.id) : Clip(peer.nickName),
                   peer.actor ? Str(" (player ", peer.actor, ")") : std::string(), ": ", message));
    Send(peer, OperationFailed{op, code, message});
}

void RoomService::OverLimit(Peer& peer, Operation op, const std::string& message) {
    ++counters.overLimit;
    Refuse(peer, op, NetErrorCode::InvalidOperation, message);
}

void RoomService::LogLimited(const std::string& kind, const std::string& line) {
    LogGate& gate = logGates[kind];
    double now = Now();
    if (now - gate.last < 1) {
        ++gate.suppressed;
        return;
    }
    if (gate.suppressed)
        Log::Warning(
            Str(line, " (and ", gate.suppressed, " more like it in the last ", now - gate.last, " s)"));
    else
        Log::Warning(line);
    gate.last = now;
    gate.suppressed = 0;
}

bool RoomService::SendPacket(const std::vector<PeerId>& to, uint8_t channel, const Bytes& packet,
                             const char* what) {
    if (to.empty()) return true;
    bool ok = packet.size() <= kMaxPacketSize && (to.size() == 1 ? transport.Send(to[0], channel, packet)
                                                                 : transport.SendToMany(to, channel, packet));
    if (!ok) {
        counters.sendFailures += to.size();
        LogLimited(Str("send ", what), Str("Room server: could not send ", what, " (", packet.size(),
                                           " bytes) to ", to.size(), " peer(s)"));
    }
    return ok;
}

namespace {
const char* MessageName(const ServerMessage& m) {
    static constexpr const char* names[] = {
        "welcome",     "lobby joined",      "room list",    "joined room",    "refusal",
        "left room",   "player joined",     "player left",  "master changed", "room properties",
        "room state",  "player properties", "nickname",     "remote call",    "creation",
        "destruction", "ownership",         "view numbers", "stream"};
    return m.index() < std::size(names) ? names[m.index()] : "message";
}
}  // namespace

bool RoomService::Send(Peer& peer, const ServerMessage& message) {
    std::vector<PeerId> one{peer.id};
    return SendPacket(one, kReliableChannel, Encode(message), MessageName(message));
}

void RoomService::SendToRoom(Room& room, const ServerMessage& message, PeerId except) {
    scratch.clear();
    for (auto& m : room.members)
        if (m.peer != except) scratch.push_back(m.peer);
    if (scratch.empty()) return;
    std::vector<PeerId> to = scratch;
    SendPacket(to, kReliableChannel, Encode(message), MessageName(message));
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
            else if constexpr (std::is_same_v<M, Reservation>)
                OnReservation(peer, m);
        },
        message);
}

// ---------------------------------------------------------------- connection and lobby

void RoomService::OnHello(Peer& peer, Hello& m) {
    if (peer.greeted) {
        Malformed(peer, "a second hello");
        return;
    }
    const ServerLimits& l = options.limits;
    if (m.nickName.size() > l.nickName || m.gameVersion.size() > l.roomName) {
        OverLimit(peer, Operation::Connect,
                  Str("a nickname of at most ", l.nickName, " bytes and a game version of at most ",
                      l.roomName, " bytes, please"));
        PeerId id = peer.id;
        transport.Disconnect(id, DisconnectCause::DisconnectByServerLogic);
        PeerDisconnected(id);
        return;
    }
    peer.greeted = true;
    peer.version = std::move(m.gameVersion);
    peer.nickName = std::move(m.nickName);
    Send(peer, Welcome{options.serverName});
}

// A nickname belongs to its player: it changes only in the lobby, where nobody reads
// it, so a chat line's name always matches the player who is in the room under it.
void RoomService::OnSetNickName(Peer& peer, SetNickName& m) {
    if (peer.room) {
        Refuse(peer, Operation::Connect, NetErrorCode::InvalidOperation,
               "the nickname can change only outside a room");
        return;
    }
    if (m.nickName.size() > options.limits.nickName) {
        OverLimit(peer, Operation::Connect,
                  Str("a nickname of at most ", options.limits.nickName, " bytes, please"));
        return;
    }
    peer.nickName = m.nickName;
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
    std::vector<RoomInfo> entries;
    auto byVersion = rooms.find(peer.version);
    if (byVersion != rooms.end())
        for (auto& [name, room] : byVersion->second)
            if (room->info.isVisible) entries.push_back(ListEntry(*room));
    auto remote = remoteRooms.find(peer.version);  // and every other process's
    if (remote != remoteRooms.end())
        for (auto& [name, entry] : remote->second)
            if (entry.isVisible && !FindRoom(peer.version, name)) entries.push_back(entry);
    if (entries.empty())
        Send(peer, RoomList{});  // an empty list still tells the lobby what there is
    else
        SendRoomList({peer.id}, entries);
    if (directory) directory->LobbyEntered(peer.version);
}

// A long list goes out in pages that each fit in a packet; the client merges them.
void RoomService::SendRoomList(const std::vector<PeerId>& to, std::vector<RoomInfo>& entries) {
    const size_t budget = kMaxPacketSize - 16;
    RoomList page;
    size_t bytes = EncodedSize(ServerMessage(RoomList{}));
    auto flush = [&] {
        if (page.rooms.empty()) return;
        SendPacket(to, kReliableChannel, Encode(ServerMessage(std::move(page))), "room list");
        page = RoomList{};
        bytes = EncodedSize(ServerMessage(RoomList{}));
    };
    for (RoomInfo& entry : entries) {
        size_t n = EncodedSize(entry);
        if (bytes + n > budget || page.rooms.size() == 0xFFFF) flush();
        bytes += n;
        page.rooms.push_back(std::move(entry));
    }
    flush();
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
    const ServerLimits& l = options.limits;
    if (m.name.size() > l.roomName) {
        OverLimit(peer, Operation::CreateRoom, Str("a room name of at most ", l.roomName, " bytes, please"));
        return;
    }
    if (m.options.customRoomPropertiesForLobby.size() > l.listedKeys) {
        OverLimit(peer, Operation::CreateRoom,
                  Str("at most ", l.listedKeys, " room properties can be listed in the lobby"));
        return;
    }
    for (const std::string& key : m.options.customRoomPropertiesForLobby)
        if (key.size() > l.propertyValue) {
            OverLimit(peer, Operation::CreateRoom, "a lobby-listed key is too long");
            return;
        }
    for (auto& [key, value] : m.options.customRoomProperties)
        if (EncodedSize(key, value) > l.propertyValue) {
            OverLimit(peer, Operation::CreateRoom,
                      Str("room property \"", Clip(key), "\" is larger than ", l.propertyValue, " bytes"));
            return;
        }
    if (EncodedSize(m.options.customRoomProperties) > l.roomProperties) {
        OverLimit(peer, Operation::CreateRoom,
                  Str("the room's properties are larger than ", l.roomProperties, " bytes"));
        return;
    }
    std::string name = m.name;
    if (name.empty()) {  // an unnamed room gets a name nobody else uses
        do name = Str("Room ", ++generatedNames);
        while (FindRoom(peer.version, name));
    }
    if (FindRoom(peer.version, name)) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::GameIdAlreadyExists,
               Str("a room named \"", Clip(name), "\" exists already"));
        return;
    }
    if (AskDirectory(peer, CreateRoom{name, m.options, m.playerProperties}, name, &m.options)) return;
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
    if (!Enter(peer, r, std::move(m.playerProperties), true)) {
        DeleteRoom(r);
        return;
    }
    Log::Info(Str("Room server: \"", peer.nickName, "\" created room \"", name, "\" (", peer.version, ")"));
}

void RoomService::OnJoinRoom(Peer& peer, JoinRoom& m) {
    if (peer.room) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::InvalidOperation, "already in a room");
        return;
    }
    if (AskDirectory(peer, m, m.name, nullptr)) return;
    Room* room = FindRoom(peer.version, m.name);
    if (!room) {
        Refuse(peer, Operation::JoinRoom, NetErrorCode::GameDoesNotExist,
               Str("no room named \"", Clip(m.name), "\""));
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
    for (const NetPlayer& p : room->info.players)
        if (p.nickName == peer.nickName) {
            Refuse(peer, Operation::JoinRoom, NetErrorCode::InvalidOperation,
                   Str("a player named \"", Clip(peer.nickName), "\" is in the room already"));
            return;
        }
    Enter(peer, *room, std::move(m.playerProperties), false);
}

// The joiner becomes a member only once its "joined room", with everything the room
// holds, has gone out; a room too large to send, or a send that fails, leaves the room
// as it was and tells the joiner why.
bool RoomService::Enter(Peer& peer, Room& room, NetProperties playerProperties, bool created) {
    Operation op = created ? Operation::CreateRoom : Operation::JoinRoom;
    const ServerLimits& l = options.limits;
    for (auto& [key, value] : playerProperties)
        if (EncodedSize(key, value) > l.propertyValue) {
            OverLimit(peer, op,
                      Str("player property \"", Clip(key), "\" is larger than ", l.propertyValue, " bytes"));
            return false;
        }
    if (EncodedSize(playerProperties) > l.playerProperties) {
        OverLimit(peer, op, Str("the player's properties are larger than ", l.playerProperties, " bytes"));
        return false;
    }
    Member member;
    member.peer = peer.id;
    member.actor = room.nextActor;
    NetPlayer player;
    player.actorNumber = member.actor;
    player.nickName = peer.nickName;
    player.customProperties = std::move(playerProperties);
    ViewIds block;
    if (!AllocateViewBlock(room, member, block)) {
        Refuse(peer, op, NetErrorCode::GameFull, "the room has no view numbers left");
        return false;
    }

    JoinedRoom joined;
    joined.room = room.info;
    joined.room.players.push_back(player);
    if (room.members.empty()) joined.room.masterClient = member.actor;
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
    ServerMessage message(std::move(joined));
    if (EncodedSize(message) > kMaxPacketSize) {
        ++counters.overLimit;
        Refuse(peer, op, NetErrorCode::GameFull,
               Str("room \"", Clip(room.info.name), "\" holds too much to send to a newcomer"));
        room.nextViewBlock -= kViewIdBlockSize;
        return false;
    }
    if (!Send(peer, message)) {
        room.nextViewBlock -= kViewIdBlockSize;
        return false;
    }

    LeaveLobby(peer);
    ++room.nextActor;
    if (room.members.empty()) room.info.masterClient = member.actor;
    // Everyone already there hears of the newcomer.
    SendToRoom(room, PlayerJoined{player});
    room.members.push_back(std::move(member));
    room.info.players.push_back(std::move(player));
    peer.room = &room;
    peer.actor = room.members.back().actor;
    MarkListChanged(room);
    return true;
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
    if (directory) unpublished.emplace(version, name);
}

void RoomService::MarkListChanged(Room& room) {
    lobbies[room.version].changedRooms.insert(room.info.name);
    if (directory) unpublished.emplace(room.version, room.info.name);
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
    double now = Now();
    if (now - lastSweep >= 0.25) {  // connections that never said hello give their slot back
        lastSweep = now;
        std::vector<PeerId> silent;
        for (auto& [id, p] : peers)
            if (!p.greeted && now - p.connectedAt > options.limits.helloSeconds) silent.push_back(id);
        for (PeerId id : silent) {
            ++counters.helloTimeouts;
            LogLimited("hello", Str("Room server: peer ", id, " said no hello within ",
                                    options.limits.helloSeconds, " s; closing"));
            transport.Disconnect(id, DisconnectCause::DisconnectByServerLogic);
            PeerDisconnected(id);
        }
    }
    std::erase_if(lobbies, [](const auto& e) {  // a lobby of a version nobody plays any more
        return e.second.members.empty() && e.second.changedRooms.empty();
    });
    if (directory)
        for (auto& [version, name] : unpublished) {
            Room* room = FindRoom(version, name);
            RoomInfo entry;
            if (room) {
                entry = ListEntry(*room);
            } else {
                entry.name = name;
                entry.removedFromList = true;
            }
            directory->Publish(version, entry);
        }
    unpublished.clear();
    for (auto& [version, lobby] : lobbies) {
        if (lobby.changedRooms.empty()) continue;
        RoomList list;
        for (const std::string& name : lobby.changedRooms) {
            Room* room = FindRoom(version, name);
            if (!room) {  // perhaps a room of another process
                auto remote = remoteRooms.find(version);
                if (remote != remoteRooms.end())
                    if (auto it = remote->second.find(name); it != remote->second.end()) {
                        RoomInfo entry = it->second;
                        entry.removedFromList = !entry.isVisible;
                        list.rooms.push_back(std::move(entry));
                        continue;
                    }
            }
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
        std::vector<PeerId> to(lobby.members.begin(), lobby.members.end());
        SendRoomList(to, list.rooms);
    }
}

size_t RoomService::BufferedBytes(const Room& room) const {
    size_t n = 0;
    for (const RpcRecord& r : room.buffered) n += EncodedSize(r);
    return n;
}

// What a joiner would receive of this room, less the framing: counted, not encoded.
size_t RoomService::RoomStateBytes(const Room& room) const {
    size_t n = EncodedSize(room.info.customProperties) + room.info.name.size() + 64;
    for (const std::string& key : room.info.propertiesListedInLobby) n += 2 + key.size();
    for (const NetPlayer& p : room.info.players) n += EncodedSize(p);
    for (auto& [id, o] : room.objects) n += EncodedSize(o.record);
    n += room.sceneViewOwners.size() * EncodedSize(ObjectRecord{});
    return n + BufferedBytes(room);
}

bool RoomService::FitsRoom(Peer& peer, const Room& room, size_t growth, Operation op, const char* what) {
    if (RoomStateBytes(room) + growth <= options.limits.roomState) return true;
    OverLimit(peer, op,
              Str(what, " would make the room hold more than ", options.limits.roomState,
                  " bytes, too much for a newcomer to receive"));
    return false;
}

bool RoomService::IsFixedView(int32_t viewId) const {
    return std::find(options.fixedViews.begin(), options.fixedViews.end(), viewId) !=
           options.fixedViews.end();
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
    const ServerLimits& l = options.limits;
    for (auto& [key, value] : m.properties)
        if (EncodedSize(key, value) > l.propertyValue) {
            OverLimit(peer, Operation::SetRoomProperties,
                      Str("room property \"", Clip(key), "\" is larger than ", l.propertyValue, " bytes"));
            return;
        }
    NetProperties merged = room.info.customProperties;
    MergeProperties(merged, m.properties);
    size_t before = EncodedSize(room.info.customProperties), after = EncodedSize(merged);
    if (after > l.roomProperties) {
        OverLimit(peer, Operation::SetRoomProperties,
                  Str("the room's properties would be larger than ", l.roomProperties, " bytes"));
        return;
    }
    if (after > before && !FitsRoom(peer, room, after - before, Operation::SetRoomProperties, "the change"))
        return;
    room.info.customProperties = std::move(merged);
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
    const ServerLimits& l = options.limits;
    for (auto& [key, value] : m.properties)
        if (EncodedSize(key, value) > l.propertyValue) {
            OverLimit(peer, Operation::SetPlayerProperties,
                      Str("player property \"", Clip(key), "\" is larger than ", l.propertyValue, " bytes"));
            return;
        }
    NetProperties merged = p->customProperties;
    MergeProperties(merged, m.properties);
    size_t before = EncodedSize(p->customProperties), after = EncodedSize(merged);
    if (after > l.playerProperties) {
        OverLimit(peer, Operation::SetPlayerProperties,
                  Str("the player's properties would be larger than ", l.playerProperties, " bytes"));
        return;
    }
    if (after > before &&
        !FitsRoom(peer, *peer.room, after - before, Operation::SetPlayerProperties, "the change"))
        return;
    p->customProperties = std::move(merged);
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
    const ServerLimits& l = options.limits;
    if (m.name.size() > l.callName) {
        OverLimit(peer, Operation::Rpc, Str("a remote call's name is at most ", l.callName, " bytes"));
        return;
    }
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
    size_t callBytes = EncodedSize(call);
    if (callBytes > l.call) {
        OverLimit(peer, Operation::Rpc,
                  Str("remote call \"", m.name, "\" is ", callBytes, " bytes; at most ", l.call));
        return;
    }
    bool buffered = m.target == RpcTarget::AllBuffered || m.target == RpcTarget::OthersBuffered;
    if (buffered) {
        if (BufferedBytes(room) + callBytes > l.roomBuffer) {
            OverLimit(peer, Operation::Rpc,
                      Str("the room keeps at most ", l.roomBuffer, " bytes of buffered calls; \"", m.name,
                          "\" was not sent"));
            return;
        }
        if (!FitsRoom(peer, room, callBytes, Operation::Rpc, "buffering the call")) return;
    }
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
    std::vector<PeerId> to = scratch;
    SendPacket(to, kReliableChannel, packet, "remote call");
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
    const ServerLimits& l = options.limits;
    if (m.templateName.size() > l.templateName) {
        OverLimit(peer, Operation::Instantiate, Str("a template name is at most ", l.templateName, " bytes"));
        return;
    }
    if (!inBlock || room.objects.count(m.viewId) || m.templateName.empty()) {
        Refuse(
            peer, Operation::Instantiate, NetErrorCode::InvalidOperation,
            Str("creation of \"", m.templateName, "\" with view ", m.viewId, " that is not theirs to use"));
        return;
    }
    if (options.creationGate) {
        const NetValue* mark = nullptr;
        if (NetPlayer* p = FindPlayer(room, peer.actor)) {
            auto it = p->customProperties.find(options.creationGate->key);
            if (it != p->customProperties.end()) mark = &it->second;
        }
        if (!mark || mark->AsInt() != options.creationGate->value) {
            Refuse(peer, Operation::Instantiate, NetErrorCode::InvalidOperation,
                   Str("networked creation of \"", m.templateName, "\" is only for a race scene"));
            return;
        }
    }
    int mine = 0;
    for (auto& [id, o] : room.objects) mine += o.record.creator == peer.actor ? 1 : 0;
    if (mine >= l.creationsPerPlayer) {
        OverLimit(peer, Operation::Instantiate,
                  Str("a player may have at most ", l.creationsPerPlayer, " networked creations in a room"));
        return;
    }
    ObjectRecord record{m.viewId, peer.actor, peer.actor, m.templateName, m.position, m.rotation};
    if (!FitsRoom(peer, room, EncodedSize(record), Operation::Instantiate, "the creation")) return;
    Object& o = room.objects[m.viewId];
    o.order = room.nextObjectOrder++;
    o.record = std::move(record);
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
    if (IsFixedView(m.viewId)) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::InvalidOperation,
               Str("view ", m.viewId, " belongs to the room's scene and to no player"));
        return;
    }
    if (m.viewId < kFirstAllocatedViewId && m.newOwner != 0 && !room.sceneViewOwners.count(m.viewId) &&
        !FitsRoom(peer, room, EncodedSize(ObjectRecord{}), Operation::TransferOwnership,
                  "the ownership note"))
        return;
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
    if (size > options.limits.streamPayload + 12) {
        ++counters.streamsDropped;
        ++counters.overLimit;
        LogLimited("stream size", Str("Room server: dropped a stream update of ", size, " bytes from peer ",
                                      peer.id, " (at most ", options.limits.streamPayload, ")"));
        return;
    }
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
    std::vector<PeerId> to = scratch;
    SendPacket(to, kStreamChannel, EncodeStreamIn(data, size, peer.actor), "stream");
}

}  // namespace wm

namespace wm {

// ---------------------------------------------------------------- the shared directory

void RoomService::SetDirectory(RoomDirectory* d) {
    directory = d;
    if (!directory) return;
    for (auto& [version, byName] : rooms)  // what this process holds already
        for (auto& [name, room] : byName) unpublished.emplace(version, name);
}

size_t RoomService::RemoteRoomCount() const {
    size_t n = 0;
    for (auto& [v, byName] : remoteRooms) n += byName.size();
    return n;
}

void RoomService::OnReservation(Peer& peer, Reservation& m) {
    if (!directory) {
        Log::Warning(
            Str("Room server: ignored a reservation from peer ", peer.id, ": this server runs alone"));
        return;
    }
    peer.reservation = m.token.substr(0, 128);
}

bool RoomService::AskDirectory(Peer& peer, const ClientMessage& request, const std::string& room,
                               const RoomOptions* options) {
    if (!directory || answering) return false;
    Operation op = options ? Operation::CreateRoom : Operation::JoinRoom;
    if (peer.waiting) {
        Refuse(peer, op, NetErrorCode::InvalidOperation, "a create or join is on its way already");
        return true;
    }
    DirectoryRequest r;
    r.id = nextRequest++;
    r.kind = !peer.reservation.empty() ? DirectoryRequest::Kind::Redeem
             : options                 ? DirectoryRequest::Kind::Create
                                       : DirectoryRequest::Kind::Join;
    r.version = peer.version;
    r.room = room;
    r.nickName = peer.nickName;
    r.peerAddress = peer.address;
    r.token = std::exchange(peer.reservation, std::string());
    r.creating = options != nullptr;
    if (options) {
        r.entry.name = room;
        r.entry.isOpen = options->isOpen;
        r.entry.isVisible = options->isVisible;
        r.entry.maxPlayers = options->maxPlayers;
        for (const std::string& key : options->customRoomPropertiesForLobby) {
            auto it = options->customRoomProperties.find(key);
            if (it != options->customRoomProperties.end())
                r.entry.customProperties.insert_or_assign(key, it->second);
        }
    }
    waiting[r.id] = Waiting{peer.id, peer.version, room, r.kind, request};
    peer.waiting = r.id;
    directory->Request(r);
    return true;
}

void RoomService::Answer(const DirectoryAnswer& a) {
    auto it = waiting.find(a.id);
    if (it == waiting.end()) return;
    Waiting w = std::move(it->second);
    waiting.erase(it);
    // A seat taken in the directory is settled by the next count this process publishes.
    if (w.kind != DirectoryRequest::Kind::Create && FindRoom(w.version, w.room))
        unpublished.emplace(w.version, w.room);
    auto p = peers.find(w.peer);
    if (p == peers.end() || p->second.waiting != a.id) return;
    Peer& peer = p->second;
    peer.waiting = 0;
    Operation op =
        std::holds_alternative<CreateRoom>(w.request) ? Operation::CreateRoom : Operation::JoinRoom;
    bool resume = false;
    switch (a.outcome) {
        case DirectoryAnswer::Outcome::Here:
            resume = true;
            break;
        case DirectoryAnswer::Outcome::Unavailable:
            if (w.kind == DirectoryRequest::Kind::Redeem)
                Refuse(peer, op, NetErrorCode::InvalidOperation,
                       "the room directory is away, so the reservation cannot be checked");
            else
                resume = true;  // this process decides alone
            break;
        case DirectoryAnswer::Outcome::Elsewhere:
            Log::Info(Str("Room server: sent \"", peer.nickName, "\" to ", a.address, " for room \"", w.room,
                          "\""));
            Send(peer, Redirect{op, a.address, a.token});
            break;
        case DirectoryAnswer::Outcome::Refused:
            // A room made here a moment ago may not have reached the directory yet.
            if (w.kind == DirectoryRequest::Kind::Join && a.code == NetErrorCode::GameDoesNotExist &&
                FindRoom(w.version, w.room))
                resume = true;
            else
                Refuse(peer, op, a.code, a.message);
            break;
    }
    if (!resume) return;
    answering = true;
    Handle(peer, w.request);
    answering = false;
}

void RoomService::RemoteRoomsChanged(const std::string& version, const std::vector<RoomInfo>& changed) {
    auto& byName = remoteRooms[version];
    Lobby& lobby = lobbies[version];
    for (const RoomInfo& r : changed) {
        if (r.removedFromList)
            byName.erase(r.name);
        else
            byName[r.name] = r;
        lobby.changedRooms.insert(r.name);
    }
    if (byName.empty()) remoteRooms.erase(version);
}

void RoomService::ForgetRemoteRooms() {
    for (auto& [version, byName] : remoteRooms)
        for (auto& [name, entry] : byName) lobbies[version].changedRooms.insert(name);
    remoteRooms.clear();
}

}  // namespace wm
