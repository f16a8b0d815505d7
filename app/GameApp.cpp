// The program's start-up and frame loop; see GameApp.h.
#include "app/GameApp.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "content/Content.h"
#include "engine/platform/SoundDevice.h"
#include "engine/audio/UiSounds.h"
#include "engine/core/Automation.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/platform/Platform.h"
#include "engine/render/Renderer.h"
#include "engine/prefs/PrefsAutomation.h"
#include "engine/ui/UiAutomation.h"
#include "engine/vehicle/VehicleSettings.h"
#include "engine/ui/UiSystem.h"
#include "game/data/GameConstants.h"
#include "game/multiplayer/NetworkVocabulary.h"
#include "game/services/SaveNotice.h"

namespace wm {

// Turns the command line into a running game and the game's end into an exit status.
// ParseLaunchOptions fills a LaunchOptions, and RunGame builds from it in dependency order: data
// folder, log, catalogue, preferences, runtime, window or headless screen, content, script and
// first scene. The parts meet in one Runtime, which is handed plain pointers to the constants and
// preferences owned by RunGame, so both must outlive it. The loop then advances that runtime frame
// by frame until the app quits or the script stops it.
std::string DefaultDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // An empty variable counts as unset. With neither variable usable, the last fallback is
    // relative to the working directory.
    if (xdg && *xdg) return std::string(xdg) + "/wreckmoor";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/wreckmoor";
    return "wreckmoor-data";
}

std::optional<int> ParseLaunchOptions(int argc, char** argv, LaunchOptions& o) {
    CLI::App cli{"Wreckmoor: a car-combat game"};
    cli.add_option("--data-dir", o.dataDir, "Folder for the saved state and the log");
    uint64_t seed = 0;
    auto* seedOpt = cli.add_option("--seed", seed, "Seed of the game's random generator");
    cli.add_flag("--headless", o.headless, "Run without a window, sound or GPU, as fast as possible");
    cli.add_option("--scene", o.scene, "Start in this scene instead of the boot scene");
    cli.add_option("--script", o.script, "Automation script to run (a file, or - for standard input)");
    cli.add_option("--server", o.server, "Room server for online play, HOST:PORT");
    cli.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen");
    cli.add_flag("--realtime", o.realtime, "Headless: pace frames to the wall clock");
    std::string size;
    cli.add_option("--size", size, "Window (or headless screen) size, WIDTHxHEIGHT");
    cli.add_flag("--sound", o.sound, "Headless: open the sound device (SDL_AUDIODRIVER chooses it)");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help arrives here as a ParseError too. exit() prints the help or the error and returns
        // the status, so even a 0 comes back as a value and stops the caller.
        return cli.exit(e);
    }
    // The count tells an explicit --seed 0 from no seed at all, which the value alone could not.
    if (seedOpt->count() > 0) o.seed = seed;
    if (!size.empty()) {
        int w = 0, h = 0;
        char x = 0;
        std::istringstream in(size);
        // "1280x720" reads as 1280, 'x', 720 and ends at end of input. "1280x720p" leaves a
        // character behind, so the eof test refuses it.
        if (!(in >> w >> x >> h) || x != 'x' || w < 64 || h < 64 || w > 8192 || h > 8192 || !in.eof()) {
            std::cerr << "wreckmoor: --size wants WIDTHxHEIGHT (64 to 8192 each), not '" << size << "'\n";
            return 2;
        }
        o.width = w;
        o.height = h;
    }
    return std::nullopt;
}

