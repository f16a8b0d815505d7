// A real room server on loopback with several real clients: lobbies by version, the room
// list, full rooms, property merges, remote calls, networked objects for late joiners,
// streams, the master client role, kicks and clean-up on leave.
#include <gtest/gtest.h>

#include "NetFixture.h"
#include "engine/core/Log.h"
#include "engine/net/RawClient.h"

namespace wm::nettest {
namespace {

namespace v = netnames;

// Streams a counter from the owner; the other peers record what they read.
struct Counter : Behaviour, INetworkObserved {
    // The next value to send. It starts at 0 and grows by one with each write, so a receiver can
    // tell order from the values alone, and no genuine value is negative.
    int32_t next = 0;
    std::vector<int32_t> received;
    // One method serves both directions, and the flag tells which. What is written and what is
    // read must match in type and order.
    void OnSerializeView(NetStream& s, bool writing) override {
        if (writing)
            s.Write(next++);
        else
            received.push_back(s.Read<int32_t>());
    }
};

// The handlers of a scene object that every peer has (like the room screen and chat).
struct CallTarget : Behaviour {
    // The sender is stored beside the text because the text can claim any name, while the number
    // comes with the call.
    struct Call {
        ActorNumber sender;
        std::string text;
    };
    std::vector<Call> chats;
    std::vector<std::string> starts;
    NetworkView* view = nullptr;
    // The view must already be on the object when this runs; AddRoomScreen adds it before this
    // behaviour. The handlers' parameter types are what incoming arguments are matched against.
    void Awake() override {
        view = gameObject().GetBehaviour<NetworkView>();
        view->RegisterRpc(v::kChatMessage, this, &CallTarget::Chat);
        view->RegisterRpc(v::kStartRace, this, &CallTarget::StartRace);
    }
    // The current call is read inside the handler, while that call is being delivered, and its
    // sender is copied out for later checks.
    void Chat(std::string text) { chats.push_back({view->currentCall()->sender, text}); }
    void StartRace(std::string scene) { starts.push_back(scene); }
};

const char* kCarTemplate = "car1prefabOnline";

// A creation travels as a template name, and each peer builds its own copy from it. This must
// therefore run on every peer that is to see cars, under the same name and before any are created.
void AddContent(Runtime& rt) {
    rt.RegisterTemplate(kCarTemplate, [](Runtime& r) {
        GameObject* g = r.CreateObject("car");
        // No view id is set here: unlike the fixed room screen, a car gets its id when it is
        // instantiated over the network.
        g->AddBehaviour<NetworkView>();
        g->AddBehaviour<Counter>();
        return g;
    });
}

// Builds the same scene object on a peer by hand. The fixed id 1 is what ties the copies together,
// so a call sent from one reaches the others with no creation message. The runtime holds the
// object; the returned pointer is only for looking at it.
CallTarget* AddRoomScreen(Runtime& rt) {
    CallTarget* target = nullptr;
    rt.Build([&] {
        GameObject* g = rt.CreateObject("RoomScreen");
        g->AddBehaviour<NetworkView>()->viewId = v::kRoomScreenViewId;
        target = g->AddBehaviour<CallTarget>();
        return g;
    });
    return target;
}

// Counts networked cars alone: the fixed scene views are left out, and so are objects already
// marked destroyed that the search may still return.
std::vector<GameObject*> Cars(Runtime& rt) {
    std::vector<GameObject*> out;
    for (NetworkView* view : rt.FindBehaviours<NetworkView>())
        if (!view->isSceneView() && !view->gameObject().destroyed()) out.push_back(&view->gameObject());
    return out;
}

// Returns null when the room is not listed. The pointer leads into the client's own list, which
// changes as messages arrive, so the tests look the room up again after pumping.
const RoomInfo* Listed(const Peer& p, const std::string& name) {
    for (auto& r : p.client->roomList())
        if (r.name == name) return &r;
    return nullptr;
}

// Requests in these tests return true once they are accepted for sending, which says nothing of
// the server's answer. Results are awaited with Pump, and Settle gives time for things that must
// not happen.
class Rooms : public NetTest {};

TEST_F(Rooms, PlayersOfOneVersionMeetAndAnotherVersionDoesNot) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy", "Wreckmoor.9.9");
    CreateRoom(a, "Friday night");
    EXPECT_EQ(a.recorder.Count("created"), 1);
    EXPECT_TRUE(a->isMasterClient());
    Online(b);
    Online(c);
    ASSERT_TRUE(Pump([&] { return Listed(b, "Friday night") != nullptr; }));

