// The room server's rules; see RoomService.h. Every refusal is logged with who asked and
// what, and leaves the room as it was. This file holds the peers, what comes in and
// goes out, and the dispatch to each message's rule; the rules live beside it:
// RoomServiceLobby.cpp (hello, nicknames, the lobby and its room list),
// RoomServiceRooms.cpp (create, join, leave), RoomServiceRelay.cpp (properties, remote
// calls, networked objects, streams), RoomServiceLimits.cpp (what one player may put on
// the server) and RoomServiceDirectory.cpp (rooms shared with other processes).
#include "engine/net/RoomService.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

namespace {
// A steady clock counts from an arbitrary start, so a reading means something only as a difference
// from another one; changes to the system's wall clock do not move it.
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

namespace roomservice {

// Looks the name up by the enum's numeric value, so the strings must stand in the same order as
// the enumerators. Refuse builds both its log line and its log gate's key from the result.
const char* OperationName(Operation op) {
    static constexpr const char* names[] = {
        "connect",         "join lobby",          "create room",           "join room",
        "leave room",      "set room properties", "set room state",        "set player properties",
        "remote call",     "networked creation",  "networked destruction", "ownership transfer",
        "close connection"};
    // Ties the table's length to CloseConnection being the last enumerator. It checks the count
    // only: two names swapped would still compile and mislabel the log.
    static_assert(std::size(names) == static_cast<size_t>(Operation::CloseConnection) + 1);
    return EnumName(op, names, "operation");
}

// Receive needs an operation for its "too many messages" reply before anything is decoded, so this
// reads just the type byte at data[1]. Types count from 1: type 4 reads byType[3], CreateRoom.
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
    // The size test comes first so that data[1] is never read from a shorter packet. Type 0 and
    // types past the table fall back to Connect.
    if (size < 2 || data[1] == 0 || data[1] > std::size(byType)) return Operation::Connect;
    return byType[data[1] - 1];
}

// `max` counts bytes of the original kept, not the length of the result: "abcdef" with a max of 4
// becomes "abcd... (6 bytes)".
std::string Clip(const std::string& s, size_t max) {
    if (s.size() <= max) return s;
    return Str(s.substr(0, max), "... (", s.size(), " bytes)");
}

// Indexed by the variant's alternative, so the names must follow the order of ServerMessage's
// alternatives; one inserted in the middle shifts every later label.
const char* MessageName(const ServerMessage& m) {
    static constexpr const char* names[] = {
        "welcome",     "lobby joined",      "room list",    "joined room",    "refusal",
        "left room",   "player joined",     "player left",  "master changed", "room properties",
        "room state",  "player properties", "nickname",     "remote call",    "creation",
        "destruction", "ownership",         "view numbers", "stream"};
    return EnumName(m.index(), names, "message");
}

}  // namespace roomservice

// The transport is kept by reference and must outlive the service.
RoomService::RoomService(ServerTransport& link, RoomServiceOptions settings)
    : transport(link), options(std::move(settings)) {}

RoomService::~RoomService() = default;

// Sums over the game versions and counts rooms held by this service only; those of other processes
// are kept in remoteRooms.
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
    // An id still on file is torn down completely first, so the newcomer inherits no room, lobby
    // or address count from the earlier connection.
    if (peers.count(id)) PeerDisconnected(id);
    Peer& p = peers[id];
    p.id = id;
    p.connectedAt = p.lastRefill = Now();
    // The bucket starts full, so a new peer can send its whole burst (400 by default) at once.
    p.tokens = options.limits.messageBurst;
    if (!address.empty()) {
        int& n = connectionsByAddress[address];
        // With the default of 16, the 17th connection from an address is refused and the count
        // stays at 16.
        if (n >= options.limits.connectionsPerAddress) {
            ++counters.connectionsRefused;
            LogLimited("address", Str("Room server: refused a connection from ", address, " (",
                                      options.limits.connectionsPerAddress, " already open)"));
            // Sent ahead of the disconnect, while the peer's entry still exists, so that the
            // reason is queued before the connection is closed.
            Send(p, OperationFailed{Operation::Connect, NetErrorCode::InvalidOperation,
                                    Str("too many connections from one address (at most ",
                                        options.limits.connectionsPerAddress, ")")});
            transport.Disconnect(id, DisconnectCause::DisconnectByServerLogic);
            // The lookup above creates an entry at 0 for a new address; with a limit of 0 it would
            // otherwise stay behind.
            if (n == 0) connectionsByAddress.erase(address);
            // Erased directly, not through PeerDisconnected: this peer was never counted and has
            // entered nothing.
            peers.erase(id);
            return false;
        }
        ++n;
        // Stored only once the connection is counted, so PeerDisconnected takes off exactly what
        // was added here.
        p.address = address;
    }
    return true;
}

