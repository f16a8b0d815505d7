// What a player is told when the server refuses a room (a taken name, a room that filled
// up meanwhile) or never answers: the reason on the status line, and the lobby still there
// to try again.
#include "LobbyFixture.h"
#include "support/RefusingServer.h"

namespace wm::lobbytest {
namespace {

std::string StatusLine(Player& p) {
    GameObject* g = p.rt.Find("ConnectionText");
    Label* l = g ? g->GetBehaviour<Label>() : nullptr;
    return l ? l->text : "(no status line)";
}

void ExpectInLobby(Player& p) {
    EXPECT_TRUE(p.client->inLobby()) << static_cast<int>(p.client->state());
    EXPECT_TRUE(p.Flow()->rooms->activeSelf());
    EXPECT_TRUE(p.Flow()->createButton->activeSelf());
    EXPECT_FALSE(p.RoomScreenShown());
}

class Refusal : public LobbyTest {};

TEST_F(Refusal, ATakenNameOrARoomThatJustFilledIsRefusedWithTheReasonAndThePlayerStaysInTheLobby) {
    Player& wendy = AddPlayer("Wendy");
    std::vector<Bare*> others;
    ASSERT_NO_FATAL_FAILURE(Crowd(wendy, others));

    // A room of the same name.
    wendy.rt.FindBehaviour<CreateNewRoom>()->_roomName->SetText("crowd");
    Press(wendy.Control("CreateRoomButton"));
    ASSERT_TRUE(Pump([&] {
        return StatusLine(wendy) == "Cannot create \"crowd\": a room of that name exists";
    })) << StatusLine(wendy);
    ExpectInLobby(wendy);

    // The room shows 4/5; the fifth player takes the last place before Wendy's list hears of it.
    ASSERT_TRUE(Pump([&] {
        GameObject* e = wendy.RoomEntry("crowd");
        return e && Player::Text(*e, "PlayersCount") == "4/5";
    }));
    ASSERT_TRUE(others[4]->client->JoinRoom("crowd"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (!others[4]->client->inRoom() && std::chrono::steady_clock::now() < until)
        others[4]->rt.Frame(1.0f / 60);
    ASSERT_TRUE(others[4]->client->inRoom());
    Press(Player::ButtonOf(wendy.RoomEntry("crowd")->FindChild("ButtonConnect")));
    ASSERT_TRUE(Pump([&] { return StatusLine(wendy) == "Cannot join \"crowd\": the room is full"; }))
        << StatusLine(wendy);
    ExpectInLobby(wendy);

    // The lobby still works: a room of a new name is made at once, and the line moves on.
    CreateRoom(wendy, "spare");
    EXPECT_EQ(StatusLine(wendy), "In room spare");
}

TEST_F(Refusal, AJoinTheServerNeverAnswersTimesOutWithAMessageAndALateAnswerIsStillTaken) {
    // A server served by hand: it can stop answering while the client goes on.
    RoomServerOptions o;
    o.port = 0;
    RoomServer quiet(o);
    std::string error;
    ASSERT_TRUE(quiet.Open(error)) << error;
    Player p("127.0.0.1:" + std::to_string(quiet.port()), "Wendy");
    p.client->settings().joinTimeoutMs = 300;
    auto run = [&](bool serve, const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (serve) quiet.Service(0);
            p.rt.Frame(1.0f / 60);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    ASSERT_TRUE(run(true, [&] { return p.client->inLobby(); }));
    p.rt.FindBehaviour<CreateNewRoom>()->_roomName->SetText("late");
    Press(p.Control("CreateRoomButton"));
    ASSERT_TRUE(run(false, [&] {
        return StatusLine(p) == "Cannot create \"late\": the server did not answer";
    })) << StatusLine(p);
    ExpectInLobby(p);
    // The server wakes up and makes the room after all: the player is in it.
    ASSERT_TRUE(run(true, [&] { return p.RoomScreenShown(); }));
    EXPECT_EQ(StatusLine(p), "In room late");
}

// A server of another release refuses every attempt alike: the lobby says so and stays
// offline, where any other refusal (a server shutting down) still reconnects at once.
TEST(LobbyOffline, AServerOfAnotherReleaseIsNamedAndNotRetriedAnyOtherRefusalReconnects) {
    struct Case {
        DisconnectCause cause;
        bool outOfDate;
    };
    for (Case c : {Case{DisconnectCause::IncompatibleProtocol, true},
                   Case{DisconnectCause::DisconnectByServerLogic, false}}) {
        SCOPED_TRACE(DisconnectCauseName(c.cause));
        testsupport::RefusingServer old(c.cause);
        ASSERT_TRUE(old.ok());
        Player p(old.address(), "Wendy");
        const std::string outOfDate =
            "Offline: the server at " + old.address() + " runs another version of the game; update the game";
        bool shownOutOfDate = false;
        auto frames = [&](int n, const std::function<bool()>& done) {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            for (int i = 0; (n < 0 || i < n) && std::chrono::steady_clock::now() < until; ++i) {
                old.Serve();
                p.rt.Frame(1.0f / 60);
                shownOutOfDate = shownOutOfDate || StatusLine(p) == outOfDate;
                if (done && done()) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return !done;
        };
        if (c.outOfDate) {
            ASSERT_TRUE(frames(-1, [&] { return StatusLine(p) == outOfDate; })) << StatusLine(p);
            // Many more rounds of both ends than a reconnection takes: no second attempt.
            frames(120, nullptr);
            EXPECT_EQ(old.refused(), 1);
            EXPECT_EQ(StatusLine(p), outOfDate);
            EXPECT_EQ(p.client->state(), ClientState::Disconnected);
        } else {
            ASSERT_TRUE(frames(-1, [&] { return old.refused() >= 2; })) << StatusLine(p);
            EXPECT_FALSE(shownOutOfDate);
        }
        EXPECT_EQ(old.lastConnectData(), wire::kWireVersion);
    }
}

}  // namespace
}  // namespace wm::lobbytest