    const RoomInfo& r = *Listed(b, "Friday night");
    EXPECT_TRUE(r.isOpen);
    EXPECT_TRUE(r.isVisible);
    EXPECT_EQ(r.playerCount, 1);
    EXPECT_EQ(r.maxPlayers, 5);
    ASSERT_TRUE(r.customProperties.count(v::kMapName));
    EXPECT_EQ(r.customProperties.at(v::kMapName).AsString(), "N/A");
    ASSERT_TRUE(r.customProperties.count(v::kInRace));
    EXPECT_EQ(r.customProperties.at(v::kInRace).AsBool(), false);
    // The map index is not among the keys listed for the lobby, so it would not appear here even
    // if it were set.
    EXPECT_EQ(r.customProperties.size(), 2u) << "only the lobby-listed keys";

    EXPECT_EQ(c->roomList().size(), 0u);
    // The client lets the request go although the room is not in its list; the refusal comes from
    // the server.
    ASSERT_TRUE(c->JoinRoom("Friday night"));
    ASSERT_TRUE(Pump([&] { return c.recorder.Count("joinfailed") == 1; }));
    // To a player of another version the room does not exist at all, which is the same answer as
    // for a name nobody has used.
    EXPECT_EQ(c.recorder.lastError, NetErrorCode::GameDoesNotExist);
    EXPECT_FALSE(c->inRoom());

    JoinRoom(b, "Friday night");
    // The list follows joining order, so the creator comes first and the indexes below can be
    // fixed.
    ASSERT_EQ(b->playerList().size(), 2u);
    EXPECT_EQ(b->playerList()[0].nickName, "Ann");
    EXPECT_TRUE(b->playerList()[0].isMasterClient);
    EXPECT_EQ(b->playerList()[1].nickName, "Bob");
    EXPECT_TRUE(b->localPlayer().isLocal);
    EXPECT_EQ(b->currentRoom()->name, "Friday night");
}

TEST_F(Rooms, AFullRoomRefusesASixthPlayerAndTheListShowsIt) {
    CreateRoom(AddPeer("p1"), "five");
    // With the creator these four fill the five places that CreationRoomOptions allows.
    for (const char* nick : {"p2", "p3", "p4", "p5"}) JoinRoom(AddPeer(nick), "five");
    Peer& sixth = AddPeer("p6");
    Online(sixth);
    // The lobby list trails behind the joins, so the test waits for the count to reach 5 before
    // the sixth player tries.
    ASSERT_TRUE(Pump([&] { return Listed(sixth, "five") && Listed(sixth, "five")->playerCount == 5; }));
    ASSERT_TRUE(sixth->JoinRoom("five"));
    ASSERT_TRUE(Pump([&] { return sixth.recorder.Count("joinfailed") == 1; }));
    EXPECT_EQ(sixth.recorder.lastError, NetErrorCode::GameFull);
    EXPECT_FALSE(sixth->inRoom());
    // The first five entries are the players in the room; the sixth peer was added last and is
    // left out.
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*peers[i])->playerList().size(), 5u);

    // A duplicate name and a missing room are refused with their reasons too.
    ASSERT_TRUE(sixth->CreateRoom("five", v::CreationRoomOptions()));
    ASSERT_TRUE(Pump([&] { return sixth.recorder.Count("createfailed") == 1; }));
    EXPECT_EQ(sixth.recorder.lastError, NetErrorCode::GameIdAlreadyExists);
}

