// Room servers sharing a directory: wreckmoor-server processes on loopback sharing one in
// Redis (a redis-server of the test's own), the hosts of one process sharing theirs, and
// both; real clients on each. Lists agree across servers, creates and joins cross servers
// through the redirect, the last seat goes to exactly one of many racers, tokens are
// single-use and bound to their player, a killed process leaves every list, a restarted
// Redis brings the lists back, and a Redis that cannot be used at start is a clear error
// with an exit status. Every wait is on what the other side has shown;
// the limits only bound a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/net/NetFixture.h"
#include "engine/net/Protocol.h"
#include "engine/net/RawClient.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace wm::nettest {
namespace {

namespace v = netvocab;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Gives the full path of an executable, or an empty string when there is none. It has to be a full
// path because Child::Start uses execv, which does not search PATH. With PATH "/opt/x:/usr/bin",
// "/opt/x/redis-server" is tried before "/usr/bin/redis-server".
std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    // An empty PATH entry is skipped, so the current directory is not searched for it.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
    // A user's PATH may leave out directories such as /usr/sbin, so a few usual places are tried
    // after it.
    for (const char* d : {"/usr/bin", "/usr/sbin", "/usr/local/bin"})
        if (access((std::string(d) + "/" + program).c_str(), X_OK) == 0)
            return std::string(d) + "/" + program;
    return {};
}

// A TCP port nobody listens on right now.
int FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The address was zeroed, so sin_port is 0 and the kernel picks an unused port; getsockname
    // then tells which one. Closing the socket gives the port up again, so it is a suggestion and
    // not a reservation: StartRedis asks for another on each attempt.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Reads the file as it is now, and gives an empty string when it cannot be opened. A caller may
