// The "garage" scene: the hub between events. One object carries garageScript, which
// directs the scene; the room, the showroom and the canvas are built around it and wired
// to its fields and operations.
#include "content/Scenes.h"
#include "content/garage/GarageArt.h"
#include "content/garage/GarageBuild.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Runtime.h"
#include "game/data/GameConstants.h"
#include "game/garage/garageScript.h"
#include "game/garage/musicScript.h"

namespace wm {

// The background music. The first garage of a run keeps its player for the whole run;
// the copy each later garage builds removes itself. The synthesized tracks are listed with
// the first one again at the end: the player never draws the last entry of its playlist,
// so this way every track can play.
static void BuildMusicPlayer(Runtime& rt) {
    GameObject* player = rt.CreateObject("MusicPlayer");
    auto* source = player->AddBehaviour<AudioSource>();
    source->volume = 0.02f;  // the options' default until the garage applies the saved volume
    auto* music = player->AddBehaviour<musicScript>();
    music->musicClips = SynthesizedPlaylist();
    if (!music->musicClips.empty()) music->musicClips.push_back(music->musicClips.front());
}

void RegisterGarageScene(Runtime& runtime) {
    runtime.RegisterScene("garage", [](Runtime& rt) {
        garage_art::RegisterPictures(rt);
        GameObject* director = rt.CreateObject("GarageController");
        auto* gs = director->AddBehaviour<garageScript>();
        // The shop's prices are the catalogue's.
        if (const GameConstants* catalogue = rt.Instance<GameConstants>()) {
            for (const GameConstants::vehicle& v : catalogue->vehicles) gs->carPrices.push_back(v.price);
            gs->engineTuninigPrices = catalogue->engineTuningPrices;
            gs->brakesTuninigPrices = catalogue->brakesTuningPrices;
            gs->controlTuninigPrices = catalogue->controlTuningPrices;
            gs->quickRacePrizes = catalogue->quickRaceReward;
        }
        BuildGarageRoom(rt, *gs);
        BuildShowroom(rt, *gs);
        BuildGarageUi(rt, *gs);
        BuildMusicPlayer(rt);
    });
}

}  // namespace wm