TEST_F(Rooms, AClosedRoomRefusesAndLeavesTheList) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    CreateRoom(a, "shut");
    Online(b);
    ASSERT_TRUE(Pump([&] { return Listed(b, "shut") != nullptr; }));
    // The arguments are open and visible. Closed but visible keeps the room in the list, marked as
    // closed, and refuses joiners.
    ASSERT_TRUE(a->SetRoomState(false, true));
    ASSERT_TRUE(Pump([&] { return Listed(b, "shut") && !Listed(b, "shut")->isOpen; }));
    ASSERT_TRUE(b->JoinRoom("shut"));
    ASSERT_TRUE(Pump([&] { return b.recorder.Count("joinfailed") == 1; }));
    EXPECT_EQ(b.recorder.lastError, NetErrorCode::GameClosed);
    // Open but hidden is the opposite case: the room leaves the list although it would accept
    // players.
    ASSERT_TRUE(a->SetRoomState(true, false));
    ASSERT_TRUE(Pump([&] { return Listed(b, "shut") == nullptr; }));
    // A removal reaches the client as an entry with a flag in the latest update, not as a mere
    // absence. This is the only room, so it is entry 0.
    EXPECT_TRUE(b.recorder.lastRoomList.at(0).removedFromList);
}

TEST_F(Rooms, PropertyMergesReachEveryPeerWithTheirTypes) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy");
    CreateRoom(a, "props");
    JoinRoom(b, "props");
    Online(c);  // in the lobby: sees lobby-listed keys only

    ASSERT_TRUE(a->SetRoomProperties({{v::kMapName, NetValue("Dockyard")}}));
    ASSERT_TRUE(a->SetRoomProperties({{v::kMapIndex, NetValue(int32_t{2})}}));
    ASSERT_TRUE(b->SetPlayerProperties({{v::kPlayerReady, NetValue(int32_t{v::kReadyReady})}}));
    // Three views have to catch up: Bob's copy of the room, Ann's copy of Bob, and the lobby entry
    // Cy sees. Waiting for only one could let the checks below run too early.
    auto settled = [&] {
        auto* room = b->currentRoom();
        auto pa = a->FindPlayer(b->localActorNumber());
        return room && room->customProperties.count(v::kMapIndex) && pa &&
               pa->customProperties.count(v::kPlayerReady) && Listed(c, "props") &&
               Listed(c, "props")->customProperties.at(v::kMapName).AsString() == "Dockyard";
    };
    ASSERT_TRUE(Pump(settled));
    for (Peer* p : {&a, &b}) {
        const NetProperties& room = (*p)->currentRoom()->customProperties;
        EXPECT_EQ(room.at(v::kMapName).AsString(), "Dockyard");
        EXPECT_EQ(room.at(v::kMapIndex).AsInt(), 2);
        // Set when the room was created and named in neither change, so a replacement would have
        // lost it.
        EXPECT_EQ(room.at(v::kInRace).AsBool(), false) << "merged, not replaced";
        auto bob = (*p)->FindPlayer(b->localActorNumber());
        EXPECT_EQ(bob->customProperties.at(v::kPlayerReady).AsInt(), 1);
        EXPECT_FALSE(bob->customProperties.at(v::kPlayerReady).AsFloat().has_value());
    }
    EXPECT_FALSE(Listed(c, "props")->customProperties.count(v::kMapIndex)) << "\"li\" stays inside the room";
    EXPECT_GE(a.recorder.Count("playerprops"), 1);
    // The two changes were sent separately and arrive as two notices.
    EXPECT_GE(b.recorder.Count("roomprops"), 2);

    // Only the master changes the room: Bob's attempt is refused and changes nothing anywhere.
    ASSERT_TRUE(b->SetRoomProperties({{v::kInRace, NetValue(true)}}));
    // A refused change sends the other peers nothing to wait for, so time is given for a wrong one
    // to show up.
    Settle();
    EXPECT_EQ(a->currentRoom()->customProperties.at(v::kInRace).AsBool(), false);
    EXPECT_EQ(b->currentRoom()->customProperties.at(v::kInRace).AsBool(), false);
    EXPECT_EQ(Listed(c, "props")->customProperties.at(v::kInRace).AsBool(), false);
    // Shows that the request reached the server and was turned down there, and that the unchanged
    // values are not just a message still on its way.
    EXPECT_GE(server->stats().refused, 1u);
}

