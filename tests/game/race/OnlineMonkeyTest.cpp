// A monkey in online races: two or three seeded random players, each in the whole game
// (the real "multiplayer" scene, tracks and cars) on one room server of the game's rules.
// Whenever nobody races they meet in one room: the players choose cars by the arrows,
// the master picks a track, the others ready up and the master starts. In the race each
// player in turn drives at random, hands the wheel to the autopilot, presses what the
// race offers (pause, resume, exit, rescue, the result's LOBBY) or waits; now and then a
// player quits the game at any moment (a fresh game over the same saved state comes back
// online and joins the room again, even while the others still race) and the room
// server dies mid-race and comes back on its port.
//
// Checked after every frame of every game (RaceWatch): the race starts with the chosen,
// owned car, pays nothing while it runs and exactly its result once, a race left before
// its end pays nothing, nothing goes non-finite, every car a game drives stays inside its
// track, every race ends within fifteen game minutes; and the purse never changes
// outside a race. After every step, once the games have had time to hear of it (waiting
// on what they show, bounded by a generous wall-clock limit): every game in a race shows
// one car for each other player racing in it and none for anybody else, wrecked or
// running as its owner has it and near where its owner has it; no two players of one
// race take the same place; after the server's death every race has ended for everyone
// in it; cars owned are never lost. A failure prints the seed and the steps that led to it.
//
// CI runs one short seed, 8, whose fifty steps race derbies to results, see the server
// die, quit and rejoin, and leave a lap race before anyone could finish it (the choices
// replay, the server thread's timing need not). Long runs through the environment:
// WM_ONLINE_SEEDS, WM_ONLINE_FIRST_SEED, WM_ONLINE_STEPS (per seed); scripts/online_monkey. Skipped in the
// sanitizer build, which is too slow for whole races.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "content/Content.h"
#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/NetworkView.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/multiplayer/LobbyGameNetwork.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/multiplayer/RoomListDisplay.h"
#include "game/race/CarNetworkSync.h"
#include "support/LoopbackServer.h"
#include "support/Pump.h"
#include "tests/game/LongRuns.h"
#include "tests/game/RaceWatch.h"

namespace wm {
namespace {

namespace v = netvocab;
using test::EnvInt;

const char* const kNicks[] = {"Ann", "Bob", "Cy"};
// A copy of another player's car further than this from where its owner has it does not
// show that car (a stream a few frames late at full speed is well within it).
constexpr float kNearOwner = 30;

// The game's server rules, but for the pace: the games here run many times faster than
// the wall clock, and so send many times the messages a second a player's game sends.
RoomServiceOptions Rules() {
    RoomServiceOptions rules = v::GameServerRules();
    rules.limits.messagesPerSecond *= 1000;
    rules.limits.messageBurst *= 1000;
    return rules;
}

const GameConstants& Catalogue() {
    static const GameConstants constants =
        LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
    return constants;
}

// One game as the app builds it, online through `address`, over a saved state that
// outlives it (a quit and a fresh start keep what was saved).
struct Game {
    GameConstants constants = Catalogue();
    Runtime rt;
    NetworkClient* client = nullptr;