// therefore poll a log that its child has not created yet.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process whose output goes to a log file.
struct Child {
    // Above zero only while there is a child that has not been reaped. Running and Wait set it
    // back to -1, which keeps Signal and Stop from acting on a process id the system may have
    // given to another process.
    pid_t pid = -1;
    fs::path log;
    // The raw waitpid status, to be read with WIFEXITED and the like. It stays -1 until the child
    // has been reaped.
    int status = -1;
    // Returns right after the fork, so success here says nothing about the program itself; callers
    // wait for a line in the log or for Running to turn false. The first element of argv must be a
    // full path.
    void Start(const std::vector<std::string>& argv, const fs::path& logFile) {
        log = logFile;
        pid = fork();
        if (pid == 0) {
            int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            // Standard output and error share one descriptor, so the log holds both in the order
            // they were written.
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the arguments by this null pointer.
            args.push_back(nullptr);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers and
            // destructors copied from the test process, and 127 is the shell's status for a
            // command that could not be run.
            _exit(127);
        }
    }
    // Asks without blocking, and reaps the child when it has ended. The call that first returns
    // false is thus also the one that fills in `status`; later calls leave it as it is.
    bool Running() {
        if (pid <= 0) return false;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        return true;
    }
    void Signal(int sig) {
        if (pid > 0) kill(pid, sig);
    }
    // Blocks until the child ends. A normal exit gives its code, and death by signal gives 128
    // plus the signal number, so SIGKILL (9) gives 137. When Running has already reaped the child,
    // the stored status is used.
    int Wait() {
        if (pid > 0) waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Asks politely first, then kills a child that is still there after five seconds, so that no
    // test leaves a process behind. Calling it again, or without a child, does nothing.
    void Stop() {
        if (pid <= 0) return;
        Signal(SIGTERM);
        auto until = Clock::now() + std::chrono::seconds(5);
        while (Running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (Running()) {
            Signal(SIGKILL);
            Wait();
        }
    }
    std::string Output() const { return ReadFile(log); }
    ~Child() { Stop(); }
};

// Polls about every 10 ms, running nothing but `done` itself. Waits that need the fixture's
// clients to make progress use Pump instead.
bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more look after the deadline, so a condition that came true during the last sleep still
    // counts.
    return done();
}

// The handlers of the room screen, which every peer in the room has.
struct RoomScreen : Behaviour {
    // Calls are kept rather than only flagged, so a test can wait for exactly one delivery and
    // then check what it carried.
    std::vector<std::string> chats, starts;
    NetworkView* view = nullptr;
    void Awake() override {
        // The view is looked up on the same object, so it has to be there before Awake runs;
        // AddRoomScreen adds it first.
        view = gameObject().GetBehaviour<NetworkView>();
        view->RegisterRpc(v::kChatMessage, this, &RoomScreen::Chat);
        view->RegisterRpc(v::kStartRace, this, &RoomScreen::StartRace);
    }
    void Chat(std::string text) { chats.push_back(text); }
    void StartRace(std::string scene) { starts.push_back(scene); }
};

RoomScreen* AddRoomScreen(Runtime& rt) {
    RoomScreen* screen = nullptr;
    rt.Build([&] {
        GameObject* g = rt.CreateObject("RoomScreen");
        // Each player's runtime builds its own object but gives the view the same id, so that a
        // call made through Ann's view is meant for Bob's view too.
        g->AddBehaviour<NetworkView>()->viewId = v::kRoomScreenViewId;
        screen = g->AddBehaviour<RoomScreen>();
        return g;
    });
    return screen;
}

// The pointer leads into the client's own room list, or is null when the name is not there. Look
// it up again after each Pump instead of keeping it, since the list changes as updates arrive.
const RoomInfo* Listed(Peer& p, const std::string& name) {
    for (auto& r : p->roomList())
        if (r.name == name) return &r;
    return nullptr;
}

// How the servers of a test are laid out: processes sharing a Redis directory, hosts of
// one process sharing its own directory, or both.
struct Layout {
    const char* name;
    int processes;
    // The test addresses hosts, not processes: two processes of two hosts give four addresses to
    // play on.
    int hostsPerProcess;
    // Without Redis the processes have no directory in common, so such a layout must have just one
    // process.
    bool redis;
};

// Owns what a test runs: Redis if the layout wants it, the server processes, the address of each
// host and the players. Tests name a server by its index in `addresses`, which equals the index in
// `servers` only when each process has one host.
class Directory : public PeerTest {
  protected:
    Directory() { patience = 10; }

    void SetUp() override {
        work = fs::path(WM_TEST_BINARY_DIR) / "tests" / "directory" /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The waits below look for text in the logs, and logs are opened for appending, so lines
        // left by an earlier run could end a wait too soon.
        fs::remove_all(work);
        fs::create_directories(work);
        if (layout.redis) {
            redisServer = FindOnPath("redis-server");
            ASSERT_FALSE(redisServer.empty())
                << "redis-server is missing: the directory tests need it (bash scripts/setup installs it)";
            // Redis comes first because its URL is on each server's command line. An ASSERT inside
            // a helper only leaves that helper, so the macro around the call is what ends SetUp as
            // well.
            ASSERT_NO_FATAL_FAILURE(StartRedis());
        }
        for (int i = 0; i < layout.processes; ++i) ASSERT_NO_FATAL_FAILURE(StartServer());
        if (!layout.redis) return;
        // The count is of hosts, so two processes of two hosts must each report "4 room-server
        // processes live". A server started early knows only of itself at first; without this wait
        // a test could begin while some servers cannot see each other.
        std::string all =
            std::to_string(layout.processes * layout.hostsPerProcess) + " room-server processes live";
        for (auto& s : servers)
            ASSERT_TRUE(WaitFor([&] { return s->Output().find(all) != std::string::npos; }, 20))
                << s->Output();
    }
    // Takes things down in the reverse order of their dependence: players, then the servers they
    // use, then the directory the servers use.
    void TearDown() override {
        peers.clear();
        servers.clear();
        redis.Stop();
    }

