// wreckmoor-server: the room server for players on a network. The same code runs inside
// the game on loopback when no server is configured; this program serves it standalone
// until interrupted.
#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>

#include "engine/core/Log.h"
#include "engine/net/RoomServer.h"
#include "game/multiplayer/NetworkVocabulary.h"

namespace {
std::atomic<bool> stopRequested{false};
void OnSignal(int) {
    stopRequested = true;
}
}  // namespace

int main(int argc, char** argv) {
    wm::RoomServerOptions options;
    options.service = wm::netvocab::GameServerRules();
    CLI::App cli{"Wreckmoor room server"};
    cli.add_option("--bind", options.bindAddress,
                   "Address to listen on (default 127.0.0.1; 0.0.0.0 for all)");
    cli.add_option("--port", options.port, "UDP port to listen on")->check(CLI::Range(1, 65535));
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return cli.exit(e);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return wm::RunRoomServer(options, stopRequested);
}