    Game(Preferences& saved, const std::string& address, unsigned seed) {
        rt.SetPreferences(&saved);
        rt.random().Seed(seed);
        rt.Instance<GameConstants>() = &constants;
        rt.app().headless = true;
        rt.app().urlOpener = [](const std::string&) { return true; };
        InstallVehicles(rt);
        InstallUi(rt);
        RegisterContent(rt);
        client = &v::InstallGameNetworking(rt, address);
        rt.LoadSceneNow(v::kLobbyScene);
    }
    bool InTrack() const { return v::IsTrackSceneName(rt.activeScene()); }
    mainSceneScript* Director() { return InTrack() ? mainSceneScript::Current(rt) : nullptr; }
    raceControllerScript* Controller() {
        return InTrack() ? rt.FindBehaviour<raceControllerScript>() : nullptr;
    }
    GameObject* OwnCar() {
        mainSceneScript* d = Director();
        return d ? d->currentVehicle.Get() : nullptr;
    }
    std::string Room() const {
        const NetRoom* room = client->inRoom() ? client->currentRoom() : nullptr;
        return room ? room->name : "";
    }
    // On the lobby scene's room screen, or its room list with nothing else going on.
    bool Online() {
        if (rt.activeScene() != v::kLobbyScene) return false;
        auto* flow = rt.FindBehaviour<LobbyGameNetwork>();
        bool roomShown = flow && flow->createdRoom && flow->createdRoom->activeInHierarchy();
        return client->inRoom() ? roomShown : client->inLobby() && !roomShown;
    }
    // This game's copy of the car of player `actor`, or null.
    CarControl* CarOf(ActorNumber actor) {
        for (CarNetworkSync* s : rt.FindBehaviours<CarNetworkSync>()) {
            auto* view = s->gameObject().GetBehaviour<NetworkView>();
            if (view && view->ownerActorNumber() == actor) return s->gameObject().GetBehaviour<CarControl>();
        }
        return nullptr;
    }
    Selectable* Reachable(const std::string& name) {
        for (Selectable* s : UiSystem::Ensure(rt).ReachableControls())
            if (s->gameObject().name == name) return s;
        return nullptr;
    }
    // The room list's join control of `room`, when it can be pressed.
    Selectable* JoinControl(const std::string& room) {
        auto* list = rt.FindBehaviour<RoomListDisplay>();
        if (!list || !client->inLobby() || client->inRoom()) return nullptr;
        for (auto& e : list->CacheRoomList) {
            GameObject* name = e && !e->destroyed() ? e->FindChild("RoomName") : nullptr;
            auto* label = name ? name->GetBehaviour<Label>() : nullptr;
            GameObject* join = label && label->text == room ? e->FindChild("ButtonConnect") : nullptr;
            for (Selectable* s : UiSystem::Ensure(rt).ReachableControls())
                if (join && &s->gameObject() == join) return s;
        }
        return nullptr;
    }
};

// A player: the saved state, the game now playing on it, what is watched of it.
struct Seat {
    std::string nick;
    std::unique_ptr<MemoryPreferences> store;
    std::unique_ptr<Game> game;
    test::RaceWatch race;
    int purse = 0;   // the money outside a race
    int round = -1;  // the race it is in (or last was), by the order races were started
    bool placed = false;
    std::vector<int> owned;
};

class OnlineMonkey : public ::testing::Test, public test::Monkey {
  protected:
    testsupport::LoopbackServer server;
    std::string address;
    uint16_t port = 0;
    std::vector<Seat> seats;
    unsigned seed = 0;
    int gamesStarted = 0, rounds = 0, roomsMade = 0;
    std::map<int, std::vector<int>> places;  // per round, the places its players took
    // Tally of the run.
    int steps = 0, quits = 0, deaths = 0, rejoins = 0, results = 0;

    void SetUp() override {
#ifdef WM_SANITIZED
        GTEST_SKIP() << "whole online races are for the release build";
#endif
        Log::SetStderrEnabled(EnvInt("WM_ONLINE_LOG", 0) != 0);
        std::string error;
        ASSERT_TRUE(server.Start(Rules(), error)) << error;
        address = server.address();
        port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    }
    void TearDown() override {
        seats.clear();
        server.Stop();
        Log::SetStderrEnabled(true);
    }

    test::RaceWatch::Fail Failer(const Seat& s) {
        return [this, nick = s.nick](const std::string& what) { Fail(nick + ": " + what); };
    }
    void Note(const Seat& s, const std::string& step) {
        std::string line = Str(s.nick, " (", s.game->rt.activeScene(), "): ", step);
        if (EnvInt("WM_ONLINE_LOG", 0)) std::printf("step %d %s\n", steps, line.c_str());
        Remember(line);
    }

    // A fresh game for `s` over its saved state, in the lobby scene.
    void Fresh(Seat& s) {
        if (s.race.inRace) s.race.Left(*s.store, Failer(s));
        s.race.Forget();
        s.game.reset();
        s.game =
            std::make_unique<Game>(*s.store, address, seed * 7919u + static_cast<unsigned>(gamesStarted++));
        s.purse = s.store->GetInt(keys::playerMoney);
        s.round = -1;
    }

    // One frame of every game, then what must hold after every frame.
    void Tick() {
        for (Seat& s : seats) {
            s.game->rt.Frame(1.0f / 60.0f);
            bool wasInRace = s.race.inRace;
            s.race.Frame(s.game->rt, *s.store, Failer(s));
            int money = s.store->GetInt(keys::playerMoney);
            if (s.race.inRace && !wasInRace) {
                s.round = rounds;
                s.placed = false;
            }
            if (!s.race.inRace && wasInRace) s.purse = money;
            if (!s.race.inRace && money != s.purse)
                Fail(Str(s.nick, ": the purse went from ", s.purse, " to ", money, " outside a race"));
            if (s.race.inRace && !s.placed && s.race.resultPlace() > 0) Placed(s);
        }
    }
    void Placed(Seat& s) {
        s.placed = true;
        std::vector<int>& taken = places[s.round];
        if (std::find(taken.begin(), taken.end(), s.race.resultPlace()) != taken.end())
            Fail(Str(s.nick, " took place ", s.race.resultPlace(), " of race ", s.round,
                     ", which another player of that race took already"));
        taken.push_back(s.race.resultPlace());
        ++results;
    }
    bool Settle(const std::function<bool()>& done, double seconds) {
        return testsupport::PumpUntil([this] { Tick(); }, done, seconds, std::chrono::microseconds(200));
    }
    void Run(int frames) {
        Settle([&] { return !failure.empty() || --frames <= 0; }, 120);
    }