// An unknown id is ignored, so a second call for the same peer does no harm.
void RoomService::PeerDisconnected(PeerId id) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    // Room and lobby are left before the erase below, because both calls work on the Peer entry
    // itself.
    RemoveFromRoom(it->second);
    LeaveLobby(it->second);
    if (!it->second.address.empty()) {
        auto a = connectionsByAddress.find(it->second.address);
        // Dropping the entry at zero keeps the map down to addresses with open connections.
        if (a != connectionsByAddress.end() && --a->second <= 0) connectionsByAddress.erase(a);
    }
    peers.erase(it);
}

void RoomService::Receive(PeerId id, uint8_t channel, const uint8_t* data, size_t size) {
    auto it = peers.find(id);
    if (it == peers.end()) return;
    Peer& peer = it->second;
    ++counters.messagesIn;
    // Asked before any decoding, so a peer that floods costs no decode, and garbage is held to the
    // same rate as valid messages.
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
    // Malformed may erase the peer, which leaves `peer` dangling; both branches that call it
    // therefore return at once.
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
    // With the default limit of 16, the 16th bad message closes the connection.
    if (peer.malformed >= options.malformedLimit) {
        Log::Warning(
            Str("Room server: disconnecting peer ", peer.id, " after ", peer.malformed, " bad messages"));
        ++counters.disconnectedForGarbage;
        PeerId id = peer.id;
        transport.Disconnect(id, DisconnectCause::ProtocolViolation);
        // Clears the peer's state now instead of waiting for the transport to report the
        // disconnect; such a report would then find no entry. `peer` is invalid from here on.
        PeerDisconnected(id);
    }
}

// Unlike Malformed, this never counts towards a disconnect. The log is gated per operation, so a
// run of refused joins does not hide a refused remote call. The nickname is clipped for the log,
// while the client gets the message whole.
void RoomService::Refuse(Peer& peer, Operation op, NetErrorCode code, const std::string& message) {
    ++counters.refused;
    LogLimited(Str("refused ", OperationName(op)),
               Str("Room server: refused ", OperationName(op), " from ",
                   peer.nickName.empty() ? Str("peer ", peer.id) : Clip(peer.nickName),
                   peer.actor ? Str(" (player ", peer.actor, ")") : std::string(), ": ", message));
    Send(peer, OperationFailed{op, code, message});
}

// No recipients counts as success. An oversized packet fails here without reaching the transport.
bool RoomService::SendPacket(const std::vector<PeerId>& to, uint8_t channel, const Bytes& packet,
                             const char* what) {
    if (to.empty()) return true;
    bool ok = packet.size() <= kMaxPacketSize && (to.size() == 1 ? transport.Send(to[0], channel, packet)
                                                                 : transport.SendToMany(to, channel, packet));
    if (!ok) {
        // SendToMany gives one answer for the whole list, so one failed peer out of five adds
        // five.
        counters.sendFailures += to.size();
        LogLimited(Str("send ", what), Str("Room server: could not send ", what, " (", packet.size(),
                                           " bytes) to ", to.size(), " peer(s)"));
    }
    return ok;
}

bool RoomService::Send(Peer& peer, const ServerMessage& message) {
    std::vector<PeerId> one{peer.id};
    return SendPacket(one, kReliableChannel, Encode(message), MessageName(message));
}

// Encodes the message once for all recipients, and not at all when `except` was the only member.
void RoomService::SendToRoom(Room& room, const ServerMessage& message, PeerId except) {
    scratch.clear();
    for (auto& m : room.members)
        if (m.peer != except) scratch.push_back(m.peer);
    if (scratch.empty()) return;
    // `scratch` is a member shared between calls; the copy keeps this recipient list independent
    // of it.
    std::vector<PeerId> to = scratch;
    SendPacket(to, kReliableChannel, Encode(message), MessageName(message));
}

// Receive takes streams off before the full decode, so a StreamOut arrives here only when
// DecodeStreamHeader turned down what DecodeClientMessage accepted. The raw packet is not passed
// along, hence the null and 0 given to RelayStream.
void RoomService::Handle(Peer& peer, ClientMessage& message) {
    // The chain has no final else: a message type added to ClientMessage without a branch here
    // compiles and is silently ignored.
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

}  // namespace wm
