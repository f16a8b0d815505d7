// The room chat between real peers: what is sent and how, the sender's own copy, the
// nickname check on each line, and the empty column in the next room.
#include "LobbyFixture.h"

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
};

TEST_F(Chat, LinesReachEveryoneTheSenderIncludedExactlyAsTypedAndAnEmptyFieldSendsNothing) {
    Player& a = AddPlayer("Ann");
    Player& b = AddPlayer("Bob");
    CreateRoom(a, "talk");
    JoinRoom(b, "talk");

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
    Player& a = AddPlayer("Ann");
    Player& b = AddPlayer("Bob");
    CreateRoom(a, "talk");
    JoinRoom(b, "talk");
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

TEST_F(Chat, TheColumnStartsEmptyInTheNextRoom) {
    Player& a = AddPlayer("Ann");
    Player& b = AddPlayer("Bob");
    CreateRoom(a, "first");
    JoinRoom(b, "first");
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
