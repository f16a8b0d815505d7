// The room screen with real peers: ready marks and the race button's lock, the ready
// toggle, the master's map arrows and what they publish, the car arrows over owned cars,
// kicks, and the start of an event on every peer.
#include "LobbyFixture.h"
#include "engine/core/Log.h"
#include "engine/vehicle/VehicleController.h"
#include "game/race/CarControl.h"

namespace wm::lobbytest {
namespace {

class RoomScreen : public LobbyTest {
  protected:
    std::optional<int> RoomInt(Player& p, const char* key) {
        const NetRoom* room = p.client->currentRoom();
        if (!room) return std::nullopt;
        auto it = room->customProperties.find(key);
        return it == room->customProperties.end() ? std::nullopt : it->second.AsInt();
    }
    std::string RoomString(Player& p, const char* key) {
        const NetRoom* room = p.client->currentRoom();
        if (!room) return "(no room)";
        auto it = room->customProperties.find(key);
        return it == room->customProperties.end() ? "(absent)" : it->second.AsString().value_or("(not text)");
    }
};

TEST_F(RoomScreen, WithThreePlayersTheRaceButtonUnlocksOnlyWhenBothOthersAreReadyAndNobodyRaces) {
    Player& master = AddPlayer("Mona");
    Player& b = AddPlayer("Bob");
    Player& c = AddPlayer("Cat");
    CreateRoom(master, "trio");
    // The first list, before the master's ready state is back from the server, already
    // offers the master no kick of their own.
    EXPECT_FALSE(master.PlayerEntry("Mona")->FindChild("KickButton")->activeSelf());
    JoinRoom(b, "trio");
    JoinRoom(c, "trio");
    Button* race = master.Control("RaceButton");
    auto marks = [&](const char* mb, const char* mc) {
        return Pump([&] { return master.ReadyText("Bob") == mb && master.ReadyText("Cat") == mc; });
    };
    ASSERT_TRUE(marks("WAIT", "WAIT"));
    EXPECT_FALSE(race->IsInteractable());
    // The master's own entry reads READY in green and has no kick button; the others have one on its screen.
    GameObject* own = master.PlayerEntry("Mona");
    EXPECT_EQ(Player::Text(*own, "isReadyText"), "READY");
    EXPECT_EQ(own->FindChild("isReady")->GetBehaviour<Image>()->color, (Colour{0, 1, 0, 1}));
    EXPECT_FALSE(own->FindChild("KickButton")->activeSelf());
    EXPECT_TRUE(master.PlayerEntry("Bob")->FindChild("KickButton")->activeSelf());
    EXPECT_EQ(master.PlayerEntry("Bob")->FindChild("isReady")->GetBehaviour<Image>()->color,
              (Colour{1, 0, 0, 1}));
    // Nobody else gets kick buttons, nor the race button or the map arrows.
    ASSERT_TRUE(Pump([&] { return b.PlayerEntry("Cat") != nullptr; }));
    EXPECT_FALSE(b.PlayerEntry("Cat")->FindChild("KickButton")->activeSelf());
    EXPECT_FALSE(b.Control("RaceButton")->gameObject().activeSelf());
    EXPECT_FALSE(b.Control("ChangeMap1Button")->gameObject().activeSelf());
    EXPECT_TRUE(b.Control("ReadyButton")->gameObject().activeSelf());
    EXPECT_FALSE(master.Control("ReadyButton")->gameObject().activeSelf());

    Press(b.Control("ReadyButton"));
    ASSERT_TRUE(marks("READY", "WAIT"));
    EXPECT_FALSE(race->IsInteractable());
    Press(c.Control("ReadyButton"));
    ASSERT_TRUE(marks("READY", "READY"));
    EXPECT_TRUE(race->IsInteractable());

    // Someone still in an event holds the start back.
    c.client->SetPlayerProperties({{v::kPlayerReady, NetValue(v::kReadyInRace)}});
    ASSERT_TRUE(marks("READY", "RACE"));
    EXPECT_EQ(master.PlayerEntry("Cat")->FindChild("isReady")->GetBehaviour<Image>()->color,
              (Colour{1, 0.9215686f, 0.0156863f, 1}));
    EXPECT_FALSE(race->IsInteractable());
}

TEST_F(RoomScreen, ANonMasterPressingReadyTwiceIsBackAtWaitAndZero) {
    Player& master = AddPlayer("Mona");
    Player& b = AddPlayer("Bob");
    CreateRoom(master, "duo");
    JoinRoom(b, "duo");
    Image* button = b.Control("ReadyButton")->gameObject().GetBehaviour<Image>();
    EXPECT_EQ(button->color, (Colour{1, 0, 0, 1}));
    Press(b.Control("ReadyButton"));
    EXPECT_EQ(b.Ready(), 1);
    EXPECT_EQ(button->color, (Colour{0, 1, 0, 1}));
    ASSERT_TRUE(Pump([&] { return master.ReadyText("Bob") == "READY"; }));
    Press(b.Control("ReadyButton"));
    EXPECT_EQ(b.Ready(), 0);
    EXPECT_EQ(button->color, (Colour{1, 0, 0, 1}));
    ASSERT_TRUE(Pump([&] { return master.ReadyText("Bob") == "WAIT" && b.ReadyText("Bob") == "WAIT"; }));
}

TEST_F(RoomScreen, TheMapArrowsWrapBothWaysAndPublishTheNameAndTheIndex) {
    Player& master = AddPlayer("Mona");
    Player& b = AddPlayer("Bob");
    CreateRoom(master, "maps");
    JoinRoom(b, "maps");
    const auto& tracks = master.constants.tracks;
    const int last = static_cast<int>(tracks.size()) - 1;
    ASSERT_GE(last, 1);
    struct Step {
        const char* arrow;
        int expected;
    };
    for (Step s : {Step{"ChangeMap-1Button", last}, Step{"ChangeMap1Button", 0}, Step{"ChangeMap1Button", 1},
                   Step{"ChangeMap-1Button", 0}}) {
        Press(master.Control(s.arrow));
        EXPECT_EQ(master.prefs.GetInt(keys::trackIndex), s.expected) << s.arrow;
        EXPECT_EQ(master.Screen()->trackImage->sprite, tracks[static_cast<size_t>(s.expected)].image);
        const std::string& name = tracks[static_cast<size_t>(s.expected)].name;
        ASSERT_TRUE(Pump([&] {
            return RoomString(b, v::kMapName) == name && RoomInt(b, v::kMapIndex) == s.expected;
        })) << s.arrow
            << " to " << s.expected;
        // The other peer's picture follows within a second.
        ASSERT_TRUE(Pump(
            [&] { return b.Screen()->trackImage->sprite == tracks[static_cast<size_t>(s.expected)].image; }));
    }
    // The guest never changed its own saved track.
    EXPECT_EQ(b.prefs.GetInt(keys::trackIndex), 0);
}

TEST_F(RoomScreen, TheCarArrowsSkipCarsThatAreNotOwnedInBothDirections) {
    Player& p = AddPlayer("Mona");
    ASSERT_EQ(p.constants.vehicles.size(), 6u);
    for (auto& car : p.constants.vehicles) car.isOpen = false;
    p.constants.vehicles[0].isOpen = true;
    p.prefs.SetInt(keys::CarPrefab(4), 1);  // owned by the saved key alone, as with no garage visit
    p.prefs.SetInt(keys::carIndex, 1);      // a car the player does not own
    CreateRoom(p, "cars");
    EXPECT_EQ(p.prefs.GetInt(keys::carIndex), 3);  // the room moves on to an owned one
    struct Step {
        const char* arrow;
        int expected;
    };
    for (Step s : {Step{"RoomChangeCar1Button", 0}, Step{"RoomChangeCar1Button", 3},
                   Step{"RoomChangeCar-1Button", 0}, Step{"RoomChangeCar-1Button", 3}}) {
        Press(p.Control(s.arrow));
        EXPECT_EQ(p.prefs.GetInt(keys::carIndex), s.expected) << s.arrow;
        EXPECT_EQ(p.Screen()->carImage->sprite, p.constants.vehicles[static_cast<size_t>(s.expected)].image);
    }
}

TEST_F(RoomScreen, AKickFromANonMasterDoesNothingAndTheMastersSendsThePlayerBackToTheLobbyToldWhy) {
    Player& master = AddPlayer("Mona");
    Player& b = AddPlayer("Bob");
    CreateRoom(master, "kick");
    JoinRoom(b, "kick");
    ASSERT_TRUE(Pump([&] { return b.PlayerEntry("Mona") != nullptr; }));

    // The guest has no kick buttons; even asked directly, its confirmation does nothing.
    std::optional<NetPlayer> masterPlayer = b.client->FindPlayer(master.client->localActorNumber());
    ASSERT_TRUE(masterPlayer);
    b.Screen()->TryKickPlayer(*masterPlayer);
    Press(b.Control("ButtonOK"));
    Settle();
    EXPECT_TRUE(master.client->inRoom());
    EXPECT_TRUE(b.client->inRoom());
    EXPECT_EQ(master.client->playerList().size(), 2u);

    ASSERT_TRUE(Pump([&] { return master.ReadyText("Bob") == "WAIT"; }));
    Press(Player::ButtonOf(master.PlayerEntry("Bob")->FindChild("KickButton")));
    EXPECT_TRUE(master.Screen()->kickMenu->activeSelf());
    Press(master.Control("ButtonOK"));
    EXPECT_FALSE(master.Screen()->kickMenu->activeSelf());
    ASSERT_TRUE(Pump([&] { return master.client->playerList().size() == 1 && b.client->inLobby(); }));
    EXPECT_FALSE(b.RoomScreenShown());
    EXPECT_TRUE(b.Flow()->rooms->activeSelf());
    // The kicked player reads which room and why, and goes on reading it in the lobby.
    const std::string told = "Kicked from \"kick\" by its master";
    EXPECT_EQ(b.StatusLine(), told);
    Settle();
    EXPECT_EQ(b.StatusLine(), told);
    EXPECT_TRUE(b.client->inLobby());
    // The next room of their own is the news then; the master was told nothing of the sort.
    EXPECT_EQ(master.StatusLine(), "In room kick");
    CreateRoom(b, "mine");
    EXPECT_EQ(b.StatusLine(), "In room mine");
}

TEST_F(RoomScreen, EveryShowroomCarStandsOnFourWheelsOfItsSavedStyle) {
    Player& p = AddPlayer("Ann", true);
    const int cars = static_cast<int>(p.constants.vehicles.size());
    auto style = [](int number) { return number * 4 % 15; };  // a different wheel for each car
    for (int n = 1; n <= cars; ++n) {
        p.prefs.SetInt(keys::CarPrefab(n), 1);  // owned: the showroom offers owned cars only
        p.prefs.SetInt(Str("car", n, "wheelIndex"), style(n));
    }
    p.prefs.SetInt(keys::carIndex, cars - 1);  // the arrows start from the last car and wrap
    CreateRoom(p, "show");
    Press(p.Control("SelectCarButton"));
    const char* prefixes[] = {"fl", "rl", "fr", "rr"};
    for (int n = 1; n <= cars; ++n) {
        SCOPED_TRACE(Str("car", n));
        Press(p.Control("ChangeCar1Button"));
        GameObject* car = p.Screen()->currentVehicle.Get();
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->GetBehaviour<CarControl>()->carName, Str("car", n));
        p.rt.RunFrames(90);  // it drops onto the turntable and settles
        VehicleController* vc = car->GetBehaviour<VehicleController>();
        ASSERT_NE(vc, nullptr);
        for (int w = 0; w < 4; ++w) {
            GameObject* wheel = vc->WheelTransform(static_cast<WheelPosition>(w));
            ASSERT_NE(wheel, nullptr);
            std::vector<std::string> shown;
            for (Transform* model : wheel->transform().children())
                if (model->gameObject().activeInHierarchy()) shown.push_back(model->gameObject().name);
            EXPECT_EQ(shown, std::vector<std::string>{prefixes[w] + std::to_string(style(n))});
            // Standing on the turntable's top (height 0), not sunk through it.
            EXPECT_GT(wheel->transform().position().y, 0.1f) << prefixes[w];
        }
    }
}

TEST_F(RoomScreen, StartingSendsTheMastersTrackAndEveryPeerSavesItBeforeLoadingIt) {
    Player& master = AddPlayer("Mona");
    Player& b = AddPlayer("Bob");
    master.prefs.SetInt(keys::trackIndex, 2);
    b.prefs.SetInt(keys::trackIndex, 1);  // the guest's own last choice must not decide the event
    CreateRoom(master, "go");
    JoinRoom(b, "go");
    Press(b.Control("ReadyButton"));
    ASSERT_TRUE(Pump([&] {
        return master.Control("RaceButton")->IsInteractable() && master.ReadyText("Bob") == "READY";
    }));
    Press(master.Control("RaceButton"));
    ASSERT_TRUE(Pump([&] { return master.rt.activeScene() == "track3" && b.rt.activeScene() == "track3"; }));
    EXPECT_EQ(master.prefs.GetInt(keys::isMultiplayer), 1);
    EXPECT_EQ(b.prefs.GetInt(keys::trackIndex), 2);
    EXPECT_EQ(master.prefs.GetInt(keys::trackIndex), 2);
    EXPECT_EQ(b.Ready(), 2);
    EXPECT_EQ(RoomString(master, v::kMapName), master.constants.tracks[2].name);
    const NetRoom* room = b.client->currentRoom();
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->customProperties.at(v::kInRace).AsBool(), true);

