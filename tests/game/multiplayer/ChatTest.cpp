// The room chat between real peers: what is sent and how, the sender's own copy, the
// nickname check on each line, and the empty column in the next room.
#include <algorithm>
#include <utility>

#include "LobbyFixture.h"
#include "engine/input/PlayerInput.h"
#include "engine/ui/UiRect.h"
#include "engine/ui/UiSystem.h"

namespace wm::lobbytest {
namespace {

class Chat : public LobbyTest {
  protected:
    static std::vector<std::string> Lines(Player& p) {
        std::vector<std::string> out;
        if (PlayerChat* chat = p.Chat())
            for (auto& line : chat->messages)
                if (line) out.push_back(Player::Text(*line, "PlayerMessageText"));
        return out;
    }
    static void Say(Player& p, const std::string& text) {
        p.Chat()->_messageText->SetText(text);
        Press(p.Control("SendButton"));
    }
    static std::string Field(Player& p) { return p.Chat()->_messageText->text(); }
    // Ann makes `room` and Bob joins her there.
    std::pair<Player&, Player&> AnnAndBobIn(const std::string& room) {
        Player& a = AddPlayer("Ann");
        Player& b = AddPlayer("Bob");
        CreateRoom(a, room);
        JoinRoom(b, room);
        return {a, b};
    }
};

TEST_F(Chat, LinesReachEveryoneTheSenderIncludedExactlyAsTypedAndAnEmptyFieldSendsNothing) {
    auto [a, b] = AnnAndBobIn("talk");

    Say(a, "");
    EXPECT_EQ(Field(a), "");
    Say(a, "   ");
    EXPECT_EQ(Field(a), "");  // the field empties after every press
    Say(b, "hi  there ");
    const std::vector<std::string> want{"Ann:    ", "Bob: hi  there "};
    ASSERT_TRUE(Pump([&] { return Lines(a) == want && Lines(b) == want; }))
        << Lines(a).size() << " and " << Lines(b).size() << " lines";
    Settle();
    EXPECT_EQ(Lines(a), want);  // the empty line never went out
    // Lines are children of the chat, newest at the bottom.
    PlayerChat* chat = a.Chat();
    EXPECT_EQ(&chat->messages[1]->transform().parent()->gameObject(), &chat->gameObject());
    EXPECT_LT(chat->messages[1]->transform().localPosition().y,
              chat->messages[0]->transform().localPosition().y);
}

TEST_F(Chat, ALineClaimingAnotherNameIsShownUnderItsRealSender) {
    auto [a, b] = AnnAndBobIn("talk");
    auto* view = b.Chat()->gameObject().GetBehaviour<NetworkView>();
    ASSERT_TRUE(view->RPC(v::kChatMessage, RpcTarget::All, std::string("Ann: give me your car")));
    ASSERT_TRUE(view->RPC(v::kChatMessage, RpcTarget::All, std::string("no name at all")));
    ASSERT_TRUE(view->RPC(v::kChatMessage, RpcTarget::All, std::string("Bob: honest")));
    const std::vector<std::string> want{"Bob: give me your car", "Bob: no name at all", "Bob: honest"};
    ASSERT_TRUE(Pump([&] { return Lines(a) == want && Lines(b) == want; }));
}

TEST_F(Chat, OnlyTheLastHundredLinesStay) {
    Player& a = AddPlayer("Ann");
    CreateRoom(a, "talk");
    const int sent = static_cast<int>(PlayerChat::kKeptLines) + 5;
    for (int i = 1; i <= sent; ++i) Say(a, std::to_string(i));
    ASSERT_TRUE(Pump([&] { return !Lines(a).empty() && Lines(a).back() == "Ann: " + std::to_string(sent); }));
    std::vector<std::string> lines = Lines(a);
    ASSERT_EQ(lines.size(), PlayerChat::kKeptLines);
    EXPECT_EQ(lines.front(), "Ann: 6");  // the five oldest went
    // Lines keep the number they arrived with, and the trimmed ones leave the scene.
    EXPECT_EQ(a.Chat()->messages.front()->name, "ChatLine6");
    a.rt.RunFrames(1);
    EXPECT_EQ(a.Chat()->gameObject().transform().children().size(), PlayerChat::kKeptLines);
}

// The lines the column shows, top to bottom, by their number ("Ann: 3" is 3).
std::vector<int> Shown(PlayerChat& chat) {
    std::vector<std::pair<float, int>> rows;
    for (auto& line : chat.messages)
        if (line && line->activeSelf()) {
            std::string text = Player::Text(*line, "PlayerMessageText");
            rows.emplace_back(-line->transform().localPosition().y,
                              std::stoi(text.substr(text.find(": ") + 2)));
        }
    std::sort(rows.begin(), rows.end());
    std::vector<int> out;
    for (auto& r : rows) out.push_back(r.second);
    return out;
}
std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) out.push_back(i);
    return out;
}

