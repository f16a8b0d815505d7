// The way out of a race's result panel says where it leads: back to the lobby's room
// online, to the garage otherwise.
#include <gtest/gtest.h>

#include <filesystem>

#include "content/Content.h"
#include "content/Scenes.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "engine/ui/Label.h"
#include "engine/ui/UiSystem.h"
#include "engine/vehicle/VehicleSettings.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"

namespace wm {
namespace {

// Loads every track scene of the catalogue once per value of the saved isMultiplayer flag and
// reads the exit button's caption straight after the load, with no frame stepped. Each pass builds
// its own preferences, constants and runtime, so no case sees another's state.
TEST(OnlineResult, TheResultExitSaysLobbyOnlineAndGarageOffline) {
    const GameConstants catalogue =
        LoadGameConstants((std::filesystem::path(ContentDirectory()) / "catalogue.json").string());
    struct Case {
        int isMultiplayer;
        const char* exit;
    };
    for (const Case& c : {Case{1, "LOBBY"}, Case{0, "GARAGE"}})
        for (int t = 0; t < static_cast<int>(catalogue.tracks.size()); ++t) {
            SCOPED_TRACE(Str("isMultiplayer ", c.isMultiplayer, ", track", t + 1));
            // Declared before the runtime, which keeps pointers to both, so they are destroyed
            // after it.
            MemoryPreferences prefs;
            GameConstants constants = catalogue;
            Runtime rt;
            rt.SetPreferences(&prefs);
            rt.Instance<GameConstants>() = &constants;
            InstallUi(rt);
            InstallVehicles(rt);
            RegisterTrackScenes(rt);
            // Both values must be stored before the scene loads, since nothing runs between the
            // load and the check.
            prefs.SetInt(keys::isMultiplayer, c.isMultiplayer);
            prefs.SetInt(keys::trackIndex, t);
            // The saved index counts from 0 and scene names from 1: index 0 loads "track1".
            rt.LoadSceneNow("track" + std::to_string(t + 1));
            GameObject* exit = rt.Find("ResultExitButton");
            // A missing button ends the whole test, while a wrong caption lets the remaining
            // tracks run.
            ASSERT_NE(exit, nullptr);
            Label* caption = exit->GetBehaviourInChildren<Label>(true);
            ASSERT_NE(caption, nullptr);
            EXPECT_EQ(caption->text, c.exit);
        }
}

}  // namespace
}  // namespace wm
