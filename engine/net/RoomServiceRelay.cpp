// The room service: properties, remote calls, networked objects and streams.
#include "engine/net/RoomService.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

// ---------------------------------------------------------------- properties

RoomService::Room* RoomService::RoomOf(Peer& peer, Operation op, const std::string& outside) {
    // The refusal is sent from here, so a caller that gets null only has to return.
    if (!peer.room) Refuse(peer, op, NetErrorCode::NotInRoom, outside);
    return peer.room;
}

// Null covers both failures, no room and not the master, and each has been refused by then with
// its own error code.
RoomService::Room* RoomService::MastersRoomOf(Peer& peer, Operation op, const std::string& notMaster) {
    Room* room = RoomOf(peer, op);
    if (room && room->info.masterClient != peer.actor) {
        Refuse(peer, op, NetErrorCode::NotMasterClient, notMaster);
        return nullptr;
    }
    return room;
}

// Every check runs before the room is touched, so a refused change leaves all properties as they
// were, including those in the message that were acceptable.
void RoomService::OnSetRoomProperties(Peer& peer, SetRoomProperties& m) {
    Room* master = MastersRoomOf(peer, Operation::SetRoomProperties,
                                 "only the master client may change the room's properties");
    if (!master) return;
    Room& room = *master;
    const ServerLimits& l = options.limits;
    for (auto& [key, value] : m.properties)
        if (EncodedSize(key, value) > l.propertyValue) {
            OverLimit(peer, Operation::SetRoomProperties,
                      Str("room property \"", Clip(key), "\" is larger than ", l.propertyValue, " bytes"));
            return;
        }
    // Merged into a copy, because the final size is known only after old and new values are
    // combined; a replaced value must not count twice.
    NetProperties merged = room.info.customProperties;
    MergeProperties(merged, m.properties);
    size_t before = EncodedSize(room.info.customProperties), after = EncodedSize(merged);
    if (after > l.roomProperties) {
        OverLimit(peer, Operation::SetRoomProperties,
                  Str("the room's properties would be larger than ", l.roomProperties, " bytes"));
        return;
    }
    // Only growth is checked against the room's total, so a room at its limit can still shrink or
    // swap values of equal size. Going from 500 to 560 bytes asks for 60.
    if (after > before && !FitsRoom(peer, room, after - before, Operation::SetRoomProperties, "the change"))
        return;
    room.info.customProperties = std::move(merged);
    // Carries the changed keys alone, not the merged set, so each client has to merge them in the
    // same way.
    SendToRoom(room, RoomPropertiesChanged{peer.actor, m.properties});
    // One listed key is enough to mark the room; changes to other properties never reach the lobby
    // or the directory.
    for (auto& [key, value] : m.properties)
        if (std::find(room.info.propertiesListedInLobby.begin(), room.info.propertiesListedInLobby.end(),
                      key) != room.info.propertiesListedInLobby.end()) {
            MarkListChanged(room);
            break;
        }
}

void RoomService::OnSetRoomState(Peer& peer, SetRoomState& m) {
    Room* master = MastersRoomOf(peer, Operation::SetRoomState,
                                 "only the master client may open, close, show or hide the room");
    if (!master) return;
    Room& room = *master;
    room.info.isOpen = m.isOpen;
    room.info.isVisible = m.isVisible;
    SendToRoom(room, RoomStateChanged{m.isOpen, m.isVisible});
    // Marked on every call, even if neither flag changed. Flush turns a newly hidden room into a
    // removal for the lobby.
    MarkListChanged(room);
}

