// The room service: hello, nicknames, the lobby and its room list.
#include "engine/net/RoomService.h"

#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

// ---------------------------------------------------------------- connection and lobby

void RoomService::OnHello(Peer& peer, Hello& m) {
    if (peer.greeted) {
        Malformed(peer, "a second hello");
        return;
    }
    const ServerLimits& l = options.limits;
    // The game version has no limit of its own and is held to the one for room names.
    if (m.nickName.size() > l.nickName || m.gameVersion.size() > l.roomName) {
        OverLimit(peer, Operation::Connect,
                  Str("a nickname of at most ", l.nickName, " bytes and a game version of at most ",
                      l.roomName, " bytes, please"));
        // Copied first, so that nothing below depends on peer while PeerDisconnected takes the
        // connection apart.
        PeerId id = peer.id;
        transport.Disconnect(id, DisconnectCause::DisconnectByServerLogic);
        PeerDisconnected(id);
        return;
    }
    peer.greeted = true;
    // Set once, since a second hello returns above. Rooms, remote rooms and lobbies are all keyed
    // by it, so a player is listed only rooms of the same version.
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

// Sends the whole list once, after LobbyJoined; from then on membership in the lobby brings the
// changes that Flush sends.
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
    // A name held both here and in the remote list is shown once, from this process's own room.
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
    // The page is moved into the packet, so a fresh one is needed before the next entry. The byte
    // count restarts at the size of an empty list message, not at zero, because each page carries
    // that cost.
    auto flush = [&] {
        if (page.rooms.empty()) return;
        SendPacket(to, kReliableChannel, Encode(ServerMessage(std::move(page))), "room list");
        page = RoomList{};
        bytes = EncodedSize(ServerMessage(RoomList{}));
    };
    for (RoomInfo& entry : entries) {
        size_t n = EncodedSize(entry);
        // The test comes before the entry is added: with a budget of 1000, a page at 950 goes out
        // and a 60-byte entry opens the next one. An entry over the budget gets a page to itself,
        // since flushing an empty page does nothing.
        if (bytes + n > budget || page.rooms.size() == 0xFFFF) flush();
        bytes += n;
        page.rooms.push_back(std::move(entry));
    }
    flush();
}

// Does nothing for a peer outside the lobby. The lobby itself stays even when its last member
// leaves; Flush removes it later.
void RoomService::LeaveLobby(Peer& peer) {
    if (!peer.inLobby) return;
    peer.inLobby = false;
    auto it = lobbies.find(peer.version);
    if (it != lobbies.end()) it->second.members.erase(peer.id);
}

// Marks the name and sends nothing. Flush reads the room's state when it runs, so several changes
// between two flushes become one entry with the latest values.
void RoomService::MarkListChanged(Room& room) {
    lobbies[room.version].changedRooms.insert(room.info.name);
    if (directory) unpublished.emplace(room.version, room.info.name);
}

// Builds the public view of a room: of its custom properties, only those named in
// propertiesListedInLobby are copied, and a named key without a value is left out.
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

// Works in a fixed order: silent connections go first, so that any change this causes is already
// marked, then the directory hears of changed rooms, then the lobbies do.
void RoomService::Flush() {
    double now = Now();
    // The sweep walks every peer, so it runs at most four times a second however often Flush is
    // called.
    if (now - lastSweep >= 0.25) {  // connections that never said hello give their slot back
        lastSweep = now;
        // Collected first and closed in a second loop, because PeerDisconnected may change peers
        // while it is being walked.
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
    // A lobby with marked rooms but no members survives this pass; its marks are cleared below,
    // and the next Flush removes it.
    std::erase_if(lobbies, [](const auto& e) {  // a lobby of a version nobody plays any more
        return e.second.members.empty() && e.second.changedRooms.empty();
    });
    if (directory)
        for (auto& [version, name] : unpublished) {
            // Looked up now, not when it was marked: a room made and closed between two flushes is
            // published only as removed.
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
    // Emptied even without a directory. Nothing is lost by that, since SetDirectory queues every
    // room held here when one is attached.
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
                        // A remote room that is hidden goes out as a removal, since lobby members
                        // may have it on their list.
                        entry.removedFromList = !entry.isVisible;
                        list.rooms.push_back(std::move(entry));
                        continue;
                    }
            }
            if (room && room->info.isVisible) {
                list.rooms.push_back(ListEntry(*room));
                room->listed = true;
            } else if (!room || room->listed) {
                // A name with no room behind it goes out as a removal. A hidden room of this
                // process does so once: listed is cleared here, so its further changes stay quiet
                // until it is visible again.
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
        // Cleared even when nobody is in the lobby; a later arrival gets the full list from
        // OnJoinLobby instead.
        lobby.changedRooms.clear();
        if (list.rooms.empty() || lobby.members.empty()) continue;
        std::vector<PeerId> to(lobby.members.begin(), lobby.members.end());
        SendRoomList(to, list.rooms);
    }
}

}  // namespace wm
