// The SQLite backend of the preference store: one table in prefs.sqlite3, WAL journal,
// every value bound as a parameter. A committed write is in the WAL file before the
// call returns, so it survives the game being killed right after it.
//
// Faults never cost the save. Only a file SQLite reports as corrupt or not a database,
// and that fails its quick check, is moved aside. Anything else (a full disk, a
// read-only folder, an I/O error, a busy lock) leaves the file alone: the store keeps
// the values in memory, remembers which keys changed, and writes those keys in one
// transaction when the file takes writes again.
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/core/Log.h"
#include "engine/prefs/Preferences.h"

namespace wm {
namespace {

using Rows = std::map<std::string, PrefValue, std::less<>>;

bool IsCorruption(int code) {
    code &= 0xFF;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Reads every row of the table; SQLITE_DONE when all were read.
int ReadRows(sqlite3* db, const std::string& path, Rows& into) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &st, nullptr);
    if (rc != SQLITE_OK) return sqlite3_extended_errcode(db);
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const void* k = sqlite3_column_blob(st, 0);
        int klen = sqlite3_column_bytes(st, 0);
        std::string key(k ? static_cast<const char*>(k) : "", static_cast<size_t>(klen));
        PrefValue v;
        switch (sqlite3_column_int(st, 1)) {
            case 0:
                // Money and gold are 32-bit: a larger number in the file reads as the limit.
                v.type = PrefType::Int;
                v.i = static_cast<int32_t>(
                    std::clamp<sqlite3_int64>(sqlite3_column_int64(st, 2), INT32_MIN, INT32_MAX));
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
        into[key] = std::move(v);
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE ? SQLITE_DONE : sqlite3_extended_errcode(db);
}

// "file:" URI of a path, for the read-only snapshot.
std::string FileUri(const std::string& path) {
    std::string out = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

class SqlitePreferences : public Preferences {
  public:
    explicit SqlitePreferences(std::string filePath) : path(std::move(filePath)) {
        // Test-only: slow storage, so the store's kill test can land a kill inside a
        // purchase. Unset (the game's case) it costs nothing.
        if (const char* slow = std::getenv("WRECKMOOR_SLOW_PREFS_MS"))
            writeDelayMs = std::max(0, std::atoi(slow));
    }
    ~SqlitePreferences() override { Close(); }

    // Opens the file for reading and writing and reads every row into `into`. Returns ""
    // or what failed, with the SQLite code in `code`.
    std::string Attach(Rows& into, int& code) {
        code = SQLITE_OK;
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return Fail("cannot open", code);
        sqlite3_busy_timeout(db, 2000);
        if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
            return Fail("cannot set journal", code);
        std::string check;
        {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK)
                return Fail("quick check", code);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                check = t ? reinterpret_cast<const char*>(t) : "";
            }
            sqlite3_finalize(st);
        }
        if (check != "ok") {
            code = SQLITE_CORRUPT;
            return Fail("quick check failed: " + check, code, false);
        }
        if (!Exec("CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, "
                  "value)"))
            return Fail("cannot create table", code);
        into.clear();
        if (ReadRows(db, path, into) != SQLITE_DONE) {
            into.clear();
            return Fail("cannot read rows", code);
        }
        if (sqlite3_db_readonly(db, "main") == 1) {
            code = SQLITE_READONLY;
            return Fail("the file is read-only", code, false);
        }
        if (sqlite3_prepare_v3(db, "INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)", -1,
                               SQLITE_PREPARE_PERSISTENT, &upsert, nullptr) != SQLITE_OK)
            return Fail("cannot prepare write", code);
        return {};
    }

    // At start: open, trying a transient fault again; a corrupt file goes aside for a
    // fresh one; if the file still cannot be written, play on what can be read of it.
    void Start() {
        std::string error;
        int code = SQLITE_OK;
        for (int attempt = 0; attempt < 3; ++attempt) {
            error = Attach(values, code);
            if (error.empty()) return;
            if (IsCorruption(code)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50 * (attempt + 1)));
        }
        if (IsCorruption(code) && QuickCheckFails()) {
            std::string aside = MoveAside();
            if (!aside.empty()) {
                Log::Error(Str("The preference store ", path, " was unusable (", error, "); it was kept as ",
                               aside, " and a fresh store was started"));
                error = Attach(values, code);
                if (error.empty()) return;
                Log::Error(Str("A fresh preference store could not be started at ", path, " (", error, ")"));
                seeded = true;  // nothing of the old file is read again: what is played here is all there is
                InMemory(error);
                return;
            }
            Log::Error(Str("The preference store ", path, " is unusable (", error,
                           ") and could not be moved aside"));
            InMemory(error);
            return;
        }
        seeded = Snapshot(values);
        InMemory(error);
    }

    bool RetrySaving() override {
        if (saving()) return true;
        if (inBatch()) return false;
        Rows file;
        int code = SQLITE_OK;
        std::string error = Attach(file, code);
        if (!error.empty()) {
            Log::Warning(Str("The preference store ", path, " still cannot be written (", error, ")"));
            return false;
        }
        if (!seeded && !file.empty()) {
            // What was played without the file started from defaults: the file wins.
            values = std::move(file);
            dirty.clear();
            SetSaving(true);
            Log::Info(Str("The preference store ", path,
                          " could be read again; its saved progress is back (what was played while it could "
                          "not be read was not kept)"));
            return true;
        }
        std::vector<std::string> keys =
            seeded ? std::vector<std::string>(dirty.begin(), dirty.end()) : Keys();
        bool ok = Exec("BEGIN IMMEDIATE");
        for (size_t i = 0; ok && i < keys.size(); ++i) {
            auto it = values.find(keys[i]);
            if (it != values.end()) ok = Upsert(it->first, it->second);
        }
        ok = ok && Exec("COMMIT");
        if (!ok) {
            std::string why = sqlite3_errmsg(db);
            Exec("ROLLBACK");
            Close();
            Log::Warning(Str("The preference store ", path, " still cannot be written (", why, ")"));
            return false;
        }
        Log::Info(Str("The preference store ", path, " takes writes again; ", keys.size(),
                      " changed value(s) kept in memory were saved"));
        dirty.clear();
        seeded = true;
        SetSaving(true);
        return true;
    }

