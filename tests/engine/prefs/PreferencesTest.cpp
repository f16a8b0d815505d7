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

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() /
               ("wm-prefs-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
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
    EXPECT_EQ(p.EnsureInt("money", 10000), 10000);
    p.SetInt("money", 3);
    EXPECT_EQ(p.EnsureInt("money", 10000), 3);
    EXPECT_FLOAT_EQ(p.EnsureFloat("musicVolume", 0.02f), 0.02f);
}

TEST(PreferencesTest, BatchCommitsOrUndoesEverything) {
    MemoryPreferences p;
    p.SetInt("a", 1);
    {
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
    auto p = OpenSqlitePreferences(file);
    for (auto& [k, v] : strings) EXPECT_EQ(p->GetString(k), v) << k;
    EXPECT_EQ(p->GetInt("min"), INT32_MIN);
    EXPECT_EQ(p->GetInt("max"), INT32_MAX);
    EXPECT_EQ(p->GetFloat("cameraDistance"), 800.0f);
    EXPECT_EQ(p->GetFloat("musicVolume"), 0.02f);
    EXPECT_EQ(p->TypeOf("musicVolume"), PrefType::Float);

    // The sqlite3 tools see the same value in the same file.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = 'playerName'", -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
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
    std::mt19937 gen(5);
    for (char& c : garbage) c = static_cast<char>(gen());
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
    p.reset();
    EXPECT_EQ(OpenSqlitePreferences(file)->GetInt("playerMoney"), 10000);
}

TEST(SqlitePreferencesTest, UnopenableLocationFallsBackToMemory) {
    LogCapture log;
    auto p = OpenSqlitePreferences("/proc/definitely/not/here/prefs.sqlite3");
    ASSERT_NE(p, nullptr);
    p->SetInt("x", 1);
    EXPECT_EQ(p->GetInt("x"), 1);
    EXPECT_EQ(p->Location(), "memory");
    EXPECT_TRUE(log.Contains("in memory"));
}

}  // namespace
}  // namespace wm
