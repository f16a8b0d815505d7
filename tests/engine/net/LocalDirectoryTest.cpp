// The directory that one process's hosts share, on a clock the test steps: where new rooms
// go, seats promised to players on their way counting as taken until they run out, tokens
// bound to their player, host and room and good once, claims a creator never used freeing
// their name, and rooms reaching the other hosts' lobbies (and leaving them) only from the
// host that holds them.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "engine/net/LocalDirectory.h"

namespace wm {
namespace {

using Kind = DirectoryRequest::Kind;
using Outcome = DirectoryAnswer::Outcome;

class LocalDirectoryTest : public ::testing::Test {
  protected:
    LocalDirectoryTest() : directory(3, LocalDirectory::Options{10000, [this] { return now; }}) {
        for (size_t h = 0; h < 3; ++h) directory.SetAddress(h, "127.0.0.1:" + std::to_string(27315 + h));
    }
    DirectoryAnswer Ask(size_t host, Kind kind, const std::string& room, const std::string& nick,
                        const std::string& token = {}, bool creating = false) {
        DirectoryRequest q;
        q.id = ++lastId;
        q.kind = kind;
        q.version = "v";
        q.room = room;
        q.nickName = nick;
        q.peerAddress = "10.0.0.7";
        q.token = token;
        q.creating = creating || kind == Kind::Create;
        q.entry.name = room;
        q.entry.maxPlayers = 2;
        directory.Host(host).Request(q);
        auto mail = Take(host);
        EXPECT_EQ(mail.answers.size(), 1u);
        return mail.answers.empty() ? DirectoryAnswer{} : mail.answers.back();
    }
    // What waits for the host, its lobby's news kept for Heard.
    LocalDirectory::Mail Take(size_t host) {
        LocalDirectory::Mail mail = directory.Collect(host);
        for (auto& [version, list] : mail.changes) {
            EXPECT_EQ(version, "v");
            heard[host].insert(heard[host].end(), list.begin(), list.end());
        }
        return mail;
    }
    // The rooms the host's lobby has heard of since the last look.
    std::vector<RoomInfo> Heard(size_t host) {
        Take(host);
        return std::exchange(heard[host], {});
    }
    void Publish(size_t host, const std::string& room, int players, bool removed = false) {
        RoomInfo entry;
        entry.name = room;
        entry.playerCount = players;
        entry.maxPlayers = 2;
        entry.removedFromList = removed;
        directory.Host(host).Publish("v", entry);
    }

