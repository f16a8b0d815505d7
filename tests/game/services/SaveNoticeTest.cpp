// The save's watch: a store that cannot write is tried again at each scene start, and the
// notice shows exactly while progress is not being saved, through every scene.
#include <gtest/gtest.h>

#include "engine/core/Runtime.h"
#include "engine/prefs/Preferences.h"
#include "game/services/SaveNotice.h"

namespace wm {
namespace {

// A store whose file comes back when the test says so.
struct FlakyStore : MemoryPreferences {
    int retries = 0;
    bool healed = false;
    FlakyStore() { SetSaving(false, "disk full"); }
    bool RetrySaving() override {
        ++retries;
        if (healed) SetSaving(true);
        return saving();
    }
};

TEST(SaveNoticeTest, TheStoreIsTriedAgainAtEachSceneStartAndTheNoticeShowsUntilItSaves) {
    FlakyStore store;
    Runtime rt;
    rt.SetPreferences(&store);
    rt.RegisterScene("garage", [](Runtime& r) { r.CreateObject("garage"); });
    rt.RegisterScene("track1", [](Runtime& r) { r.CreateObject("track"); });
    SaveNotice& notice = InstallSaveNotice(rt);
    EXPECT_EQ(&InstallSaveNotice(rt), &notice) << "one watch";
    rt.LoadSceneNow("garage");
    rt.RunFrames(2);
    EXPECT_EQ(store.retries, 1);
    EXPECT_TRUE(notice.shown());
    rt.LoadSceneNow("track1");
    EXPECT_EQ(store.retries, 2);
    EXPECT_TRUE(notice.shown());
    store.healed = true;  // space again: the next scene start finds it
    rt.RunFrames(2);
    EXPECT_TRUE(notice.shown());
    rt.LoadSceneNow("garage");
    rt.RunFrames(1);
    EXPECT_EQ(store.retries, 3);
    EXPECT_FALSE(notice.shown());
    EXPECT_EQ(rt.FindBehaviour<SaveNotice>(), &notice) << "the watch lives through scene loads";
}

}  // namespace
}  // namespace wm