    // Back in the lobby scene still in the room: the room panel opens at once and the
    // player is waiting again, with the ready toggle off.
    b.rt.LoadScene(v::kLobbyScene);
    ASSERT_TRUE(Pump([&] { return b.RoomScreenShown() && b.Ready() == 0; }));
    EXPECT_FALSE(b.Screen()->isReady);
    ASSERT_TRUE(Pump([&] { return b.ReadyText("Bob") == "WAIT"; }));
}

TEST_F(RoomScreen, StartRaceLoadsOnlyOneOfTheGamesTrackScenes) {
    Player& p = AddPlayer("Mona");
    CreateRoom(p, "solo");
    p.rt.RegisterScene("garage2", [](Runtime&) {});
    p.rt.RegisterScene("track9",
                       [](Runtime&) {});  // a scene of that shape, but no such track in the catalogue
    auto* view = p.Screen()->gameObject().GetBehaviour<NetworkView>();
    for (const char* bad : {"garage2", "track0", "track9", "track", "track1x", "multiplayer"}) {
        LogCapture log;
        ASSERT_TRUE(view->RPC(v::kStartRace, RpcTarget::All, std::string(bad)));
        ASSERT_TRUE(Pump([&] { return log.Contains("not one of the game's tracks"); })) << bad;
        EXPECT_EQ(p.rt.activeScene(), v::kLobbyScene) << bad;
        EXPECT_FALSE(p.rt.sceneLoadPending()) << bad;
        EXPECT_EQ(p.Ready(), 0) << bad;
    }
    ASSERT_TRUE(view->RPC(v::kStartRace, RpcTarget::All, std::string("track4")));
    ASSERT_TRUE(Pump([&] { return p.rt.activeScene() == "track4"; }));
    EXPECT_EQ(p.prefs.GetInt(keys::trackIndex), 3);
}