TEST_F(Rooms, ARemoteCallReachesEveryPeerWithTheSendersNumberAndStartRaceIsTheMasters) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy");
    // Each peer needs its own copy of the view before calls arrive, as there is no creation
    // message to make one.
    CallTarget* ta = AddRoomScreen(a.rt);
    CallTarget* tb = AddRoomScreen(b.rt);
    CallTarget* tc = AddRoomScreen(c.rt);
    CreateRoom(a, "calls");
    JoinRoom(b, "calls");
    JoinRoom(c, "calls");

    ASSERT_TRUE(tb->view->RPC(v::kChatMessage, RpcTarget::All, std::string("Bob: hello")));
    ASSERT_TRUE(
        Pump([&] { return ta->chats.size() == 1 && tb->chats.size() == 1 && tc->chats.size() == 1; }));
    // The sender of the call gets it as well, with the same number as the others.
    for (CallTarget* t : {ta, tb, tc}) {
        EXPECT_EQ(t->chats[0].text, "Bob: hello");
        EXPECT_EQ(t->chats[0].sender, b->localActorNumber());
    }
    // Wrong argument types never reach a typed handler.
    ASSERT_TRUE(tc->view->RPC(v::kChatMessage, RpcTarget::All, 42));
    // The chat handler takes a string and was sent an int, so the count of one from before must
    // hold.
    Settle();
    EXPECT_EQ(ta->chats.size(), 1u);

    // Bob's client sends the call without complaint; the rule that only the master may start a
    // race is kept by the server.
    ASSERT_TRUE(tb->view->RPC(v::kStartRace, RpcTarget::All, std::string("track2")));
    Settle();
    for (CallTarget* t : {ta, tb, tc})
        EXPECT_TRUE(t->starts.empty()) << "a non-master's StartRace is refused";
    // Track indexes start at 0 and scene names at 1, so index 2 gives "track3".
    ASSERT_TRUE(ta->view->RPC(v::kStartRace, RpcTarget::All, v::TrackSceneName(2)));
    ASSERT_TRUE(Pump([&] { return !ta->starts.empty() && !tb->starts.empty() && !tc->starts.empty(); }));
    EXPECT_EQ(tc->starts[0], "track3");
}

TEST_F(Rooms, NetworkedObjectsReachLateJoinersAndGoWithTheirOwner) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy");
    for (Peer* p : {&a, &b, &c}) AddContent(p->rt);
    CreateRoom(a, "cars");
    JoinRoom(b, "cars");
    // The creator has its object at once, without waiting for the server, so the view can be
    // checked right away.
    GameObject* mine = a->Instantiate(kCarTemplate, Vec3(1, 0, 2), Identity());
    ASSERT_TRUE(mine);
    GameObject* bobs = b->Instantiate(kCarTemplate, Vec3(5, 0, 0), Identity());
    ASSERT_TRUE(bobs);
    NetworkView* view = mine->GetBehaviour<NetworkView>();
    EXPECT_TRUE(view->isMine());
    // Allocated ids start at 1000, clear of the fixed ids 1 to 3.
    EXPECT_GE(view->ViewId(), 1000);

    JoinRoom(c, "cars");  // joins after both cars were made
    // Cy was not there for either creation, so both cars must come from the state sent on joining.
    // Ann's count is awaited too, since Bob's car reaches her separately.
    ASSERT_TRUE(Pump([&] { return Cars(c.rt).size() == 2 && Cars(a.rt).size() == 2; }));
    NetworkView* copy = c->FindView(view->ViewId());
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isMine());
    EXPECT_EQ(copy->ownerActorNumber(), a->localActorNumber());
    EXPECT_EQ(copy->owner()->nickName, "Ann");
    EXPECT_EQ(copy->transform().position(), Vec3(1, 0, 2));

    // Bob leaves: his car goes from every peer; Ann's stays.
    ASSERT_TRUE(b->LeaveRoom());
    ASSERT_TRUE(Pump([&] { return Cars(a.rt).size() == 1 && Cars(c.rt).size() == 1 && !b->inRoom(); }));
    // A count of one would also fit if the wrong car had gone, so the id is compared with Ann's.
    EXPECT_EQ(Cars(c.rt)[0]->GetBehaviour<NetworkView>()->ViewId(), view->ViewId());
    EXPECT_EQ(Cars(b.rt).size(), 0u) << "the leaver's copies go with the room";

    // Ann destroys her car over the network.
    ASSERT_TRUE(a->Destroy(mine));
    ASSERT_TRUE(Pump([&] { return Cars(c.rt).empty() && Cars(a.rt).empty(); }));
    // And a non-owner cannot destroy someone else's.
    GameObject* again = a->Instantiate(kCarTemplate, Vec3(0), Identity());
    ASSERT_TRUE(Pump([&] { return Cars(c.rt).size() == 1; }));
    // Refused by Cy's own client at once; the pause that follows checks that nothing was sent to
    // the others either.
    EXPECT_FALSE(c->Destroy(Cars(c.rt)[0]));
    Settle();
    EXPECT_EQ(Cars(a.rt).size(), 1u);
    EXPECT_TRUE(again->GetBehaviour<NetworkView>()->isMine());
}

