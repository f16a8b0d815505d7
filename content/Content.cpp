// Content registration: the scene list and the boot scene. Each content area registers
// its own scenes and templates from here, in the order of the game's scene list.
#include "content/Content.h"

#include <cstdlib>

#include "content/Scenes.h"
#include "content/texgen/TextureGeneratorScene.h"
#include "engine/ads/HouseAds.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/net/NetworkView.h"
#include "game/data/GameConstants.h"
#include "game/garage/GarageAutomation.h"
#include "game/multiplayer/LobbyAutomation.h"
#include "game/race/RaceAutomation.h"
#include "game/race/CarNetworkSync.h"

namespace wm {

const char* ContentDirectory() {
    const char* env = std::getenv("WRECKMOOR_CONTENT_DIR");
    return (env && *env) ? env : WM_CONTENT_DIR;
}

// "car" + N + "prefab" + "Online": the single-player car with a network view observing
// its network stream, for every catalogue car that has a template.
static void RegisterOnlineCarTemplates(Runtime& runtime) {
    GameConstants* constants = runtime.Instance<GameConstants>();
    size_t count = constants ? constants->vehicles.size() : 0;
    for (size_t i = 0; i < count; ++i) {
        std::string name = Str("car", i + 1, "prefab");
        if (!runtime.HasTemplate(name)) continue;
        runtime.RegisterTemplate(name + "Online", [name](Runtime& rt) -> GameObject* {
            GameObject* car = rt.Instantiate(name);
            if (!car) return nullptr;
            car->AddBehaviour<NetworkView>();
            car->AddBehaviour<CarNetworkSync>();
            return car;
        });
    }
}

// What the house adverts say: the game's own tips and modes, shown in turn.
static HouseAdCopy HouseAdverts() {
    HouseAdCopy copy;
    copy.title = "WRECKMOOR";
    copy.messages = {
        "Career mode: place in the top three to open the next division.",
        "Online rooms hold five drivers. Ready up and the master starts the race.",
        "Gold bumpers soak up more hits. Save your gold for stage four.",
    };
    copy.banner = "WRECKMOOR ONLINE: race your friends";
    return copy;
}

void RegisterContent(Runtime& runtime) {
    HouseAdCopy::Of(runtime) = HouseAdverts();
    RegisterBootScene(runtime);
    RegisterGarageScene(runtime);
    RegisterMultiplayerScene(runtime);
    RegisterTrackScenes(runtime);
    RegisterTextureGeneratorScene(runtime);  // a developer's scene, after the game's own
    RegisterCarTemplates(runtime);
    RegisterEffectTemplates(runtime);
    RegisterOnlineCarTemplates(runtime);
}

void InstallContentScriptCommands(ScriptRunner& runner, Runtime& runtime) {
    InstallGarageScriptCommands(runner, runtime);
    InstallRaceScriptCommands(runner, runtime);
    InstallLobbyScriptCommands(runner, runtime);
}

}  // namespace wm