    void Press(Seat& s, Selectable& control) {
        UiSystem& ui = UiSystem::Ensure(s.game->rt);
        Vec2 at = ui.CheckReach(control).point;
        Note(s, "press " + control.gameObject().name);
        ui.PointerMove(at.x, at.y);
        ui.PointerDown(at.x, at.y);
        ui.PointerUp(at.x, at.y);
    }
    // Waits until `s` can press `name` and presses it; an advert in the way is skipped.
    bool PressWhenShown(Seat& s, const std::string& name, double seconds = 20) {
        Selectable* control = nullptr;
        Settle(
            [&] {
                if (Selectable* skip = s.game->Reachable("AdSkipButton")) Press(s, *skip);
                return (control = s.game->Reachable(name)) != nullptr;
            },
            seconds);
        if (!control) Fail(Str(s.nick, " never could press ", name, Status(s)));
        if (control) Press(s, *control);
        return control != nullptr;
    }
    std::string Status(Seat& s) {
        GameObject* line = s.game->rt.Find("ConnectionText");
        auto* label = line ? line->GetBehaviour<Label>() : nullptr;
        return Str(" (scene ", s.game->rt.activeScene(), ", status line '", label ? label->text : "",
                   "', in lobby ", s.game->client->inLobby(), ", room '", s.game->Room(), "')");
    }
    bool AnyoneRacing() {
        return std::any_of(seats.begin(), seats.end(), [](Seat& s) { return s.game->InTrack(); });
    }

    // Nobody races: everybody meets in one room, chooses a car, the master a track, the
    // others ready up, and the master starts.
    void Gather() {
        for (Seat& s : seats)
            if (!Settle([&] { return s.game->Online(); }, 30))
                return Fail(Str(s.nick, " never came online", Status(s)));
        std::map<std::string, int> members;
        for (Seat& s : seats)
            if (!s.game->Room().empty()) ++members[s.game->Room()];
        std::string room;
        for (auto& [name, count] : members)
            if (room.empty() || count > members[room]) room = name;
        if (room.empty()) {
            Seat& host = seats[static_cast<size_t>(Pick(static_cast<int>(seats.size())))];
            room = Str("Moor ", ++roomsMade);
            Note(host, "creates " + room);
            if (!PressWhenShown(host, "RoomNameInput")) return;
            UiSystem& ui = UiSystem::Ensure(host.game->rt);
            for (int i = 0; i < 40; ++i) ui.KeyBackspace();
            ui.TextInput(room);
            if (!PressWhenShown(host, "CreateRoomButton")) return;
            if (!Settle([&] { return host.game->Room() == room && host.game->Online(); }, 20))
                return Fail(Str(host.nick, " never got into the room it made", Status(host)));
        }
        for (Seat& s : seats) {
            if (s.game->Room() == room) continue;
            if (!s.game->Room().empty()) {
                if (!PressWhenShown(s, "BackButton")) return;
                if (!Settle([&] { return s.game->Online() && !s.game->client->inRoom(); }, 20))
                    return Fail(Str(s.nick, " never got back to the room list", Status(s)));
            }
            Selectable* join = nullptr;
            if (!Settle([&] { return (join = s.game->JoinControl(room)) != nullptr; }, 20))
                return Fail(Str(s.nick, " never saw ", room, " to join", Status(s)));
            Press(s, *join);
            if (!Settle([&] { return s.game->Room() == room && s.game->Online(); }, 20))
                return Fail(Str(s.nick, " never got into ", room, Status(s)));
        }
        if (!Settle(
                [&] {
                    return std::all_of(seats.begin(), seats.end(), [&](Seat& s) {
                        return s.game->client->playerList().size() == seats.size();
                    });
                },
                20))
            return Fail("the players never all saw each other in " + room);
        Seat* master = nullptr;
        for (Seat& s : seats) {
            if (s.game->client->isMasterClient()) master = &s;
            for (int i = Pick(3); i > 0; --i)
                if (!PressWhenShown(s, Pick(2) ? "RoomChangeCar1Button" : "RoomChangeCar-1Button")) return;
        }
        if (!master) return Fail("nobody is the room's master");
        for (int i = Pick(5); i > 0; --i)
            if (!PressWhenShown(*master, Pick(2) ? "ChangeMap1Button" : "ChangeMap-1Button")) return;
        for (Seat& s : seats) {
            auto p = s.game->client->localPlayer().customProperties;
            auto ready = p.find(v::kPlayerReady);
            bool isReady = ready != p.end() && ready->second.AsInt() == v::kReadyReady;
            if (&s != master && !isReady && !PressWhenShown(s, "ReadyButton")) return;
        }
        ++rounds;
        if (!PressWhenShown(*master, "RaceButton", 30)) return;
        for (Seat& s : seats)
            if (!Settle([&] { return s.game->InTrack(); }, 30))
                return Fail(Str(s.nick, " never went to the race", Status(s)));
    }

