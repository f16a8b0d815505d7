// The Redis room directory; see RedisDirectory.h.
//
// Keys (one Redis, any number of processes):
//   wm:server:ID   hash (address, players, rooms) with a time-to-live, refreshed every heartbeat
//   wm:servers     sorted set: process ID -> when its registration runs out (Redis's clock)
//   wm:rooms       hash: FIELD -> the room's entry as JSON (owner, address, counts, flags, listed
//                  properties with their types); FIELD is the game version and the room's name,
//                  each prefixed by its length, so no name can be mistaken for another
//   wm:seats:FIELD sorted set: reservation token -> when it runs out
//   wm:token:TOKEN what the token was handed out for (operation, process, room, player's
//                  address and nickname), with the reservation's time-to-live
//   channel wm:rooms  "LENGTH:FIELD" then the new entry, nothing when the room closed
// Seats, names and tokens change only inside scripts, so Redis settles every race.
#include "server/directory/RedisDirectory.h"

#include <hiredis/hiredis.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "engine/core/Log.h"

namespace wm {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

namespace {

// The scripts spell "wm:servers" and "wm:rooms" out in their own text as well, so a name changed
// here must change there too.
constexpr const char* kServers = "wm:servers";
constexpr const char* kRooms = "wm:rooms";
// Redis keeps channels and keys in separate namespaces, so this channel can share its string with
// the kRooms hash without the two meeting.
constexpr const char* kChannel = "wm:rooms";

// Helpers every script starts with: Redis's own clock (so machines need not agree on
// the time), a length-prefixed part, and a token's binding.
constexpr const char* kLuaPrelude = R"lua(
local function now()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function part(s) return string.len(s) .. ':' .. s end
local function binding(op, server, field, ip, nick)
  return part(op) .. part(server) .. part(field) .. part(ip) .. part(nick)
end
local function alive(id, t)
  local until_ = redis.call('ZSCORE', 'wm:servers', id)
  return until_ and tonumber(until_) >= t
end
)lua";

// KEYS: server key, wm:servers. ARGV: id, address, players, rooms, ttl. Returns whether
// the registration was still there (0 after a Redis restart or a stall past the ttl).
constexpr const char* kHeartbeat = R"lua(
local existed = redis.call('EXISTS', KEYS[1])
redis.call('HSET', KEYS[1], 'address', ARGV[2], 'players', ARGV[3], 'rooms', ARGV[4])
redis.call('PEXPIRE', KEYS[1], ARGV[5])
redis.call('ZADD', KEYS[2], now() + tonumber(ARGV[5]), ARGV[1])
return existed
)lua";

// KEYS: wm:rooms. ARGV: field, entry JSON (empty: the room closed), id.
constexpr const char* kPublish = R"lua(
if ARGV[2] == '' then
  local raw = redis.call('HGET', KEYS[1], ARGV[1])
  if not raw then return 0 end
  local ok, e = pcall(cjson.decode, raw)
  if ok and e.server ~= ARGV[3] then return 0 end
  redis.call('HDEL', KEYS[1], ARGV[1])
  redis.call('DEL', 'wm:seats:' .. ARGV[1])
else
  redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
end
redis.call('PUBLISH', 'wm:rooms', part(ARGV[1]) .. ARGV[2])
return 1
)lua";

// KEYS: wm:rooms. ARGV: field, id, token, player's address, nickname, reservation ms.
// A seat here is taken at once (the count goes up); a seat elsewhere is reserved for
// the token. Open seats are the maximum less the players and the live reservations.
// A room whose creator is still on the way to its process already takes reservations.
constexpr const char* kJoin = R"lua(
local t = now()
local raw = redis.call('HGET', KEYS[1], ARGV[1])
if not raw then return {'gone'} end
local e = cjson.decode(raw)
if (e.pending and e.pending < t) or not alive(e.server, t) then return {'gone'} end
if not e.open then return {'closed'} end
local seats = 'wm:seats:' .. ARGV[1]
redis.call('ZREMRANGEBYSCORE', seats, '-inf', t)
local taken = e.players + redis.call('ZCARD', seats)
if e.max > 0 and taken >= e.max then return {'full', tostring(e.players), tostring(e.max)} end
if e.server == ARGV[2] then
  e.players = e.players + 1
  redis.call('HSET', KEYS[1], ARGV[1], cjson.encode(e))
  return {'here'}
end
local ms = tonumber(ARGV[6])
redis.call('ZADD', seats, t + ms, ARGV[3])
redis.call('PEXPIRE', seats, ms)
redis.call('SET', 'wm:token:' .. ARGV[3], binding('join', e.server, ARGV[1], ARGV[4], ARGV[5]), 'PX', ms)
return {'elsewhere', e.address}
)lua";

// KEYS: wm:rooms. ARGV: field, entry JSON (owner and address of the chosen process),
// token (empty when the room stays here), player's address, nickname, reservation ms,
// chosen process. The name is claimed unless a live room or a fresh claim holds it.
constexpr const char* kCreate = R"lua(
local t = now()
local raw = redis.call('HGET', KEYS[1], ARGV[1])
if raw then
  local ok, e = pcall(cjson.decode, raw)
  if ok and alive(e.server, t) and not (e.pending and e.pending < t) then return 'exists' end
end
local ms = tonumber(ARGV[6])
local e = cjson.decode(ARGV[2])
e.pending = t + ms
redis.call('HSET', KEYS[1], ARGV[1], cjson.encode(e))
redis.call('DEL', 'wm:seats:' .. ARGV[1])
if ARGV[3] ~= '' then
  redis.call('SET', 'wm:token:' .. ARGV[3], binding('create', ARGV[7], ARGV[1], ARGV[4], ARGV[5]), 'PX', ms)
end
return 'ok'
)lua";

// KEYS: wm:rooms. ARGV: token, field, id, player's address, nickname, operation. A token
// is gone after its first use, whoever presents it.
constexpr const char* kRedeem = R"lua(
local key = 'wm:token:' .. ARGV[1]
local b = redis.call('GET', key)
if not b then return 'invalid' end
redis.call('DEL', key)
if b ~= binding(ARGV[6], ARGV[3], ARGV[2], ARGV[4], ARGV[5]) then return 'mismatch' end
redis.call('ZREM', 'wm:seats:' .. ARGV[2], ARGV[1])
if ARGV[6] == 'join' then
  local raw = redis.call('HGET', KEYS[1], ARGV[2])
  if raw then
    local e = cjson.decode(raw)
    e.players = e.players + 1
    redis.call('HSET', KEYS[1], ARGV[2], cjson.encode(e))
  end
