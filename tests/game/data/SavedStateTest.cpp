// Saved player state: the composed keys, the garage's fresh-install defaults, the new
// game and career resets, and the reset's all-or-nothing guarantee on a real file.
#include <gtest/gtest.h>
#include <utility>
#include <vector>
#include <functional>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <random>

#include "engine/core/Random.h"
#include "engine/prefs/Preferences.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"

namespace wm {
namespace {

// Six cars, two tracks and two divisions, all holding constructor defaults. The divisions have 3
// and 4 races on purpose: a key such as division1race3lastPlace exists only if each division's own
// race count is followed.
GameConstants SmallCatalogue() {
    GameConstants c;
    c.vehicles.resize(6);
    c.tracks.resize(2);
    c.divisions.resize(2);
    c.divisions[0].races.resize(3);
    c.divisions[1].races.resize(4);
    return c;
}

// Numbers go into the key as given, without padding or shifting. Callers count cars from 1 but
// divisions and races from 0, so mixing the two up would silently address another entry's saved
// data.
TEST(SavedStateTest, ComposedKeysUsePlainDecimal) {
    EXPECT_EQ(keys::CarPrefab(3), "car3prefab");
    EXPECT_EQ(keys::CarName(10), "car10");
    EXPECT_EQ(keys::DivisionStatus(0), "division0status");
    EXPECT_EQ(keys::DivisionRaceLastPlace(12, 3), "division12race3lastPlace");
    EXPECT_EQ(keys::CarKey("car3", "LDoorIndex"), "car3LDoorIndex");
}

// Calls the defaults twice on one store: the first call has to create the keys, the second has to
// leave existing values alone and copy the saved career into the catalogue.
TEST(SavedStateTest, FreshInstallDefaults) {
    MemoryPreferences p;
    Random r(4);
    GameConstants c = SmallCatalogue();
    c.divisions[1].status = 2;  // authored values are overwritten by the saved state
    SavedState::EnsureGarageDefaults(p, c, r);
    struct IntKey {
        const char* key;
        int value;
    };
    // Only the first entry names its type; the compiler takes the list's type from it and builds
    // the others to match.
    for (IntKey k : {IntKey{"carIndex", 0},
                     {"isCarrier", 0},
                     {"trackIndex", 0},
                     {"playerMoney", 10000},
                     {"playerGold", 0},
                     {"menuIndex", 0},
                     {"qualityLevel", 0},
                     {"controller", 0},
                     {"particles", 0},
                     {"postprocess", 0},
                     {"division1status", 0},
                     {"division1race3lastPlace", 0}}) {
        // A missing key also reads as 0, as isMultiplayer shows below, so the value alone would
        // not tell whether a key was created.
        EXPECT_TRUE(p.HasKey(k.key)) << k.key;
        EXPECT_EQ(p.GetInt(k.key), k.value) << k.key;
    }
    EXPECT_EQ(p.GetFloat("cameraDistance"), 800.0f);
    EXPECT_EQ(p.GetFloat("musicVolume"), 0.02f);
    std::string name = p.GetString("playerName");
    // Six letters of "Player" plus five digits make 11. A shorter name has to end the test here,
    // since the checks below look at the characters from position 6 on.
    ASSERT_EQ(name.size(), 11u) << name;
    EXPECT_EQ(name.substr(0, 6), "Player");
    EXPECT_TRUE(std::all_of(name.begin() + 6, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        << name;
    EXPECT_NE(name[6], '0');  // at least 10000
    EXPECT_EQ(c.divisions[1].status, 0);
    EXPECT_FALSE(p.HasKey("isMultiplayer"));  // never created; reads as single player
    EXPECT_EQ(p.GetInt("isMultiplayer"), 0);
    // Existing values are kept.
    p.SetInt("playerMoney", 5);
    p.SetInt("division0race1lastPlace", 2);
    // The second call must not put the money back to 10000, and the 2 saved for division 0, race 1
    // has to arrive in the catalogue's lastPlace.
    SavedState::EnsureGarageDefaults(p, c, r);
    EXPECT_EQ(p.GetInt("playerMoney"), 5);
    EXPECT_EQ(c.divisions[0].races[1].lastPlace, 2);
}

// Seeds one car more than the reset covers, so car 11 marks the upper edge. The catalogue has just
// six cars, yet car 10 is cleared: the range is fixed and does not follow the catalogue.
TEST(SavedStateTest, NewGameResetsCarsOneToTenAndTheCareerOnly) {
    MemoryPreferences p;
    GameConstants c = SmallCatalogue();
    for (int n = 1; n <= 11; ++n) {
        p.SetInt(keys::CarPrefab(n), 1);
        for (const char* name : keys::customisationNames) p.SetInt(keys::CarKey(keys::CarName(n), name), 3);
    }
    p.SetInt("division1status", 2);
    p.SetInt("division1race2lastPlace", 1);
    // Every value is set away from its fresh-install default, so a key that was reset and a key
    // that was kept cannot look the same.
    p.SetInt("playerMoney", 99);
    p.SetInt("playerGold", 9);
    p.SetString("playerName", "Ann");
    p.SetInt("menuIndex", 2);
    p.SetInt("qualityLevel", 3);
    p.SetInt("currentCarrierRace", 2);
    SavedState::NewGame(p, c);
    EXPECT_EQ(p.GetInt("car10prefab"), 0);
    EXPECT_EQ(p.GetInt("car10RDoorIndex"), 0);
    EXPECT_EQ(p.GetInt("car1wheelIndex"), 0);
    EXPECT_EQ(p.GetInt("car11prefab"), 1);  // above 10: kept
    EXPECT_EQ(p.GetInt("car11wheelIndex"), 3);
    EXPECT_EQ(p.GetInt("division1status"), 0);
    EXPECT_EQ(p.GetInt("division1race2lastPlace"), 0);
    EXPECT_EQ(c.divisions[1].races[2].lastPlace, 0);
    EXPECT_EQ(p.GetInt("playerMoney"), 10000);
    EXPECT_EQ(p.GetInt("playerGold"), 0);
    // The player's name, the menu position, the quality setting and the chosen career race belong
    // to no car or career result, so they outlive a new game.
    EXPECT_EQ(p.GetString("playerName"), "Ann");
    EXPECT_EQ(p.GetInt("menuIndex"), 2);
    EXPECT_EQ(p.GetInt("qualityLevel"), 3);
    EXPECT_EQ(p.GetInt("currentCarrierRace"), 2);
}

// Each row saves a few keys, starts a scene and lists the expected setup. Keys a row leaves out
// stand for a store where that choice was never made.
TEST(SavedStateTest, EventSetupIsReadFromTheModeKeys) {
    GameConstants c = SmallCatalogue();
    c.tracks[0].isDerby = true;
    c.tracks[1].isDerby = false;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> saved;
        // Scene names count from 1 and track indices from 0, so "track2" is index 1. In the stale
        // row the saved 40 fits neither of the two tracks, and the index comes from this name
        // instead.
        const char* scene;
        bool online;
        RaceType type;
        // Kept apart from the type because the two can differ: online after a career choice still
        // has type Career, but career() is false.
        bool career;
        // Division and race are expected as 0 when the type is Quick, even if the store holds
        // others. The online row keeps its saved division 1, since its type is still Career.
        int track, division, race;
        // With no saved difficulty the result is Normal; a saved 2 reads as Hard.
        Difficulty difficulty;
    };
    const Case cases[] = {
        {"a quick race",
         {{"isCarrier", 0}, {"trackIndex", 1}},
         "track2",
         false,
         RaceType::Quick,
         false,
         1,
         0,
         0,
         Difficulty::Normal},
        {"a career race",
         {{"isCarrier", 1},
          {"trackIndex", 0},
          {"currentCarrierDivision", 2},
          {"currentCarrierRace", 1},
          {"difficulty", 2}},
         "track1",
         false,
         RaceType::Career,
         true,
         0,
         2,
         1,
         Difficulty::Hard},
        // The career keys of an earlier choice stay unread in a quick race.
        {"a quick race after a career",
         {{"isCarrier", 0}, {"currentCarrierDivision", 2}, {"currentCarrierRace", 1}},
         "track1",
         false,
         RaceType::Quick,
         false,
         0,
         0,
         0,
         Difficulty::Normal},
        // Online keeps the garage's last choice but is never a career race.
        {"online after a career choice",
         {{"isMultiplayer", 1}, {"isCarrier", 1}, {"currentCarrierDivision", 1}},
         "track1",
         true,
         RaceType::Career,
         false,
         0,
         1,
         0,
         Difficulty::Normal},
        {"an unknown race type",
         {{"isCarrier", 2}, {"currentCarrierDivision", 1}},
         "track1",
         false,
         RaceType::Quick,
         false,
         0,
         0,
         0,
         Difficulty::Normal},
        // A stale "trackIndex" plays the track of the scene that was started.
        {"a stale track",
         {{"trackIndex", 40}},
         "track2",
         false,
         RaceType::Quick,
         false,
         1,
         0,
         0,
         Difficulty::Normal},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new store per row, so a key saved by one row cannot influence the next.
        MemoryPreferences p;
        for (auto [key, value] : k.saved) p.SetInt(key, value);
        EventSetup e = SavedState::ReadEventSetup(p, &c, k.scene);
        EXPECT_EQ(e.online, k.online);
        EXPECT_EQ(e.raceType, k.type);
        EXPECT_EQ(e.career(), k.career);
        EXPECT_EQ(e.trackIndex, k.track);
        // The expected kind comes from the catalogue by way of the expected track: index 0 is a
        // derby, index 1 a lap race.
        EXPECT_EQ(e.derby, c.tracks[static_cast<size_t>(k.track)].isDerby);
        EXPECT_EQ(e.division, k.division);
        EXPECT_EQ(e.race, k.race);
        EXPECT_EQ(e.difficulty, k.difficulty);
        EXPECT_EQ(e.carIndex, 0);
        // ReadEventSetup also writes: no row saves carIndex, yet the key exists afterwards. It
        // therefore needs a store it may change.
        EXPECT_TRUE(p.HasKey("carIndex")) << "created with 0 before it is read";
    }
}

TEST(SavedStateTest, EachCustomisationFieldReadsItsOwnKey) {
    // A distinct value under every key: a field wired to the wrong key reads another's value.
    struct Case {
        const char* key;
        // A pointer to the member ties each key to its field, so one table serves both for saving
        // the values and for checking them.
        int CarCustomisation::*field;
    };
    const Case cases[] = {{"wheelIndex", &CarCustomisation::wheelIndex},
                          {"frontBumperIndex", &CarCustomisation::frontBumperIndex},
                          {"rearBumperIndex", &CarCustomisation::rearBumperIndex},
                          {"engineTuningIndex", &CarCustomisation::engineTuningIndex},
                          {"brakesTuningIndex", &CarCustomisation::brakesTuningIndex},
                          {"controlTuningIndex", &CarCustomisation::controlTuningIndex},
                          {"bodyTextureIndex", &CarCustomisation::bodyTextureIndex},
                          {"hoodIndex", &CarCustomisation::hoodIndex},
                          {"LDoorIndex", &CarCustomisation::LDoorIndex},
                          {"RDoorIndex", &CarCustomisation::RDoorIndex},
                          {"trunkIndex", &CarCustomisation::trunkIndex}};
    MemoryPreferences p;
    int value = 10;
    // Saves 10 under wheelIndex, 11 under frontBumperIndex and so on up to 20 under trunkIndex.
    // None is 0, so a field that is never filled shows up as well.
    for (const Case& c : cases) p.SetInt(std::string("car5") + c.key, value++);
    CarCustomisation read = SavedState::EnsureCarKeys(p, "car5");
    // The count starts again at 10 because the check walks the table in the same order as the
    // saving loop; both must stay in step.
    value = 10;
    // The member name binds tighter than the pointer access, so this reads the field of `read`
    // that c.field points to.
    for (const Case& c : cases) EXPECT_EQ(read.*c.field, value++) << c.key;
    EXPECT_EQ(SavedState::EnsureCarKeys(p, "car6"), CarCustomisation{});  // all created with 0
    EXPECT_EQ(p.GetInt("car6trunkIndex"), 0);
    EXPECT_TRUE(p.HasKey("car6trunkIndex"));
}

// Covers two steps: filling in a car's missing keys around one that already exists, and copying
// ownership from the store into the catalogue.
TEST(SavedStateTest, CarKeysAreCreatedInOrderAndOwnershipMirrored) {
    MemoryPreferences p;
    p.SetInt("car2engineTuningIndex", 4);
    CarCustomisation cc = SavedState::EnsureCarKeys(p, "car2");
    EXPECT_EQ(cc.engineTuningIndex, 4);
    EXPECT_EQ(cc.wheelIndex, 0);
    EXPECT_TRUE(p.HasKey("car2RDoorIndex"));
    GameConstants c = SmallCatalogue();
    // Set to true so that the refresh has something to clear. Car 1 has no saved prefab, and the
    // store outranks the flag in the catalogue.
    c.vehicles[0].isOpen = true;
    p.SetInt("car4prefab", 1);
    EXPECT_EQ(SavedState::RefreshOwnedCars(p, c), 1);
    EXPECT_FALSE(c.vehicles[0].isOpen);
    // Car numbers start at 1 and the vector at 0, so car4prefab opens vehicles[3].
    EXPECT_TRUE(c.vehicles[3].isOpen);
    // Prefab keys are created up to car 10 although the catalogue lists six cars.
    EXPECT_TRUE(p.HasKey("car10prefab"));
}

// Writes to a real store in a child process and kills the child a random moment, up to
// `maxDelayUs` microseconds, after it has opened the store (`openStore` makes it there);
// returns once the child is gone.
template <class Open, class Write>
void KillWhileWriting(Open openStore, Write writeTo, int maxDelayUs, std::mt19937& gen) {
    // The pipe carries one byte from child to parent once the store is open. Without it the random
    // delay would also cover process start and opening, and many kills would come before the first
    // write.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The store is opened after the fork because an SQLite connection must not be carried into
        // a child process.
        auto p = openStore();
        char go = 1;
        if (write(ready[1], &go, 1) != 1) _exit(3);
        writeTo(*p);
        // Leaves at once, without running destructors or the exit handlers copied from the test
        // process. What writeTo has not committed by then is lost, just as with a kill.
        _exit(0);
    }
    // The parent gives up its write end so that a child dying early makes the read return 0 and
    // fail, instead of blocking for good.
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    usleep(std::uniform_int_distribution<int>(0, maxDelayUs)(gen));
    // SIGKILL cannot be caught, so nothing in the child gets to tidy up. A child that has already
    // finished stays a zombie until waitpid, so its process id cannot have passed to another
    // process.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting until the child is gone also ensures its locks on the file are released before the
    // caller opens it again.
    waitpid(child, &status, 0);
}

// A child process that runs a new game on a real store is killed at a random moment,
// over and over: the file must pass SQLite's quick check and hold all of the reset or
// none of it every time.
TEST(SavedStateTest, KilledNewGameLeavesAllOrNone) {
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("wm-kill-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string file = (dir / "prefs.sqlite3").string();
    GameConstants c = SmallCatalogue();
    std::mt19937 gen(11);
    int sawNone = 0, sawAll = 0;
    for (int round = 0; round < 100; ++round) {
        {
            // The inner block closes this store before the fork. The batch is declared after the
            // store, so it is destroyed first, while the store still exists.
            auto p = OpenSqlitePreferences(file);
            Preferences::Batch b(*p);
            for (int n = 1; n <= 10; ++n) {
                // The seeded values 1, 7, 2 and 123 all differ from what a new game writes, so
                // every key shows which side of the reset it is on. They are written again each
                // round, because the last kill may have let the reset through.
                p->SetInt(keys::CarPrefab(n), 1);
                for (const char* name : keys::customisationNames)
                    p->SetInt(keys::CarKey(keys::CarName(n), name), 7);
            }
            for (int d = 0; d < 2; ++d) p->SetInt(keys::DivisionStatus(d), 2);
            p->SetInt("playerMoney", 123);
            b.Commit();
        }
        // The child's catalogue is its own copy of `c`, made by the fork.
        ASSERT_NO_FATAL_FAILURE(KillWhileWriting([&] { return OpenSqlitePreferences(file); },
                                                 [&](Preferences& p) { SavedState::NewGame(p, c); }, 1500,
                                                 gen));

        // A plain connection is the first to read the file after the kill, so recovering an
        // unfinished transaction is left to SQLite itself.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        // The text belongs to the statement, so it has to be compared before the statement is
        // finalized; the statement in turn has to go before the connection can close.
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
        sqlite3_finalize(st);
        sqlite3_close(db);

        auto p = OpenSqlitePreferences(file);
        // The money decides which outcome this round claims to be, and every other key then has to
        // agree with it.
        bool none = p->GetInt("playerMoney") == 123;
        // `stale` counts keys still at their seeded value and `reset` counts the rest. A mix of
        // the two means the reset was torn.
        int stale = 0, reset = 0;
        for (int n = 1; n <= 10; ++n) {
            (p->GetInt(keys::CarPrefab(n)) == 1 ? stale : reset)++;
            for (const char* name : keys::customisationNames)
                (p->GetInt(keys::CarKey(keys::CarName(n), name)) == 7 ? stale : reset)++;
        }
        for (int d = 0; d < 2; ++d) (p->GetInt(keys::DivisionStatus(d)) == 2 ? stale : reset)++;
        if (none) {
            EXPECT_EQ(reset, 0) << "round " << round;
            ++sawNone;
        } else {
            EXPECT_EQ(p->GetInt("playerMoney"), 10000) << "round " << round;
            EXPECT_EQ(stale, 0) << "round " << round;
            ++sawAll;
        }
    }
    // How the rounds split depends on timing, so it is printed and not checked.
    EXPECT_EQ(sawNone + sawAll, 100);
    std::printf("killed new games: %d left none, %d left all\n", sawNone, sawAll);
    fs::remove_all(dir);
}

// A store that takes its time over every write: it hands each write to a real store after
// a pause, inside the real store's transaction when the game opened one, so a kill lands
// in the middle of a purchase rather than before or after it.
class SlowPreferences : public Preferences {
  public:
    SlowPreferences(std::unique_ptr<Preferences> store, int microsecondsPerWrite)
        : inner(std::move(store)), pause(microsecondsPerWrite) {
        // Copies the store's content straight into `values`. This does not pass through Persist,
        // so loading costs no pauses and writes nothing back.
        for (const std::string& key : inner->Keys()) {
            PrefValue v;
            // The type decides which of the three fields counts; Persist later hands on just that
            // one.
            v.type = *inner->TypeOf(key);
            v.i = inner->GetInt(key);
            v.f = inner->GetFloat(key);
            v.s = inner->GetString(key);
            values[key] = v;
        }
    }
    std::string Location() const override { return inner->Location(); }

  protected:
    void Persist(const std::string& key, const PrefValue& v) override {
        // The pause comes before the write, so a kill during it leaves this key and the later ones
        // unwritten in an open transaction.
        usleep(static_cast<useconds_t>(pause));
        switch (v.type) {
            case PrefType::Int:
                inner->SetInt(key, v.i);
                break;
            case PrefType::Float:
                inner->SetFloat(key, v.f);
                break;
            case PrefType::String:
                inner->SetString(key, v.s);
                break;
        }
    }
    // The wrapper's transaction is a Batch on the real store, held from here until commit or
    // rollback.
    void BeginTransaction() override { open = std::make_unique<Batch>(*inner); }
    void CommitTransaction() override {
        // Adds a gap in which all writes are done but not committed. A kill here has to leave
        // every old value in place.
        usleep(static_cast<useconds_t>(pause));
        open->Commit();
        open.reset();
    }
    // Dropping the Batch without calling Commit is what undoes the writes.
    void RollbackTransaction() override { open.reset(); }

  private:
    std::unique_ptr<Preferences> inner;
    // Declared after `inner`, so it is destroyed before the store it refers to.
    std::unique_ptr<Batch> open;
    int pause;
};

// A purchase and a race result on a slow store, killed at random moments over and over:
// every key the write touches holds its old value or its new one, all together, every time.
TEST(SavedStateTest, KilledPurchaseOrRaceResultLeavesAllOrNone) {
    namespace fs = std::filesystem;
    using Keys = std::vector<std::pair<std::string, int>>;
    struct Case {
        const char* what;
        // Both lists name the same keys, and each key has a different value in each, so a store
        // can never match both.
        Keys before, after;
        std::function<void(Preferences&)> write;
    };
    const std::string best = keys::DivisionRaceLastPlace(0, 2), status = keys::DivisionStatus(0);
    const Case cases[] = {
        {"a car bought",
         {{"playerMoney", 50000}, {"car4prefab", 0}},
         {{"playerMoney", 26000}, {"car4prefab", 1}},
         [](Preferences& p) {
             // Purchase is given the balance left after paying, 26000, not the price. The
             // callback's write has to land in the same transaction as the money.
             SavedState::Purchase(p, keys::playerMoney, 50000 - 24000, [&] { p.SetInt("car4prefab", 1); });
         }},
        {"a career race won",
         {{"playerMoney", 1000}, {"playerGold", 2}, {best, 0}, {status, 1}, {"menuIndex", 0}},
         {{"playerMoney", 3500}, {"playerGold", 5}, {best, 1}, {status, 2}, {"menuIndex", 2}},
         [](Preferences& p) {
             EventResult r;
             // This is the final balance, while goldWon is an amount added to what is saved: 2 + 3
             // gives the expected 5.
             r.playerMoney = 3500;
             r.goldWon = 3;
             r.division = 0;
             r.race = 2;
             r.newBestPlace = 1;
             // Saved as 2. The menuIndex of 2 is not set here; WriteRaceResult stores it along
             // with the result.
             r.divisionStatus = DivisionStatus::Completed;
             SavedState::WriteRaceResult(p, r);
         }},
    };
    fs::path dir = fs::temp_directory_path() / ("wm-kill-buy-" + std::to_string(::getpid()));
    std::string file = (dir / "prefs.sqlite3").string();
    constexpr int kPause = 2000;  // microseconds per write and per commit: a write of 5 keys takes ~12 ms
    std::mt19937 gen(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // True only if every listed key has its wanted value; a single difference rules that
        // outcome out.
        auto holds = [](Preferences& p, const Keys& want) {
            for (const auto& [key, value] : want)
                if (p.GetInt(key) != value) return false;
            return true;
        };
        int sawNone = 0, sawAll = 0, rounds = 40;
        for (int round = 0; round < rounds; ++round) {
            {
                auto p = OpenSqlitePreferences(file);
                Preferences::Batch batch(*p);
                for (const auto& [key, value] : c.before) p->SetInt(key, value);
                batch.Commit();
            }
            // The longest delay is twice the write's pauses: five keys and a commit take 6 x 2 ms
            // = 12 ms, and the limit is (2 + 2 x 5) x 2 ms = 24 ms, so kills fall both during and
            // after the write. The macro is needed because a failed ASSERT in the helper leaves
            // just the helper.
            ASSERT_NO_FATAL_FAILURE(KillWhileWriting(
                [&] { return std::make_unique<SlowPreferences>(OpenSqlitePreferences(file), kPause); },
                c.write, static_cast<int>(2 + 2 * c.after.size()) * kPause, gen));

            auto p = OpenSqlitePreferences(file);
            // A location of "memory" means the file was not opened; its values would say nothing
            // about the write.
            ASSERT_NE(p->Location(), "memory") << "round " << round << ": the store did not open";
            if (holds(*p, c.before))
                ++sawNone;
            else if (holds(*p, c.after))
                ++sawAll;
            else
                ADD_FAILURE() << "round " << round << ": torn write, playerMoney "
                              << p->GetInt("playerMoney");
        }
        // A torn round adds to neither counter, so the sum falls short of the number of rounds.
        EXPECT_EQ(sawNone + sawAll, rounds);
        std::printf("killed %s: %d left none, %d left all\n", c.what, sawNone, sawAll);
    }
    fs::remove_all(dir);
}

// The amount is wider than the balance, and the limit applies to the full sum. Cut to 32 bits
// first, 9000000000 would become 410065408 and look like an ordinary gain instead of stopping at
// the maximum.
TEST(SavedStateTest, MoneyAndGoldStopAtTheIntegerLimitsInsteadOfWrapping) {
    struct Case {
        int balance;
        long long amount;
        int expected;
    };
    // In the second row 2147483600 + 300 is 2147483900, past the limit of 2147483647, so the
    // result stays at that limit. The last row starts at the maximum and still ends at the
    // minimum.
    for (const Case& c : std::vector<Case>{{10000, 300, 10300},
                                           {2147483600, 300, INT32_MAX},
                                           {INT32_MAX, INT32_MAX, INT32_MAX},
                                           {5000, -3000, 2000},
                                           {INT32_MIN + 5, -300, INT32_MIN},
                                           {0, 9000000000LL, INT32_MAX},
                                           {INT32_MAX, -9000000000LL, INT32_MIN}})
        EXPECT_EQ(SavedState::SaturatingAdd(c.balance, c.amount), c.expected)
            << c.balance << " + " << c.amount;
}

}  // namespace
}  // namespace wm
