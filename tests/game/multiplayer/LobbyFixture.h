// Test fixture for the online lobby: a room server on a free loopback port and several
// game instances, each a runtime of its own with an in-memory preference store, its own
// copy of the catalogue, the "multiplayer" scene, stand-in track scenes and the game's
// networking client. Bare clients (a NetworkClient with no scene) stand in for rooms
// and players that the lobby screens only see from outside. Pump() steps every runtime
// until a condition holds, bounded by wall-clock time.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/Content.h"
#include "content/Scenes.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/net/RoomServer.h"
#include "support/ServerFixture.h"
#include "support/Pump.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"
#include "game/multiplayer/CreateNewRoom.h"
#include "game/multiplayer/LobbyFunction.h"
#include "game/multiplayer/LobbyGameNetwork.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/multiplayer/PlayerChat.h"
#include "game/multiplayer/PlayerGameNetwork.h"
#include "game/multiplayer/PlayerListDisplay.h"
#include "game/multiplayer/RoomListDisplay.h"

namespace wm::lobbytest {

namespace v = netvocab;

inline const GameConstants& Catalogue() {
    static const GameConstants constants =
        LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
    return constants;
}

// One game instance in the "multiplayer" scene.
struct Player {
    MemoryPreferences prefs;
    GameConstants constants = Catalogue();
    Runtime rt;
    NetworkClient* client = nullptr;
    std::vector<std::string> scenesLoaded;

    // With cars, the game's car templates and vehicle physics come too (the showroom).
    Player(const std::string& address, const std::string& nick, bool cars = false) {
        rt.SetPreferences(&prefs);
        prefs.SetString(keys::playerName, nick);
        rt.Instance<GameConstants>() = &constants;
        if (cars) {
            InstallVehicles(rt);
            RegisterEffectTemplates(rt);
            RegisterCarTemplates(rt);
        }
        RegisterMultiplayerScene(rt);
        for (size_t t = 0; t < constants.tracks.size(); ++t)
            rt.RegisterScene(v::TrackSceneName(static_cast<int>(t)), [](Runtime&) {});
        rt.RegisterScene(v::kGarageScene, [](Runtime&) {});
        client = &v::InstallGameNetworking(rt, address);
        rt.LoadSceneNow(v::kLobbyScene);
    }

    LobbyGameNetwork* Flow() const { return rt.FindBehaviour<LobbyGameNetwork>(); }
    PlayerListDisplay* Screen() const {
        GameObject* room = Flow() ? Flow()->createdRoom.Get() : nullptr;
        return room ? room->GetBehaviourInChildren<PlayerListDisplay>(true) : nullptr;
    }
    PlayerChat* Chat() const {
        GameObject* room = Flow() ? Flow()->createdRoom.Get() : nullptr;
        return room ? room->GetBehaviourInChildren<PlayerChat>(true) : nullptr;
    }
    RoomListDisplay* RoomList() const {
        GameObject* rooms = Flow() ? Flow()->rooms.Get() : nullptr;
        return rooms ? rooms->GetBehaviourInChildren<RoomListDisplay>(true) : nullptr;
    }
    bool RoomScreenShown() const {
        return Flow() && Flow()->createdRoom && Flow()->createdRoom->activeInHierarchy();
    }
    // The live entry among `entries` whose `label` reads `text`, or null.
    template <class Entries>
    static GameObject* EntryReading(const Entries& entries, const char* label, const std::string& text) {
        for (auto& e : entries)
            if (e && !e->destroyed() && Text(*e, label) == text) return e.Get();
        return nullptr;
    }
    // The room-list entry showing `room`, or null.
    GameObject* RoomEntry(const std::string& room) const {
        RoomListDisplay* list = RoomList();
        return list ? EntryReading(list->CacheRoomList, "RoomName", room) : nullptr;
    }
    // The player entry of the room screen showing `nick`, or null.
    GameObject* PlayerEntry(const std::string& nick) const {
        PlayerListDisplay* screen = Screen();
        return screen ? EntryReading(screen->players, "PlayerName", nick) : nullptr;
    }
    std::string ReadyText(const std::string& nick) const {
        GameObject* e = PlayerEntry(nick);
        return e ? Text(*e, "isReadyText") : "(no entry)";
    }
    static std::string Text(GameObject& root, const std::string& child) {
        GameObject* c = root.FindChild(child);
        Label* l = c ? c->GetBehaviour<Label>() : nullptr;
        return l ? l->text : "(no label)";
    }
    // The lobby's status line.
    std::string StatusLine() const {
        GameObject* g = rt.Find("ConnectionText");
        Label* l = g ? g->GetBehaviour<Label>() : nullptr;
        return l ? l->text : "(no status line)";
    }
    static Button* ButtonOf(GameObject* g) { return g ? g->GetBehaviour<Button>() : nullptr; }
    // The control named `name` below the canvas (inactive ones included).
    Button* Control(const std::string& name) const {
        GameObject* canvas = rt.Find("Canvas");
        GameObject* g = canvas ? canvas->FindDeep(name) : nullptr;
        return ButtonOf(g);
    }
    std::optional<int> Ready() const {
        auto p = client->localPlayer().customProperties;
        auto it = p.find(v::kPlayerReady);
        if (it == p.end()) return std::nullopt;
        auto i = it->second.AsInt();
        return i ? std::optional<int>(*i) : std::nullopt;
    }
};

// A client with no scene: rooms and players the lobby sees only from outside.
struct Bare {
    MemoryPreferences prefs;
    Runtime rt;
    NetworkClient* client = nullptr;
    Bare(const std::string& address, const std::string& nick) {
        rt.SetPreferences(&prefs);
        client = &v::InstallGameNetworking(rt, address);
        client->SetGameVersion(v::kGameVersion);
        client->SetNickName(nick);
    }
};

class LobbyTest : public testsupport::ServerTest<> {
  protected:
    LobbyTest() : ServerTest(v::MasterOnlyCalls()) {}
    void DropClients() override {
        players.clear();
        bares.clear();
    }

