// The room service: rooms shared with other room-server processes through a directory.
#include "engine/net/RoomService.h"

#include <utility>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

// ---------------------------------------------------------------- the shared directory

void RoomService::SetDirectory(RoomDirectory* d) {
    directory = d;
    if (!directory) return;
    for (auto& [version, byName] : rooms)  // what this process holds already
        for (auto& [name, room] : byName) unpublished.emplace(version, name);
}

// Sums the per-version maps each time; no running total is kept, so there is none to update when
// remoteRooms changes.
size_t RoomService::RemoteRoomCount() const {
    size_t n = 0;
    for (auto& [v, byName] : remoteRooms) n += byName.size();
    return n;
}

// Only keeps the token. AskDirectory spends it on the peer's next create or join, and a second
// reservation before that replaces the first.
void RoomService::OnReservation(Peer& peer, Reservation& m) {
    if (!directory) {
        Log::Warning(
            Str("Room server: ignored a reservation from peer ", peer.id, ": this server runs alone"));
        return;
    }
    // A longer token is kept as its first 128 bytes, which bounds what a peer can make the server
    // hold.
    peer.reservation = m.token.substr(0, 128);
}

// True means the request is settled or on its way to the directory, so the caller must do nothing
// more with it; false means this process decides now. The answering flag is set while Answer
// replays a stored request, and without that test the replay would ask the directory again instead
// of finishing.
bool RoomService::AskDirectory(Peer& peer, const ClientMessage& request, const std::string& room,
                               const RoomOptions* created) {
    if (!directory || answering) return false;
    Operation op = created ? Operation::CreateRoom : Operation::JoinRoom;
    if (peer.waiting) {
        Refuse(peer, op, NetErrorCode::InvalidOperation, "a create or join is on its way already");
        return true;
    }
    DirectoryRequest r;
    r.id = nextRequest++;
    // A reservation outranks the request's own type: a create from a peer holding a token goes out
    // as Redeem, and r.creating still tells it from a join.
    r.kind = !peer.reservation.empty() ? DirectoryRequest::Kind::Redeem
             : created                 ? DirectoryRequest::Kind::Create
                                       : DirectoryRequest::Kind::Join;
    r.version = peer.version;
    r.room = room;
    r.nickName = peer.nickName;
    r.peerAddress = peer.address;
    // The exchange empties the stored token, so one reservation serves one request whatever the
    // answer turns out to be.
    r.token = std::exchange(peer.reservation, std::string());
    r.creating = created != nullptr;
    if (created) {
        r.entry.name = room;
        r.entry.isOpen = created->isOpen;
        r.entry.isVisible = created->isVisible;
        r.entry.maxPlayers = created->maxPlayers;
        // The directory gets just the properties meant for the lobby; a listed key that has no
        // value is skipped.
        for (const std::string& key : created->customRoomPropertiesForLobby) {
            auto it = created->customRoomProperties.find(key);
            if (it != created->customRoomProperties.end())
                r.entry.customProperties.insert_or_assign(key, it->second);
        }
    }
    // The entry and peer.waiting are both set before Request, so an answer given during that call
    // would still be matched. The whole message is kept because Answer may have to run it again.
    waiting[r.id] = Waiting{peer.id, peer.version, room, r.kind, request};
    peer.waiting = r.id;
    directory->Request(r);
    return true;
}

// Finishes what AskDirectory began: the stored request is refused, redirected, or replayed through
// Handle. An id with no entry, such as a second answer to one request, is ignored.
void RoomService::Answer(const DirectoryAnswer& a) {
    auto it = waiting.find(a.id);
    if (it == waiting.end()) return;
    Waiting w = std::move(it->second);
    waiting.erase(it);
    // A seat taken in the directory is settled by the next count this process publishes.
    if (w.kind != DirectoryRequest::Kind::Create && FindRoom(w.version, w.room))
        unpublished.emplace(w.version, w.room);
    auto p = peers.find(w.peer);
    // The peer may have gone since it asked, or be waiting for another id; then nobody is left to
    // tell.
    if (p == peers.end() || p->second.waiting != a.id) return;
    Peer& peer = p->second;
    // Cleared for every outcome, or the peer's next create or join would be refused as already on
    // its way.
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
    // The flag must surround Handle exactly: it makes AskDirectory step aside for this replay, and
    // if it stayed set, later requests would bypass the directory.
    answering = true;
    Handle(peer, w.request);
    answering = false;
}

// Takes changes, not a full list: rooms that are not named stay as they were. Names are only
// marked here and Flush looks up their state later, so a room added and removed between two
// flushes reaches the lobby as one removal.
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
    // Has to come last, because byName refers to the map that this erases.
    if (byName.empty()) remoteRooms.erase(version);
}

void RoomService::ForgetRemoteRooms() {
    // Names are marked before the maps are cleared. Flush then finds no remote entry and reports
    // each room as removed, unless this process holds a room of that name itself.
    for (auto& [version, byName] : remoteRooms)
        for (auto& [name, entry] : byName) lobbies[version].changedRooms.insert(name);
    remoteRooms.clear();
}

}  // namespace wm
