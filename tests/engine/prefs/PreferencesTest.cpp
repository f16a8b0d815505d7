// The preference store: typed reads and writes, batches, and the SQLite file surviving
// restarts, odd contents and corruption.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/Log.h"
#include "engine/prefs/Preferences.h"

namespace wm {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own, named from the process id and a counter and deleted with
// all its contents at the end of the scope. Declare it before the stores that use it: locals are
// destroyed in reverse order, so the stores close before their directory goes.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("wm-prefs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids are reused, so a run that died early may have left a directory of this name;
        // its old preference file would be read as if this test had written it.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    // Counts up over the whole process, so two directories made by one run differ: the first ends
    // in -0, the next in -1.
    static inline int counter = 0;
};

TEST(PreferencesTest, TypedReadsAndMissingKeys) {
    MemoryPreferences p;
    EXPECT_FALSE(p.HasKey("playerMoney"));
    EXPECT_EQ(p.GetInt("playerMoney"), 0);
    EXPECT_EQ(p.GetFloat("x"), 0.0f);
    EXPECT_EQ(p.GetString("x"), "");
    p.SetInt("k", 5);
    EXPECT_EQ(p.GetFloat("k"), 0.0f);  // another type reads as its zero
    EXPECT_EQ(p.GetString("k"), "");
    p.SetString("k", "five");  // a write of another type replaces
    EXPECT_EQ(p.GetInt("k"), 0);
    EXPECT_EQ(p.GetString("k"), "five");
    // With nothing stored under the key the given default comes back; once 3 is stored, the
    // default of 10000 no longer matters.
    EXPECT_EQ(p.EnsureInt("money", 10000), 10000);
    p.SetInt("money", 3);
    EXPECT_EQ(p.EnsureInt("money", 10000), 3);
    EXPECT_FLOAT_EQ(p.EnsureFloat("musicVolume", 0.02f), 0.02f);
}

TEST(PreferencesTest, BatchCommitsOrUndoesEverything) {
    MemoryPreferences p;
    p.SetInt("a", 1);
    {
        // Leaving the scope without Commit undoes both kinds of change: the overwritten "a" goes
        // back to 1, and "b", which did not exist before, is gone again rather than left at zero.
        Preferences::Batch b(p);
        p.SetInt("a", 2);
        p.SetInt("b", 3);
    }  // not committed
    EXPECT_EQ(p.GetInt("a"), 1);
    EXPECT_FALSE(p.HasKey("b"));
    {
        Preferences::Batch b(p);
        p.SetInt("a", 2);
        p.SetInt("b", 3);
        b.Commit();
    }
    EXPECT_EQ(p.GetInt("a"), 2);
    EXPECT_EQ(p.GetInt("b"), 3);
}

TEST(SqlitePreferencesTest, ValuesOfAnyContentRoundTripAcrossRestarts) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    const std::string longText(10000, 'x');
    // The quoted key and value would break any SQL statement built by pasting text together. The
    // "nul" entry passes its length of 3, because a string built from the bare literal would stop
    // at the zero byte and hold just "a".
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"playerName", "O'Brien 😀"},
        {"quote\"key'; DROP TABLE prefs; --", "value with \"quotes\" and 'apostrophes'"},
        {"long", longText},
        {"empty", ""},
        {"nul", std::string("a\0b", 3)},
        {"emoji 🚗 key", "🔥💥"},
    };
    {
        auto p = OpenSqlitePreferences(file);
        for (auto& [k, v] : strings) p->SetString(k, v);
        p->SetInt("min", INT32_MIN);
        p->SetInt("max", INT32_MAX);
        p->SetFloat("cameraDistance", 800.0f);
        p->SetFloat("musicVolume", 0.02f);
    }
    // The first store was closed at the end of its block, so what is read here has come from the
    // file and not from the memory of the store that wrote it.
    auto p = OpenSqlitePreferences(file);
    for (auto& [k, v] : strings) EXPECT_EQ(p->GetString(k), v) << k;
    EXPECT_EQ(p->GetInt("min"), INT32_MIN);
    EXPECT_EQ(p->GetInt("max"), INT32_MAX);
    EXPECT_EQ(p->GetFloat("cameraDistance"), 800.0f);
    // Compared exactly, not within a tolerance: a float widened to a double and narrowed again is
    // unchanged, so nothing may be lost on the way through the file.
    EXPECT_EQ(p->GetFloat("musicVolume"), 0.02f);
    EXPECT_EQ(p->TypeOf("musicVolume"), PrefType::Float);

    // The sqlite3 tools see the same value in the same file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = 'playerName'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into a
    // string first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))), "O'Brien 😀");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(SqlitePreferencesTest, UncommittedBatchLeavesTheFileAsItWas) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    {
        auto p = OpenSqlitePreferences(file);
        p->SetInt("a", 1);
        // Declared after the store, so it is destroyed before it: the undo runs while the store is
        // still open.
        Preferences::Batch b(*p);
        p->SetInt("a", 2);
        p->SetInt("b", 2);
    }
    auto p = OpenSqlitePreferences(file);
    EXPECT_EQ(p->GetInt("a"), 1);
    EXPECT_FALSE(p->HasKey("b"));
}

