// The lobby and its room list against a real room server: connecting and joining the
// lobby with the saved name, rooms as the list shows them (map, status, players, the
// join button), the cache that keeps one entry per room, and leaving a room, which
// always ends in a fresh connection and lobby join.
#include "LobbyFixture.h"
#include "engine/core/Log.h"

namespace wm::lobbytest {
namespace {

class RoomList : public LobbyTest {};

TEST_F(RoomList, ARoomShowsNoMapAndWaitingUntilItsMasterScreenStartsThenInRaceForGood) {
    Player& watcher = AddPlayer("Wendy");
    Bare& bare = AddBare("Bert");
    BareOnline(bare);
    InLobby(watcher);
    EXPECT_EQ(watcher.client->nickName(), "Wendy");
    EXPECT_EQ(watcher.prefs.GetInt(keys::menuIndex), 0);  // the room list writes it when it starts

    // A room whose master has no room screen keeps its creation properties.
    ASSERT_TRUE(bare.client->CreateRoom("bare", v::CreationRoomOptions()));
    ASSERT_TRUE(Pump([&] { return watcher.RoomEntry("bare"); }));
    GameObject* entry = watcher.RoomEntry("bare");
    EXPECT_EQ(Player::Text(*entry, "MapName"), "N/A");
    EXPECT_EQ(Player::Text(*entry, "Status"), "WAITING");
    EXPECT_EQ(Player::Text(*entry, "PlayersCount"), "1/5");

    // A master with the room screen publishes its saved track as soon as the screen starts.
    Player& master = AddPlayer("Mona");
    master.prefs.SetInt(keys::trackIndex, 2);
    CreateRoom(master, "moor");
    const std::string map = master.constants.tracks[2].name;
    ASSERT_TRUE(Pump([&] {
        GameObject* e = watcher.RoomEntry("moor");
        return e && Player::Text(*e, "MapName") == map;
    }));
    EXPECT_EQ(Player::Text(*watcher.RoomEntry("moor"), "Status"), "WAITING");

    // The first event marks the room for as long as it lives, also after the master is back.
    Press(master.Control("RaceButton"));
    ASSERT_TRUE(Pump([&] { return master.rt.activeScene() == "track3"; }));
    ASSERT_TRUE(Pump([&] {
        GameObject* e = watcher.RoomEntry("moor");
        return e && Player::Text(*e, "Status") == "IN RACE";
    }));
    master.rt.LoadScene(v::kLobbyScene);
    ASSERT_TRUE(Pump([&] { return master.RoomScreenShown(); }));
    Settle();
    GameObject* after = watcher.RoomEntry("moor");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(Player::Text(*after, "Status"), "IN RACE");
    EXPECT_EQ(Player::Text(*after, "MapName"), map);
    // It can still be joined while it has room.
    JoinRoom(watcher, "moor");
}

TEST_F(RoomList, AFullRoomShowsFiveOfFiveWithItsJoinButtonLockedAndFourOfFiveUnlocked) {
    Player& watcher = AddPlayer("Wendy");
    std::vector<Bare*> others;
    ASSERT_NO_FATAL_FAILURE(Crowd(watcher, others));
    auto shows = [&](const std::string& count) {
        return Pump([&] {
            GameObject* e = watcher.RoomEntry("crowd");
            return e && Player::Text(*e, "PlayersCount") == count;
        });
    };
    ASSERT_TRUE(shows("4/5"));
    Button* join = Player::ButtonOf(watcher.RoomEntry("crowd")->FindChild("ButtonConnect"));
    EXPECT_TRUE(join->IsInteractable());
    EXPECT_EQ(join->onClick.listenerCount(), 1u);

    ASSERT_TRUE(others[4]->client->JoinRoom("crowd"));
    ASSERT_TRUE(shows("5/5"));
    join = Player::ButtonOf(watcher.RoomEntry("crowd")->FindChild("ButtonConnect"));
    EXPECT_FALSE(join->IsInteractable());
}

TEST_F(RoomList, UpdatesKeepOneEntryPerRoomWithTheLatestDataAndDropRoomsThatCloseHideOrGo) {
    Player& p = AddPlayer("Wendy");
    InLobby(p);
    RoomListDisplay* list = p.RoomList();
    ASSERT_NE(list, nullptr);
    auto room = [](const std::string& name, int seated) {
        RoomInfo r;
        r.name = name;
        r.playerCount = seated;
        r.maxPlayers = 5;
        r.customProperties = {{v::kMapName, NetValue("Quarry Ring")}, {v::kInRace, NetValue(false)}};
        return r;
    };
    auto shown = [&] {
        std::vector<std::string> out;
        for (auto& e : list->CacheRoomList)
            if (e) out.push_back(Player::Text(*e, "RoomName") + " " + Player::Text(*e, "PlayersCount"));
        return out;
    };
    list->SetRoomList({room("alpha", 1), room("beta", 2)});
    list->SetRoomList({room("alpha", 3)});
    EXPECT_EQ(shown(), (std::vector<std::string>{"alpha 3/5", "beta 2/5"}));

    struct Case {
        const char* what;
        std::function<void(RoomInfo&)> change;
    };
    for (const Case& c : {Case{"closed", [](RoomInfo& r) { r.isOpen = false; }},
                          Case{"hidden", [](RoomInfo& r) { r.isVisible = false; }},
                          Case{"removed", [](RoomInfo& r) { r.removedFromList = true; }}}) {
        RoomInfo gone = room("alpha", 3);
        c.change(gone);
        list->SetRoomList({gone});
        EXPECT_EQ(shown(), (std::vector<std::string>{"beta 2/5"})) << c.what;
        list->SetRoomList({room("alpha", 1)});  // open and visible again: back in the list
        EXPECT_EQ(shown(), (std::vector<std::string>{"alpha 1/5", "beta 2/5"})) << c.what;
    }
    p.rt.RunFrames(1);
    // Every rebuild destroyed the earlier entries: only the two shown are left.
    EXPECT_EQ(list->gameObject().transform().childCount(), 2);

    // A room without "s" gets no status and no join action; one without "l" keeps the template's map text.
    RoomInfo plain = room("plain", 1);
    plain.customProperties.clear();
    list->SetRoomList({plain});
    GameObject* e = nullptr;
    for (auto& x : list->CacheRoomList)
        if (x && Player::Text(*x, "RoomName") == "plain") e = x.Get();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Player::Text(*e, "Status"), "");
    EXPECT_EQ(Player::Text(*e, "MapName"), "");
    EXPECT_EQ(Player::ButtonOf(e->FindChild("ButtonConnect"))->onClick.listenerCount(), 0u);
}

TEST_F(RoomList, ARoomThatClosesOnTheServerDisappearsAtTheNextUpdate) {
    Player& p = AddPlayer("Wendy");
    Bare& host = AddBare("Hal");
    BareOnline(host);
    InLobby(p);
    ASSERT_TRUE(host.client->CreateRoom("shut", v::CreationRoomOptions()));
    ASSERT_TRUE(Pump([&] { return p.RoomEntry("shut") && host.client->inRoom(); }));
    ASSERT_TRUE(host.client->SetRoomState(false, true));
    ASSERT_TRUE(Pump([&] { return !p.RoomEntry("shut"); }));
}

TEST_F(RoomList, LeavingARoomDisconnectsReconnectsAndRejoinsTheLobbyInThatOrder) {
    Player& master = AddPlayer("Mona");
    Player& guest = AddPlayer("Gus");
    CreateRoom(master, "moor");
    JoinRoom(guest, "moor");

    LogCapture log;
    Press(guest.Control("BackButton"));
    ASSERT_TRUE(Pump([&] { return guest.client->inLobby() && !guest.RoomScreenShown(); }));
    std::vector<std::string> flow;
    for (const std::string& line : log.Lines())
        for (const char* want :
             {"Disconnected from room", "Disconnected from server", "Joined Lobby success"})
            if (line.find(want) != std::string::npos) flow.push_back(want);
    EXPECT_EQ(flow, (std::vector<std::string>{"Disconnected from room", "Disconnected from server",
                                              "Joined Lobby success"}));
    EXPECT_TRUE(guest.Flow()->rooms->activeSelf());
    EXPECT_TRUE(guest.Flow()->createButton->activeSelf());
    EXPECT_EQ(guest.client->nickName(), "Gus");
    // The room lives on with its master, and the guest's list shows it again.
    ASSERT_TRUE(Pump([&] { return guest.RoomEntry("moor"); }));
}

TEST_F(RoomList, BackControlsWriteTheMenuAndOnlyTheRoomListsOneCloses) {
    Player& p = AddPlayer("Wendy");
    Bare& host = AddBare("Hal");
    BareOnline(host);
    ASSERT_TRUE(host.client->CreateRoom("moor", v::CreationRoomOptions()));
    InLobby(p);
    ASSERT_TRUE(Pump([&] { return p.RoomEntry("moor"); }));
    Press(p.Control("LobbyBackButton"));
    ASSERT_TRUE(Pump([&] { return p.rt.activeScene() == v::kGarageScene; }));
    EXPECT_EQ(p.prefs.GetInt(keys::menuIndex), 1);
    EXPECT_TRUE(p.client->isConnected());

    // Back in the lobby while still connected: no new connection, the room list shows.
    LogCapture log;
    p.rt.LoadScene(v::kLobbyScene);
    ASSERT_TRUE(Pump([&] { return log.Contains("We are connected already."); }));
    EXPECT_TRUE(p.Flow()->rooms->activeSelf());
    EXPECT_TRUE(p.client->inLobby());
    // Nothing changed on the server, so no update comes: the list shows the rooms the client knows.
    GameObject* entry = p.RoomEntry("moor");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Player::Text(*entry, "PlayersCount"), "1/5");
    Press(p.Control("RoomListBackButton"));
    ASSERT_TRUE(Pump([&] { return p.rt.activeScene() == v::kGarageScene && !p.client->isConnected(); }));
    EXPECT_EQ(p.prefs.GetInt(keys::menuIndex), 1);
}

}  // namespace
}  // namespace wm::lobbytest
