// The room service: creating, joining and leaving rooms.
#include "engine/net/RoomService.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

// ---------------------------------------------------------------- rooms

RoomService::Room* RoomService::FindRoom(const std::string& version, const std::string& name) {
    // Uses find at both levels, so a lookup never leaves an empty entry for an unknown version.
    // The same name under another version is a different room and is not found here.
    auto v = rooms.find(version);
    if (v == rooms.end()) return nullptr;
    auto r = v->second.find(name);
    return r == v->second.end() ? nullptr : r->second.get();
}

// Every check that can refuse the request runs before a Room is made, so those refusals have
// nothing to undo. Only a failure in Enter comes after the room is stored, and DeleteRoom then
// takes it out again.
void RoomService::OnCreateRoom(Peer& peer, CreateRoom& m) {
    if (peer.room) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::InvalidOperation, "already in a room");
        return;
    }
    // 0 is allowed and means no cap, since OnJoinRoom tests for a full room only when maxPlayers
    // is above 0. So 0 and 255 pass, while -1 and 256 are refused.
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
    // Properties that each pass the test above can still be too large together, so the whole set
    // is measured as well.
    if (EncodedSize(m.options.customRoomProperties) > l.roomProperties) {
        OverLimit(peer, Operation::CreateRoom,
                  Str("the room's properties are larger than ", l.roomProperties, " bytes"));
        return;
    }
    std::string name = m.name;
    if (name.empty()) {  // an unnamed room gets a name nobody else uses
        // Numbers already taken by a client's own choice are skipped: with generatedNames at 4 and
        // a "Room 5" present, the loop runs twice and yields "Room 6".
        do name = Str("Room ", ++generatedNames);
        while (FindRoom(peer.version, name));
    }
    if (FindRoom(peer.version, name)) {
        Refuse(peer, Operation::CreateRoom, NetErrorCode::GameIdAlreadyExists,
               Str("a room named \"", Clip(name), "\" exists already"));
        return;
    }
    // The request is rebuilt around `name`, so a generated name is passed on instead of the empty
    // one. A true result ends the handler before any room exists here.
    if (AskDirectory(peer, CreateRoom{name, m.options, m.playerProperties}, name, &m.options)) return;
    auto room = std::make_unique<Room>();
    room->serial = ++roomsMade;
    room->version = peer.version;
    room->options = m.options;
    room->info.name = name;
    room->info.isOpen = m.options.isOpen;
    room->info.isVisible = m.options.isVisible;
    room->info.maxPlayers = m.options.maxPlayers;
    room->info.cleanupCacheOnLeave = m.options.cleanupCacheOnLeave;
    room->info.customProperties = m.options.customRoomProperties;
    room->info.propertiesListedInLobby = m.options.customRoomPropertiesForLobby;
    // The Room lives on the heap and stays put when its unique_ptr moves into the map, so this
    // reference outlasts the next line.
    Room& r = *room;
    rooms[peer.version][name] = std::move(room);
    // The room must be in the map by now, because DeleteRoom finds it by version and name. After
    // DeleteRoom `r` refers to nothing.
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
    // Asked before the local lookup, so a true result ends the handler even when this server has
    // no room of that name.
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
    // With maxPlayers 4, a room of 3 lets a fourth player in and a room of 4 refuses.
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
    // The result can be ignored: the room was there before this request, so unlike in OnCreateRoom
    // a failed entry must not delete it.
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
    // Only read here; nextActor advances once the send has succeeded, so a failed entry uses up no
    // actor number.
    member.actor = room.nextActor;
    NetPlayer player;
    player.actorNumber = member.actor;
    player.nickName = peer.nickName;
    player.customProperties = std::move(playerProperties);
    ViewIds block;
    // Success moves room.nextViewBlock at once, so each failure return below this point has to
    // give the block back.
    if (!AllocateViewBlock(room, member, block)) {
        Refuse(peer, op, NetErrorCode::GameFull, "the room has no view numbers left");
        return false;
    }

    JoinedRoom joined;
    joined.room = room.info;
    // Added to the message's copy of the room info only; the room's own list gets the player after
    // the send.
    joined.room.players.push_back(player);
    // The first to enter becomes master client. The message has to say so already, though the room
    // itself is updated only further down.
    if (room.members.empty()) joined.room.masterClient = member.actor;
    joined.localActor = member.actor;
    joined.created = created;
    joined.viewIdFirst = block.first;
    joined.viewIdCount = block.count;
    std::vector<const Object*> ordered;
    for (auto& [id, o] : room.objects) ordered.push_back(&o);
    // Sorted by `order`, so the newcomer receives the objects in that sequence and not in the
    // container's. Pointers are sorted to avoid moving whole records about.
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
        // The block just taken is the last one handed out, so stepping back by one block size
        // undoes AllocateViewBlock. The local `member` that recorded it is simply dropped.
        room.nextViewBlock -= kViewIdBlockSize;
        return false;
    }
    if (!Send(peer, message)) {
        room.nextViewBlock -= kViewIdBlockSize;
        return false;
    }

    // The entry is settled from here on: no later step returns false, so the room and the peer can
    // now be changed.
    LeaveLobby(peer);
    ++room.nextActor;
    // Has to be tested before the push_back below, after which members is no longer empty.
    if (room.members.empty()) room.info.masterClient = member.actor;
    // Everyone already there hears of the newcomer.
    SendToRoom(room, PlayerJoined{player});
    // Added after the PlayerJoined broadcast, as the newcomer already has itself in its
    // JoinedRoom. Appending keeps members in joining order, which RemoveFromRoom relies on to pick
    // the next master client.
    room.members.push_back(std::move(member));
    room.info.players.push_back(std::move(player));
    peer.room = &room;
    // `member` has been moved from, so the number is read back from the stored entry.
    peer.actor = room.members.back().actor;
    transport.Group(peer.id, room.serial);
    MarkListChanged(room);
    return true;
}