void RoomService::OnSetPlayerProperties(Peer& peer, SetPlayerProperties& m) {
    if (!RoomOf(peer, Operation::SetPlayerProperties)) return;
    // The player is found through the peer's own actor number, never one from the message, so
    // players can change only their own properties.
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
    // The same rule as for room properties: a player's growth counts against what a newcomer must
    // receive, while shrinking is always possible.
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

// Gives -1 for an allocated view that has no object, and 0 for a view that no player owns. Numbers
// below kFirstAllocatedViewId are never reported as unknown, not even negative ones, so callers
// test for viewId <= 0 themselves.
ActorNumber RoomService::ViewOwner(Room& room, int32_t viewId) const {
    if (viewId >= kFirstAllocatedViewId) {
        auto it = room.objects.find(viewId);
        return it == room.objects.end() ? -1 : it->second.record.owner;
    }
    auto it = room.sceneViewOwners.find(viewId);
    return it == room.sceneViewOwners.end() ? 0 : it->second;
}

// Checks in turn the room, the name, the right to send, the view and the sizes, then encodes once
// and picks recipients by target. A refused call is neither sent nor buffered.
void RoomService::OnRpc(Peer& peer, SendRpc& m) {
    if (!RoomOf(peer, Operation::Rpc, Str("remote call \"", m.name, "\" outside a room"))) return;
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
    // The sender's actor number comes from the connection, not from the message. The arguments are
    // moved, so only call holds them from here on, while the name is copied because later refusals
    // quote it.
    RpcRecord call{peer.actor, m.viewId, m.name, std::move(m.args)};
    size_t callBytes = EncodedSize(call);
    if (callBytes > l.call) {
        OverLimit(peer, Operation::Rpc,
                  Str("remote call \"", m.name, "\" is ", callBytes, " bytes; at most ", l.call));
        return;
    }
    bool buffered = m.target == RpcTarget::AllBuffered || m.target == RpcTarget::OthersBuffered;
    if (buffered) {
        // Buffered calls face two limits: this one for the buffer alone, and FitsRoom for
        // everything a newcomer must receive. With 900 bytes buffered and a limit of 1000, a
        // 120-byte call is refused.
        if (BufferedBytes(room) + callBytes > l.roomBuffer) {
            OverLimit(peer, Operation::Rpc,
                      Str("the room keeps at most ", l.roomBuffer, " bytes of buffered calls; \"", m.name,
                          "\" was not sent"));
            return;
        }
        if (!FitsRoom(peer, room, callBytes, Operation::Rpc, "buffering the call")) return;
    }
    // Encoded once and shared by all recipients, since the event is the same for each of them.
    Bytes packet = Encode(ServerMessage(RpcEvent{call}));
    scratch.clear();
    for (auto& member : room.members) {
        bool self = member.peer == peer.id;
        // The sender gets its own call back for All and AllBuffered, and also for MasterClient
        // when it is the master itself.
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
    // A copy, because scratch is shared with other methods and might be refilled while the packet
    // is being sent; RelayStream can do without one for the reason given there.
    std::vector<PeerId> to = scratch;
    SendPacket(to, kReliableChannel, packet, "remote call");
    // Appended at the end, which keeps the buffer in sending order. It comes last because it moves
    // call away.
    if (buffered) room.buffered.push_back(std::move(call));
}

// Creates an object under a view number the client chose from a block granted to it. Nothing is
// stored until the number, the creation gate, the player's count and the room's size have all
// passed.
void RoomService::OnInstantiate(Peer& peer, Instantiate& m) {
    if (!RoomOf(peer, Operation::Instantiate, "networked creation outside a room")) return;
    Room& room = *peer.room;
    Member* member = FindMember(room, peer.actor);
    bool inBlock = false;
    // A block runs from first up to but not including first + count: one of 10 starting at 2000
    // covers 2000 to 2009. Without a member there are no blocks, and the creation is refused
    // below.
    if (member)
        for (auto& [first, count] : member->viewBlocks)
            if (m.viewId >= first && m.viewId < first + count) inBlock = true;
    const ServerLimits& l = options.limits;
    if (m.templateName.size() > l.templateName) {
        OverLimit(peer, Operation::Instantiate, Str("a template name is at most ", l.templateName, " bytes"));
        return;
    }
    // A number already in use is refused even inside the player's own block, as it would overwrite
    // a live object.
    if (!inBlock || room.objects.count(m.viewId) || m.templateName.empty()) {
        Refuse(
            peer, Operation::Instantiate, NetErrorCode::InvalidOperation,
            Str("creation of \"", m.templateName, "\" with view ", m.viewId, " that is not theirs to use"));
        return;
    }
    if (options.creationGate) {
        // With a gate set, the player must carry a custom property with the gate's key and value.
        // A missing property counts the same as a wrong value.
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
    // Counts by creator, not by owner: handing an object to another player does not free a place,
    // but destroying it does.
    int mine = 0;
    for (auto& [id, o] : room.objects) mine += o.record.creator == peer.actor ? 1 : 0;
    if (mine >= l.creationsPerPlayer) {
        OverLimit(peer, Operation::Instantiate,
                  Str("a player may have at most ", l.creationsPerPlayer, " networked creations in a room"));
        return;
    }
    // Creator and owner start as the same player; OnTransferOwnership later changes only the
    // owner.
    ObjectRecord record{m.viewId, peer.actor, peer.actor, m.templateName, m.position, m.rotation};
    if (!FitsRoom(peer, room, EncodedSize(record), Operation::Instantiate, "the creation")) return;
    Object& o = room.objects[m.viewId];
    // The order number records when the object was made, which its view number cannot tell because
    // clients choose freely within their blocks.
    o.order = room.nextObjectOrder++;
    o.record = std::move(record);
    SendToRoom(room, Instantiated{o.record}, peer.id);
}

// The owner or the master may destroy an object. A view without an object is ignored silently, and
// that includes scene views, which are not kept in room.objects.
void RoomService::OnDestroy(Peer& peer, DestroyView& m) {
    if (!RoomOf(peer, Operation::Destroy, "networked destruction outside a room")) return;
    Room& room = *peer.room;
    auto it = room.objects.find(m.viewId);
    if (it == room.objects.end()) return;  // already gone (both ends may destroy it)
    if (it->second.record.owner != peer.actor && room.info.masterClient != peer.actor) {
        Refuse(peer, Operation::Destroy, NetErrorCode::NotMasterClient,
               Str("view ", m.viewId, " belongs to player ", it->second.record.owner));
        return;
    }
    room.objects.erase(it);
    // Calls buffered for the view go with it, or a newcomer would receive calls to an object that
    // no longer exists.
    std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.viewId == m.viewId; });
    SendToRoom(room, Destroyed{m.viewId}, peer.id);
}

// A new owner of 0 hands the view back to no player; any other number must belong to a member of
// the room.
void RoomService::OnTransferOwnership(Peer& peer, TransferOwnership& m) {
    if (!RoomOf(peer, Operation::TransferOwnership, "ownership transfer outside a room")) return;
    Room& room = *peer.room;
    ActorNumber owner = ViewOwner(room, m.viewId);
    if (m.viewId <= 0 || owner < 0 || (m.newOwner != 0 && !FindMember(room, m.newOwner))) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::InvalidOperation,
               Str("view ", m.viewId, " cannot go to player ", m.newOwner));
        return;
    }
    // Fixed views stay with the scene, and not even the master can hand them out.
    if (IsFixedView(m.viewId)) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::InvalidOperation,
               Str("view ", m.viewId, " belongs to the room's scene and to no player"));
        return;
    }
    // Only the first owner of a scene view adds to the room's state. Replacing an owner, giving
    // the view back, or changing an allocated object's owner needs no more space.
    if (m.viewId < kFirstAllocatedViewId && m.newOwner != 0 && !room.sceneViewOwners.count(m.viewId) &&
        !FitsRoom(peer, room, EncodedSize(ObjectRecord{}), Operation::TransferOwnership,
                  "the ownership note"))
        return;
    // The owner and the master may give any view, and a scene view nobody owns may be claimed by
    // anyone. An allocated object with owner 0 does not fall under that last rule, so only the
    // master can assign it.
    bool mayGive = owner == peer.actor || room.info.masterClient == peer.actor ||
                   (owner == 0 && m.viewId < kFirstAllocatedViewId);
    if (!mayGive) {
        Refuse(peer, Operation::TransferOwnership, NetErrorCode::NotMasterClient,
               Str("view ", m.viewId, " belongs to player ", owner));
        return;
    }
    // The object is known to exist, since ViewOwner would have given -1 otherwise, so the index
    // here never creates an empty one.
    if (m.viewId >= kFirstAllocatedViewId)
        room.objects[m.viewId].record.owner = m.newOwner;
    else if (m.newOwner == 0)
        room.sceneViewOwners.erase(m.viewId);
    else
        room.sceneViewOwners[m.viewId] = m.newOwner;
    // Goes to the requester too, who learns from it that the transfer was accepted.
    SendToRoom(room, OwnershipChanged{m.viewId, m.newOwner});
}