    void ServerDies(Seat& s) {
        ++deaths;
        Note(s, "the room server dies");
        server.Stop();
        // Every game notices, and the race is over for everyone in it: a result stays on
        // show, a running race ends without one.
        std::string why;
        auto over = [&](Seat& t) {
            raceControllerScript* rc = t.game->Controller();
            why = t.game->client->isConnected() ? " never noticed that the room server died"
                                                : "'s race goes on after the room server died";
            return !t.game->client->isConnected() && !(rc && rc->isRace);
        };
        for (Seat& t : seats)
            if (!Settle([&] { return over(t); }, 20)) return Fail(t.nick + why);
        std::string error;
        if (!server.Start(Rules(), error, port)) Fail("the room server could not come back: " + error);
    }

    // One step of one player, wherever the game is.
    void Step() {
        ++steps;
        Seat& s = seats[static_cast<size_t>(Pick(static_cast<int>(seats.size())))];
        Game& g = *s.game;
        int kind = Pick(100);
        if (kind < 2) {
            ++quits;
            Note(s, "quits the game");
            Fresh(s);
            return;
        }
        if (kind < 3) return ServerDies(s);
        if (!g.InTrack()) {
            // Waiting for the others: a game that came back joins their room again.
            std::string room;
            for (Seat& t : seats)
                if (!t.game->Room().empty()) room = t.game->Room();
            if (Selectable* join = room.empty() ? nullptr : g.JoinControl(room)) {
                ++rejoins;
                Press(s, *join);
            } else if (Selectable* skip = g.Reachable("AdSkipButton")) {
                Press(s, *skip);
            }
            return Run(1 + Pick(30));
        }
        raceControllerScript* rc = g.Controller();
        if (rc && !rc->isRace && Pick(2)) {
            // The race is over here: back to the lobby as the result or the pause menu leads.
            for (const char* way : {"ResultExitButton", "PauseExitButton", "PauseButton"})
                if (Selectable* c = g.Reachable(way)) {
                    Press(s, *c);
                    break;
                }
            return Run(1 + Pick(12));
        }
        // A player mostly plays the race out: the pause menu's EXIT is taken now and then.
        std::vector<Selectable*> controls = UiSystem::Ensure(g.rt).ReachableControls();
        if (Pick(4))
            std::erase_if(controls, [](Selectable* c) { return c->gameObject().name == "PauseExitButton"; });
        if (kind < 30 && !controls.empty()) {
            Press(s, *controls[static_cast<size_t>(Pick(static_cast<int>(controls.size())))]);
            Run(1 + Pick(12));
        } else if (kind < 70) {
            float seconds = Uniform(3, 25);
            Note(s, Str("autopilot for ", seconds, " s"));
            SetAutopilot(g.rt, Pick(2) ? AutopilotMode::On : AutopilotMode::Skilled);
            Run(static_cast<int>(seconds * 60));
        } else if (kind < 90) {
            float throttle = Uniform(-1, 1), steer = Uniform(-1, 1), seconds = Uniform(0.5f, 6);
            Note(s, Str("drive ", throttle, " ", steer, " for ", seconds, " s"));
            SetAutopilot(g.rt, false);
            DrivePlayer(g.rt, throttle, steer);
            Run(static_cast<int>(seconds * 60));
        } else {
            int frames = 1 + Pick(30);
            Note(s, Str("frames ", frames));
            Run(frames);
        }
    }