// On failure nothing is changed: `out`, the room and the member stay as they were.
bool RoomService::AllocateViewBlock(Room& room, Member& member, ViewIds& out) {
    if (static_cast<int>(member.viewBlocks.size()) >= options.maxViewBlocksPerPlayer) return false;
    // The subtraction stands on the constant side because adding to nextViewBlock could overflow.
    // If blocks were 1000 long, the last start accepted would be 2147482647.
    if (room.nextViewBlock > INT32_MAX - kViewIdBlockSize) return false;
    out.first = room.nextViewBlock;
    out.count = kViewIdBlockSize;
    room.nextViewBlock += kViewIdBlockSize;
    member.viewBlocks.emplace_back(out.first, out.count);
    return true;
}

void RoomService::OnLeaveRoom(Peer& peer, LeaveRoom&) {
    if (!RoomOf(peer, Operation::LeaveRoom)) return;
    // With no player time-to-live an inactive player is simply removed.
    RemoveFromRoom(peer);
    // RemoveFromRoom may have deleted the room by now, so only the peer is used here.
    Send(peer, LeftRoom{});
}

// Does nothing for a peer outside a room, so a repeated call is harmless. The peer is detached
// first, then those who stay are told, its objects are dealt with, and last the room closes or
// gets a new master client.
void RoomService::RemoveFromRoom(Peer& peer) {
    if (!peer.room) return;
    Room& room = *peer.room;
    // Copied before the peer's fields are cleared, since all the clean-up below compares against
    // this number.
    ActorNumber actor = peer.actor;
    peer.room = nullptr;
    peer.actor = 0;
    transport.Group(peer.id, 0);
    std::erase_if(room.members, [&](const Member& m) { return m.peer == peer.id; });
    std::erase_if(room.info.players, [&](const NetPlayer& p) { return p.actorNumber == actor; });
    SendToRoom(room, PlayerLeft{actor});

    if (room.info.cleanupCacheOnLeave) {
        // The ids are collected first because DestroyObject erases from room.objects, which must
        // not happen while the loop walks it.
        std::vector<int32_t> doomed;
        for (auto& [id, o] : room.objects)
            if (o.record.owner == actor) doomed.push_back(id);
        for (int32_t id : doomed) DestroyObject(room, id);
        // DestroyObject dropped the calls aimed at the destroyed views; this drops what the leaver
        // sent to views that remain.
        std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.sender == actor; });
    } else {
        for (auto& [id, o] : room.objects)
            if (o.record.owner == actor) {
                o.record.owner = 0;  // left to the room: the master client acts for it
                SendToRoom(room, OwnershipChanged{id, 0});
            }
    }
    std::erase_if(room.sceneViewOwners, [&](const auto& e) { return e.second == actor; });

    // Must return after DeleteRoom, since `room` no longer exists and the steps below use it.
    if (room.members.empty()) {
        Log::Info(Str("Room server: room \"", room.info.name, "\" is empty and closes"));
        DeleteRoom(room);
        return;
    }
    // With actors 1, 2 and 3 and 1 as master client, 1 leaving makes it 2; had 2 left instead, 1
    // would stay and no MasterChanged would go out.
    if (room.info.masterClient == actor) {
        // The next player by joining order: the lowest number left.
        room.info.masterClient = room.members.front().actor;
        SendToRoom(room, MasterChanged{room.info.masterClient});
    }
    MarkListChanged(room);
}

// An unknown id returns without a broadcast, so destroying twice announces once. The view's
// buffered calls go too, or a later newcomer would be sent calls for an object it never received.
void RoomService::DestroyObject(Room& room, int32_t viewId) {
    if (room.objects.erase(viewId) == 0) return;
    std::erase_if(room.buffered, [&](const RpcRecord& r) { return r.viewId == viewId; });
    SendToRoom(room, Destroyed{viewId});
}

void RoomService::DeleteRoom(Room& room) {
    // These are copies because the erase below destroys the Room that holds the originals, and
    // both are needed afterwards.
    std::string version = room.version, name = room.info.name;
    bool wasListed = room.listed;
    auto v = rooms.find(version);
    if (v == rooms.end()) return;
    v->second.erase(name);  // `room` is gone from here on
    // Drops the version's map with its last room, so versions without rooms do not pile up.
    if (v->second.empty()) rooms.erase(v);
    // Only a room that was listed is reported to the lobby as changed.
    if (wasListed) lobbies[version].changedRooms.insert(name);
    if (directory) unpublished.emplace(version, name);
}

// The result points into room.members, so it should not be kept across a join or leave; null means
// the actor is not in the room.
RoomService::Member* RoomService::FindMember(Room& room, ActorNumber actor) {
    for (auto& m : room.members)
        if (m.actor == actor) return &m;
    return nullptr;
}

// Looks in room.info.players, the list sent to newcomers, whereas FindMember looks in the server's
// own records. Enter and RemoveFromRoom change both lists together.
NetPlayer* RoomService::FindPlayer(Room& room, ActorNumber actor) {
    for (auto& p : room.info.players)
        if (p.actorNumber == actor) return &p;
    return nullptr;
}

}  // namespace wm