TEST(SqlitePreferencesTest, CorruptFileIsKeptAsideAndAFreshStoreStarts) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    std::string garbage(8192, '\0');
    // A fixed seed gives the same garbage on every run, so a failure can be repeated.
    std::mt19937 gen(5);
    for (char& c : garbage) c = static_cast<char>(gen());
    // The unnamed stream is closed at the end of this statement, which puts all 8192 bytes in the
    // file before the store opens it.
    std::ofstream(file, std::ios::binary) << garbage;
    LogCapture log;
    auto p = OpenSqlitePreferences(file);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Location(), file);  // a real file store, not the in-memory fallback
    p->SetInt("playerMoney", 10000);
    // The old file is still there under a new name, byte for byte, and the log names it.
    std::string aside;
    for (auto& e : fs::directory_iterator(dir.path))
        if (e.path().filename().string().find("prefs.sqlite3.corrupt-") == 0 &&
            e.path().string().find("-wal") == std::string::npos &&
            e.path().string().find("-shm") == std::string::npos)
            aside = e.path().string();
    ASSERT_FALSE(aside.empty());
    std::ifstream in(aside, std::ios::binary);
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, garbage);
    EXPECT_TRUE(log.Contains(aside));
    // Closes the new store first, so that the next line shows the fresh file itself kept the
    // value.
    p.reset();
    EXPECT_EQ(OpenSqlitePreferences(file)->GetInt("playerMoney"), 10000);
}

TEST(SqlitePreferencesTest, UnopenableLocationFallsBackToMemory) {
    LogCapture log;
    // On Linux /proc is made by the kernel and no directory can be created in it, so the open
    // fails whichever user runs the test.
    auto p = OpenSqlitePreferences("/proc/definitely/not/here/prefs.sqlite3");
    ASSERT_NE(p, nullptr);
    p->SetInt("x", 1);
    EXPECT_EQ(p->GetInt("x"), 1);
    EXPECT_EQ(p->Location(), "memory");
    EXPECT_TRUE(log.Contains("in memory"));
}

// A disk that fails on cue, as SQLite's default file system: opens of files whose name
// ends in `openSuffix` fail `failOpens` times (-1: until told otherwise), and once
// `writesLeft` writes have gone through every further write finds the disk full.
class FaultyDisk {
  public:
    // While this is empty no open fails, whatever failOpens says.
    std::string openSuffix;
    int failOpens = 0;
    // At -1 there is no limit; a positive count goes down by one with each write, and at 0 every
    // write is refused until Heal.
    int writesLeft = -1;

    // Copies the default file system and replaces just its open, so deletes, existence checks and
    // the rest still run the original functions. Registering it as the default sends later opens
    // that name no file system through it, which is why it must exist before the store under test
    // is opened.
    FaultyDisk() {
        base = sqlite3_vfs_find(nullptr);
        vfs = *base;
        vfs.zName = "wm-faulty-disk";
        // SQLite allocates this many bytes for each file it opens: room for the wrapper, followed
        // by room for the real file's own state.
        vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
        vfs.pAppData = this;
        vfs.xOpen = &FaultyDisk::Open;
        sqlite3_vfs_register(&vfs, 1);
    }
    // Open files keep a pointer to this object, so every store opened through it must be closed
    // first. The tests get this by declaring the disk before the store.
    ~FaultyDisk() { sqlite3_vfs_unregister(&vfs); }
    void Heal() {
        failOpens = 0;
        writesLeft = -1;
    }