    // What one game shows of the others' cars must settle to agree with their own.
    std::string Disagreement() {
        for (Seat& p : seats) {
            Game& pg = *p.game;
            mainSceneScript* d = pg.Director();
            if (!d || !d->carsReleased() || pg.Room().empty()) continue;
            std::set<ActorNumber> racing;
            for (Seat& q : seats) {
                GameObject* own = q.game->OwnCar();
                if (&q == &p || q.game->Room() != pg.Room() || !own) continue;
                ActorNumber actor = q.game->client->localActorNumber();
                racing.insert(actor);
                CarControl* copy = pg.CarOf(actor);
                CarControl* theirs = own->GetBehaviour<CarControl>();
                if (!copy) return Str(p.nick, " shows no car of ", q.nick, ", who races");
                if (copy->isAlife != theirs->isAlife)
                    return Str(p.nick, " shows ", q.nick, "'s car ", copy->isAlife ? "running" : "wrecked",
                               ", its owner ", theirs->isAlife ? "running" : "wrecked");
                float apart = glm::length(copy->transform().position() - own->transform().position());
                if (apart > kNearOwner)
                    return Str(p.nick, " shows ", q.nick, "'s car ", apart, " m from where ", q.nick,
                               " has it");
            }
            for (CarNetworkSync* sync : pg.rt.FindBehaviours<CarNetworkSync>()) {
                auto* view = sync->gameObject().GetBehaviour<NetworkView>();
                ActorNumber owner = view ? view->ownerActorNumber() : 0;
                if (view && owner != pg.client->localActorNumber() && !racing.count(owner))
                    return Str(p.nick, " shows a car of player ", owner, ", who is not in its race");
            }
        }
        return {};
    }

    void CheckHoldings() {
        for (Seat& s : seats) {
            for (size_t n = 0; n < s.owned.size(); ++n)
                if (s.store->GetInt(keys::CarPrefab(static_cast<int>(n) + 1)) < s.owned[n])
                    Fail(Str(s.nick, "'s car ", n + 1, " was lost"));
            if (s.store->GetInt(keys::playerMoney) < 0) Fail(s.nick + "'s purse went below 0");
        }
    }

    // One seeded run of `count` steps: "" or the failure with the seed and the last steps.
    std::string Play(unsigned s, int count) {
        seed = s;
        Reseed(s);
        places.clear();
        seats.clear();
        seats.resize(2 + static_cast<size_t>(Pick(2)));
        for (size_t i = 0; i < seats.size(); ++i) {
            Seat& seat = seats[i];
            seat.nick = kNicks[i];
            seat.store = std::make_unique<MemoryPreferences>();
            MemoryPreferences& p = *seat.store;
            p.SetString(keys::playerName, seat.nick);
            p.SetInt(keys::isMultiplayer, 1);
            p.SetInt(keys::playerMoney, std::array{0, 5000, 60000}[static_cast<size_t>(Pick(3))]);
            int other = 2 + Pick(static_cast<int>(Catalogue().vehicles.size()) - 1);
            p.SetInt(keys::CarPrefab(1), 1);
            p.SetInt(keys::CarPrefab(other), 1);
            p.SetInt(keys::carIndex, Pick(2) ? 0 : other - 1);
            for (int n = 1; n <= kSavedCarNumbers; ++n) seat.owned.push_back(p.GetInt(keys::CarPrefab(n)));
            Fresh(seat);
        }
        for (int i = 0; i < count && failure.empty(); ++i) {
            if (!AnyoneRacing()) Gather();
            if (failure.empty()) Step();
            std::string why;
            if (failure.empty() &&
                !Settle([&] { return !failure.empty() || (why = Disagreement()).empty(); }, 15))
                Fail(why);
            CheckHoldings();
            if (!failure.empty()) failure = Str("step ", i + 1, ": ", failure);
        }
        seats.clear();
        return Report("online monkey", s);
    }
};

TEST_F(OnlineMonkey, RandomPlayersRacingOnlineWhileTheServerDiesAgreeAndLoseNothing) {
    unsigned first = static_cast<unsigned>(EnvInt("WM_ONLINE_FIRST_SEED", 8));
    int seeds = EnvInt("WM_ONLINE_SEEDS", 1);
    int count = EnvInt("WM_ONLINE_STEPS", 50);
    for (unsigned s = first; s < first + static_cast<unsigned>(seeds); ++s)
        if (std::string failed = Play(s, count); !failed.empty()) ADD_FAILURE() << failed;
    std::printf(
        "online monkey: %d seeds x %d steps: %d races started, %d results, %d quits, %d rejoins, "
        "%d server deaths\n",
        seeds, count, rounds, results, quits, rejoins, deaths);
}

}  // namespace
}  // namespace wm