end
return 'ok'
)lua";

// KEYS: wm:servers. Returns id, address, players, rooms of every live process.
constexpr const char* kLive = R"lua(
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', now())
local out = {}
for _, id in ipairs(redis.call('ZRANGE', KEYS[1], 0, -1)) do
  local h = redis.call('HMGET', 'wm:server:' .. id, 'address', 'players', 'rooms')
  if h[1] then
    out[#out + 1] = id
    out[#out + 1] = h[1]
    out[#out + 1] = h[2] or '0'
    out[#out + 1] = h[3] or '0'
  end
end
return out
)lua";

// KEYS: wm:rooms. Returns field, entry of every listed room; removes (and announces) the
// rooms of processes that are gone and claims that were never used.
constexpr const char* kFullRead = R"lua(
local t = now()
local all = redis.call('HGETALL', KEYS[1])
local out = {}
for i = 1, #all, 2 do
  local ok, e = pcall(cjson.decode, all[i + 1])
  if not ok or type(e) ~= 'table' then
    redis.call('HDEL', KEYS[1], all[i])
  elseif not alive(e.server, t) or (e.pending and e.pending < t) then
    redis.call('HDEL', KEYS[1], all[i])
    redis.call('DEL', 'wm:seats:' .. all[i])
    if not e.pending then redis.call('PUBLISH', 'wm:rooms', part(all[i])) end
  elseif not e.pending then
    out[#out + 1] = all[i]
    out[#out + 1] = all[i + 1]
  end
end
return out
)lua";

// The values index Impl::sha and are handed to ScriptBody. A new script goes before kScriptCount,
// which sizes that array and ends the loading loop in Connect, and needs its own case in
// ScriptBody.
enum Script {
    kScriptHeartbeat,
    kScriptPublish,
    kScriptJoin,
    kScriptCreate,
    kScriptRedeem,
    kScriptLive,
    kScriptFullRead,
    kScriptCount
};
// kScriptFullRead has no case of its own and comes out of the default, so a script added without a
// case would silently run as the full read.
const char* ScriptBody(int s) {
    switch (s) {
        case kScriptHeartbeat:
            return kHeartbeat;
        case kScriptPublish:
            return kPublish;
        case kScriptJoin:
            return kJoin;
        case kScriptCreate:
            return kCreate;
        case kScriptRedeem:
            return kRedeem;
        case kScriptLive:
            return kLive;
        default:
            return kFullRead;
    }
}

// The length is in bytes, as string.len counts in the Lua part(), so both sides build the same
// text: "abc" becomes "3:abc".
std::string Part(const std::string& s) {
    return std::to_string(s.size()) + ":" + s;
}

// The directory's name for a room: its game version and name, each length-prefixed.
std::string FieldOf(const std::string& version, const std::string& name) {
    // The version's length marks where it ends and the name simply takes the rest: "1.0" and
    // "Lobby" give "3:1.0Lobby".
    return Part(version) + name;
}

// Reverses FieldOf. In "3:1.0Lobby" the colon is at 1 and n is 3, so the version is the three
// bytes from 2 on and the name is all that follows. On false neither output has been touched.
bool SplitField(const std::string& field, std::string& version, std::string& name) {
    size_t colon = field.find(':');
    // At most five digits may stand before the colon, which keeps n below 100000 and its
    // arithmetic far from overflow.
    if (colon == std::string::npos || colon == 0 || colon > 5) return false;
    size_t n = 0;
    for (size_t i = 0; i < colon; ++i) {
        if (field[i] < '0' || field[i] > '9') return false;
        n = n * 10 + static_cast<size_t>(field[i] - '0');
    }
    // The colon was found inside the string, so this subtraction cannot wrap. A length that claims
    // more bytes than are left is refused here, before substr would quietly return a shorter
    // version.
    if (field.size() - colon - 1 < n) return false;
    version = field.substr(colon + 1, n);
    name = field.substr(colon + 1 + n);
    return true;
}

// The tag keeps the type through Lua, whose numbers are all of one kind: the join, create and
// redeem scripts decode an entry and encode it again. An int 5 travels as ["i",5] and a float 5 as
// ["f",5.0], so each comes back as what it was.
Json ValueToJson(const NetValue& v) {
    switch (v.type()) {
        case NetValueType::Int:
            return Json::array({"i", *v.AsInt()});
        case NetValueType::Float:
            return Json::array({"f", *v.AsFloat()});
        case NetValueType::Bool:
            return Json::array({"b", *v.AsBool()});
        case NetValueType::String:
            return Json::array({"s", *v.AsString()});
    }
    // A value of another type becomes JSON null, which ValueFromJson refuses, so the reader drops
    // that property and keeps the rest of the room.
    return nullptr;
}

// Takes exactly the two-element arrays that ValueToJson writes. An unknown tag, or a tag that does
// not fit its value, gives nullopt.
std::optional<NetValue> ValueFromJson(const Json& j) {
    if (!j.is_array() || j.size() != 2 || !j[0].is_string()) return std::nullopt;
    const std::string tag = j[0].get<std::string>();
    const Json& x = j[1];
    // Read through double because a script may have re-encoded the number in another notation; a
    // double holds every int32 exactly.
    if (tag == "i" && x.is_number()) return NetValue(static_cast<int32_t>(x.get<double>()));
    if (tag == "f" && x.is_number()) return NetValue(x.get<float>());
    if (tag == "b" && x.is_boolean()) return NetValue(x.get<bool>());
    if (tag == "s" && x.is_string()) return NetValue(x.get<std::string>());
    return std::nullopt;
}

// The scripts read server, address, players, max and open by these very names, and DecodeEntry
// reads all seven, so renaming one means changing all three places. The create script adds
// "pending" itself, and publishing a freshly encoded entry is what removes it again.
std::string EncodeEntry(const RoomInfo& r, const std::string& server, const std::string& address) {
    Json props = Json::object();
    for (auto& [k, v] : r.customProperties) props[k] = ValueToJson(v);
    Json j{{"server", server}, {"address", address},     {"players", r.playerCount}, {"max", r.maxPlayers},
           {"open", r.isOpen}, {"visible", r.isVisible}, {"props", std::move(props)}};
    // Room properties may hold bytes that are not valid UTF-8, on which dump would throw by
    // default; the replace handler writes the Unicode replacement character instead. The -1 keeps
    // the JSON on one line.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A room of another process as read from its JSON, together with the process that owns it.
// Liveness uses the owner to drop the rooms of processes that are gone.
struct Entry {
    std::string server;
    std::string address;
    RoomInfo info;
};

// The name comes from the field, since the JSON does not carry it. Only text that is not a JSON
// object, or an entry without an owner, is refused; other missing or wrongly typed members fall
// back to empty, 0 or false.
bool DecodeEntry(const std::string& text, const std::string& name, Entry& out) {
    // With exceptions turned off, a syntax error comes back as a discarded value, so one bad entry
    // cannot throw through the directory's thread.
    Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    auto str = [&](const char* k) {
        return j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : "";
    };
    auto num = [&](const char* k) { return j.contains(k) && j[k].is_number() ? j[k].get<double>() : 0.0; };
    auto flag = [&](const char* k) { return j.contains(k) && j[k].is_boolean() && j[k].get<bool>(); };
    out.server = str("server");
    out.address = str("address");
    if (out.server.empty()) return false;
    // Starts from a blank RoomInfo so that nothing from an earlier use of `out` remains, above all
    // its properties.
    out.info = RoomInfo{};
    out.info.name = name;
    out.info.playerCount = static_cast<int>(num("players"));
    out.info.maxPlayers = static_cast<int>(num("max"));
    out.info.isOpen = flag("open");
    out.info.isVisible = flag("visible");
    if (j.contains("props") && j["props"].is_object())
        for (auto& [k, v] : j["props"].items())
            if (auto value = ValueFromJson(v)) out.info.customProperties.insert_or_assign(k, *value);
    return true;
}

// Uses the reply's own length, so zero bytes survive. An error reply gives its message just as a
// string would, so a caller that acts on the text has to check the type as well; null, nil and
// arrays give an empty string.
std::string ReplyText(const redisReply* r) {
    if (!r) return {};
    if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS || r->type == REDIS_REPLY_ERROR)
        return std::string(r->str, r->len);
    if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
    return {};
}

// freeReplyObject frees an array's elements along with it, so the element pointers used in
// callbacks are borrowed and end with the outer reply.
struct ReplyDeleter {
    void operator()(redisReply* r) const {
        if (r) freeReplyObject(r);
    }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

}  // namespace

// What follows the scheme is cut from the outside in: one trailing slash, the password up to the
// last '@', then the port after the last colon. "cache:6379" gives host "cache" and port 6379.
// Host and port are written only on success, the password already before the port is checked.
bool ParseRedisUrl(const std::string& url, std::string& host, int& port, std::string& password,
                   std::string& error) {
    const std::string scheme = "redis://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        error = Str("\"", url, "\" is not redis://HOST:PORT");
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // A URL without a password must leave none, because Open sends AUTH whenever this is not
    // empty.
    password.clear();
    // Searching from the end lets the password itself contain an '@'.
    if (size_t at = rest.rfind('@'); at != std::string::npos) {
        std::string auth = rest.substr(0, at);
        rest = rest.substr(at + 1);
        password = auth.size() > 0 && auth[0] == ':' ? auth.substr(1) : auth;
    }
    size_t colon = rest.rfind(':');
    // Needs a host before the colon and one to five characters after it. For "cache:6379" the size
    // is 10 and the colon is at 5, so the difference is 5, within the limit of 6. The limit also
    // keeps p at 99999 or less, well inside an int.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= rest.size() || rest.size() - colon > 6) {
        error = Str("\"", url, "\" is not redis://HOST:PORT");
        return false;
    }
    int p = 0;
    for (size_t i = colon + 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') {
            error = Str("\"", url, "\" has no valid port");
            return false;
        }
        p = p * 10 + (rest[i] - '0');
    }
    if (p < 1 || p > 65535) {
        error = Str("\"", url, "\" has no valid port");
        return false;
    }
    host = rest.substr(0, colon);
    port = p;
    return true;
}

// ---------------------------------------------------------------- the directory's thread

struct RedisDirectory::Impl {
    // Both references point at members of the RedisDirectory that owns this object; they have to
    // be initialised before it and outlive it.
    DirectoryOptions& o;
    const std::string& id;
    std::string host, password;
    int port = 0;
    // There are two links because a connection that has subscribed is given over to messages:
    // scripts go through `cmd`, room announcements come in on `sub`. Both are open or both are
    // null, except while Connect is at work.
    redisContext* cmd = nullptr;
    redisContext* sub = nullptr;
    // An eventfd in the thread's poll set. Writing to it ends the wait, so queued work does not
    // sit until the timeout.
    int wakeFd = -1;
    // The digests that SCRIPT LOAD returned, by Script value; EVALSHA names a script by them
    // instead of sending its text each time.
    std::string sha[kScriptCount];

    // From the server's thread.
    std::mutex inMutex;
    // Kept in call order, so the later of two entries for the same room wins. Each pair is the
    // game version and the room.
    std::vector<std::pair<std::string, RoomInfo>> publishes;
    std::vector<DirectoryRequest> requests;
    // A flag rather than a count: any number of lobby entries before the next pass share one read.
    bool fullReadWanted = false;
    // The latest load from SetLoad. Heartbeat sends it out and Create weighs it against the other
    // processes' load.
    size_t players = 0, rooms = 0;

    // To the server's thread.
    std::mutex outMutex;
    // Filled by Answer on the directory's thread and emptied by Deliver on the server's.
    std::vector<DirectoryAnswer> answers;
    std::map<std::string, std::vector<RoomInfo>> changes;  // by version
    // Tells Deliver to drop every remote room before it applies `changes`; Down sets it and
    // empties `changes` under one lock, so the two cannot be seen out of step.
    bool forget = false;

    // The thread's own.
    bool up = false;
    // Set by Start after the first successful connection. Until then Down neither logs nor counts
    // an outage, since Start reports the failure to its caller. Like the other fields of this
    // group it has no lock: Start touches it before the thread runs and Stop after the thread is
    // joined.
    bool everUp = false;
    // Carries the cause from Down, called deep inside Settle, back to the error text of Connect.
    std::string downReason;
    // Kept up to date during an outage too, because RepublishAll rebuilds this process's part of
    // the directory from it, and Stop closes the rooms listed here.
    std::map<std::string, std::string> own;  // field -> entry JSON, this process's rooms
    // What the service has been told, or is about to be told, about other processes' rooms; Learn
    // compares against it to forward real changes only.
    std::map<std::string, Entry> remote;     // field -> other processes' rooms
    struct Live {
        std::string address;
        long players = 0, rooms = 0;
    };
    // The processes as of the last Liveness answer, this one included, plus the creates sent their
    // way since.
    std::map<std::string, Live> live;
    // Rooms this process sent to others: each counts there until its seat's reservation
    // runs out, since the other's heartbeat may not show the player for a second or more
    // and the next create would otherwise go to the same process.
    struct Promise {
        std::string server;
        Clock::time_point until;
    };
    std::vector<Promise> promised;
    // Heartbeat, Liveness and FullRead each set their own next time as they queue their command,
    // so Connect has set all of these but nextReconnect, which Down and a failed reconnect in Loop
    // set.
    Clock::time_point nextHeartbeat{}, nextLiveness{}, nextReconnect{}, lastFullRead{}, nextResync{};
    // Replies carry no identifier, so Settle matches them by position alone: whatever appends a
    // command on `cmd` must push exactly one callback here.
    std::vector<std::function<void(redisReply*)>> replies;  // one per appended command

    mutable std::mutex statsMutex;
    DirectoryStats counters;

    // Non-blocking matters to Loop, which reads the descriptor until it fails; a blocking read on
    // an empty counter would hang the thread. A failed eventfd leaves -1, which Start checks for.
    Impl(DirectoryOptions& options, const std::string& serverId) : o(options), id(serverId) {
        wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~Impl() {
        Close();
        if (wakeFd >= 0) close(wakeFd);
    }

    // Writes add up in the descriptor's counter, so several wakes before the thread looks become
    // one. The result can be ignored: the write fails on a full counter, and then the descriptor
    // is readable already.
    void Wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof one);
    }
    // Takes a pointer to member so that one locked function serves every counter, as in
    // Count(&DirectoryStats::commands).
    void Count(uint64_t DirectoryStats::*field, uint64_t n = 1) {
        std::lock_guard lock(statsMutex);
        counters.*field += n;
    }

    // Nulling both pointers lets this run again on a closed pair, which happens when Connect
    // cleans up after Down. It leaves `up` alone; that is the caller's to set.
    void Close() {
        if (cmd) redisFree(cmd);
        if (sub) redisFree(sub);
        cmd = sub = nullptr;
    }

    // Returns a link that has answered a PING and now belongs to the caller, or null with `error`
    // filled and nothing left open.
    redisContext* Open(std::string& error) {
        // Milliseconds are split into whole seconds and microseconds: 1500 gives 1 and 500000.
        timeval tv{o.connectTimeoutMs / 1000, (o.connectTimeoutMs % 1000) * 1000};
        redisContext* c = redisConnectWithTimeout(host.c_str(), port, tv);
        if (!c || c->err) {
            error = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            return nullptr;
        }
        timeval ct{o.commandTimeoutMs / 1000, (o.commandTimeoutMs % 1000) * 1000};
        // From here on a silent Redis can hold up a single read only this long, so the thread
        // cannot hang in Settle for good.
        redisSetTimeout(c, ct);
        redisEnableKeepAlive(c);
        // Takes ownership of the reply and so frees it on every path. A null reply is a broken
        // link, an error reply a refusal.
        auto check = [&](Reply r, const char* what) {
            if (!r) {
                error = c->errstr[0] ? c->errstr : "no answer";
                return false;
            }
            if (r->type == REDIS_REPLY_ERROR) {
                error = Str(what, ": ", ReplyText(r.get()));
                return false;
            }
            return true;
        };
        bool ok = true;
        // AUTH has to come first, since a Redis that wants a password refuses PING without one.
        // The %s stays one argument even when the password contains spaces.
        if (!password.empty())
            ok = check(Reply(static_cast<redisReply*>(redisCommand(c, "AUTH %s", password.c_str()))), "AUTH");
        // Also catches a Redis that wants a password when the URL gave none: the connection itself
        // succeeds, but PING is answered with an error.
        if (ok) ok = check(Reply(static_cast<redisReply*>(redisCommand(c, "PING"))), "PING");
        if (!ok) {
            redisFree(c);
            return nullptr;
        }
        return c;
    }

    // Connects both links, loads the scripts, registers, publishes this process's rooms
    // again and reads the directory afresh.
    bool Connect(std::string& error) {
        // Starts from two closed links, so a retry does not leak the previous pair.
        Close();
        cmd = Open(error);
        if (!cmd) return false;
        sub = Open(error);
        if (!sub) {
            Close();
            return false;
        }
        // Loaded on every connect, because a restarted Redis has an empty script cache. The %b
        // takes a pointer and a length, so the script text is sent exactly as it is.
        for (int s = 0; s < kScriptCount; ++s) {
            std::string body = std::string(kLuaPrelude) + ScriptBody(s);
            Reply r(static_cast<redisReply*>(redisCommand(cmd, "SCRIPT LOAD %b", body.data(), body.size())));
            if (!r || r->type != REDIS_REPLY_STRING) {
                error = r ? Str("SCRIPT LOAD: ", ReplyText(r.get())) : std::string(cmd->errstr);
                Close();
                return false;
            }
            sha[s] = ReplyText(r.get());
        }
        // Subscribing before the FullRead below leaves no gap: a room published in between is in
        // the read, or waiting on this link, or both, and Learn ignores the repeat.
        Reply s(static_cast<redisReply*>(redisCommand(sub, "SUBSCRIBE %s", kChannel)));
        if (!s) {
            error = sub->errstr;
            Close();
            return false;
        }
        // Set before the first reply is read, because Settle fails everything at once while this
        // is false, and Down does nothing then.
        up = true;
        remote.clear();
        live.clear();
        // Registration goes first: the scripts count a room as gone when its owner is not in
        // wm:servers, so rooms published ahead of the heartbeat could be swept away by another
        // process's full read.
        Heartbeat();
        RepublishAll();
        Liveness();
        FullRead();
        if (!Settle()) {
            error = downReason;
            Close();
            up = false;
            return false;
        }
        return true;
    }

    // ---- commands: appended, then their replies read in order by Settle ----
    void Append(const std::vector<std::string>& args, std::function<void(redisReply*)> onReply) {
        // The command must find `cmd` open. hiredis copies the arguments into its output buffer
        // during the call, so these pointers into `args` need to hold only until then, and the
        // lengths let an argument contain any byte. Nothing is sent until Settle asks for a reply.
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        redisAppendCommandArgv(cmd, static_cast<int>(argv.size()), argv.data(), lens.data());
        replies.push_back(std::move(onReply));
        Count(&DirectoryStats::commands);
    }
    // Lays the command out as EVALSHA wants it: digest, number of keys, keys, arguments. A publish
    // becomes EVALSHA, digest, "1", "wm:rooms", field, JSON, id, which the script sees as KEYS[1]
    // and ARGV[1] to ARGV[3].
    void Script(int s, std::vector<std::string> keys, std::vector<std::string> args,
                std::function<void(redisReply*)> onReply) {
        std::vector<std::string> all{"EVALSHA", sha[s], std::to_string(keys.size())};
        all.insert(all.end(), keys.begin(), keys.end());
        all.insert(all.end(), args.begin(), args.end());
        Append(all, std::move(onReply));
    }
    // Reads every pending reply; false (and the directory down) when Redis went away.
    bool Settle() {
        // Taking the list out first lets a callback append commands of its own, as Heartbeat's
        // does through RepublishAll; those land in the emptied list and wait for the next Settle.
        std::vector<std::function<void(redisReply*)>> pending;
        pending.swap(replies);
        for (size_t i = 0; i < pending.size(); ++i) {
            void* raw = nullptr;
            // The first call sends the whole buffer, so all commands of a pass share one round
            // trip; later calls mostly find their reply already read.
            if (!up || redisGetReply(cmd, &raw) != REDIS_OK || !raw) {
                if (up) Down(cmd->errstr[0] ? cmd->errstr : "no answer");
                // Every callback still outstanding runs with null, which is how a waiting join or
                // create gets its Unavailable answer instead of silence.
                for (size_t j = i; j < pending.size(); ++j) pending[j](nullptr);
                return false;
            }
            Reply r(static_cast<redisReply*>(raw));
            // The link still works, but every EVALSHA would fail from now on. Going down makes
            // Loop reconnect, and Connect loads the scripts again. The rfind from position 0 tests
            // for a prefix.
            if (r->type == REDIS_REPLY_ERROR && ReplyText(r.get()).rfind("NOSCRIPT", 0) == 0) {
                Down("Redis forgot the directory's scripts");
                for (size_t j = i; j < pending.size(); ++j) pending[j](nullptr);
                return false;
            }
            // Any other error concerns this one command, so the link stays up and the callback
            // gets the error reply and has to recognise it by type.
            if (r->type == REDIS_REPLY_ERROR)
                Log::Warning(Str("Directory: Redis refused a command: ", ReplyText(r.get())));
            pending[i](r.get());
        }
        return true;
    }

    // Only the first call of an outage acts, so the first reason is the one kept. `own` is left as
    // it is for the republishing later.
    void Down(const std::string& reason) {
        if (!up) return;
        up = false;
        downReason = reason;
        Close();
        if (everUp) {
            Count(&DirectoryStats::outages);
            Log::Warning(Str("Directory: lost Redis at ", o.url, " (", reason,
                             "); serving this process's rooms alone until it is back"));
        }
        // Emptying `remote` makes Learn treat each room as new after the reconnect, so the service
        // hears of all of them again.
        remote.clear();
        live.clear();
        std::lock_guard lock(outMutex);
        forget = true;
        // Changes not yet delivered speak of rooms that are being forgotten; Deliver handles
        // `forget` first, so leaving them here would bring those rooms back.
        changes.clear();
        nextReconnect = Clock::now() + std::chrono::milliseconds(o.reconnectMs);
    }

    // Renews the registration and its time-to-live with the current load. o.heartbeatMs has to
    // stay well below o.ttlMs, or the registration lapses between two beats and other processes
    // drop this one's rooms.
    void Heartbeat() {
        size_t p, r;
        {
            std::lock_guard lock(inMutex);
            p = players;
            r = rooms;
        }
        Script(kScriptHeartbeat, {"wm:server:" + id, kServers},
               {id, o.publicAddress, std::to_string(p), std::to_string(r), std::to_string(o.ttlMs)},
               [this](redisReply* reply) {
                   // Registered anew (Redis restarted or lost us): our rooms go back in.
                   if (reply && reply->type == REDIS_REPLY_INTEGER && reply->integer == 0 && !own.empty()) {
                       Log::Info(Str("Directory: registration had lapsed; publishing ", own.size(),
                                     " rooms again"));
                       RepublishAll();
                   }
               });
        nextHeartbeat = Clock::now() + std::chrono::milliseconds(o.heartbeatMs);
    }

    // Each script writes the entry whole, so publishing a room twice leaves the same entry.
    void RepublishAll() {
        for (auto& [field, json] : own)
            Script(kScriptPublish, {kRooms}, {field, json, id}, [](redisReply*) {});
    }

    // Rebuilds `live` from a flat list of four strings per process: id, address, players, rooms.
    // The loop condition leaves out an incomplete last group.
    void Liveness() {
        Script(kScriptLive, {kServers}, {}, [this](redisReply* r) {
            if (!r || r->type != REDIS_REPLY_ARRAY) return;
            size_t before = live.size();
            live.clear();
            for (size_t i = 0; i + 3 < r->elements; i += 4) {
                Live l;
                l.address = ReplyText(r->element[i + 1]);
                l.players = std::atol(ReplyText(r->element[i + 2]).c_str());
                l.rooms = std::atol(ReplyText(r->element[i + 3]).c_str());
                live[ReplyText(r->element[i])] = l;
            }
            auto now = Clock::now();
            std::erase_if(promised, [&](const Promise& p) { return p.until <= now; });
            // The list has just been rebuilt from heartbeats, so the creates sent out earlier are
            // added again: 10 reported players and two promises count as 12. A player the
            // heartbeat already includes counts twice until the promise ends, which only makes
            // that process look busier.
            for (auto& p : promised)
                if (auto it = live.find(p.server); it != live.end()) {
                    it->second.players += 1;
                    it->second.rooms += 1;
                }
            // The rooms of a process that stopped answering leave every list.
            std::vector<std::string> gone;
            // Collected first and forgotten afterwards, because Forget erases from `remote` and
            // would invalidate the iterator of this loop.
            for (auto& [field, e] : remote)
                if (!live.count(e.server)) gone.push_back(field);
            for (auto& field : gone) Forget(field);
            if (live.size() != before)
                Log::Info(Str("Directory: ", live.size(), " room-server processes live"));
            std::lock_guard lock(statsMutex);
            counters.liveServers = live.size();
        });
        nextLiveness = Clock::now() + std::chrono::milliseconds(o.livenessMs);
    }

    // Reconciles `remote` with the whole hash: what is missing there is forgotten, the rest goes
    // through Learn, which passes on only differences. A read that finds nothing new therefore
    // sends the service nothing.
    void FullRead() {
        Script(kScriptFullRead, {kRooms}, {}, [this](redisReply* r) {
            if (!r || r->type != REDIS_REPLY_ARRAY) return;
            std::map<std::string, Entry> fresh;
            for (size_t i = 0; i + 1 < r->elements; i += 2) {
                std::string field = ReplyText(r->element[i]), version, name;
                Entry e;
                if (!SplitField(field, version, name) || !DecodeEntry(ReplyText(r->element[i + 1]), name, e))
                    continue;
                // The service holds this process's own rooms itself, so they must not reach it as
                // remote ones.
                if (e.server == id) continue;
                fresh[field] = std::move(e);
            }
            std::vector<std::string> gone;
            for (auto& [field, e] : remote)
                if (!fresh.count(field)) gone.push_back(field);
            for (auto& field : gone) Forget(field);
            for (auto& [field, e] : fresh) Learn(field, std::move(e));
            Count(&DirectoryStats::fullReads);
        });
        lastFullRead = Clock::now();
        // Redis does not repeat a published message that was missed, so a read every five seconds
        // bounds how long a list can stay wrong.
        nextResync = lastFullRead + std::chrono::seconds(5);
    }

    // ---- other processes' rooms, forwarded to the service as changes ----
    void Learn(const std::string& field, Entry e) {
        // Forwards a room only when it is new or something about it has changed, since both
        // announcements and full reads repeat what is known already.
        std::string version, name;
        if (!SplitField(field, version, name)) return;
        auto it = remote.find(field);
        if (it != remote.end() && it->second.info.playerCount == e.info.playerCount &&
            it->second.info.maxPlayers == e.info.maxPlayers && it->second.info.isOpen == e.info.isOpen &&
            it->second.info.isVisible == e.info.isVisible &&
            it->second.info.customProperties == e.info.customProperties && it->second.server == e.server)
            return;  // nothing a lobby would see
        // Copied before the entry is moved into `remote` on the next line.
        RoomInfo info = e.info;
        remote[field] = std::move(e);
        std::lock_guard lock(outMutex);
        changes[version].push_back(std::move(info));
    }
    void Forget(const std::string& field) {
        auto it = remote.find(field);
        // A room that was not known needs no removal. This also covers the closing of this
        // process's own rooms, whose announcement comes back here without an owner to tell it by.
        if (it == remote.end()) return;
        std::string version, name;
        SplitField(field, version, name);
        RoomInfo gone;
        gone.name = name;
        // The service gets a RoomInfo holding just the name and this flag.
        gone.removedFromList = true;
        remote.erase(it);
        std::lock_guard lock(outMutex);
        changes[version].push_back(std::move(gone));
    }

    void ReadSubscription() {
        if (!sub) return;
        // The zero timeout only asks whether bytes are waiting; without it redisBufferRead would
        // block for up to the command timeout on a quiet channel.
        pollfd p{sub->fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && redisBufferRead(sub) != REDIS_OK) {
            Down(sub->errstr[0] ? sub->errstr : "the subscription closed");
            return;
        }
        // One read can bring several messages or part of one. The loop takes out the complete ones
        // and leaves at the first null, with the partial message kept in the reader for the next
        // pass.
        for (;;) {
            void* raw = nullptr;
            if (redisGetReplyFromReader(sub, &raw) != REDIS_OK) {
                Down("the subscription sent garbage");
                return;
            }
            if (!raw) return;
            Reply r(static_cast<redisReply*>(raw));
            // A message is "message", the channel and the text; anything else, such as a
            // subscription confirmation, is passed over.
            if (r->type != REDIS_REPLY_ARRAY || r->elements != 3 || ReplyText(r->element[0]) != "message")
                continue;
            std::string text = ReplyText(r->element[2]);
            size_t colon = text.find(':');
            if (colon == std::string::npos) continue;
            // The field carries a length prefix of its own, so it needs an outer one:
            // "10:3:1.0Lobby{...}" has n = 10, the field "3:1.0Lobby" and the JSON behind it. Text
            // that is no number gives 0 and an empty field, which SplitField refuses.
            size_t n = std::strtoul(text.substr(0, colon).c_str(), nullptr, 10);
            if (text.size() - colon - 1 < n) continue;
            std::string field = text.substr(colon + 1, n), body = text.substr(colon + 1 + n);
            std::string version, name;
            if (!SplitField(field, version, name)) continue;
            if (body.empty()) {
                Forget(field);
                continue;
            }
            Entry e;
            // Redis sends an announcement to all subscribers, the publishing process among them,
            // so its own rooms are filtered out here.
            if (!DecodeEntry(body, name, e) || e.server == id) continue;
            Learn(field, std::move(e));
        }
    }

    // ---- requests ----
    void Answer(DirectoryAnswer a) {
        std::lock_guard lock(outMutex);
        answers.push_back(std::move(a));
    }

    // Gives each request one answer, at once when Redis is down and otherwise from the script's
    // callback during Settle. The answer carries the request's id, as it reaches the service later
    // through Deliver.
    void Handle(const DirectoryRequest& q) {
        Count(&DirectoryStats::requests);
        DirectoryAnswer a;
        a.id = q.id;
        if (!up) {
            Answer(a);  // Unavailable
            return;
        }
        std::string field = FieldOf(q.version, q.room);
        // Holds its own copy of the answer, with only the id filled in. The callbacks below use it
        // for a null or error reply.
        auto unavailable = [this, a](redisReply*) mutable {
            a.outcome = DirectoryAnswer::Outcome::Unavailable;
            Answer(a);
        };
        switch (q.kind) {
            case DirectoryRequest::Kind::Join: {
                // Made before it is known whether a seat elsewhere is needed, because the script
                // decides and stores the token in one step; for a seat here it goes unused.
                std::string token = RandomHex(16);
                Script(kScriptJoin, {kRooms},
                       {field, id, token, q.peerAddress, q.nickName, std::to_string(o.reservationMs)},
                       [this, a, q, token, unavailable](redisReply* r) mutable {
                           if (!r || r->type != REDIS_REPLY_ARRAY || r->elements < 1) return unavailable(r);
                           std::string what = ReplyText(r->element[0]);
                           if (what == "here") {
                               a.outcome = DirectoryAnswer::Outcome::Here;
                           } else if (what == "elsewhere" && r->elements >= 2) {
                               a.outcome = DirectoryAnswer::Outcome::Elsewhere;
                               a.address = ReplyText(r->element[1]);
                               a.token = token;
                           } else if (what == "full" && r->elements >= 3) {
                               a.outcome = DirectoryAnswer::Outcome::Refused;
                               a.code = NetErrorCode::GameFull;
                               // The first number is players without reservations: with 3 players,
                               // 1 live reservation and a maximum of 4 the room is full and the
                               // text says 3/4.
                               a.message = Str("room \"", q.room, "\" is full (", ReplyText(r->element[1]),
                                               "/", ReplyText(r->element[2]), ")");
                           } else if (what == "closed") {
                               a.outcome = DirectoryAnswer::Outcome::Refused;
                               a.code = NetErrorCode::GameClosed;
                               a.message = Str("room \"", q.room, "\" is closed");
                           } else {
                               a.outcome = DirectoryAnswer::Outcome::Refused;
                               a.code = NetErrorCode::GameDoesNotExist;
                               a.message = Str("no room named \"", q.room, "\"");
                           }
                           Answer(a);
                       });
                break;
            }
            case DirectoryRequest::Kind::Create: {
                // The least-loaded live process holds the room; this one when it is as light.
                std::string target = id, address = o.publicAddress;
                // Fewer players win, then fewer rooms, and a full tie stays here. With 5 players
                // here, A at 3 players and 2 rooms and B at 3 and 1, A replaces this process and B
                // then replaces A.
                long best = 0, bestRooms = 0;
                {  // this process's own load is known now; the others' as of their heartbeats
                    std::lock_guard lock(inMutex);
                    best = static_cast<long>(players);
                    bestRooms = static_cast<long>(rooms);
                }
                for (auto& [server, l] : live)
                    if (server != id && (l.players < best || (l.players == best && l.rooms < bestRooms))) {
                        target = server;
                        address = l.address;
                        best = l.players;
                        bestRooms = l.rooms;
                    }
                // Counted at once, so another create in the same pass already sees the added load.
                // The promise repeats it after Liveness has rebuilt the list.
                if (target != id) {
                    live[target].players += 1;
                    live[target].rooms += 1;
                    promised.push_back({target, Clock::now() + std::chrono::milliseconds(o.reservationMs)});
                }
                // An empty token stands for "the room stays here", both to the script, which then
                // stores no binding, and to the callback below.
                std::string token = target == id ? std::string() : RandomHex(16);
                Script(kScriptCreate, {kRooms},
                       {field, EncodeEntry(q.entry, target, address), token, q.peerAddress, q.nickName,
                        std::to_string(o.reservationMs), target},
                       [this, a, q, token, address, unavailable](redisReply* r) mutable {
                           std::string what = ReplyText(r);
                           // Has to come before the comparisons, because any text other than
                           // "exists" is taken as success below. ReplyText accepts the null reply
                           // in the line above.
                           if (!r || r->type == REDIS_REPLY_ERROR) return unavailable(r);
                           if (what == "exists") {
                               a.outcome = DirectoryAnswer::Outcome::Refused;
                               a.code = NetErrorCode::GameIdAlreadyExists;
                               a.message = Str("a room named \"", q.room, "\" exists already");
                           } else if (token.empty()) {
                               a.outcome = DirectoryAnswer::Outcome::Here;
                           } else {
                               a.outcome = DirectoryAnswer::Outcome::Elsewhere;
                               a.address = address;
                               a.token = token;
                           }
                           Answer(a);
                       });
                break;
            }
            case DirectoryRequest::Kind::Redeem: {
                // These two words are part of the binding the create and join scripts stored, so
                // they must match them exactly, or every token is a mismatch.
                std::string op = q.creating ? "create" : "join";
                // The script compares the stored binding with this process, room, address and
                // nickname, so a token is good only at the process it was made out for and for the
                // player who asked.
                Script(kScriptRedeem, {kRooms}, {q.token, field, id, q.peerAddress, q.nickName, op},
                       [this, a, unavailable](redisReply* r) mutable {
                           std::string what = ReplyText(r);
                           if (!r || r->type == REDIS_REPLY_ERROR) return unavailable(r);
                           if (what == "ok") {
                               a.outcome = DirectoryAnswer::Outcome::Here;
                           } else {
                               a.outcome = DirectoryAnswer::Outcome::Refused;
                               a.code = NetErrorCode::InvalidOperation;
                               a.message = what == "mismatch"
                                               ? "the reservation was made for another player or room"
                                               : "the reservation is unknown, used or expired";
                           }
                           Answer(a);
                       });
                break;
            }
        }
    }

    // One pass of the thread: queued work, due housekeeping, the subscription.
    void Work() {
        // The queues are swapped out under the lock and worked through without it, so the server's
        // thread does not wait on Redis to queue something.
        std::vector<std::pair<std::string, RoomInfo>> pubs;
        std::vector<DirectoryRequest> reqs;
        bool wantFull = false;
        {
            std::lock_guard lock(inMutex);
            pubs.swap(publishes);
            reqs.swap(requests);
            wantFull = std::exchange(fullReadWanted, false);
        }
        // Publishes go before requests, so a join queued in the same pass already meets the newest
        // entry. `own` is updated even while Redis is down.
        for (auto& [version, entry] : pubs) {
            std::string field = FieldOf(version, entry.name);
            std::string json =
                entry.removedFromList ? std::string() : EncodeEntry(entry, id, o.publicAddress);
            // Empty text means the room closed, here as in the publish script.
            if (json.empty())
                own.erase(field);
            else
                own[field] = json;
            Count(&DirectoryStats::publishes);
            if (up) Script(kScriptPublish, {kRooms}, {field, json, id}, [](redisReply*) {});
        }
        for (auto& q : reqs) Handle(q);
        if (!up) return;
        auto now = Clock::now();
        if (now >= nextHeartbeat) Heartbeat();
        if (now >= nextLiveness) Liveness();
        // A wanted read runs once the last is o.fullReadMinMs old; until then the wish goes back
        // into the flag, so a rush of lobby entries costs one read per interval.
        if (now >= nextResync ||
            (wantFull && now - lastFullRead >= std::chrono::milliseconds(o.fullReadMinMs)))
            FullRead();
        else if (wantFull) {
            std::lock_guard lock(inMutex);
            fullReadWanted = true;  // soon: shares the next read
        }
        // The only place in a pass where replies are read: everything queued above is answered
        // here, or failed together when the link is gone.
        if (!Settle()) return;
        ReadSubscription();
    }

    // An overdue time gives 0. The cap of 50 ms covers what this does not look at, such as
    // nextResync, a full read held back, or commands a callback appended for the next Settle.
    int WaitMs() const {
        auto now = Clock::now();
        auto until = up ? std::min(nextHeartbeat, nextLiveness) : nextReconnect;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        return static_cast<int>(std::clamp<long long>(ms, 0, 50));
    }
};

