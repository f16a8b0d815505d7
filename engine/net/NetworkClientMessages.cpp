// The networking client: what each message from the server does here. Local state
// (room, players, properties) changes as the message is handled, so the callbacks it
// makes see the state it made.
#include <algorithm>
#include <utility>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkClientInternal.h"
#include "engine/net/NetworkView.h"

namespace wm {

using namespace wire;
using namespace netclient;

// A closed event is handled even after a disconnect has begun, since it comes before the state
// test; other messages that arrive once the client is leaving are dropped. The visit picks the On
// overload by message type and passes a mutable reference, so a handler may move data out of the
// message.
void NetworkClient::Handle(Incoming& in) {
    if (in.closed) {
        Closed(in.cause);
        return;
    }
    if (current == ClientState::Disconnecting || current == ClientState::Disconnected) return;
    std::visit([this](auto& m) { On(m); }, in.message);
}

void NetworkClient::On(Welcome& m) {
    // A Welcome while redirecting is used up by clearing the flag. The state does not change and
    // no callback runs, so game code sees OnConnectedToMaster only for a greeting outside a
    // redirect.
    if (redirecting) {  // greeted by the room's process: the request is on its way
        redirecting = false;
        return;
    }
    current = ClientState::ConnectedToMaster;
    Notify([](NetworkCallbacks& c) { c.OnConnectedToMaster(); });
}

void NetworkClient::On(LobbyJoined& m) {
    rooms.clear();  // the full list follows; rooms that went while we were away are gone
    // During a join the state must stay Joining, so the lobby is only noted as the state to return
    // to.
    if (current == ClientState::Joining)
        joinReturnState = ClientState::InLobby;
    else
        current = ClientState::InLobby;
    // The flag silences one lobby join: exchange reads and clears it together, so the next join is
    // announced again.
    if (std::exchange(quietLobbyJoin, false)) return;
    Notify([](NetworkCallbacks& c) { c.OnJoinedLobby(); });
}

// The message is a set of changes keyed by room name. With A and B known, an update that removes A
// and lists C leaves B and C. Callbacks get only the changes; removing an unknown name does
// nothing to the table.
void NetworkClient::On(RoomList& m) {
    for (const RoomInfo& r : m.rooms) {
        auto it =
            std::find_if(rooms.begin(), rooms.end(), [&](const RoomInfo& x) { return x.name == r.name; });
        if (r.removedFromList) {
            if (it != rooms.end()) rooms.erase(it);
        } else if (it != rooms.end()) {
            *it = r;
        } else {
            rooms.push_back(r);
        }
    }
    Notify([&](NetworkCallbacks& c) { c.OnRoomListUpdate(m.rooms); });
}

void NetworkClient::On(JoinedRoom& m) {
    room = std::move(m.room);
    localActor = m.localActor;
    // The wire form of a player carries neither flag, so both are worked out here from the actor
    // numbers, before a callback can read them.
    for (auto& p : room->players) {
        p.isLocal = p.actorNumber == localActor;
        p.isMasterClient = p.actorNumber == room->masterClient;
    }
    pendingPlayerProperties.clear();
    // A block is a half-open range that replaces blocks from an earlier room: first 5000 and count
    // 10 give {5000, 5010}, so 5009 is the last number handed out.
    viewBlocks = {{m.viewIdFirst, m.viewIdFirst + m.viewIdCount}};
    viewIdsRequested = false;
    current = ClientState::InRoom;
    // A record without a template name stands for a scene view and only sets its owner. This is
    // done before the callbacks so that ownership questions asked there get the right answer.
    for (const ObjectRecord& o : m.objects)
        if (o.templateName.empty()) sceneViewOwners[o.viewId] = o.owner;
    if (m.created) Notify([](NetworkCallbacks& c) { c.OnCreatedRoom(); });
    Notify([](NetworkCallbacks& c) { c.OnJoinedRoom(); });
    // Spawning waits until the callbacks have run. The room is tested for each object because a
    // callback or a spawned object may have left it, and a view that already exists is not made
    // twice.
    for (const ObjectRecord& o : m.objects)
        if (!o.templateName.empty() && room && !FindView(o.viewId) &&
            CanPlace(o.templateName, o.position, o.rotation, o.viewId))
            SpawnRemote(o.templateName, o.position, o.rotation, o.viewId, o.owner, o.creator);
    // Buffered calls are replayed after the objects exist, since a call whose view is not found is
    // counted as dropped. A handler may leave the room, which ends the replay.
    for (const RpcRecord& call : m.bufferedCalls) {
        if (!room) break;
        if (NetworkView* v = FindView(call.viewId))
            v->Dispatch(RpcCall{call.sender, call.viewId, call.name, call.args});
        else
            ++counters.rpcsDropped;
    }
    ApplySceneSync();
}

void NetworkClient::On(OperationFailed& m) {
    if (m.operation == Operation::CreateRoom || m.operation == Operation::JoinRoom) {
        // The join is settled before the callbacks run, so a handler that starts another attempt
        // does not meet the state of the refused one.
        JoinAnswered();
        BackToLobbyAfterMove();
        Log::Info(Str("Network: ", m.operation == Operation::CreateRoom ? "create" : "join",
                      " room refused: ", m.message, " (", NetErrorName(m.code), ")"));
        if (m.operation == Operation::CreateRoom)
            Notify([&](NetworkCallbacks& c) { c.OnCreateRoomFailed(m.code, m.message); });
        else
            Notify([&](NetworkCallbacks& c) { c.OnJoinRoomFailed(m.code, m.message); });
    } else {
        Log::Warning(Str("Network: the server refused: ", m.message, " (", NetErrorName(m.code), ")"));
    }
}

void NetworkClient::On(LeftRoom& m) {
    ClearRoom(true);
}

void NetworkClient::On(PlayerJoined& m) {
    if (!room) return;
    NetPlayer p = m.player;
    p.isLocal = false;
    p.isMasterClient = p.actorNumber == room->masterClient;
    // Players stay sorted by actor number, and the binary search relies on that order. With 1, 3
    // and 7 present, player 4 goes in before 7.
    auto at = std::lower_bound(room->players.begin(), room->players.end(), p.actorNumber,
                               [](const NetPlayer& a, ActorNumber n) { return a.actorNumber < n; });
    room->players.insert(at, p);
    Notify([&](NetworkCallbacks& c) { c.OnPlayerEnteredRoom(p); });
}

void NetworkClient::On(PlayerLeft& m) {
    if (!room) return;
    auto it = std::find_if(room->players.begin(), room->players.end(),
                           [&](const NetPlayer& p) { return p.actorNumber == m.actor; });
    if (it == room->players.end()) return;
    // The copy outlives the erase, so callbacks can still read who left while the room no longer
    // lists them.
    NetPlayer gone = *it;
    room->players.erase(it);
    Notify([&](NetworkCallbacks& c) { c.OnPlayerLeftRoom(gone); });
}

void NetworkClient::On(MasterChanged& m) {
    if (!room) return;
    room->masterClient = m.actor;
    for (auto& p : room->players) p.isMasterClient = p.actorNumber == m.actor;
    // The new master is recorded even if no such player is listed; only the callback is skipped
    // then.
    std::optional<NetPlayer> master = FindPlayer(m.actor);
    if (master) Notify([&](NetworkCallbacks& c) { c.OnMasterClientSwitched(*master); });
}

void NetworkClient::On(RoomPropertiesChanged& m) {
    if (!room) return;
    MergeProperties(room->customProperties, m.properties);
    Notify([&](NetworkCallbacks& c) { c.OnRoomPropertiesUpdate(m.properties); });
    // ApplySceneSync tests the room again, which matters because the callback just before may have
    // left it.
    if (m.properties.count(kSceneSyncKey)) ApplySceneSync();
}

void NetworkClient::On(RoomStateChanged& m) {
    if (!room) return;
    room->isOpen = m.isOpen;
    room->isVisible = m.isVisible;
}

void NetworkClient::On(PlayerPropertiesChanged& m) {
    if (!room) return;
    for (auto& p : room->players)
        if (p.actorNumber == m.actor) {
            MergeProperties(p.customProperties, m.properties);
            // Callbacks get a copy because they may change or clear the player list. The break
            // after them is needed too: the loop must not go on over a list that may have changed.
            NetPlayer copy = p;
            Notify([&](NetworkCallbacks& c) { c.OnPlayerPropertiesUpdate(copy, m.properties); });
            break;
        }
}

void NetworkClient::On(PlayerNickChanged& m) {
    if (!room) return;
    for (auto& p : room->players)
        if (p.actorNumber == m.actor) p.nickName = m.nickName;
}

void NetworkClient::On(RpcEvent& m) {
    NetworkView* v = room ? FindView(m.call.viewId) : nullptr;
    if (!v) {
        ++counters.rpcsDropped;
        return;
    }
    v->Dispatch(RpcCall{m.call.sender, m.call.viewId, m.call.name, std::move(m.call.args)});
}

void NetworkClient::On(Instantiated& m) {
    // A view number already in use here makes the message a no-op, so a repeated creation does not
    // produce a second object.
    if (!room || FindView(m.object.viewId)) return;
    if (!CanPlace(m.object.templateName, m.object.position, m.object.rotation, m.object.viewId)) return;
    SpawnRemote(m.object.templateName, m.object.position, m.object.rotation, m.object.viewId, m.object.owner,
                m.object.creator);
}

void NetworkClient::On(Destroyed& m) {
    NetworkView* v = FindView(m.viewId);
    // Scene views belong to the scene and are left alone; only objects made over the network can
    // go this way.
    if (!v || !v->instantiated) return;
    GameObject* root = v->spawnedRoot ? v->spawnedRoot.Get() : &v->gameObject();
    views.erase(m.viewId);
    rt.Destroy(root);
}

void NetworkClient::On(OwnershipChanged& m) {
    NetworkView* v = FindView(m.viewId);
    if (v && v->instantiated) v->ownerActor = m.owner;
    // Scene view owners live in a table apart from the views, so a change is kept even when the
    // view is not loaded here. Owner 0 removes the entry, which hands control back to the master
    // client.
    if (m.viewId < kFirstAllocatedViewId) {
        if (m.owner == 0)
            sceneViewOwners.erase(m.viewId);
        else
            sceneViewOwners[m.viewId] = m.owner;
    }
    if (v) v->anyReceived = false;  // the new owner numbers its stream afresh
}

void NetworkClient::On(ViewIds& m) {
    // The end of the block must fit in 32 bits. For a count of 100 the largest first number taken
    // is 2147483547. The request flag clears even if the block is refused, so NextViewId can ask
    // again.
    if (m.count > 0 && m.first <= INT32_MAX - m.count) viewBlocks.emplace_back(m.first, m.first + m.count);
    viewIdsRequested = false;
}

void NetworkClient::On(Redirect& m) {
    Redirected(m.address, m.token, m.operation == Operation::CreateRoom);
}

void NetworkClient::On(StreamIn& m) {
    NetworkView* v = room ? FindView(m.viewId) : nullptr;
    ActorNumber owner = v ? ViewOwner(*v) : -1;
    // Owner 0 means the master client controls the view, so its stream is the one to accept.
    if (v && owner == 0) owner = room->masterClient;
    // The signed difference keeps the order right when the counter wraps: after 0xFFFFFFFF,
    // sequence 0 differs by 1 and is new. After 5, another 5 gives 0 and 4 gives -1, so both are
    // stale.
    bool stale = v && v->anyReceived && static_cast<int32_t>(m.sequence - v->receivedSequence) <= 0;
    if (!v || owner != m.sender || m.sender == localActor || stale) {
        ++counters.streamsDropped;
        return;
    }
    v->receivedSequence = m.sequence;
    v->anyReceived = true;
    v->lastReceived = rt.time().unscaledTime;
    NetStream stream(m.payload.data(), m.payload.size());
    v->ReadStream(stream);
    ++counters.streamsReceived;
}

}  // namespace wm
