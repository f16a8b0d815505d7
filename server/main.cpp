// wreckmoor-server: the room server for players on a network. The same code runs inside
// the game on loopback when no server is configured; this program serves it standalone
// until interrupted. With --directory it is one of many processes (one per core, on any
// number of machines) that share a room directory in Redis.
#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/RoomServer.h"
#include "engine/net/RoomServerGroup.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "server/directory/RedisDirectory.h"

namespace {
// Shared between the signal handler and the serving code. The handler does nothing but set it, so
// shutdown runs as ordinary code on the main thread, which in RunWithDirectory looks at the flag
// every 50 ms.
std::atomic<bool> stopRequested{false};
void OnSignal(int) {
    stopRequested = true;
}

// Serves with the directory until `stop`, each host registered in it as a server of its
// own (its own port, players and rooms); the exit status.
int RunWithDirectory(const wm::RoomServerOptions& options, size_t hostCount,
                     const wm::DirectoryOptions& directoryOptions, const std::string& publicHost,
                     const std::atomic<bool>& stop) {
    using wm::Log;
    using wm::Str;
    // Open has to succeed before the loop below, which reads each host's address and port from the
    // group to register them.
    wm::RoomServerGroup group(options, hostCount, publicHost);
    std::string error;
    if (!group.Open(error)) {
        Log::Error(Str("Room server: ", error));
        return 1;
    }
    std::vector<std::unique_ptr<wm::RedisDirectory>> directories;
    for (size_t i = 0; i < hostCount; ++i) {
        // Each host edits its own copy, so the offset below is added to the first host's port and
        // does not build up from host to host.
        wm::DirectoryOptions own = directoryOptions;
        // A public HOST:PORT names the first host; the others follow its port.
        std::string host;
        // With a public port of 7000 and three hosts, host 0 keeps 7000 as given and hosts 1 and 2
        // register 7001 and 7002. An empty public address takes the group's address for that host
        // instead.
        uint16_t port = 0;
        if (own.publicAddress.empty())
            own.publicAddress = group.address(i);
        else if (i > 0 && wm::ParseServerAddress(own.publicAddress, host, port))
            own.publicAddress = Str(host, ":", port + i);
        auto directory = std::make_unique<wm::RedisDirectory>(own);
        // A directory that cannot start ends the program with status 2; failures of the room
        // servers themselves return 1.
        if (!directory->Start(error)) {
            Log::Error(Str("Room server: ", error));
            return 2;
        }
        // The service gets a plain pointer while the vector keeps ownership. Moving the unique_ptr
        // into the vector leaves the object where it is, so the pointer stays good.
        group.host(i).service()->SetDirectory(directory.get());
        Log::Info(Str("Room server listening on ", options.bindAddress, ":", group.port(i)));
        Log::Info(Str("Room server: in the directory at ", own.url, " as ", directory->serverId(),
                      ", reached at ", own.publicAddress));
        directories.push_back(std::move(directory));
    }
    // Index i pairs a host with its directory. The vector is complete before the group starts and
    // is not resized while the hosts run, so the callback can index it without a lock.
    bool started = group.Start(error, [&](size_t i, wm::RoomServer& host) {
        wm::RoomService& service = *host.service();
        if (directories[i]->Deliver(service)) host.Service(0);  // pass the answers on at once
        directories[i]->SetLoad(service.peerCount(), service.RoomCount());
    });
    if (!started) {
        Log::Error(Str("Room server: ", error));
        return 1;
    }
    while (!stop.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    group.Stop();  // the hosts' threads end before their directories go
    wm::RoomServiceStats s = group.stats();
    wm::DirectoryStats d;
    for (auto& directory : directories) {
        // A snapshot taken before Stop, so commands sent while stopping are not counted. The
        // commands and outages are summed for the log line; the rest of d keeps its defaults.
        wm::DirectoryStats one = directory->stats();
        d.commands += one.commands;
        d.outages += one.outages;
        directory->Stop();
    }
    Log::Info(Str("Room server stopping (", s.messagesIn, " messages, ", s.malformed, " malformed, ",
                  s.refused, " refused; ", d.commands, " directory commands, ", d.outages,
                  " Redis outages)"));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    wm::RoomServerOptions options;
    // Set before the options are bound, because --connections-per-address writes into these rules
    // and a later assignment would overwrite it.
    options.service = wm::netvocab::GameServerRules();
    wm::DirectoryOptions directory;
    std::string publicAddress;
    CLI::App cli{"Wreckmoor room server"};
    cli.add_option("--bind", options.bindAddress,
                   "Address to listen on (default 127.0.0.1; 0.0.0.0 for all)");
    cli.add_option("--port", options.port, "UDP port to listen on (0: any free port)")
        ->check(CLI::Range(0, 65535));
    cli.add_option(
        "--directory", directory.url,
        "Share a room directory with other processes: redis://HOST:PORT (or redis://:PASSWORD@HOST:PORT)");
    cli.add_option("--public", publicAddress,
                   "HOST or HOST:PORT that players are sent to (default: the bound address and port)");
    cli.add_option("--connections-per-address", options.service.limits.connectionsPerAddress,
                   "Connections one address may hold open (raise it behind a large NAT or for load tests)")
        ->check(CLI::Range(1, 1000000));
    cli.add_option("--tick-ms", options.tickMs,
                   "Milliseconds per tick: each player gets one packet per tick (default 20; 0: "
                   "answer every arrival at once)")
        ->check(CLI::Range(0, 1000));
    // Zero means the option was not given; the range check starts at 1, so a user cannot pass it.
    size_t hosts = 0;
    cli.add_option("--hosts", hosts,
                   "Hosts (threads, each on its own port from --port on) that share the players; a "
                   "room lives on one and players are sent to it (default: half the cores, at most 8; "
                   "1 with --directory, or with --bind 0.0.0.0 and no --public)")
        ->check(CLI::Range(1, 64));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Also reached for --help, which CLI11 reports as an exception; exit prints the text and
        // returns the matching status.
        return cli.exit(e);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const bool anyAddress =
        options.bindAddress.empty() || options.bindAddress == "0.0.0.0" || options.bindAddress == "*";
    // The || binds tighter than the ?:, so either condition gives one host.
    if (hosts == 0)
        hosts = !directory.url.empty() || (anyAddress && publicAddress.empty())
                    ? 1
                    : wm::DefaultRoomServerHosts();
    if (directory.url.empty()) {
        // hosts is already resolved here, so a default that came out as 1 is refused just like
        // --hosts 1.
        if (!publicAddress.empty() && hosts == 1) {
            wm::Log::Error("Room server: --public needs --directory or --hosts above 1");
            return 1;
        }
        if (publicAddress.find(':') != std::string::npos) {
            wm::Log::Error(
                "Room server: without --directory, --public is a HOST (the hosts' ports follow --port)");
            return 1;
        }
        return wm::RunRoomServers(options, hosts, publicAddress, stopRequested);
    }
    std::string host, error;
    int redisPort = 0;
    std::string password;
    // Checks the form of the URL before anything is opened. The parsed parts are not used further;
    // RedisDirectory receives the whole URL.
    if (!wm::ParseRedisUrl(directory.url, host, redisPort, password, error)) {
        wm::Log::Error(wm::Str("Room server: --directory ", error));
        return 1;
    }
    std::string publicHost = options.bindAddress;
    if (!publicAddress.empty()) {
        std::string h;
        uint16_t p = 0;
        // HOST:PORT sets both the registered address and the group's host name. A bare HOST sets
        // the name alone and leaves directory.publicAddress empty, so each host registers the
        // address the group reports for it.
        if (wm::ParseServerAddress(publicAddress, h, p)) {
            directory.publicAddress = publicAddress;
            publicHost = h;
        } else if (publicAddress.find(':') == std::string::npos)
            publicHost = publicAddress;
        else {
            wm::Log::Error(wm::Str("Room server: --public \"", publicAddress, "\" is not HOST or HOST:PORT"));
            return 1;
        }
    } else if (publicHost.empty() || publicHost == "0.0.0.0" || publicHost == "*") {
        wm::Log::Error(
            "Room server: with --bind 0.0.0.0, --public must say where players reach this process");
        return 1;
    }
    return RunWithDirectory(options, hosts, directory, publicHost, stopRequested);
}