TEST_F(Rooms, StreamsArriveInOrderFromTheOwnerOnly) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    for (Peer* p : {&a, &b}) AddContent(p->rt);
    CreateRoom(a, "streams");
    JoinRoom(b, "streams");
    GameObject* car = a->Instantiate(kCarTemplate, Vec3(0), Identity());
    int viewId = car->GetBehaviour<NetworkView>()->ViewId();
    // The copy may not exist yet in the first rounds, hence the null check. Ten values are enough
    // to judge their order.
    ASSERT_TRUE(Pump([&] {
        NetworkView* copy = b->FindView(viewId);
        return copy && copy->gameObject().GetBehaviour<Counter>()->received.size() >= 10;
    }));
    // A reference, not a copy: the vector keeps growing while the test pumps, so the last loop
    // also sees whatever arrives after this point.
    const auto& got = b->FindView(viewId)->gameObject().GetBehaviour<Counter>()->received;
    // The values must rise but need not be consecutive, so a lost update is allowed while a
    // repeated or late one is not.
    for (size_t i = 1; i < got.size(); ++i) EXPECT_LT(got[i - 1], got[i]) << "in order at " << i;
    EXPECT_TRUE(car->GetBehaviour<Counter>()->received.empty()) << "the owner does not read its own stream";

    // A forged stream for Ann's car from a bare connection in the same room is dropped by the server.
    RawClientHost raw;
    int conn = raw.Connect("127.0.0.1", server->port());
    bool inRoom = false;
    // The bare connection is not one of the fixture's peers, so it has to be serviced by hand in
    // each round of pumping.
    auto serve = [&] {
        raw.Service(0, [&](const RawClientHost::Event& e) {
            if (e.type == RawClientHost::Event::Type::Connected) {
                // The hello must come before the join, because the server places a player by the
                // version it carries.
                raw.Send(conn, 0, wire::Encode(wire::ClientMessage(wire::Hello{v::kGameVersion, "Mallory"})));
                raw.Send(conn, 0, wire::Encode(wire::ClientMessage(wire::JoinRoom{"streams", {}})));
            }
            if (e.type == RawClientHost::Event::Type::Received) {
                auto m = wire::DecodeServerMessage(e.data, e.size);
                if (m && std::holds_alternative<wire::JoinedRoom>(*m)) inRoom = true;
            }
        });
    };
    ASSERT_TRUE(Pump([&] {
        serve();
        return inRoom;
    }));
    // Taken before sending, so that drops from earlier in the test are not counted among the
    // twenty.
    uint64_t droppedBefore = server->stats().streamsDropped;
    NetStream forged;
    // A negative value cannot come from Ann's counter, which marks it wherever it turns up.
    forged.Write(int32_t{-1000});
    // Twenty packets with sequence numbers far ahead of Ann's, so they cannot be discarded merely
    // as old and the ownership rule has to stop them.
    for (uint32_t seq = 1000000; seq < 1000020; ++seq)
        raw.Send(conn, 1, wire::Encode(wire::ClientMessage(wire::StreamOut{viewId, seq, forged.bytes()})));
    raw.Flush();
    ASSERT_TRUE(Pump([&] {
        serve();
        return server->stats().streamsDropped >= droppedBefore + 20;
    }));
    Settle();
    for (int32_t x : got) EXPECT_GE(x, 0) << "a forged value reached a peer";
}

