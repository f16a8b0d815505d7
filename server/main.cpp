// wreckmoor-server: the room server for players on a network. The same code runs inside
// the game on loopback when no server is configured; this program serves it standalone
// until interrupted. With --directory it is one of many processes (one per core, on any
// number of machines) that share a room directory in Redis.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>

#include "engine/core/Log.h"
#include "engine/net/NetworkClient.h"
#include "engine/net/RoomServer.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "server/directory/RedisDirectory.h"

namespace {
std::atomic<bool> stopRequested{false};
void OnSignal(int) {
    stopRequested = true;
}

// Serves with the directory until `stop`; the exit status.
int RunWithDirectory(const wm::RoomServerOptions& options, wm::DirectoryOptions directoryOptions,
                     const std::string& publicHost, const std::atomic<bool>& stop) {
    using wm::Log;
    using wm::Str;
    wm::RoomServer server(options);
    std::string error;
    if (!server.Open(error)) {
        Log::Error(Str("Room server: ", error));
        return 1;
    }
    if (directoryOptions.publicAddress.empty())
        directoryOptions.publicAddress = Str(publicHost, ":", server.port());
    wm::RedisDirectory directory(directoryOptions);
    if (!directory.Start(error)) {
        Log::Error(Str("Room server: ", error));
        return 2;
    }
    wm::RoomService& service = *server.service();
    service.SetDirectory(&directory);
    Log::Info(Str("Room server listening on ", options.bindAddress, ":", server.port()));
    Log::Info(Str("Room server: in the directory at ", directoryOptions.url, " as ", directory.serverId(),
                  ", reached at ", directoryOptions.publicAddress));
    while (!stop.load(std::memory_order_relaxed)) {
        server.ServeTick();
        if (directory.Deliver(service)) server.Service(0);  // pass the answers on at once
        directory.SetLoad(service.peerCount(), service.RoomCount());
    }
    wm::RoomServiceStats s = server.stats();
    wm::DirectoryStats d = directory.stats();
    Log::Info(Str("Room server stopping (", s.messagesIn, " messages, ", s.malformed, " malformed, ",
                  s.refused, " refused; ", d.commands, " directory commands, ", d.outages,
                  " Redis outages)"));
    service.SetDirectory(nullptr);
    directory.Stop();
    server.Stop();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    wm::RoomServerOptions options;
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
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    if (directory.url.empty()) {
        if (!publicAddress.empty()) {
            wm::Log::Error("Room server: --public needs --directory");
            return 1;
        }
        return wm::RunRoomServer(options, stopRequested);
    }
    std::string host, error;
    int redisPort = 0;
    std::string password;
    if (!wm::ParseRedisUrl(directory.url, host, redisPort, password, error)) {
        wm::Log::Error(wm::Str("Room server: --directory ", error));
        return 1;
    }
    std::string publicHost = options.bindAddress;
    if (!publicAddress.empty()) {
        std::string h;
        uint16_t p = 0;
        if (wm::ParseServerAddress(publicAddress, h, p))
            directory.publicAddress = publicAddress;
        else if (publicAddress.find(':') == std::string::npos)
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
    return RunWithDirectory(options, directory, publicHost, stopRequested);
}