// Each object draws a new random id, so a restarted process registers as another one and does not
// pass for its predecessor. No connection is made before Start.
RedisDirectory::RedisDirectory(DirectoryOptions o) : options(std::move(o)), id(RandomHex(8)) {
    impl = std::make_unique<Impl>(options, id);
}

RedisDirectory::~RedisDirectory() {
    Stop();
}

// Makes the first connection on the caller's thread, so a wrong URL or an unreachable Redis is
// reported to the caller and no thread starts. Later losses are retried by Loop.
bool RedisDirectory::Start(std::string& error) {
    if (!ParseRedisUrl(options.url, impl->host, impl->port, impl->password, error)) return false;
    if (impl->wakeFd < 0) {
        error = "cannot make the directory's wake-up descriptor";
        return false;
    }
    std::string why;
    if (!impl->Connect(why)) {
        error = Str("cannot reach Redis at ", options.url, ": ", why);
        return false;
    }
    impl->everUp = true;
    {
        std::lock_guard lock(impl->statsMutex);
        impl->counters.up = true;
    }
    // Cleared before the thread exists, since Loop tests it first.
    stopping = false;
    thread = std::thread([this] { Loop(); });
    return true;
}

// Returns at once when the thread is not running, so the destructor may call it after an explicit
// stop. Once the thread is joined, the caller may touch its fields without a lock.
void RedisDirectory::Stop() {
    if (!thread.joinable()) return;
    // Set before the wake-up; the other way round the thread could wake, find it still false and
    // go back to waiting.
    stopping = true;
    impl->Wake();
    thread.join();
    // Leave at once rather than when the time-to-live runs out.
    if (impl->up && impl->cmd) {
        // The empty entry makes the script remove each room and announce it, so other processes
        // take it off their lists right away.
        for (auto& [field, json] : impl->own)
            impl->Script(kScriptPublish, {kRooms}, {field, "", id}, [](redisReply*) {});
        // The scripts judge a process by this sorted set alone, so removing the hash below would
        // not be enough to make it count as gone.
        impl->Append({"ZREM", kServers, id}, [](redisReply*) {});
        impl->Append({"DEL", "wm:server:" + id}, [](redisReply*) {});
        impl->Settle();
    }
    impl->Close();
}