    double now = 100;
    uint64_t lastId = 0;
    std::map<size_t, std::vector<RoomInfo>> heard;
    LocalDirectory directory;
};

TEST_F(LocalDirectoryTest, SeatsAndTokensHoldForTheirTimeAndOnlyForTheirPlayer) {
    // Host 1 seats the most players and host 2 none: Ann's room goes to host 2.
    Publish(0, "Yard", 3);
    Publish(1, "Quarry", 5);
    for (size_t h : {0u, 1u, 2u}) Heard(h);
    DirectoryAnswer created = Ask(0, Kind::Create, "Pit", "Ann");
    ASSERT_EQ(created.outcome, Outcome::Elsewhere);
    EXPECT_EQ(created.address, "127.0.0.1:27317");
    EXPECT_EQ(created.token.size(), 32u);
    // The name is claimed at once, everywhere; the claim is not listed yet.
    EXPECT_EQ(Ask(1, Kind::Create, "Pit", "Cy").code, NetErrorCode::GameIdAlreadyExists);
    EXPECT_TRUE(Heard(1).empty());
    // A joiner may reserve a seat before the creator arrives.
    DirectoryAnswer bob = Ask(0, Kind::Join, "Pit", "Bob");
    ASSERT_EQ(bob.outcome, Outcome::Elsewhere);
    EXPECT_EQ(bob.address, "127.0.0.1:27317");

    struct Step {
        const char* what;
        double wait;
        size_t host;
        Kind kind;
        std::string nick, token;
        bool creating;
        Outcome outcome;
        NetErrorCode code;
    } steps[] = {
        {"Ann's token at the wrong host (which burns it)", 0, 1, Kind::Redeem, "Ann", created.token, true,
         Outcome::Refused, NetErrorCode::InvalidOperation},
        {"the burnt token at the right host", 0, 2, Kind::Redeem, "Ann", created.token, true,
         Outcome::Refused, NetErrorCode::InvalidOperation},
        {"Bob's token used as a create", 0, 2, Kind::Redeem, "Bob", bob.token, true, Outcome::Refused,
         NetErrorCode::InvalidOperation},
    };
    for (const Step& s : steps) {
        now += s.wait;
        DirectoryAnswer a = Ask(s.host, s.kind, "Pit", s.nick, s.token, s.creating);
        EXPECT_EQ(a.outcome, s.outcome) << s.what;
        EXPECT_EQ(a.code, s.code) << s.what;
    }

    // The host holds the room with Ann in it; the others' lobbies hear of it.
    Publish(2, "Pit", 1);
    for (size_t h : {0u, 1u}) {
        std::vector<RoomInfo> rooms = Heard(h);
        ASSERT_EQ(rooms.size(), 1u) << h;
        EXPECT_EQ(rooms[0].name, "Pit");
        EXPECT_EQ(rooms[0].playerCount, 1);
    }
    EXPECT_TRUE(Heard(2).empty()) << "a host is not told of its own rooms";
    // Ann and a seat promised with a fresh token fill the room of two.
    DirectoryAnswer dee = Ask(1, Kind::Join, "Pit", "Dee");
    ASSERT_EQ(dee.outcome, Outcome::Elsewhere);
    EXPECT_EQ(Ask(0, Kind::Join, "Pit", "Eve").code, NetErrorCode::GameFull);
    // Unused, the promise runs out: the seat is free again and the token is no good.
    now += 10.5;
    DirectoryAnswer eve = Ask(0, Kind::Join, "Pit", "Eve");
    EXPECT_EQ(eve.outcome, Outcome::Elsewhere);
    EXPECT_EQ(Ask(2, Kind::Redeem, "Pit", "Dee", dee.token).code, NetErrorCode::InvalidOperation);
    // In time, by its own player at the room's host: good once.
    EXPECT_EQ(Ask(2, Kind::Redeem, "Pit", "Eve", eve.token).outcome, Outcome::Here);
    EXPECT_EQ(Ask(2, Kind::Redeem, "Pit", "Eve", eve.token).outcome, Outcome::Refused);
    // The seat Eve took counts until the host publishes again.
    EXPECT_EQ(Ask(2, Kind::Join, "Pit", "Fay").code, NetErrorCode::GameFull);

    // Only the holder closes the room; then its name is free and every other lobby hears.
    Publish(0, "Pit", 0, true);
    EXPECT_EQ(Ask(1, Kind::Create, "Pit", "Cy").code, NetErrorCode::GameIdAlreadyExists);
    EXPECT_TRUE(Heard(1).empty());
    Publish(2, "Pit", 0, true);
    std::vector<RoomInfo> closed = Heard(1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(closed[0].removedFromList);
    EXPECT_EQ(directory.RoomCount(), 2u) << "the yard and the quarry";
}

TEST_F(LocalDirectoryTest, ARoomStaysWithItsCreatorsHostUnlessAnotherSeatsClearlyFewer) {
    struct Case {
        int here, other;  // players seated on the asking host and on the other two
        bool moves;
    } cases[] = {{0, 0, false},  {1, 0, true},        {32, 31, false},
                 {32, 30, true}, {1600, 1501, false}, {1600, 1500, true}};
    for (const Case& c : cases) {
        LocalDirectory d(3, LocalDirectory::Options{10000, [this] { return now; }});
        RoomInfo entry;
        entry.maxPlayers = 5000;
        entry.name = "here";
        entry.playerCount = c.here;
        d.Host(0).Publish("v", entry);
        for (size_t h : {1u, 2u}) {
            entry.name = "other" + std::to_string(h);
            entry.playerCount = c.other;
            d.Host(h).Publish("v", entry);
        }
        DirectoryRequest q;
        q.kind = Kind::Create;
        q.version = "v";
        q.room = "new";
        d.Host(0).Request(q);
        auto mail = d.Collect(0);
        ASSERT_EQ(mail.answers.size(), 1u);
        EXPECT_EQ(mail.answers[0].outcome, c.moves ? Outcome::Elsewhere : Outcome::Here)
            << c.here << " " << c.other;
    }
}

TEST_F(LocalDirectoryTest, AClaimItsCreatorNeverUsedFreesTheName) {
    Publish(0, "Yard", 1);
    ASSERT_EQ(Ask(0, Kind::Create, "Ghost", "Ann").outcome, Outcome::Elsewhere);
    EXPECT_EQ(Ask(0, Kind::Create, "Ghost", "Bob").code, NetErrorCode::GameIdAlreadyExists);
    now += 11;
    EXPECT_EQ(Ask(0, Kind::Join, "Ghost", "Bob").code, NetErrorCode::GameDoesNotExist);
    // Equal loads: the room stays where it was asked for.
    Publish(0, "Yard", 0, true);
    EXPECT_EQ(Ask(0, Kind::Create, "Ghost", "Bob").outcome, Outcome::Here);
    EXPECT_EQ(Ask(0, Kind::Join, "Ghost", "Cy").outcome, Outcome::Here);
}

}  // namespace
}  // namespace wm
