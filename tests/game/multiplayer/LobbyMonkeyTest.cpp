// A monkey in the online rooms: three seeded random players in the real "multiplayer"
// scene on one room server press whatever each could press (create with any name, join,
// ready, the map and car arrows, kick, chat, back), type anything into the fields, quit
// the game at any moment (a fresh game comes back under the same name) and now and then
// the room server dies and comes back on its port. An event the master starts loads a
// stand-in track, which each player leaves as its result's LOBBY button does.
//
// After every step, once the games have had time to hear of it (waiting on what they
// show, bounded by a generous wall-clock limit): players in one room agree on who is in
// it, each room screen lists exactly its client's room and none stays up without one,
// every game still offers something to press, and after the server's death every game
// has noticed.
//
// CI runs one short seed. Long runs through the environment: WM_LOBBY_SEEDS,
// WM_LOBBY_FIRST_SEED, WM_LOBBY_STEPS (per seed); scripts/lobby_monkey.
#include <algorithm>
#include <deque>
#include <random>
#include <set>

#include "LobbyFixture.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiSystem.h"
#include "tests/game/LongRuns.h"

namespace wm::lobbytest {
namespace {

const char* const kNicks[] = {"Ann", "Bob", "Cy"};

class LobbyMonkey : public LobbyTest, public test::Monkey {
  protected:
    uint16_t port = 0;
    int presses = 0, races = 0, quits = 0, deaths = 0;

    void Note(size_t who, const std::string& step) {
        Remember(Str(kNicks[who], " (", players[who]->rt.activeScene(), "): ", step));
    }

    // A fresh game for player `who`, owning a car or two, in the lobby scene.
    void Fresh(size_t who) {
        if (players.size() <= who) players.resize(who + 1);
        players[who].reset();
        players[who] = std::make_unique<Player>(address, kNicks[who]);
        Player& p = *players[who];
        p.prefs.SetInt(keys::CarPrefab(1), 1);
        p.prefs.SetInt(keys::CarPrefab(2 + static_cast<int>(who)), 1);
    }

    // One frame of every game. A game that went to the event's stand-in track comes back
    // as its result's LOBBY button brings it; one that went to the garage goes online again.
    void Tick() {
        Frame();
        for (size_t who = 0; who < players.size(); ++who) {
            Player& p = *players[who];
            if (v::IsTrackSceneName(p.rt.activeScene())) {
                ++races;
                Note(who, "back from the race");
                p.rt.LoadSceneNow(v::kLobbyScene);
            } else if (p.rt.activeScene() == v::kGarageScene) {
                Note(who, "online again from the garage");
                p.rt.LoadSceneNow(v::kLobbyScene);
            }
        }
    }
    bool Settle(const std::function<bool()>& done, double seconds) {
        return testsupport::PumpUntil([this] { Tick(); }, done, seconds);
    }

    void Press(size_t who, Selectable& control) {
        Player& p = *players[who];
        UiSystem& ui = UiSystem::Ensure(p.rt);
        Vec2 at = ui.CheckReach(control).point;
        std::string note = "press " + control.gameObject().name;
        ui.PointerMove(at.x, at.y);
        ui.PointerDown(at.x, at.y);
        ui.PointerUp(at.x, at.y);
        if (auto* field = dynamic_cast<InputField*>(&control); field && ui.focusedField() == field) {
            const char* texts[] = {"",
                                   "Moor Room",
                                   "moor room",
                                   "Ann's",
                                   "a room name far longer than any room should be named",
                                   " ",
                                   "gg 😀"};
            std::string typed = texts[Pick(7)];
            for (int i = 0; i < 60; ++i) ui.KeyBackspace();
            ui.TextInput(typed);
            if (Pick(2)) ui.KeySubmit();
            note += " typed '" + typed + "'";
        }
        ++presses;
        Note(who, note);
    }