    // With port 0 each of the five attempts picks a new port, which covers one being taken in the
    // meantime. A given port is kept for all attempts: the restart test needs that, because
    // running servers hold the URL they were started with.
    void StartRedis(int port = 0) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            redisPort = port ? port : FreeTcpPort();
            fs::path log = work / ("redis-" + std::to_string(redisPort) + ".log");
            // Both ways of saving to disk are off, so a restarted Redis is empty and the rooms can
            // only come back from the servers.
            redis.Start({redisServer, "--port", std::to_string(redisPort), "--bind", "127.0.0.1", "--save",
                         "", "--appendonly", "no", "--protected-mode", "no"},
                        log);
            bool ready = WaitFor(
                [&] {
                    // An early exit ends the wait too, so a failed start is retried at once
                    // instead of after 20 seconds. That is why Running is asked again below before
                    // the start counts as good.
                    return !redis.Running() || redis.Output().find("Ready to accept") != std::string::npos;
                },
                20);
            if (ready && redis.Running()) return;
            redis.Stop();
        }
        FAIL() << "redis-server did not start: " << redis.Output();
    }
    std::string RedisUrl() const { return "redis://127.0.0.1:" + std::to_string(redisPort); }

    // Starts a room server process; waits until it says where players reach each of its hosts.
    void StartServer() {
        // Owned here until the server is up. If an ASSERT below returns early, the destructor of
        // Child stops the process.
        auto child = std::make_unique<Child>();
        fs::path log = work / ("server" + std::to_string(servers.size()) + ".log");
        // Port 0 leaves the choice of port to the server, so the real addresses have to be read
        // from its log.
        std::vector<std::string> argv{WM_SERVER_EXE, "--port", "0", "--hosts",
                                      std::to_string(layout.hostsPerProcess)};
        if (layout.redis) argv.insert(argv.end(), {"--directory", RedisUrl()});
        child->Start(argv, log);
        std::vector<std::string> found;
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string out = child->Output();
                // Each poll reads the whole log again, so addresses from the previous poll must go
                // or they would be counted twice.
                found.clear();
                for (size_t at = out.find(", reached at "); at != std::string::npos;
                     at = out.find(", reached at ", at + 1)) {
                    size_t end = out.find('\n', at);
                    // A line without its newline may be half written, and its address cut short;
                    // it is left for the next poll.
                    if (end == std::string::npos) break;
                    // The searched text is 13 characters long, so the address starts at + 13 and
                    // runs to the end of the line.
                    found.push_back(out.substr(at + 13, end - at - 13));
                }
                return static_cast<int>(found.size()) == layout.hostsPerProcess || !child->Running();
            },
            20));
        ASSERT_EQ(static_cast<int>(found.size()), layout.hostsPerProcess) << child->Output();
        servers.push_back(std::move(child));
        // Addresses are appended process by process: with two processes of two hosts, 0 and 1
        // belong to the first process and 2 and 3 to the second.
        addresses.insert(addresses.end(), found.begin(), found.end());
    }

    // A player whose game points at server `index` (a process or one of its hosts).
    Peer& AddPeer(int index, const std::string& nick) {
        // Peers are held by pointer, so a returned reference stays valid while more players are
        // added, until TearDown clears the list.
        peers.push_back(std::make_unique<Peer>(addresses[static_cast<size_t>(index)], v::kGameVersion, nick));
        return *peers.back();
    }
    // Joins once the lobby lists the room: it may live on another server.
    void JoinRoom(Peer& p, const std::string& name) {
        // Takes a new player online first, then waits for the listing, since a room made on
        // another server reaches this lobby only after a while. The join itself is the base
        // class's method of the same name.
        if (!p->inLobby()) {
            ASSERT_NO_FATAL_FAILURE(Online(p));
        }
        ASSERT_TRUE(Pump([&] { return Listed(p, name) != nullptr; })) << name << " never listed";
        ASSERT_NO_FATAL_FAILURE(PeerTest::JoinRoom(p, name));
    }
    // The server (index) whose address a client is connected to.
    int ServerOf(Peer& p) {
        for (size_t i = 0; i < addresses.size(); ++i)
            if (addresses[i] == p->serverEndpoint()) return static_cast<int>(i);
        return -1;
    }
    // The next server, wrapping round: with three addresses, 2 is followed by 0. A player put
    // there starts on a different server from the one at `index`.
    int Next(int index) const { return (index + 1) % static_cast<int>(addresses.size()); }

    Layout layout{"ThreeProcesses", 3, 1, true};
    std::string redisServer;
    fs::path work;
    Child redis;
    int redisPort = 0;
    std::vector<std::unique_ptr<Child>> servers;
    std::vector<std::string> addresses;
};

