// Track scenes "track1" ... "track4", registered in catalogue order (track t is played in
// scene "track" + (t + 1)), with the floating-text template they share and the garage
// pictures of the tracks ("track1icon" ...), drawn from each track's own outline when
// first shown. A catalogue track whose derby flag disagrees with its scene, or that has
// no scene, is reported in the log by name. The race's automation commands join the
// app's list from here, as the scene areas' own commands do.
#include <functional>

#include "content/Scenes.h"
#include "content/tracks/TrackKit.h"
#include "content/tracks/TrackScenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/render/Resources.h"
#include "game/data/GameConstants.h"

namespace wm {

namespace {

struct AuthoredTrack {
    bool derby;
    std::function<void(Runtime&)> build;
    std::function<TexturePtr()> picture;
};

std::vector<AuthoredTrack> AuthoredTracks() {
    using namespace tracks;
    const Vec4 road(0.2f, 0.2f, 0.22f, 1), white(0.95f, 0.95f, 0.92f, 1);
    return {
        {true, BuildScrapyardBowl,
         [=] {
             return MakeTrackPicture(ScrapyardOutline(), false, 0, {0.36f, 0.28f, 0.2f, 1},
                                     {0.55f, 0.42f, 0.28f, 1}, {0.6f, 0.3f, 0.15f, 1});
         }},
        {false, BuildQuarryRing,
         [=] {
             return MakeTrackPicture(QuarryRingLine(), true, 14, {0.78f, 0.7f, 0.52f, 1}, road, white);
         }},
        {true, BuildDocksidePit,
         [=] {
             return MakeTrackPicture(DocksideOutline(), false, 0, {0.13f, 0.3f, 0.42f, 1},
                                     {0.62f, 0.61f, 0.58f, 1}, white);
         }},
        {false, BuildMoorlandLoop,
         [=] {
             return MakeTrackPicture(MoorlandLoopLine(), true, 14, {0.3f, 0.46f, 0.2f, 1}, road, white);
         }},
    };
}

}  // namespace

void RegisterTrackScenes(Runtime& runtime) {
    tracks::RegisterTextTemplate(runtime);
    GameConstants* constants = runtime.Instance<GameConstants>();
    size_t count = constants ? constants->tracks.size() : 0;
    std::vector<AuthoredTrack> authored = AuthoredTracks();
    for (size_t t = 0; t < count; ++t) {
        const GameConstants::track& entry = constants->tracks[t];
        std::string scene = Str("track", t + 1);
        if (t >= authored.size()) {
            Log::Error(Str("Catalogue track ", t, " '", entry.name, "' has no scene: there are ",
                           authored.size(), " authored tracks"));
            continue;
        }
        const AuthoredTrack& a = authored[t];
        if (entry.isDerby != a.derby)
            Log::Error(Str("Catalogue track ", t, " '", entry.name, "' says isDerby ",
                           entry.isDerby ? "true" : "false", " but scene ", scene, " is a ",
                           a.derby ? "derby arena" : "lap circuit"));
        runtime.RegisterScene(scene, a.build);
        if (!entry.image.empty()) Resources::Of(runtime).AddTextureMaker(entry.image, a.picture);
    }
}

}  // namespace wm
