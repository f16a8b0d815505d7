// The SQLite backend of the preference store: one table in prefs.sqlite3, WAL journal,
// every value bound as a parameter. A committed write is in the WAL file before the
// call returns, so it survives the game being killed right after it.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "engine/core/Log.h"
#include "engine/prefs/Preferences.h"

namespace wm {
namespace {

class SqlitePreferences : public Preferences {
  public:
    ~SqlitePreferences() override { Close(); }

    // Opens and loads; returns an error text when the file is unusable.
    std::string Open(const std::string& filePath) {
        path = filePath;
        // Test-only: slow storage, so the store's kill test can land a kill inside a
        // purchase. Unset (the game's case) it costs nothing.
        if (const char* slow = std::getenv("WRECKMOOR_SLOW_PREFS_MS"))
            writeDelayMs = std::max(0, std::atoi(slow));
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return Fail("cannot open");
        sqlite3_busy_timeout(db, 2000);
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
            return Fail("cannot set journal");
        std::string check;
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
                return Fail("quick check");
            if (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                check = t ? reinterpret_cast<const char*>(t) : "";
            }
            sqlite3_finalize(st);
        }
        if (check != "ok") return Fail("quick check failed: " + check);
        if (!Exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                  "value)"))
            return Fail("cannot create table");
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &st, nullptr) != SQLITE_OK)
            return Fail("cannot read table");
        int step;
        while ((step = sqlite3_step(st)) == SQLITE_ROW) {
            const void* k = sqlite3_column_blob(st, 0);
            int klen = sqlite3_column_bytes(st, 0);
            std::string key(k ? static_cast<const char*>(k) : "", static_cast<size_t>(klen));
            PrefValue v;
            switch (sqlite3_column_int(st, 1)) {
                case 0:
                    v.type = PrefType::Int;
                    v.i = static_cast<int32_t>(sqlite3_column_int64(st, 2));
                    break;
                case 1:
                    v.type = PrefType::Float;
                    v.f = static_cast<float>(sqlite3_column_double(st, 2));
                    break;
                case 2: {
                    v.type = PrefType::String;
                    const void* s = sqlite3_column_blob(st, 2);
                    v.s.assign(s ? static_cast<const char*>(s) : "",
                               static_cast<size_t>(sqlite3_column_bytes(st, 2)));
                    break;
                }
                default:
                    Log::Warning(Str("Preference '", key, "' in ", path, " has an unknown type; ignored"));
                    continue;
            }
            values[key] = std::move(v);
        }
        sqlite3_finalize(st);
        if (step != SQLITE_DONE) return Fail("cannot read rows");
        if (sqlite3_prepare_v3(db, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)", -1,
                               SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) != SQLITE_OK)
            return Fail("cannot prepare write");
        return {};
    }

    std::string Location() const override { return path; }

  protected:
    void Persist(const std::string& key, const PrefValue& v) override {
        if (!upsert) return;
        if (writeDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs));
        sqlite3_reset(upsert);
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        switch (v.type) {
            case PrefType::Int:
                sqlite3_bind_int(upsert, 2, 0);
                sqlite3_bind_int(upsert, 3, v.i);
                break;
            case PrefType::Float:
                sqlite3_bind_int(upsert, 2, 1);
                sqlite3_bind_double(upsert, 3, static_cast<double>(v.f));
                break;
            case PrefType::String:
                sqlite3_bind_int(upsert, 2, 2);
                sqlite3_bind_text(upsert, 3, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
                break;
        }
        if (sqlite3_step(upsert) != SQLITE_DONE) {
            Log::Error(Str("Could not save preference '", key, "' to ", path, ": ", sqlite3_errmsg(db)));
        }
        sqlite3_reset(upsert);
    }
    void BeginTransaction() override { Exec("BEGIN IMMEDIATE"); }
    void CommitTransaction() override {
        if (!Exec("COMMIT")) Log::Error(Str("Could not commit preferences to ", path));
    }
    void RollbackTransaction() override { Exec("ROLLBACK"); }

  private:
    bool Exec(const char* sql) {
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (err) sqlite3_free(err);
        return rc == SQLITE_OK;
    }
    std::string Fail(const std::string& what) {
        std::string msg = what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
        Close();
        values.clear();
        return msg;
    }
    void Close() {
        if (upsert) sqlite3_finalize(upsert);
        upsert = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    int writeDelayMs = 0;
};

// Moves the file (and its WAL and shared-memory files) aside under a name not in use.
std::string MoveAside(const std::string& path) {
    namespace fs = std::filesystem;
    std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    std::string base = path + ".corrupt-" + stamp;
    std::string target = base;
    std::error_code ec;
    for (int n = 1; fs::exists(target, ec) || fs::exists(target + "-wal", ec); ++n)
        target = base + "-" + std::to_string(n);
    fs::rename(path, target, ec);
    if (ec) return {};
    for (const char* suffix : {"-wal", "-shm"}) {
        std::error_code e2;
        if (fs::exists(path + suffix, e2)) fs::rename(path + suffix, target + suffix, e2);
    }
    return target;
}

}  // namespace

std::unique_ptr<Preferences> OpenSqlitePreferences(const std::string& path) {
    auto store = std::make_unique<SqlitePreferences>();
    std::string error = store->Open(path);
    if (error.empty()) return store;
    std::string aside = MoveAside(path);
    if (aside.empty()) {
        Log::Error(Str("The preference store ", path, " is unusable (", error,
                       ") and could not be moved aside; playing with preferences kept in memory only"));
        return std::make_unique<MemoryPreferences>();
    }
    Log::Error(Str("The preference store ", path, " was unusable (", error, "); it was kept as ", aside,
                   " and a fresh store was started"));
    auto fresh = std::make_unique<SqlitePreferences>();
    error = fresh->Open(path);
    if (error.empty()) return fresh;
    Log::Error(Str("A fresh preference store could not be started at ", path, " (", error,
                   "); playing with preferences kept in memory only"));
    return std::make_unique<MemoryPreferences>();
}

}  // namespace wm