// The same rules wherever the rooms are spread: over processes, over the hosts of one
// process, or over both.
class Spread : public Directory, public ::testing::WithParamInterface<Layout> {
  protected:
    // The layout must be in place before SetUp, which starts the servers from it.
    Spread() { layout = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Servers, Spread,
                         ::testing::Values(Layout{"ThreeProcesses", 3, 1, true},
                                           Layout{"ThreeHosts", 1, 3, false},
                                           Layout{"TwoProcessesOfTwoHosts", 2, 2, true}),
                         [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

TEST_P(Spread, RoomsOfEveryServerReachEveryLobbyAndCreatesGoToTheLightestServer) {
    Peer& ann = AddPeer(0, "Ann");
    Peer& dee = AddPeer(0, "Dee");
    Peer& eve = AddPeer(0, "Eve");
    // Both sit in server 0's lobby before a room exists, so that server already holds players when
    // the rooms are placed. Dee stays there for the refused create at the end.
    Online(dee);
    Online(ann);
    CreateRoom(eve, "Early Bird");
    CreateRoom(ann, "Derby Night");
    // Ann's own server holds players (in its lobby, or Eve in her room), and so does Eve's:
    // the room went to one that held none.
    EXPECT_NE(ServerOf(ann), 0);
    // With three servers and Eve's room on server 1, only server 2 passes this check and the one
    // before it.
    EXPECT_NE(ServerOf(ann), ServerOf(eve));
    // ServerOf gives -1 for an unknown address, which would pass both checks above.
    EXPECT_NE(ServerOf(ann), -1);
    Peer& bob = AddPeer(1, "Bob");
    Peer& cy = AddPeer(2, "Cy");
    Online(bob);
    Online(cy);
    EXPECT_EQ(ann.recorder.Count("created"), 1);
    EXPECT_EQ(ann.recorder.Count("connected"), 1) << "the move is not a second connection to the player";
    EXPECT_EQ(ann.recorder.Count("disconnected"), 0);
    for (Peer* p : {&bob, &cy}) {
        ASSERT_TRUE(Pump([&] { return Listed(*p, "Derby Night") != nullptr; })) << p->client->nickName();
        const RoomInfo& r = *Listed(*p, "Derby Night");
        EXPECT_EQ(r.playerCount, 1);
        EXPECT_EQ(r.maxPlayers, 5);
        EXPECT_EQ(r.customProperties.at(v::kMapName).AsString(), "N/A");
        EXPECT_EQ(r.customProperties.at(v::kInRace).AsBool(), false);
    }
    // A change of a listed property reaches the other processes' lobbies too.
    ASSERT_TRUE(ann->SetRoomProperties({{v::kMapName, NetValue("Scrapyard Bowl")}}));
    for (Peer* p : {&bob, &cy})
        ASSERT_TRUE(Pump([&] {
            const RoomInfo* r = Listed(*p, "Derby Night");
            return r && r->customProperties.at(v::kMapName).AsString() == "Scrapyard Bowl";
        }));
    // A second room of that name is refused, whichever process is asked.
    ASSERT_TRUE(dee->CreateRoom("Derby Night", v::CreationRoomOptions()));
    // The call returning true means only that the request went out; the refusal comes later as an
    // event.
    ASSERT_TRUE(Pump([&] { return dee.recorder.Count("createfailed") == 1; }));
    EXPECT_EQ(dee.recorder.lastError, NetErrorCode::GameIdAlreadyExists);
}

TEST_P(Spread, AJoinCrossesServersAndThePlayersMeetChatAndStart) {
    Peer& ann = AddPeer(0, "Ann");
    RoomScreen* annScreen = AddRoomScreen(ann.rt);
    CreateRoom(ann, "Friday");
    int home = ServerOf(ann);
    // Bob starts on the server after the one that holds the room, so his join has to cross servers
    // in each layout.
    Peer& bob = AddPeer(Next(home), "Bob");
    RoomScreen* bobScreen = AddRoomScreen(bob.rt);
    JoinRoom(bob, "Friday");
    EXPECT_EQ(ServerOf(bob), home) << "Bob was sent to the room's process";
    EXPECT_EQ(bob.recorder.Count("connected"), 1);
    EXPECT_EQ(bob.recorder.Count("disconnected"), 0);
    // Bob being in the room does not mean Ann has heard of it yet, so her list is waited for.
    ASSERT_TRUE(Pump([&] { return ann->playerList().size() == 2; }));
    EXPECT_EQ(bob->playerList()[0].nickName, "Ann");
    EXPECT_TRUE(bob->playerList()[0].isMasterClient);

    // RpcTarget::All includes the sender, so Bob's own screen must show the message as well.
    ASSERT_TRUE(bobScreen->view->RPC(v::kChatMessage, RpcTarget::All, std::string("Bob: hello")));
    ASSERT_TRUE(Pump([&] { return annScreen->chats.size() == 1 && bobScreen->chats.size() == 1; }));
    EXPECT_EQ(annScreen->chats[0], "Bob: hello");

    // Set before the start call on purpose. The last check reads the flag on Bob's side without
    // another wait, so it counts on this change reaching him before the start call does.
    ASSERT_TRUE(ann->SetRoomProperties({{v::kInRace, NetValue(true)}}));
    ASSERT_TRUE(annScreen->view->RPC(v::kStartRace, RpcTarget::All, std::string("track1")));
    ASSERT_TRUE(Pump([&] { return annScreen->starts.size() == 1 && bobScreen->starts.size() == 1; }));
    EXPECT_EQ(bobScreen->starts[0], "track1");
    EXPECT_EQ(bob->currentRoom()->customProperties.at(v::kInRace).AsBool(), true);
}

TEST_P(Spread, TenPlayersOnThreeServersRaceForTheLastSeatAndExactlyOneGetsIt) {
    Peer& ann = AddPeer(0, "Ann");
    CreateRoom(ann, "Last Seat");
    // Ann and these three fill four of the five seats, leaving one to race for.
    for (int i = 0; i < 3; ++i) {
        Peer& p = AddPeer(i, "Early" + std::to_string(i));
        JoinRoom(p, "Last Seat");
    }
    ASSERT_TRUE(Pump([&] { return ann->playerList().size() == 4; }));
    std::vector<Peer*> racers;
    for (int i = 0; i < 10; ++i) {
        // Racers are dealt round the servers, so ten on three servers means 4, 3 and 3. The
        // requests thus come from different servers, and the single seat has to be decided between
        // them.
        Peer& p = AddPeer(i % static_cast<int>(addresses.size()), "Racer" + std::to_string(i));
        Online(p);
        racers.push_back(&p);
    }
    for (Peer* p : racers) ASSERT_TRUE(Pump([&] { return Listed(*p, "Last Seat") != nullptr; }));
    // Sent only when each racer sees the room, and without a Pump in between, so the requests
    // overlap instead of being settled one by one.
    for (Peer* p : racers) ASSERT_TRUE((*p)->JoinRoom("Last Seat"));
    ASSERT_TRUE(Pump(
        [&] {
            for (Peer* p : racers)
                if (!(*p)->inRoom() && p->recorder.Count("joinfailed") == 0) return false;
            return true;
        },
        20));
    int inside = 0;
    for (Peer* p : racers) {
        if ((*p)->inRoom()) {
            ++inside;
            continue;
        }
        EXPECT_EQ(p->recorder.lastError, NetErrorCode::GameFull) << p->client->nickName();
        // Wherever the refusal came from, the player is back in a lobby that stays current.
        EXPECT_TRUE(Pump([&] { return (*p)->inLobby() && Listed(*p, "Last Seat"); }))
            << p->client->nickName();
        // Still the one lobby event from going online: coming back after the refusal is not
        // announced to the player again.
        EXPECT_EQ(p->recorder.Count("lobby"), 1) << p->client->nickName();
    }
    EXPECT_EQ(inside, 1);
    Settle();
    // Four early players and one winner make five. Ann's view is checked besides the racers' own,
    // after Settle has let late changes arrive.
    EXPECT_EQ(ann->playerList().size(), 5u);
}

// Straight to the room's process with a bare connection, as a cheat would.
TEST_P(Spread, TokensAreSingleUseAndBoundToTheirPlayer) {
    Peer& ann = AddPeer(0, "Ann");
    CreateRoom(ann, "Guarded");
    int home = ServerOf(ann);
    int lobby = Next(home);
    auto split = [](const std::string& a, std::string& h, uint16_t& p) {
        return ParseServerAddress(a, h, p);
    };

    RawClientHost raw(8);
    struct Conn {
        int index = -1;
        std::vector<wire::ServerMessage> got;
    };
    // Messages are kept per connection, so one player's answer is not taken for another's.
    std::map<int, Conn> conns;
    // Does one round of network work and files what was decoded; messages that do not decode are
    // dropped. Nothing arrives on the raw connections unless this is called, so each wait below
    // calls it.
    auto serve = [&] {
        raw.Service(1, [&](const RawClientHost::Event& e) {
            if (e.type != RawClientHost::Event::Type::Received) return;
            if (auto m = wire::DecodeServerMessage(e.data, e.size)) conns[e.connection].got.push_back(*m);
        });
    };
    auto connect = [&](int process, const std::string& nick) {
        std::string h;
        uint16_t port = 0;
        split(addresses[static_cast<size_t>(process)], h, port);
        int c = raw.Connect(h, port);
        EXPECT_TRUE(WaitFor(
            [&] {
                serve();
                return raw.connected(c);
            },
            10));
        // Hello goes first on each connection, giving the version and the nick by which the server
        // knows the player.
        raw.Send(c, wire::kReliableChannel,
                 wire::Encode(wire::ClientMessage(wire::Hello{v::kGameVersion, nick})));
        return c;
    };
    // Waits up to ten seconds for a message that `pick` accepts, and returns a copy of it, or
    // nothing. It looks through all messages received so far, so an answer that came early is
    // still found; when several match, the latest wins.
    auto await = [&](int c, auto pick) {
        std::optional<std::decay_t<decltype(*pick(wire::ServerMessage{}))>> found;
        WaitFor(
            [&] {
                serve();
                for (auto& m : conns[c].got)
                    if (auto* x = pick(m)) found = *x;
                return found.has_value();
            },
            10);
        return found;
    };
    // Asks a server that does not hold the room to join it, and takes the address and token from
    // the reply without following them. The token is left unspent for the cases below.
    auto redirect = [&](const std::string& nick) {
        int c = connect(lobby, nick);
        raw.Send(c, wire::kReliableChannel, wire::Encode(wire::ClientMessage(wire::JoinRoom{"Guarded", {}})));
        auto r = await(c, [](const wire::ServerMessage& m) { return std::get_if<wire::Redirect>(&m); });
        EXPECT_TRUE(r.has_value());
        raw.Disconnect(c);
        return r ? *r : wire::Redirect{};
    };
    // Goes straight to the room's server. The reservation has to be sent before the join it is
    // for, on the same reliable channel, which keeps their order. False stands for a refusal and
    // also for no answer in time. The connection stays open, so a player who got in remains in the
    // room.
    auto tryJoin = [&](const std::string& nick, const std::string& token) {
        int c = connect(home, nick);
        if (!token.empty())
            raw.Send(c, wire::kReliableChannel, wire::Encode(wire::ClientMessage(wire::Reservation{token})));
        raw.Send(c, wire::kReliableChannel, wire::Encode(wire::ClientMessage(wire::JoinRoom{"Guarded", {}})));
        auto joined = await(c, [](const wire::ServerMessage& m) -> const wire::ServerMessage* {
            return std::holds_alternative<wire::JoinedRoom>(m) ||
                           std::holds_alternative<wire::OperationFailed>(m)
                       ? &m
                       : nullptr;
        });
        return joined && std::holds_alternative<wire::JoinedRoom>(*joined);
    };

    wire::Redirect first = redirect("Bob");
    EXPECT_EQ(first.address, addresses[static_cast<size_t>(home)]);
    EXPECT_EQ(first.token.size(), 32u);
    // Two tokens are needed for the same player, because the cases spend the first one on a failed
    // attempt.
    wire::Redirect second = redirect("Bob");
    EXPECT_NE(first.token, second.token);

    // The order matters, since each case leaves its mark on the tokens. Eve's attempt uses up the
    // first, so Bob then fails with it although it was issued to him; the second lets him in once
    // and fails when shown again.
    struct Case {
        const char* what;
        std::string nick, token;
        bool joins;
    } cases[] = {
        {"a made-up token", "Bob", "00000000000000000000000000000000", false},
        {"someone else's token (which it burns)", "Eve", first.token, false},
        {"the burnt token, by its own player", "Bob", first.token, false},
        {"a fresh token, by its own player", "Bob", second.token, true},
        {"the same token again", "Bob", second.token, false},
    };
    for (const Case& c : cases) EXPECT_EQ(tryJoin(c.nick, c.token), c.joins) << c.what;
    // Ann and Bob, and nobody else: of the five attempts just one added a player.
    ASSERT_TRUE(Pump([&] { return ann->playerList().size() == 2; }));
}

TEST_F(Directory, AKilledProcessLeavesEveryListAndItsPlayersGoBackToTheLobby) {
    Peer& ann = AddPeer(0, "Ann");
    CreateRoom(ann, "Doomed");
    int home = ServerOf(ann);
    ASSERT_GE(home, 0);
    Peer& bob = AddPeer(Next(home), "Bob");
    Online(bob);
    ASSERT_TRUE(Pump([&] { return Listed(bob, "Doomed") != nullptr; }));

    // SIGKILL gives the process no chance to say goodbye, so the others must notice its absence by
    // themselves. Using `home` as an index into `servers` works because this layout has one host
    // per process.
    servers[static_cast<size_t>(home)]->Signal(SIGKILL);
    auto killed = Clock::now();
    ASSERT_TRUE(Pump([&] { return Listed(bob, "Doomed") == nullptr; }, 15));
    double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
    // Written to the test report, so the time taken can be followed without a tighter limit in the
    // test.
    RecordProperty("seconds_until_unlisted", std::to_string(seconds));
    ASSERT_TRUE(Pump([&] { return ann.recorder.Count("disconnected") >= 1; }, 30));
    EXPECT_FALSE(ann->inRoom());
    // Losing the server must also tell the player that the room was left, and just once.
    EXPECT_EQ(ann.recorder.Count("left"), 1);
}

TEST_F(Directory, ARestartedRedisBringsTheListsBack) {
    Peer& ann = AddPeer(0, "Ann");
    CreateRoom(ann, "Phoenix");
    int home = ServerOf(ann);
    Peer& bob = AddPeer(Next(home), "Bob");
    Online(bob);
    ASSERT_TRUE(Pump([&] { return Listed(bob, "Phoenix") != nullptr; }));

    int port = redisPort;
    redis.Signal(SIGKILL);
    // Reaps the old process and clears its id, so that the same Child can be started again.
    redis.Wait();
    // Every process notices and says so; the room goes on where it lives.
    for (auto& s : servers)
        ASSERT_TRUE(Pump([&] { return s->Output().find("lost Redis") != std::string::npos; }, 15))
            << s->Output();
    ASSERT_TRUE(Pump([&] { return Listed(bob, "Phoenix") == nullptr; }));
    // Only the listing depends on Redis. Ann's connection goes to the server that holds her room,
    // so she stays in it.
    EXPECT_TRUE(ann->inRoom());

    ASSERT_NO_FATAL_FAILURE(StartRedis(port));
    for (auto& s : servers)
        ASSERT_TRUE(Pump([&] { return s->Output().find("is back") != std::string::npos; }, 15))
            << s->Output();
    ASSERT_TRUE(Pump([&] { return Listed(bob, "Phoenix") != nullptr; }, 15));
    // Shows that the restored entry is more than a name in a list: it still leads a player from
    // another server to the room's home.
    JoinRoom(bob, "Phoenix");
    EXPECT_EQ(ServerOf(bob), home);
}

// Does not use the Directory fixture, because it needs a Redis with a password and servers that
// are expected to fail.
TEST(DirectoryStart, ARedisThatCannotBeUsedIsAClearErrorAndAnExitStatus) {
    std::string redisServer = FindOnPath("redis-server");
    ASSERT_FALSE(redisServer.empty()) << "redis-server is missing (bash scripts/setup installs it)";
    fs::path work = fs::path(WM_TEST_BINARY_DIR) / "tests" / "directory" / "start";
    fs::remove_all(work);
    fs::create_directories(work);
    // A Redis that wants a password the server does not give.
    int locked = FreeTcpPort();
    Child guarded;
    guarded.Start({redisServer, "--port", std::to_string(locked), "--bind", "127.0.0.1", "--save", "",
                   "--requirepass", "sesame"},
                  work / "redis.log");
    ASSERT_TRUE(WaitFor([&] { return guarded.Output().find("Ready to accept") != std::string::npos; }, 20));
    // Status 2 is for a well-formed URL whose Redis cannot be used, and 1 for a URL of the wrong
    // form. The first case takes a port nobody listens on.
    struct Case {
        std::string url;
        int status;
        const char* says;
    } cases[] = {
        {"redis://127.0.0.1:" + std::to_string(FreeTcpPort()), 2, "cannot reach Redis"},
        {"redis://127.0.0.1:" + std::to_string(locked), 2, "NOAUTH"},
        {"redis://:wrong@127.0.0.1:" + std::to_string(locked), 2, "AUTH"},
        {"http://127.0.0.1:6379", 1, "is not redis://HOST:PORT"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Child server;
        server.Start({WM_SERVER_EXE, "--port", "0", "--directory", c.url},
                     work / ("server" + std::to_string(n++) + ".log"));
        ASSERT_TRUE(WaitFor([&] { return !server.Running(); }, 30)) << c.url << " hangs";
        // Running has reaped the server and stored its status by now. Death by a signal becomes
        // -1, which matches neither expected status, so a crash cannot pass as a clean refusal.
        EXPECT_EQ(server.status >= 0 && WIFEXITED(server.status) ? WEXITSTATUS(server.status) : -1, c.status)
            << c.url;
        EXPECT_NE(server.Output().find(c.says), std::string::npos) << c.url << ": " << server.Output();
    }
    // With the password it starts and serves.
    Child server;
    server.Start(
        {WM_SERVER_EXE, "--port", "0", "--directory", "redis://:sesame@127.0.0.1:" + std::to_string(locked)},
        work / "server-ok.log");
    EXPECT_TRUE(WaitFor(
        [&] { return server.Output().find("reached at") != std::string::npos || !server.Running(); }, 20));
    // The wait also ends when the server exits, so this tells a server that is serving from one
    // that gave up.
    EXPECT_TRUE(server.Running()) << server.Output();
}

}  // namespace
}  // namespace wm::nettest
