// The engine's networking vocabulary: the values, property tables, rooms, players,
// remote-call targets and disconnection causes that the room server and the
// NetworkClient exchange. The game's own names (version string, property keys, call
// names) live in the game; this header only gives them a shape.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace wm {

// The name of an enum value from a table of names in declaration order, the first for
// `first`; `fallback` for a value the table does not cover.
template <class E, size_t N>
constexpr const char* EnumName(E value, const char* const (&names)[N], const char* fallback, int first = 0) {
    int i = static_cast<int>(value) - first;
    return i >= 0 && i < static_cast<int>(N) ? names[i] : fallback;
}

// A typed value as it travels: custom properties and remote-call arguments keep their
// type end to end, so a reader that expects a bool never gets an int.
enum class NetValueType : uint8_t {
    Int = 1,     // 32-bit signed integer
    Float = 2,   // 32-bit float
    Bool = 3,    // true or false
    String = 4,  // UTF-8 text
};

class NetValue {
  public:
    NetValue() : value(int32_t{0}) {}
    NetValue(int32_t v) : value(v) {}
    NetValue(float v) : value(v) {}
    NetValue(bool v) : value(v) {}
    NetValue(std::string v) : value(std::move(v)) {}
    NetValue(const char* v) : value(std::string(v)) {}
    NetValue(std::string_view v) : value(std::string(v)) {}

    NetValueType type() const { return static_cast<NetValueType>(value.index() + 1); }
    bool IsInt() const { return type() == NetValueType::Int; }
    bool IsFloat() const { return type() == NetValueType::Float; }
    bool IsBool() const { return type() == NetValueType::Bool; }
    bool IsString() const { return type() == NetValueType::String; }
    // Readers of the wrong type get nullopt; the game's readers skip what does not fit.
    std::optional<int32_t> AsInt() const;
    std::optional<float> AsFloat() const;
    std::optional<bool> AsBool() const;
    std::optional<std::string> AsString() const;
    // For logs: 3, 1.5, true, "text".
    std::string ToString() const;

    bool operator==(const NetValue& o) const = default;

  private:
    std::variant<int32_t, float, bool, std::string> value;
};

const char* NetValueTypeName(NetValueType type);

// A table of custom properties. Ordered so that every peer iterates it alike.
using NetProperties = std::map<std::string, NetValue, std::less<>>;

// Merges `changes` into `into` (new keys added, existing ones replaced).
void MergeProperties(NetProperties& into, const NetProperties& changes);

// Players are numbered in the room from 1 in joining order; 0 means nobody (scene objects).
using ActorNumber = int32_t;

struct RoomOptions {
    int maxPlayers = 0;  // 0: no limit
    bool isVisible = true;
    bool isOpen = true;
    bool cleanupCacheOnLeave = true;  // a leaver's networked objects and buffered calls go with them
    NetProperties customRoomProperties;
    std::vector<std::string> customRoomPropertiesForLobby;  // keys shown in the room list, in order
};

// A room as the lobby's room list shows it.
struct RoomInfo {
    std::string name;
    bool isOpen = true;
    bool isVisible = true;
    bool removedFromList = false;  // the room closed, hid or emptied since the last update
    int playerCount = 0;
    int maxPlayers = 0;
    NetProperties customProperties;  // only the lobby-listed keys
};

struct NetPlayer {
    ActorNumber actorNumber = 0;
    std::string nickName;
    NetProperties customProperties;
    bool isMasterClient = false;
    bool isLocal = false;
};

// The room this client is in.
struct NetRoom {
    std::string name;
    bool isOpen = true;
    bool isVisible = true;
    int maxPlayers = 0;
    bool cleanupCacheOnLeave = true;
    NetProperties customProperties;
    std::vector<std::string> propertiesListedInLobby;
    ActorNumber masterClient = 0;
    int playerCount() const { return static_cast<int>(players.size()); }
    std::vector<NetPlayer> players;  // ordered by actor number
};

// Who a remote call goes to.
enum class RpcTarget : uint8_t {
    All = 0,             // everyone in the room, the sender included
    Others = 1,          // everyone but the sender
    MasterClient = 2,    // only the master client
    AllBuffered = 3,     // everyone, and kept for players who join later
    OthersBuffered = 4,  // everyone but the sender, and kept for later joiners
};

// Why the connection ended, as the disconnected callback tells it.
enum class DisconnectCause : uint8_t {
    None = 0,                 // not disconnected
    DisconnectByClientLogic,  // this client asked to disconnect
    DisconnectByServerLogic,  // the server closed the connection (it shut down)
    KickedByMaster,           // the room's master client closed this player's connection
    ServerUnreachable,        // the connection attempt got no answer
    ServerTimeout,            // the server stopped answering
    ProtocolViolation,        // the server dropped us for sending garbage
    IncompatibleProtocol,     // the server speaks another wire version
};

const char* DisconnectCauseName(DisconnectCause cause);

// Why the server refused an operation.
enum class NetErrorCode : uint8_t {
    Ok = 0,
    GameFull = 1,             // the room has its maximum players
    GameClosed = 2,           // the room is not open for joining
    GameDoesNotExist = 3,     // no room of that name in this lobby
    GameIdAlreadyExists = 4,  // a room of that name exists already
    NotInRoom = 5,            // the operation needs a room
    NotMasterClient = 6,      // only the master client may do that
    InvalidOperation = 7,     // the request does not fit the current state
    // The client's own: no answer came in time. Never sent by a server.
    TimedOut = 255,
};

const char* NetErrorName(NetErrorCode code);

}  // namespace wm