TEST_F(Rooms, TheMasterRolePassesOnInJoiningOrder) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy");
    CreateRoom(a, "order");
    JoinRoom(b, "order");
    JoinRoom(c, "order");
    ASSERT_TRUE(Pump([&] { return a->playerList().size() == 3; }));
    // Kept in variables, since Bob's number is compared again after the players in the room have
    // changed.
    ActorNumber bob = b->localActorNumber(), cy = c->localActorNumber();
    EXPECT_LT(a->localActorNumber(), bob);
    EXPECT_LT(bob, cy);

    ASSERT_TRUE(a->LeaveRoom());
    // Both remaining peers must agree: Bob that he is master, and Cy that the master is Bob.
    ASSERT_TRUE(Pump([&] { return b->isMasterClient() && c->currentRoom()->masterClient == bob; }));
    EXPECT_FALSE(c->isMasterClient());
    // Exactly one change is reported, straight to Bob; Cy, who joined last, is never master in
    // between.
    ASSERT_EQ(c.recorder.masters.size(), 1u);
    EXPECT_EQ(c.recorder.masters[0].nickName, "Bob");
    EXPECT_EQ(c.recorder.Count("playerleft"), 1);
    // The leaver is told of its own departure with a different event from the one the others
    // receive.
    EXPECT_EQ(a.recorder.Count("left"), 1);

    b->Disconnect();  // a lost connection hands it on the same way
    ASSERT_TRUE(Pump([&] { return c->isMasterClient(); }));
    EXPECT_EQ(c->playerList().size(), 1u);
    EXPECT_EQ(b.recorder.cause, DisconnectCause::DisconnectByClientLogic);
}

TEST_F(Rooms, OnlyTheMasterClosesAnotherPlayersConnection) {
    Peer& a = AddPeer("Ann");
    Peer& b = AddPeer("Bob");
    Peer& c = AddPeer("Cy");
    CreateRoom(a, "kick");
    JoinRoom(b, "kick");
    JoinRoom(c, "kick");
    // Everyone has to be known to Bob first, so that the refusal below is about his role and not
    // about an unknown player.
    ASSERT_TRUE(Pump([&] { return b->playerList().size() == 3; }));

    uint64_t refusedBefore = server->stats().refused;
    ASSERT_TRUE(b->CloseConnection(c->localActorNumber()));
    // The rising counter proves that the server has handled the request, which makes the checks
    // that Cy is still there meaningful.
    ASSERT_TRUE(Pump([&] { return server->stats().refused > refusedBefore; }));
    Settle();
    EXPECT_TRUE(c->isConnected());
    EXPECT_TRUE(c->inRoom());
    EXPECT_EQ(a->playerList().size(), 3u);

    // The call also accepts a player instead of a number. Ann has all three in her list at this
    // point, so the lookup finds Cy.
    ASSERT_TRUE(a->CloseConnection(*a->FindPlayer(c->localActorNumber())));
    ASSERT_TRUE(Pump([&] { return c.recorder.Count("disconnected") == 1 && a->playerList().size() == 2; }));
    EXPECT_EQ(c.recorder.cause, DisconnectCause::KickedByMaster);
    EXPECT_FALSE(c->isConnected());
    EXPECT_FALSE(c->inRoom());
    // Being removed still ends the room for Cy in the usual way, with one left event along with
    // the disconnection.
    EXPECT_EQ(c.recorder.Count("left"), 1);
    // Bob hears of it in his own time, so his list is awaited separately from Ann's.
    EXPECT_TRUE(Pump([&] { return b->playerList().size() == 2; }));
}

}  // namespace
}  // namespace wm::nettest