TEST_F(RoomScreen, TheCarSubMenuCyclesTheOwnedCarsAndItsOkSavesTheCarAndReturnsToTheRoom) {
    Player& p = AddPlayer("Mona");
    RegisterCarTemplates(p.rt);
    RegisterEffectTemplates(p.rt);
    for (auto& car : p.constants.vehicles) car.isOpen = false;
    for (int owned : {0, 2, 5}) p.constants.vehicles[static_cast<size_t>(owned)].isOpen = true;
    p.prefs.SetInt(keys::carIndex, 2);
    CreateRoom(p, "show");
    Press(p.Control("SelectCarButton"));
    PlayerListDisplay* screen = p.Screen();
    EXPECT_TRUE(screen->selectCarMenu->activeSelf());
    EXPECT_TRUE(screen->garage->activeSelf());
    EXPECT_FALSE(screen->createdRoom->activeSelf());
    // Only owned cars are offered, both ways round: 2 -> 5 -> wraps to 0 -> back to 5.
    for (auto [arrow, expected] : {std::pair{"ChangeCar1Button", 5}, std::pair{"ChangeCar1Button", 0},
                                   std::pair{"ChangeCar-1Button", 5}}) {
        Press(p.Control(arrow));
        EXPECT_EQ(screen->currentVehicleIndex, expected) << arrow;
    }
    // The showroom shows car number 6 where the spawn point stands, and only that one.
    Ref<GameObject> shown = screen->currentVehicle;
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->GetBehaviourInChildren<CarControl>(true), nullptr);
    EXPECT_LT(glm::length(shown->transform().position() - screen->spawnPoint->transform().position()), 1e-4f);
    p.rt.RunFrames(1);
    EXPECT_EQ(p.rt.FindBehaviours<CarControl>().size(), 1u);
    Press(p.Control("SelectCarOKButton"));
    EXPECT_EQ(p.prefs.GetInt(keys::carIndex), 5);
    EXPECT_FALSE(screen->selectCarMenu->activeSelf());
    EXPECT_FALSE(screen->garage->activeSelf());
    EXPECT_TRUE(screen->createdRoom->activeSelf());
    EXPECT_FALSE(screen->currentVehicle);
    p.rt.RunFrames(1);
    EXPECT_FALSE(shown);
}

TEST_F(RoomScreen, APlayerWhoBecomesMasterCarriesOnWithTheRoomsTrack) {
    Player& first = AddPlayer("Mona");
    Player& next = AddPlayer("Bob");
    next.prefs.SetInt(keys::trackIndex, 1);
    CreateRoom(first, "handover");
    JoinRoom(next, "handover");
    Press(first.Control("ChangeMap-1Button"));  // 0 -> the last track
    const int last = static_cast<int>(first.constants.tracks.size()) - 1;
    ASSERT_TRUE(Pump([&] { return RoomInt(next, v::kMapIndex) == last; }));

    Press(first.Control("BackButton"));
    ASSERT_TRUE(Pump([&] { return next.client->isMasterClient(); }));
    // At once the new master holds the room's track; within a second it has the arrows.
    EXPECT_EQ(next.prefs.GetInt(keys::trackIndex), last);
    ASSERT_TRUE(Pump([&] { return next.Control("ChangeMap1Button")->IsInteractable(); }));
    Press(next.Control("RaceButton"));
    ASSERT_TRUE(Pump([&] { return next.rt.activeScene() == v::TrackSceneName(last); }));
}

}  // namespace
}  // namespace wm::lobbytest