// Outside a room the request is dropped without a reply; inside one, the peer gets either a block
// or a refusal.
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
    Room* master = MastersRoomOf(peer, Operation::CloseConnection,
                                 Str("only the master client may close player ", m.actor, "'s connection"));
    if (!master) return;
    Room& room = *master;
    Member* target = FindMember(room, m.actor);
    // Masters cannot close their own connection this way; that is refused just like an unknown
    // player number.
    if (!target || m.actor == peer.actor) {
        Refuse(peer, Operation::CloseConnection, NetErrorCode::InvalidOperation,
               Str("player ", m.actor, " is not another player of the room"));
        return;
    }
    // Copied out because target points into the room's members, which PeerDisconnected may change.
    // The log line comes first for a similar reason, while the room and its name are still there
    // to read.
    PeerId victim = target->peer;
    Log::Info(Str("Room server: master \"", peer.nickName, "\" closed player ", m.actor,
                  "'s connection in \"", room.info.name, "\""));
    transport.Disconnect(victim, DisconnectCause::KickedByMaster);
    // Called here directly, as wherever these methods close a connection, so the player is out of
    // the rules at once.
    PeerDisconnected(victim);
}

// ---------------------------------------------------------------- streams

void RoomService::RelayStream(Peer& peer, const uint8_t* data, size_t size) {
    // A dropped stream update is only counted and never refused to the sender, as an answer to
    // each would add traffic to the busiest path.
    if (!data || !peer.greeted || !peer.room) {
        ++counters.streamsDropped;
        return;
    }
    // Starts at 0, a number the check further down rejects, so a header that yields no view number
    // is dropped.
    int32_t viewId = 0;
    DecodeStreamHeader(data, size, viewId);
    // The limit is for the payload, with 12 bytes allowed on top: at a streamPayload of 500, a
    // packet of 512 bytes passes and one of 513 is dropped.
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
    // Only the owner may stream a view. This also catches updates still arriving from a former
    // owner after a transfer, and views already destroyed, whose owner is -1.
    if (owner != peer.actor || viewId <= 0) {
        ++counters.streamsDropped;
        return;
    }
    scratch.clear();
    for (auto& m : room.members)
        if (m.peer != peer.id) scratch.push_back(m.peer);
    // Counted before the empty check, so an update from a player alone in the room counts as
    // relayed although nothing is sent.
    ++counters.streamsRelayed;
    if (scratch.empty()) return;
    // The bulk of the traffic: one buffer for every update, and the recipients as listed
    // (the transport only queues, it never calls back into the rules).
    EncodeStreamIn(data, size, peer.actor, streamScratch);
    SendPacket(scratch, kStreamChannel, streamScratch, "stream");
}

}  // namespace wm
