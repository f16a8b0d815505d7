// The preference store on SQLite: the new-game write (120 per-car keys, the career keys
// and the money) and a read of 150 keys, beside a raw SQLite loop doing the same writes
// with the same settings (WAL, synchronous NORMAL, one transaction, a prepared statement).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/prefs/Preferences.h"
#include "game/data/GameConstants.h"
#include "game/data/SavedState.h"

namespace {

namespace fs = std::filesystem;

// Gives a path in an emptied directory of its own, named by tag and process id, so runs side by
// side don't collide. SQLite's WAL side files land there too and go when the caller removes the
// directory. The database file itself is not created here.
std::string FreshFile(const char* tag) {
    fs::path p =
        fs::temp_directory_path() / (std::string("wm-bench-") + tag + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return (p / "prefs.sqlite3").string();
}

// Only the counts are filled in: 3 divisions of 4 races make 3 status keys and 12 last-place keys
// in the raw loop.
wm::GameConstants Career() {
    wm::GameConstants c;
    c.vehicles.resize(6);
    c.divisions.resize(3);
    for (auto& d : c.divisions) d.races.resize(4);
    return c;
}

void BM_StoreNewGameWrite(benchmark::State& state) {
    std::string file = FreshFile("store");
    auto prefs = wm::OpenSqlitePreferences(file);
    wm::GameConstants c = Career();
    // The file is kept between iterations, so after the first one the writes meet keys that
    // already exist.
    for (auto _ : state) wm::SavedState::NewGame(*prefs, c);
    fs::remove_all(fs::path(file).parent_path());
}
BENCHMARK(BM_StoreNewGameWrite)->Unit(benchmark::kMicrosecond);

// The same key writes as the new game (the keys, in the same order), straight on SQLite.
void BM_RawSqliteNewGameWrite(benchmark::State& state) {
    std::string file = FreshFile("raw");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // WAL mode is stored in the database file, while the synchronous setting holds only for this
    // connection.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The primary key is what lets INSERT OR REPLACE overwrite a key on later iterations.
    sqlite3_exec(
        db, "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)", -1, &st,
                       nullptr);
    wm::GameConstants c = Career();
    auto put = [&](const std::string& key, int v) {
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        sqlite3_reset(st);
        // SQLITE_TRANSIENT makes SQLite copy the key, since callers pass temporary strings.
        sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 0);
        sqlite3_bind_int(st, 3, v);
        sqlite3_step(st);
    };
    for (auto _ : state) {
        // Takes the write lock at the start, and one commit covers the whole new game instead of
        // one for each key.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int n = 1; n <= 10; ++n) {
            put(wm::keys::CarPrefab(n), 0);
            for (const char* name : wm::keys::customisationNames)
                put(wm::keys::CarKey(wm::keys::CarName(n), name), 0);
        }
        for (int pass = 0; pass < 2; ++pass)  // the reset, then the refresh's writes of missing keys (none)
            for (size_t d = 0; d < c.divisions.size() && pass == 0; ++d) {
                put(wm::keys::DivisionStatus(static_cast<int>(d)), 0);
                for (size_t r = 0; r < c.divisions[d].races.size(); ++r)
                    put(wm::keys::DivisionRaceLastPlace(static_cast<int>(d), static_cast<int>(r)), 0);
            }
        put("playerMoney", 10000);
        put("playerGold", 0);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement must go first: sqlite3_close fails with SQLITE_BUSY while one is still open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    fs::remove_all(fs::path(file).parent_path());
}
BENCHMARK(BM_RawSqliteNewGameWrite)->Unit(benchmark::kMicrosecond);

void BM_StoreRead150Keys(benchmark::State& state) {
    std::string file = FreshFile("read");
    auto prefs = wm::OpenSqlitePreferences(file);
    wm::GameConstants c = Career();
    wm::SavedState::NewGame(*prefs, c);
    // The list is cut or padded to exactly 150, so the figure stays per 150 reads whatever a new
    // game writes. With 140 stored keys, for example, "missing140" to "missing149" would be added,
    // and those reads time lookups that find nothing.
    std::vector<std::string> keys = prefs->Keys();
    keys.resize(std::min<size_t>(keys.size(), 150));
    while (keys.size() < 150) keys.push_back("missing" + std::to_string(keys.size()));
    for (auto _ : state) {
        long sum = 0;
        for (const auto& k : keys) sum += prefs->GetInt(k);
        // Uses the sum, so the compiler cannot drop the reads as having no effect.
        benchmark::DoNotOptimize(sum);
    }
    fs::remove_all(fs::path(file).parent_path());
}
BENCHMARK(BM_StoreRead150Keys)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