int RunGame(const LaunchOptions& options) {
    namespace fs = std::filesystem;
    std::string dataDir = options.dataDir.empty() ? DefaultDataDirectory() : options.dataDir;
    std::error_code ec;
    // A folder that already exists is not an error. This comes before the log and the preferences
    // because both files live in it.
    fs::create_directories(dataDir, ec);
    if (ec) {
        std::cerr << "wreckmoor: cannot create the data folder " << dataDir << ": " << ec.message() << "\n";
        return 1;
    }
    Log::OpenFile((fs::path(dataDir) / "wreckmoor.log").string());
    Log::Info(Str("Wreckmoor starting; data folder ", dataDir));

    std::string cataloguePath = (fs::path(ContentDirectory()) / "catalogue.json").string();
    GameConstants constants;
    try {
        constants = LoadGameConstants(cataloguePath);
    } catch (const CatalogueError& e) {
        std::cerr << "wreckmoor: the catalogue cannot be used: " << e.what() << "\n";
        Log::Error(Str("The catalogue cannot be used: ", e.what()));
        return 2;
    }

    // Declared before the runtime that points to it, so on an early return reverse destruction
    // ends the runtime first.
    std::unique_ptr<Preferences> prefs =
        OpenSqlitePreferences((fs::path(dataDir) / "prefs.sqlite3").string());

    auto runtime = std::make_unique<Runtime>();
    Runtime& rt = *runtime;
    // Testing the optional, not its value, lets a seed of 0 through. Otherwise the clock's tick
    // count varies the seed between runs.
    uint64_t seed = options.seed
                        ? *options.seed
                        : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    rt.random().Seed(seed);
    rt.SetPreferences(prefs.get());
    rt.Instance<GameConstants>() = &constants;
    rt.app().headless = options.headless;
    InstallVehicles(rt);  // the physics world and the shared vehicle settings
    InstallUi(rt);
    InstallClickSound(rt);

    std::unique_ptr<Platform> platform;
    if (!options.headless) {
        PlatformOptions po;
        po.fullscreen = options.fullscreen;
        po.width = options.width;
        po.height = options.height;
        std::string error;
        platform = StartWindowedPlatform(rt, po, error);
        if (!platform) {
            std::cerr << "wreckmoor: " << error << " (use --headless to run without a window)\n";
            return 1;
        }
    }
    std::unique_ptr<SoundDevice> headlessSound;
    // There is no platform in this mode, so the requested size is set as the screen by hand,
    // before content is registered and the first scene loads.
    if (options.headless) {
        rt.app().screenWidth = options.width;
        rt.app().screenHeight = options.height;
        rt.app().SetResolution(options.width, options.height);
        if (options.sound) headlessSound = std::make_unique<SoundDevice>(rt);
    }
    RegisterContent(rt);
    // Online play: the server from --server (saved with the options), or one hosted here.
    netvocab::InstallGameNetworking(rt, options.server);
    InstallSaveNotice(rt);  // retries a faulty save at each scene start and says when it is not saving

    std::unique_ptr<ScriptRunner> runner;
    if (!options.script.empty()) {
        runner = std::make_unique<ScriptRunner>(rt, std::cout, std::cerr);
        InstallPrefScriptCommands(*runner, rt);
        InstallUiScriptCommands(*runner, rt);
        InstallRenderScriptCommands(*runner, rt);
        InstallContentScriptCommands(*runner, rt);
        // The commands above are installed before the script is loaded.
        if (!runner->LoadFile(options.script)) return runner->exitCode();
    }

    std::string first = options.scene.empty() ? std::string("FirstScene") : options.scene;
    if (!rt.HasScene(first)) {
        std::cerr << "wreckmoor: there is no scene named '" << first << "'\n";
        return 1;
    }
    rt.LoadSceneNow(first);

    int status = 0;
    while (!rt.app().quitting()) {
        if (runner && !runner->Tick()) break;
        // The tick may itself have asked to quit, and this avoids running one more frame after it.
        if (rt.app().quitting()) break;
        if (platform) {
            double start = platform->Now();
            // Set only on the first pass, so the first dt is 0. Later ones span start to start,
            // the wait included: starts at 10.000 and 10.016 give 0.016.
            static double last = start;
            float dt = static_cast<float>(start - last);
            last = start;
            rt.Frame(dt);
            platform->WaitForFrame(start);
        } else {
            // A fixed step, whatever the real time taken: at the default 1/60, 60 frames are one
            // second of game time.
            rt.Frame(options.frameTime);
            if (options.realtime) {
                // Each headless frame takes its own length of wall time.
                static auto next = std::chrono::steady_clock::now();
                // The deadline moves on from the previous one, not from now, so a slow frame is
                // made up by shorter sleeps after it. The default step truncates to 16666
                // microseconds.
                next += std::chrono::microseconds(static_cast<long>(options.frameTime * 1e6f));
                std::this_thread::sleep_until(next);
            }
        }
    }
    if (runner) {
        // When the app quits before the script is finished, the runner gets one last tick before
        // its exit code is read.
        if (!runner->finished()) runner->Tick();
        status = runner->exitCode();
    }
    Log::Info("Wreckmoor stopping");
    // The sound device was built on the runtime, so it goes first; the runtime goes before the
    // preferences it points to. The log closes last, so it is still open during these teardowns.
    headlessSound.reset();
    runtime.reset();
    prefs.reset();
    Log::CloseFile();
    return status;
}

}  // namespace wm
