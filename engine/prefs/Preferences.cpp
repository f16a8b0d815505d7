// Preference store front end: the typed reads over the in-memory copy, writes through
// to the backend, and batches with undo.
#include "engine/prefs/Preferences.h"

#include <cassert>

#include "engine/core/Log.h"

namespace wm {

// Serves reads from the `values` map and sends every Set through Write, which hands the value to
// the backend's Persist and updates the map. The first Batch opens a backend transaction, and
// while it is open Write notes each key's earlier value in `undo`. Commit of the outermost batch
// stores the lot; destroying it uncommitted rolls back the backend and restores the map from
// `undo`.
bool Preferences::HasKey(std::string_view key) const {
    return values.find(key) != values.end();
}

std::optional<PrefType> Preferences::TypeOf(std::string_view key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second.type;
}

int Preferences::GetInt(std::string_view key) const {
    auto it = values.find(key);
    return (it != values.end() && it->second.type == PrefType::Int) ? it->second.i : 0;
}

float Preferences::GetFloat(std::string_view key) const {
    auto it = values.find(key);
    return (it != values.end() && it->second.type == PrefType::Float) ? it->second.f : 0.0f;
}

std::string Preferences::GetString(std::string_view key) const {
    auto it = values.find(key);
    return (it != values.end() && it->second.type == PrefType::String) ? it->second.s : std::string();
}

void Preferences::SetInt(std::string_view key, int value) {
    PrefValue v;
    v.type = PrefType::Int;
    v.i = value;
    Write(key, std::move(v));
}

void Preferences::SetFloat(std::string_view key, float value) {
    PrefValue v;
    v.type = PrefType::Float;
    v.f = value;
    Write(key, std::move(v));
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    PrefValue v;
    v.type = PrefType::String;
    v.s = std::string(value);
    Write(key, std::move(v));
}

void Preferences::Write(std::string_view key, PrefValue value) {
    // One lookup per map, and the key copied only where a new entry needs it: the new game
    // writes some 150 keys in one batch, and these copies were most of its cost beyond
    // SQLite's own.
    auto it = values.lower_bound(key);
    bool found = it != values.end() && it->first == key;
    if (batchDepth > 0) {
        // Only the first write of a key in a batch is noted: if a key goes from 1 to 2 to 3,
        // `undo` keeps 1. A key that was absent is noted as nullopt.
        auto u = undo.lower_bound(key);
        if (u == undo.end() || u->first != key)
            undo.emplace_hint(u, std::string(key),
                              found ? std::optional<PrefValue>(it->second) : std::nullopt);
    }
    if (found) {
        // The backend goes first, so if Persist throws, the copy in memory keeps its old value.
        Persist(it->first, value);
        it->second = std::move(value);
        return;
    }
    std::string k(key);
    Persist(k, value);
    values.emplace_hint(it, std::move(k), std::move(value));
}

std::vector<std::string> Preferences::BatchKeys() const {
    std::vector<std::string> out;
    out.reserve(undo.size());
    for (auto& [k, old] : undo) out.push_back(k);
    return out;
}

std::vector<std::string> Preferences::Keys() const {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (auto& [k, v] : values) out.push_back(k);
    return out;
}

// A key that exists with another type is left alone, so the result is then 0 and not the fallback.
int Preferences::EnsureInt(std::string_view key, int fallback) {
    if (!HasKey(key)) SetInt(key, fallback);
    return GetInt(key);
}

float Preferences::EnsureFloat(std::string_view key, float fallback) {
    if (!HasKey(key)) SetFloat(key, fallback);
    return GetFloat(key);
}

std::string Preferences::EnsureString(std::string_view key, std::string_view fallback) {
    if (!HasKey(key)) SetString(key, fallback);
    return GetString(key);
}

Preferences::Batch::Batch(Preferences& s) : store(s) {
    // Only the outermost batch starts a transaction; nested ones just raise the depth.
    if (store.batchDepth++ == 0) {
        store.undo.clear();
        store.BeginTransaction();
    }
}

void Preferences::Batch::Commit() {
    if (done) return;
    done = true;
    if (--store.batchDepth == 0) {
        // `undo` is cleared after the hook, so BatchKeys() still lists the batch's keys during the
        // commit.
        store.CommitTransaction();
        store.undo.clear();
    }
}

Preferences::Batch::~Batch() {
    if (done) return;
    done = true;
    if (--store.batchDepth > 0) return;
    store.RollbackTransaction();
    // Puts the map back as it was before the batch: old values return, and keys the batch added
    // are erased.
    for (auto& [k, old] : store.undo) {
        if (old) {
            store.values[k] = *old;
        } else {
            store.values.erase(k);
        }
    }
    store.undo.clear();
}

}  // namespace wm