// Runs Work in an outage as well, which keeps `own` current and answers requests as unavailable.
void RedisDirectory::Loop() {
    while (!stopping.load()) {
        if (!impl->up && Clock::now() >= impl->nextReconnect) {
            std::string why;
            if (impl->Connect(why)) {
                Log::Info(Str("Directory: Redis at ", options.url,
                              " is back; registered again and published ", impl->own.size(), " rooms"));
            } else {
                // A connection that fails before Connect sets `up` does not pass through Down, so
                // the next try is put off here; otherwise each round would try again at once.
                impl->nextReconnect = Clock::now() + std::chrono::milliseconds(options.reconnectMs);
            }
        }
        impl->Work();
        {
            std::lock_guard lock(impl->statsMutex);
            // Copied under the lock because stats() runs on other threads and must not read `up`
            // or `remote` themselves.
            impl->counters.up = impl->up;
            impl->counters.remoteRooms = impl->remote.size();
        }
        // Built anew each round, since the subscription's descriptor changes with each reconnect
        // and is missing while Redis is down.
        std::vector<pollfd> fds{{impl->wakeFd, POLLIN, 0}};
        if (impl->up && impl->sub) fds.push_back({impl->sub->fd, POLLIN, 0});
        poll(fds.data(), fds.size(), impl->WaitMs());
        uint64_t drained;
        // A read sets the counter back to zero and the next one fails, which ends the loop.
        // Callers queue their work before they wake the thread, so whatever this drains is picked
        // up by the Work that follows.
        while (read(impl->wakeFd, &drained, sizeof drained) > 0) {
        }
    }
}