  private:
    // SQLite sees the start of this struct as its sqlite3_file, so `base` must stay the first
    // member; the casts in Real, Open and Write depend on it.
    struct File {
        sqlite3_file base;
        sqlite3_file* real;
        FaultyDisk* disk;
    };
    static sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }
    // Opens the real file in the space behind the wrapper, unless the name ends in openSuffix and
    // a failure is due. With "-wal", an open of prefs.sqlite3-wal fails while prefs.sqlite3 itself
    // opens normally.
    static int Open(sqlite3_vfs* v, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        auto* disk = static_cast<FaultyDisk*>(v->pAppData);
        auto* w = reinterpret_cast<File*>(f);
        // SQLite calls xClose even after a failed open if pMethods is set. Null keeps it from
        // closing a file that was never opened.
        w->base.pMethods = nullptr;
        // SQLite passes a null name for temporary files, and a string cannot be built from null.
        std::string n = name ? name : "";
        if (disk->failOpens != 0 && !disk->openSuffix.empty() && n.size() >= disk->openSuffix.size() &&
            n.compare(n.size() - disk->openSuffix.size(), disk->openSuffix.size(), disk->openSuffix) == 0) {
            // Only a positive count is used up; -1 stays as it is, so those opens fail until Heal.
            if (disk->failOpens > 0) --disk->failOpens;
            return SQLITE_IOERR;
        }
        w->real = reinterpret_cast<sqlite3_file*>(w + 1);
        w->disk = disk;
        // Passes the original file system, not `v`: the copy's pAppData now points to this disk,
        // and the original's open may need its own.
        int rc = disk->base->xOpen(disk->base, name, w->real, flags, outFlags);
        if (rc == SQLITE_OK) w->base.pMethods = &methods;
        return rc;
    }
    // All files share one count, so a write to the journal uses up the same allowance as one to
    // the database. A refused write never reaches the real file.
    static int Write(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
        FaultyDisk* disk = reinterpret_cast<File*>(f)->disk;
        if (disk->writesLeft == 0) return SQLITE_FULL;
        if (disk->writesLeft > 0) --disk->writesLeft;
        return Real(f)->pMethods->xWrite(Real(f), data, n, offset);
    }
    // Each entry passes the call on with the real file, since those functions expect their own
    // struct and not the wrapper. Version 2 of the table includes the shared-memory calls that a
    // write-ahead log needs; the two nulls at the end are the memory-mapping calls of version 3,
    // which SQLite does not use at this version.
    static inline const sqlite3_io_methods methods = {
        2,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
            return Real(f)->pMethods->xRead(Real(f), d, n, o);
        },
        &FaultyDisk::Write,
        [](sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); },
        [](sqlite3_file* f, int fl) { return Real(f)->pMethods->xSync(Real(f), fl); },
        [](sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); },
        [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); },
        [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); },
        [](sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); },
        [](sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int r, int s, int e, void volatile** p) {
            return Real(f)->pMethods->xShmMap(Real(f), r, s, e, p);
        },
        [](sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); },
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); },
        nullptr,
        nullptr,
    };
    sqlite3_vfs* base = nullptr;
    // SQLite keeps the address of this struct, and its pAppData points back to the object, so a
    // FaultyDisk must not be copied or moved once built.
    sqlite3_vfs vfs{};
};

bool HasAsideFile(const fs::path& dir) {
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".corrupt-") != std::string::npos) return true;
    return false;
}

// Returning closes the store, so callers have a complete save on disk before they put a FaultyDisk
// in the way.
void WriteSave(const std::string& file) {
    auto p = OpenSqlitePreferences(file);
    p->SetInt("playerMoney", 123456);
    for (int n : {1, 2, 3}) p->SetInt("car" + std::to_string(n) + "prefab", 1);
}

TEST(SqlitePreferencesTest, AJournalThatCannotBeOpenedLeavesTheSaveInPlaceAndItIsReadWhenItOpens) {
    for (int fails : {1, -1}) {  // once (the open's retry gets through), or until the disk heals
        SCOPED_TRACE(fails);
        TempDir dir;
        std::string file = dir.File("prefs.sqlite3");
        WriteSave(file);
        FaultyDisk disk;
        disk.openSuffix = "-wal";
        disk.failOpens = fails;
        LogCapture log;
        auto p = OpenSqlitePreferences(file);
        EXPECT_FALSE(HasAsideFile(dir.path)) << "a healthy file is never moved aside";
        EXPECT_TRUE(fs::exists(file));
        EXPECT_EQ(p->GetInt("playerMoney"), 123456) << "the save is read, even while it cannot be written";
        EXPECT_EQ(p->GetInt("car3prefab"), 1);
        // With one failure the count drops to 0 and a later open of the journal gets through, so
        // the store saves normally. With -1 each attempt fails, leaving a store that can be read
        // but not saved.
        EXPECT_EQ(p->saving(), fails == 1);
        if (fails < 0) {
            EXPECT_FALSE(p->notSavingReason().empty());
            p->SetInt("playerMoney", 123756);  // a race reward while the journal is out
            EXPECT_FALSE(p->RetrySaving());
            disk.Heal();
            EXPECT_TRUE(p->RetrySaving());  // the next scene start
            EXPECT_TRUE(p->saving());
        }
        p.reset();
        disk.Heal();
        auto again = OpenSqlitePreferences(file);
        EXPECT_TRUE(again->saving());
        // In the second round the value set while the journal was out, 123456 + 300 = 123756, must
        // have been written by the successful RetrySaving.
        EXPECT_EQ(again->GetInt("playerMoney"), fails == 1 ? 123456 : 123756);
        EXPECT_EQ(again->GetInt("car2prefab"), 1);
    }
}