    Player& AddPlayer(const std::string& nick, bool cars = false) {
        players.push_back(std::make_unique<Player>(address, nick, cars));
        return *players.back();
    }
    Bare& AddBare(const std::string& nick) {
        bares.push_back(std::make_unique<Bare>(address, nick));
        return *bares.back();
    }
    void Frame() {
        for (auto& p : players) p->rt.Frame(1.0f / 60.0f);
        for (auto& b : bares) b->rt.Frame(1.0f / 60.0f);
    }
    bool Pump(const std::function<bool()>& done, double seconds = 8) {
        return testsupport::PumpUntil([this] { Frame(); }, done, seconds);
    }
    // Steps everyone for a while, to show that something does not happen.
    void Settle(double seconds = 0.4) {
        testsupport::PumpFor([this] { Frame(); }, seconds);
    }
    // Presses a button as a player would: only when it can be pressed.
    static void Press(Button* b) {
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->IsInteractable()) << b->gameObject().name << ": " << b->LockReason();
        b->onClick.Invoke();
    }

    void InLobby(Player& p) {
        ASSERT_TRUE(Pump([&] { return p.client->inLobby(); })) << p.client->nickName();
    }
    void CreateRoom(Player& p, const std::string& room) {
        InLobby(p);
        CreateNewRoom* form = p.rt.FindBehaviour<CreateNewRoom>();
        ASSERT_NE(form, nullptr);
        form->_roomName->SetText(room);
        Press(p.Control("CreateRoomButton"));
        ASSERT_TRUE(Pump([&] { return p.RoomScreenShown() && p.PlayerEntry(p.client->nickName()); }));
    }
    void JoinRoom(Player& p, const std::string& room) {
        InLobby(p);
        ASSERT_TRUE(Pump([&] {
            GameObject* e = p.RoomEntry(room);
            Button* join = e ? Player::ButtonOf(e->FindChild("ButtonConnect")) : nullptr;
            return join && join->IsInteractable() && join->onClick.listenerCount() > 0;
        })) << room
            << " never listed as joinable";
        Press(Player::ButtonOf(p.RoomEntry(room)->FindChild("ButtonConnect")));
        ASSERT_TRUE(Pump([&] { return p.RoomScreenShown() && p.PlayerEntry(p.client->nickName()); }));
    }
    void BareOnline(Bare& b) {
        ASSERT_TRUE(b.client->ConnectUsingSettings());
        ASSERT_TRUE(Pump([&] { return b.client->state() == ClientState::ConnectedToMaster; }));
        ASSERT_TRUE(b.client->JoinLobby());
        ASSERT_TRUE(Pump([&] { return b.client->inLobby(); }));
    }
    // Five bare clients, A to E, online and in the lobby with `watcher`; A makes the room
    // "crowd" and B to D join it: four of its five places taken, E still outside.
    void Crowd(Player& watcher, std::vector<Bare*>& others) {
        for (const char* nick : {"A", "B", "C", "D", "E"}) {
            others.push_back(&AddBare(nick));
            BareOnline(*others.back());
        }
        InLobby(watcher);
        ASSERT_TRUE(others[0]->client->CreateRoom("crowd", v::CreationRoomOptions()));
        ASSERT_TRUE(Pump([&] { return others[0]->client->inRoom(); }));
        for (size_t i = 1; i < 4; ++i) ASSERT_TRUE(others[i]->client->JoinRoom("crowd"));
    }

    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Bare>> bares;
};

}  // namespace wm::lobbytest
