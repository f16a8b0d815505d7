// The game as a program: reads the command line, prepares the data folder, the log, the
// preference store and the catalogue, registers content, and runs the frame loop in a
// window or headless, with an optional automation script.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wm {

struct LaunchOptions {
    std::string dataDir;           // empty: $XDG_DATA_HOME/wreckmoor (or ~/.local/share/wreckmoor)
    std::optional<uint64_t> seed;  // empty: seeded from the clock
    bool headless = false;
    std::string scene;   // empty: the boot scene
    std::string script;  // file or "-"
    std::string server;  // HOST:PORT of a room server
    bool fullscreen = false;
    float frameTime = 1.0f / 60.0f;  // headless frame length
    // Headless frames paced to the wall clock instead of as fast as possible: for several
    // game instances that must share real time (online play-throughs).
    bool realtime = false;
    // Window size, or the headless virtual screen's (screenshots at phone and desktop sizes).
    int width = 1280;
    int height = 720;
    // Headless: open the sound device anyway (SDL_AUDIODRIVER=disk writes the mix to a file).
    bool sound = false;
};

// Parses argv; returns the exit status to stop with (0 for --help) or nullopt to go on.
std::optional<int> ParseLaunchOptions(int argc, char** argv, LaunchOptions& options);
// Runs the game; returns the process exit status.
int RunGame(const LaunchOptions& options);
std::string DefaultDataDirectory();

}  // namespace wm
