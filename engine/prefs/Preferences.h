// The preference store: the game's only save data. String keys map to a 32-bit integer,
// a float or a string; a key holds one type at a time (writing another type replaces
// it). Reading a missing key, or a key of another type, gives 0, 0.0 or "".
//
// Reads come from an in-memory copy; every write goes to the backend at once. Writes
// made inside a Batch land together or not at all (the new-game and career resets).
//
// A store whose file cannot be written (a full disk, a read-only folder, an I/O error)
// keeps playing on its copy in memory and says so through saving(); the game tells the
// player and calls RetrySaving() at every scene start, which writes what was kept in
// memory once the file takes writes again.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wm {

enum class PrefType {
    Int,     // 32-bit signed integer
    Float,   // 32-bit float
    String,  // UTF-8 text of any content
};

struct PrefValue {
    PrefType type = PrefType::Int;
    int32_t i = 0;
    float f = 0;
    std::string s;
    bool operator==(const PrefValue&) const = default;
};

class Preferences {
  public:
    virtual ~Preferences() = default;

    bool HasKey(std::string_view key) const;
    int GetInt(std::string_view key) const;
    float GetFloat(std::string_view key) const;
    std::string GetString(std::string_view key) const;
    // The stored type of a key, if it exists.
    std::optional<PrefType> TypeOf(std::string_view key) const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    std::vector<std::string> Keys() const;
    size_t Size() const { return values.size(); }

    // "Ensure" idiom: write the default if the key is missing, then read it.
    int EnsureInt(std::string_view key, int fallback);
    float EnsureFloat(std::string_view key, float fallback);
    std::string EnsureString(std::string_view key, std::string_view fallback);

    // Groups writes so they are stored all together or not at all. Commit() stores them;
    // a Batch destroyed without Commit() undoes them. Batches may nest; only the
    // outermost one commits.
    class Batch {
      public:
        explicit Batch(Preferences& store);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void Commit();

      private:
        Preferences& store;
        bool done = false;
    };

    // Where the store lives, for messages ("memory" for the in-memory store).
    virtual std::string Location() const = 0;

    // False while writes do not reach the file (the store runs on its copy in memory).
    bool saving() const { return savingNow; }
    // Why not, in a few words ("" while saving).
    const std::string& notSavingReason() const { return notSavingWhy; }
    // Tries the file again after a fault; true when writes reach it (again, or always did).
    // Not inside a batch.
    virtual bool RetrySaving() { return savingNow; }

  protected:
    void SetSaving(bool on, std::string why = {}) {
        savingNow = on;
        notSavingWhy = on ? std::string() : std::move(why);
    }
    bool inBatch() const { return batchDepth > 0; }
    // The keys written since the outermost open batch began (each once).
    std::vector<std::string> BatchKeys() const;
    // Backend hooks. Load fills `values` at open.
    virtual void Persist(const std::string& key, const PrefValue& value) = 0;
    virtual void BeginTransaction() = 0;
    virtual void CommitTransaction() = 0;
    virtual void RollbackTransaction() = 0;

    std::map<std::string, PrefValue, std::less<>> values;

  private:
    void Write(std::string_view key, PrefValue value);
    int batchDepth = 0;
    bool savingNow = true;
    std::string notSavingWhy;
    // Values as they were before the open batch touched them (nullopt: key was absent).
    std::map<std::string, std::optional<PrefValue>, std::less<>> undo;
};

// A store that lives only as long as the object: for tests.
class MemoryPreferences : public Preferences {
  public:
    std::string Location() const override { return "memory"; }

  protected:
    void Persist(const std::string&, const PrefValue&) override {}
    void BeginTransaction() override {}
    void CommitTransaction() override {}
    void RollbackTransaction() override {}
};

// Opens the SQLite store at `path` (created when missing). Only a file that SQLite calls
// corrupt or not a database, and that fails its quick check, is renamed aside (the log
// says where) for a fresh store. Any other fault (I/O, busy, full, read-only) leaves the
// file where it is: the open is tried again, and if it still fails the store runs in
// memory on what could be read of the file, with saving() false, until RetrySaving().
std::unique_ptr<Preferences> OpenSqlitePreferences(const std::string& path);

}  // namespace wm