    std::string Location() const override { return saving() ? path : std::string("memory"); }

  protected:
    void Persist(const std::string& key, const PrefValue& v) override {
        if (!saving()) {
            dirty.insert(key);
            return;
        }
        if (writeDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(writeDelayMs));
        if (Upsert(key, v) || Upsert(key, v)) return;  // a transient fault gets one more try
        dirty.insert(key);
        Fall(Str("could not save preference '", key, "'"));
    }
    void BeginTransaction() override {
        if (!saving()) return;
        if (!Exec("BEGIN IMMEDIATE")) {
            Fall("could not start a transaction");
            return;
        }
        inTransaction = true;
    }
    void CommitTransaction() override {
        if (!saving() || !inTransaction) return;
        inTransaction = false;
        if (Exec("COMMIT")) return;
        inTransaction = true;  // Fall rolls it back and keeps its keys to write later
        Fall("could not commit preferences");
    }
    void RollbackTransaction() override {
        if (!saving() || !inTransaction) return;
        inTransaction = false;
        Exec("ROLLBACK");
    }

  private:
    bool Exec(const char* sql) {
        if (!db) return false;
        char* err = nullptr;
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
        if (err) sqlite3_free(err);
        return rc == SQLITE_OK;
    }
    bool Upsert(const std::string& key, const PrefValue& v) {
        if (!upsert) return false;
        sqlite3_reset(upsert);
        // The key and a string value outlive the step, so SQLite need not copy them.
        sqlite3_bind_text(upsert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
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
                sqlite3_bind_text(upsert, 3, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
                break;
        }
        bool ok = sqlite3_step(upsert) == SQLITE_DONE;
        sqlite3_reset(upsert);
        return ok;
    }
    std::string Fail(const std::string& what, int& code, bool takeCode = true) {
        if (takeCode) code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
        std::string msg = what + (db ? std::string(": ") + sqlite3_errmsg(db) : std::string());
        Close();
        return msg;
    }
    void Close() {
        if (upsert) sqlite3_finalize(upsert);
        upsert = nullptr;
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }
    // A write failed in play: what the file holds stays as it was (an open batch is
    // rolled back whole), and the store carries on in memory.
    void Fall(const std::string& what) {
        std::string why = Str(what, db ? Str(": ", sqlite3_errmsg(db)) : std::string());
        if (inTransaction) {
            Exec("ROLLBACK");
            for (std::string& k : BatchKeys()) dirty.insert(std::move(k));
            inTransaction = false;
        }
        Close();
        seeded = true;  // the copy in memory is the file's plus what changed
        InMemory(why);
    }
    void InMemory(const std::string& why) {
        SetSaving(false, why);
        Log::Error(Str("The preference store ", path, " cannot be written (", why,
                       "); the file is left as it is and progress is kept in memory only until it can be "
                       "written again"));
    }
    // The file's content read without writing anything, for playing while it cannot be
    // written. A file whose journal cannot be read is taken as it stands only when
    // there is no journal to miss.
    bool Snapshot(Rows& into) {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!fs::exists(path, ec)) return false;
        for (int way = 0; way < 2; ++way) {
            if (way == 1 && fs::exists(path + "-wal", ec) && fs::file_size(path + "-wal", ec) > 0) break;
            sqlite3* ro = nullptr;
            std::string name = way == 0 ? path : FileUri(path) + "?immutable=1";
            int flags = SQLITE_OPEN_READONLY | (way == 1 ? SQLITE_OPEN_URI : 0);
            bool ok = sqlite3_open_v2(name.c_str(), &ro, flags, nullptr) == SQLITE_OK;
            Rows rows;
            ok = ok && ReadRows(ro, path, rows) == SQLITE_DONE;
            sqlite3_close_v2(ro);
            if (ok) {
                into = std::move(rows);
                return true;
            }
        }
        into.clear();
        return false;
    }
    // Confirms what SQLite called corruption on a connection of its own, without writing.
    bool QuickCheckFails() {
        sqlite3* ro = nullptr;
        if (sqlite3_open_v2(path.c_str(), &ro, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(ro);
            return false;  // cannot tell: leave the file be
        }
        sqlite3_stmt* st = nullptr;
        bool fails = false;
        if (sqlite3_prepare_v2(ro, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
            fails = IsCorruption(sqlite3_extended_errcode(ro));
        } else {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                fails = !t || std::strcmp(reinterpret_cast<const char*>(t), "ok") != 0;
            } else {
                fails = IsCorruption(sqlite3_extended_errcode(ro));
            }
        }
        sqlite3_finalize(st);
        sqlite3_close_v2(ro);
        return fails;
    }
    // Moves the file (and its WAL and shared-memory files) aside under a name not in use.
    std::string MoveAside() {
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

    std::string path;
    sqlite3* db = nullptr;
    sqlite3_stmt* upsert = nullptr;
    bool inTransaction = false;
    std::set<std::string> dirty;  // changed while not saving: written when the file is back
    bool seeded = false;          // the copy in memory started from the file's content
    int writeDelayMs = 0;
};

}  // namespace

std::unique_ptr<Preferences> OpenSqlitePreferences(const std::string& path) {
    auto store = std::make_unique<SqlitePreferences>(path);
    store->Start();
    return store;
}

}  // namespace wm