    void Step() {
        size_t who = static_cast<size_t>(Pick(static_cast<int>(players.size())));
        int kind = Pick(100);
        if (kind < 4) {
            ++quits;
            Note(who, "quits the game");
            Fresh(who);
        } else if (kind < 6) {
            ++deaths;
            Note(who, "the room server dies");
            server.Stop();
            if (!Settle(
                    [&] {
                        return std::all_of(players.begin(), players.end(),
                                           [](auto& p) { return !p->client->isConnected(); });
                    },
                    20))
                return Fail("a game never noticed that the room server died");
            std::string error;
            RoomServiceOptions rules;
            rules.masterOnlyCalls = v::MasterOnlyCalls();
            if (!server.Start(rules, error, port))
                return Fail("the room server could not come back: " + error);
        } else {
            std::vector<Selectable*> controls = UiSystem::Ensure(players[who]->rt).ReachableControls();
            if (!controls.empty())
                Press(who, *controls[static_cast<size_t>(Pick(static_cast<int>(controls.size())))]);
        }
        int frames = 1 + Pick(20);
        Settle([&] { return --frames <= 0; }, 10);
    }

    // Why a game offers nothing to press: its scene's objects and every control switched
    // on but out of reach, with the reason.
    std::string Why(Player& p) {
        std::string out = "\n  scene " + p.rt.activeScene() + ", roots:";
        for (GameObject* g : p.rt.Roots()) {
            out += " " + g->name + (g->activeSelf() ? "" : "(off)") + "[";
            for (Transform* t : g->transform().children())
                out += " " + t->gameObject().name + (t->gameObject().activeSelf() ? "" : "(off)");
            out += "]";
        }
        for (Selectable* c : p.rt.FindBehaviours<Selectable>()) {
            UiReach r = UiSystem::Ensure(p.rt).CheckReach(*c);
            if (r.status != UiReach::Status::Inactive)
                out += "\n    " + c->gameObject().name + ": " + r.reason;
        }
        return out;
    }
    // What every game shows must settle to agree with the others and with its client.
    std::string Disagreement() {
        for (size_t who = 0; who < players.size(); ++who) {
            Player& p = *players[who];
            if (UiSystem::Ensure(p.rt).ReachableControls().empty())
                return Str(kNicks[who], " has nothing to press (status line '", p.StatusLine(), "', state ",
                           static_cast<int>(p.client->state()), ", in room ", p.client->inRoom(), ")",
                           Why(p));
            const NetRoom* room = p.client->currentRoom();
            if (!room && p.RoomScreenShown())
                return Str(kNicks[who], "'s room screen stays up with no room (status line '", p.StatusLine(),
                           "')");
            if (!room || !p.RoomScreenShown() || !p.Screen()) continue;
            std::multiset<std::string> members, shown;
            for (const NetPlayer& m : room->players) members.insert(m.nickName);
            for (auto& e : p.Screen()->players)
                if (e && !e->destroyed()) shown.insert(Player::Text(*e, "PlayerName"));
            if (members != shown) return Str(kNicks[who], "'s room screen lists other players than its room");
            for (size_t other = 0; other < players.size(); ++other) {
                const NetRoom* theirs = players[other]->client->currentRoom();
                if (other == who || !theirs || theirs->name != room->name) continue;
                std::multiset<std::string> seen;
                for (const NetPlayer& m : theirs->players) seen.insert(m.nickName);
                if (seen != members)
                    return Str(kNicks[who], " and ", kNicks[other], " disagree on room ", room->name);
            }
        }
        return {};
    }

    std::string Play(unsigned seed, int steps) {
        Reseed(seed);
        for (size_t who = 0; who < std::size(kNicks); ++who) Fresh(who);
        for (int step = 0; step < steps && failure.empty(); ++step) {
            Step();
            std::string why;
            if (failure.empty() && !Settle([&] { return (why = Disagreement()).empty(); }, 15)) Fail(why);
            if (!failure.empty()) failure = Str("step ", step + 1, ": ", failure);
        }
        players.clear();
        return Report("lobby monkey", seed);
    }
};

TEST_F(LobbyMonkey, RandomPlayersAndAServerThatDiesKeepEveryRoomTrue) {
    port = static_cast<uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
    unsigned first = static_cast<unsigned>(test::EnvInt("WM_LOBBY_FIRST_SEED", 1));
    int seeds = test::EnvInt("WM_LOBBY_SEEDS", 1);
    int steps = test::EnvInt("WM_LOBBY_STEPS", 150);
    for (unsigned seed = first; seed < first + static_cast<unsigned>(seeds); ++seed)
        if (std::string failed = Play(seed, steps); !failed.empty()) ADD_FAILURE() << failed;
    std::printf("lobby monkey: %d seeds x %d steps: %d presses, %d races, %d quits, %d server deaths\n",
                seeds, steps, presses, races, quits, deaths);
}

}  // namespace
}  // namespace wm::lobbytest