// Returns without waiting for Redis. An entry marked removedFromList closes the room in the
// directory.
void RedisDirectory::Publish(const std::string& version, const RoomInfo& entry) {
    {
        std::lock_guard lock(impl->inMutex);
        impl->publishes.emplace_back(version, entry);
    }
    impl->Wake();
}

// The outcome comes later, through a Deliver call, under the request's id.
void RedisDirectory::Request(const DirectoryRequest& request) {
    {
        std::lock_guard lock(impl->inMutex);
        impl->requests.push_back(request);
    }
    impl->Wake();
}

// The version is not needed, as one full read covers the rooms of every version.
void RedisDirectory::LobbyEntered(const std::string&) {
    {
        std::lock_guard lock(impl->inMutex);
        impl->fullReadWanted = true;
    }
    impl->Wake();
}

// Does not wake the thread: the next heartbeat sends the numbers, and Create reads them directly.
void RedisDirectory::SetLoad(size_t players, size_t rooms) {
    std::lock_guard lock(impl->inMutex);
    impl->players = players;
    impl->rooms = rooms;
}

// Everything is swapped out first and the service is called without the lock, so the directory's
// thread is not held up and the service may call back into this class. Returns whether there was
// anything to deliver.
bool RedisDirectory::Deliver(RoomService& service) {
    std::vector<DirectoryAnswer> answers;
    std::map<std::string, std::vector<RoomInfo>> changes;
    bool forget = false;
    {
        std::lock_guard lock(impl->outMutex);
        answers.swap(impl->answers);
        changes.swap(impl->changes);
        forget = std::exchange(impl->forget, false);
    }
    // This order matters: rooms from before an outage go first, then come the changes learned
    // since, and the answers last, when the lists are current.
    if (forget) service.ForgetRemoteRooms();
    for (auto& [version, list] : changes) service.RemoteRoomsChanged(version, list);
    for (auto& a : answers) service.Answer(a);
    return forget || !changes.empty() || !answers.empty();
}

DirectoryStats RedisDirectory::stats() const {
    std::lock_guard lock(impl->statsMutex);
    return impl->counters;
}

}  // namespace wm