TEST_F(Chat, TwelveLinesScrollBackToTheFirstAndForwardAgainByButtonWheelOrDrag) {
    Player& a = AddPlayer("Ann");
    UiSystem& ui = InstallUi(a.rt);
    CreateRoom(a, "talk");
    PlayerChat& chat = *a.Chat();
    for (int i = 1; i <= 12; ++i) Say(a, std::to_string(i));
    ASSERT_TRUE(Pump([&] { return chat.messages.size() == 12; }));
    ASSERT_EQ(Shown(chat), Range(7, 12));  // the newest six, the newest at the bottom
    ui.Layout();
    const ScreenRect area = UiRect::Of(chat.gameObject()).screenRect();
    ASSERT_FALSE(area.Empty());
    const float rowPixels = area.height * chat.rowHeight / UiRect::Of(chat.gameObject()).sizeDelta.y;

    struct Way {
        const char* name;
        std::function<void(int)> step;  // one line back (+1) or forward (-1)
    };
    const Way ways[] = {
        {"buttons", [&](int dir) { Press(a.Control(dir > 0 ? "ChatScroll1Button" : "ChatScroll-1Button")); }},
        {"mouse wheel",
         [&](int dir) {
             InputState& in = InputState::Of(a.rt);
             in.mouseInWindow = true;
             in.mousePosition = area.Center();
             in.wheel = static_cast<float>(dir);
             chat.Update();
             in.wheel = 0;
         }},
        {"drag",
         [&](int dir) {
             // Pulled down, the older lines come into view; in two moves of half a row.
             Vec2 from = area.Center();
             ui.PointerDown(from.x, from.y);
             for (int k = 1; k <= 2; ++k) ui.PointerMove(from.x, from.y + dir * rowPixels * 0.5f * k);
             ui.PointerUp(from.x, from.y + dir * rowPixels);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        EXPECT_FALSE(a.Control("ChatScroll-1Button")->IsInteractable());  // at the newest already
        for (int back = 1; back <= 6; ++back) {
            way.step(1);
            ASSERT_EQ(Shown(chat), Range(7 - back, 12 - back));
        }
        EXPECT_EQ(chat.scrollBack(), 6);
        EXPECT_FALSE(a.Control("ChatScroll1Button")->IsInteractable());  // line 1 is at the top
        if (std::string(way.name) != "buttons") {
            way.step(1);  // past the oldest: nothing moves
            EXPECT_EQ(Shown(chat), Range(1, 6));
        }
        for (int forward = 1; forward <= 6; ++forward) {
            way.step(-1);
            ASSERT_EQ(Shown(chat), Range(1 + forward, 6 + forward));
        }
        EXPECT_EQ(chat.scrollBack(), 0);
    }

    // Reading back, the view holds still as lines arrive; at the bottom it follows them.
    Press(a.Control("ChatScroll1Button"));
    Say(a, "13");
    ASSERT_TRUE(Pump([&] { return chat.messages.size() == 13; }));
    EXPECT_EQ(Shown(chat), Range(6, 11));
    Press(a.Control("ChatScroll-1Button"));
    Press(a.Control("ChatScroll-1Button"));
    Say(a, "14");
    ASSERT_TRUE(Pump([&] { return chat.messages.size() == 14; }));
    EXPECT_EQ(Shown(chat), Range(9, 14));
}

TEST_F(Chat, TheColumnStartsEmptyInTheNextRoom) {
    auto [a, b] = AnnAndBobIn("first");
    Say(a, "see you");
    ASSERT_TRUE(Pump([&] { return Lines(b).size() == 1; }));

    // Leaving through the back control, then a new room.
    Press(b.Control("BackButton"));
    ASSERT_TRUE(Pump([&] { return b.client->inLobby(); }));
    EXPECT_TRUE(b.Chat()->messages.empty());
    CreateRoom(b, "second");
    EXPECT_TRUE(Lines(b).empty());

    // Kicked while in the car sub-menu, with the room panel hidden: the column empties too.
    Press(a.Control("BackButton"));
    ASSERT_TRUE(Pump([&] { return a.client->inLobby(); }));
    JoinRoom(a, "second");
    Say(a, "hello");
    ASSERT_TRUE(Pump([&] { return Lines(a).size() == 1; }));
    Press(a.Control("SelectCarButton"));
    ASSERT_TRUE(Pump([&] { return b.ReadyText("Ann") == "WAIT"; }));
    Press(Player::ButtonOf(b.PlayerEntry("Ann")->FindChild("KickButton")));
    Press(b.Control("ButtonOK"));
    ASSERT_TRUE(Pump([&] { return a.client->inLobby(); }));
    EXPECT_TRUE(a.Chat()->messages.empty());
    // The car sub-menu and its showroom close with the room: the lobby is what shows.
    EXPECT_FALSE(a.Screen()->selectCarMenu->activeSelf());
    EXPECT_FALSE(a.Screen()->garage->activeSelf());
    EXPECT_TRUE(a.Flow()->rooms->activeSelf());
    CreateRoom(a, "third");
    EXPECT_TRUE(Lines(a).empty());
}

}  // namespace
}  // namespace wm::lobbytest
