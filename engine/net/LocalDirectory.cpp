// The directory of one process's hosts; see LocalDirectory.h.
#include "engine/net/LocalDirectory.h"

#include <sys/random.h>

#include <chrono>
#include <tuple>

#include "engine/core/Log.h"

namespace wm {

// Gives two lower-case digits per byte, high half first: 0xA7 becomes "a7", and 16 bytes make 32
// characters.
std::string RandomHex(size_t bytes) {
    std::vector<uint8_t> raw(bytes);
    size_t got = 0;
    while (got < bytes) {
        // One call may return fewer bytes than asked for, so the next one continues after those
        // already filled.
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : raw) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// One host's view of the directory. It adds the host's index to each call, so a host can't speak
// for another by mistake. It holds a plain reference, so it must not be used after the directory
// is gone.
struct LocalDirectory::Endpoint : RoomDirectory {
    Endpoint(LocalDirectory& d, size_t i) : directory(d), index(i) {}
    void Publish(const std::string& version, const RoomInfo& entry) override {
        directory.Publish(index, version, entry);
    }
    void Request(const DirectoryRequest& request) override { directory.Request(index, request); }
    // Nothing to read afresh: every change reaches every lobby as it happens.
    void LobbyEntered(const std::string&) override {}
    LocalDirectory& directory;
    size_t index;
};

LocalDirectory::LocalDirectory(size_t hosts, Options o) : options(std::move(o)), inboxes(hosts) {
    for (size_t i = 0; i < hosts; ++i) endpoints.push_back(std::make_unique<Endpoint>(*this, i));
}

LocalDirectory::~LocalDirectory() = default;

// Seconds. The steady clock is used because a change to the system's wall time must not expire
// reservations or extend them.
double LocalDirectory::Now() const {
    if (options.clock) return options.clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LocalDirectory::SetAddress(size_t index, std::string address) {
    std::lock_guard lock(mutex);
    inboxes.at(index).address = std::move(address);
}

RoomDirectory& LocalDirectory::Host(size_t index) {
    return *endpoints.at(index);
}

// Takes the mail and leaves an empty box under one lock, so each message is handed out once and
// none posted meanwhile is lost.
LocalDirectory::Mail LocalDirectory::Collect(size_t index) {
    std::lock_guard lock(mutex);
    return std::exchange(inboxes.at(index).mail, Mail{});
}

// Collect has released the lock before the service is called, so the service may call Publish or
// Request from its handlers. Room changes go first, so the service knows them when it handles the
// answers. Returns whether there was any mail.
bool LocalDirectory::Deliver(size_t index, RoomService& service) {
    Mail mail = Collect(index);
    for (auto& [version, list] : mail.changes) service.RemoteRoomsChanged(version, list);
    for (auto& a : mail.answers) service.Answer(a);
    return !mail.answers.empty() || !mail.changes.empty();
}

size_t LocalDirectory::RoomCount() const {
    std::lock_guard lock(mutex);
    return rooms.size();
}

// The caller must hold the lock. The host the change came from is left out, as it knows its own
// room.
void LocalDirectory::Tell(size_t except, const std::string& version, const RoomInfo& entry) {
    for (size_t h = 0; h < inboxes.size(); ++h)
        if (h != except) inboxes[h].mail.changes[version].push_back(entry);
}

void LocalDirectory::Publish(size_t from, const std::string& version, const RoomInfo& entry) {
    std::lock_guard lock(mutex);
    Key key{version, entry.name};
    auto it = rooms.find(key);
    if (entry.removedFromList) {
        // Only the host that holds the room closes it: the name may be claimed anew elsewhere.
        if (it == rooms.end() || it->second.host != from) return;
        // A room still pending was never announced, so the other hosts have nothing to remove.
        bool wasListed = !it->second.pending;
        rooms.erase(it);
        if (wasListed) Tell(from, version, entry);
        return;
    }
    Room& room = it == rooms.end() ? rooms[key] : it->second;
    if (it != rooms.end() && room.host != from)
        Log::Warning(Str("Room server: host ", from + 1, " holds room \"", entry.name,
                         "\" that the directory gave to host ", room.host + 1));
    // The publishing host becomes the holder even after the warning above. Its entry replaces the
    // directory's estimated player count, and a pending claim becomes a listed room.
    room.host = from;
    room.entry = entry;
    room.pending = false;
    Tell(from, version, entry);
}

// The answer isn't returned but put in the asking host's inbox, where its next Collect or Deliver
// finds it.
void LocalDirectory::Request(size_t from, const DirectoryRequest& request) {
    std::lock_guard lock(mutex);
    double now = Now();
    DropExpired(now);
    inboxes.at(from).mail.answers.push_back(Decide(from, request, now));
}

// Checks expiry itself because DropExpired may have last run up to a second ago. The pointer is
// good only while the lock is held and the room isn't erased.
LocalDirectory::Room* LocalDirectory::Live(const Key& key, double now) {
    auto it = rooms.find(key);
    if (it == rooms.end()) return nullptr;
    if (it->second.pending && it->second.pendingUntil < now) {  // a claim its creator never used
        rooms.erase(it);
        return nullptr;
    }
    return &it->second;
}

size_t LocalDirectory::Lightest(size_t from) const {
    struct Load {
        size_t players = 0, rooms = 0;
    };
    std::vector<Load> load(inboxes.size());
    for (auto& [key, room] : rooms) {
        // Reserved seats count as players, so a burst of joins weighs on a host before anyone
        // arrives.
        load[room.host].players +=
            static_cast<size_t>(std::max(room.entry.playerCount, 0)) + room.seats.size();
        ++load[room.host].rooms;
    }
    size_t best = from;
    for (size_t h = 0; h < load.size(); ++h)
        if (std::tie(load[h].players, load[h].rooms) < std::tie(load[best].players, load[best].rooms))
            best = h;
    // Moving a creator must pay off by at least 1 player or a sixteenth of the asking host's load.
    // With 40 players here the margin is 2: another host with 38 gets the room, one with 39
    // doesn't. An empty asking host always keeps it.
    const size_t margin = std::max<size_t>(1, load[from].players / 16);
    return load[best].players + margin <= load[from].players ? best : from;
}

std::string LocalDirectory::IssueToken(const Token& token) {
    std::string id;
    do id = RandomHex(16);
    while (tokens.count(id));
    tokens.emplace(id, token);
    return id;
}

// Sweeps at most once a second, so requests don't each walk every table. Between sweeps expired
// entries may remain, which is why Live and Decide compare times themselves.
void LocalDirectory::DropExpired(double now) {
    if (now - lastSweep < 1) return;
    lastSweep = now;
    std::erase_if(tokens, [&](const auto& t) { return t.second.until < now; });
    std::erase_if(rooms, [&](const auto& r) { return r.second.pending && r.second.pendingUntil < now; });
    for (auto& [key, room] : rooms) std::erase_if(room.seats, [&](const auto& s) { return s.second < now; });
}

// Runs with the lock held, from Request. It changes the tables as it decides, so a granted place
// or name is already taken when the next request is judged.
DirectoryAnswer LocalDirectory::Decide(size_t from, const DirectoryRequest& q, double now) {
    DirectoryAnswer a;
    a.id = q.id;
    auto refuse = [&](NetErrorCode code, std::string message) {
        a.outcome = DirectoryAnswer::Outcome::Refused;
        a.code = code;
        a.message = std::move(message);
        return a;
    };
    const double lasts = options.reservationMs / 1000.0;
    Key key{q.version, q.room};
    switch (q.kind) {
        case DirectoryRequest::Kind::Join: {
            Room* room = Live(key, now);
            if (!room) return refuse(NetErrorCode::GameDoesNotExist, Str("no room named \"", q.room, "\""));
            if (!room->entry.isOpen)
                return refuse(NetErrorCode::GameClosed, Str("room \"", q.room, "\" is closed"));
            std::erase_if(room->seats, [&](const auto& s) { return s.second < now; });
            // Reserved seats fill the room too: 6 players and 2 seats make a room for 8 full. A
            // maximum of 0 or less means no limit.
            int taken = room->entry.playerCount + static_cast<int>(room->seats.size());
            if (room->entry.maxPlayers > 0 && taken >= room->entry.maxPlayers)
                return refuse(NetErrorCode::GameFull,
                              Str("room \"", q.room, "\" is full (", room->entry.playerCount, "/",
                                  room->entry.maxPlayers, ")"));
            if (room->host == from) {
                ++room->entry.playerCount;  // until the host publishes the room again
                a.outcome = DirectoryAnswer::Outcome::Here;
                return a;
            }
            a.token = IssueToken(
                Token{false, room->host, q.version, q.room, q.peerAddress, q.nickName, now + lasts});
            // The seat is filed under its token and expires with it, so Redeem can release exactly
            // this one.
            room->seats[a.token] = now + lasts;
            a.outcome = DirectoryAnswer::Outcome::Elsewhere;
            a.address = inboxes[room->host].address;
            return a;
        }
        case DirectoryRequest::Kind::Create: {
            // A pending claim counts as existing, so two hosts can't both create the same name
            // while the first creator is on the way.
            if (Live(key, now))
                return refuse(NetErrorCode::GameIdAlreadyExists,
                              Str("a room named \"", q.room, "\" exists already"));
            size_t target = Lightest(from);
            Room& room = rooms[key];
            room.host = target;
            room.entry = q.entry;
            room.entry.playerCount = 1;  // its creator, on the way
            room.pending = true;
            room.pendingUntil = now + lasts;
            if (target == from) {
                a.outcome = DirectoryAnswer::Outcome::Here;
                return a;
            }
            a.token =
                IssueToken(Token{true, target, q.version, q.room, q.peerAddress, q.nickName, now + lasts});
            a.outcome = DirectoryAnswer::Outcome::Elsewhere;
            a.address = inboxes[target].address;
            return a;
        }
        case DirectoryRequest::Kind::Redeem: {
            auto it = tokens.find(q.token);
            if (it == tokens.end() || it->second.until < now) {
                if (it != tokens.end()) tokens.erase(it);
                return refuse(NetErrorCode::InvalidOperation, "the reservation is unknown, used or expired");
            }
            Token t = std::move(it->second);
            tokens.erase(it);  // gone after its first use, whoever presents it
            auto room = rooms.find(Key{t.version, t.room});
            // The seat is given up before the checks below, so a refused redemption frees the
            // place as well.
            if (room != rooms.end()) room->second.seats.erase(q.token);
            // Every detail must match the reservation, and the asking host must be the one it was
            // issued for.
            if (t.create != q.creating || t.host != from || t.version != q.version || t.room != q.room ||
                t.peerAddress != q.peerAddress || t.nickName != q.nickName)
                return refuse(NetErrorCode::InvalidOperation,
                              "the reservation was made for another player or room");
            // The seat turns into a player, so the total holds: 6 players and 2 seats become 7 and
            // 1. A creator is left out because Create already counted them.
            if (!t.create && room != rooms.end()) ++room->second.entry.playerCount;
            a.outcome = DirectoryAnswer::Outcome::Here;
            return a;
        }
    }
    return a;
}

}  // namespace wm