TEST(SqlitePreferencesTest, APurchaseOnADiskThatFillsLandsWholeOrNotAtAllAndThePlayerIsTold) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    int whole = 0, none = 0;
    // Each round lets one more write through before the disk is full, moving the failure step by
    // step through the purchase and the closing of the store.
    for (int n = 0; n <= 12; ++n) {
        SCOPED_TRACE(n);
        fs::remove(file);
        // A journal left from the last round could be replayed into the new file and bring back
        // that round's values.
        fs::remove(file + "-wal");
        fs::remove(file + "-shm");
        {
            auto p = OpenSqlitePreferences(file);
            p->SetInt("playerMoney", 5000);
            p->SetInt("car4prefab", 0);
        }
        FaultyDisk disk;
        bool toldSaved;
        {
            auto p = OpenSqlitePreferences(file);
            ASSERT_TRUE(p->saving());
            // Set after the store is open, so the writes of opening it do not count. The limit
            // holds until Heal, so writes made while the store closes count too.
            disk.writesLeft = n;
            {
                Preferences::Batch buy(*p);
                p->SetInt("playerMoney", 2000);
                p->SetInt("car4prefab", 1);
                buy.Commit();
            }
            toldSaved = p->saving();
            // The game plays on with what was bought either way.
            EXPECT_EQ(p->GetInt("playerMoney"), 2000);
            EXPECT_EQ(p->GetInt("car4prefab"), 1);
        }
        disk.Heal();
        auto back = OpenSqlitePreferences(file);
        int money = back->GetInt("playerMoney"), car = back->GetInt("car4prefab");
        // Either both old values or both new ones; 2000 with 0 would mean the money was spent and
        // the car never received.
        EXPECT_TRUE((money == 5000 && car == 0) || (money == 2000 && car == 1)) << money << " " << car;
        // Checked one way only: a purchase that was not reported as saved may still turn out to be
        // on disk.
        if (toldSaved) {
            EXPECT_EQ(money, 2000) << "a purchase reported saved must be on disk";
        }
        (money == 2000 ? whole : none) += 1;
    }
    // Both outcomes must occur among the 13 rounds, or the sweep never crossed the point where the
    // purchase begins to fit.
    EXPECT_GT(whole, 0);
    EXPECT_GT(none, 0);
}

TEST(SqlitePreferencesTest, WhatIsPlayedWhileTheDiskIsFullIsSavedOnceItHasRoom) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    WriteSave(file);
    FaultyDisk disk;
    auto p = OpenSqlitePreferences(file);
    disk.writesLeft = 0;
    p->SetInt("playerMoney", 123756);
    EXPECT_FALSE(p->saving());
    p->SetInt("car5prefab", 1);
    EXPECT_FALSE(p->RetrySaving());
    disk.Heal();
    EXPECT_TRUE(p->RetrySaving());
    p->SetInt("playerGold", 7);  // straight to the file again
    p.reset();
    auto back = OpenSqlitePreferences(file);
    // This was the very write that failed, and car5prefab was set after saving had stopped; the
    // retry must bring both to the file.
    EXPECT_EQ(back->GetInt("playerMoney"), 123756);
    EXPECT_EQ(back->GetInt("car5prefab"), 1);
    EXPECT_EQ(back->GetInt("car1prefab"), 1);
    EXPECT_EQ(back->GetInt("playerGold"), 7);
}

TEST(SqlitePreferencesTest, AnIntegerBeyondThirtyTwoBitsReadsAsTheLimit) {
    TempDir dir;
    std::string file = dir.File("prefs.sqlite3");
    // The temporary store creates the table and closes at the end of the statement, before the
    // file is changed from outside.
    OpenSqlitePreferences(file)->SetInt("playerMoney", 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE prefs SET value = 9000000000 WHERE key = 'playerMoney';"
                           "INSERT INTO prefs VALUES ('playerGold', 0, -9e9)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto p = OpenSqlitePreferences(file);
    // Cutting 9000000000 down to its low 32 bits would give 410065408, a believable but wrong
    // amount; the read has to stop at 2147483647 instead.
    EXPECT_EQ(p->GetInt("playerMoney"), INT32_MAX);
    EXPECT_EQ(p->GetInt("playerGold"), INT32_MIN);
}

}  // namespace
}  // namespace wm
