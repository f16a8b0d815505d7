// The wire format between the room server and its clients. Every packet starts with the
// wire version and a message type, followed by that message's fields with explicit
// lengths (little-endian integers, IEEE floats, strings as a 16-bit length and bytes,
// tables as a 16-bit count). Decoders check every length, count, type tag and enum
// value and reject what does not fit, without reading past the buffer; a packet must be
// used to its last byte. Channel 0 is reliable and ordered (everything but streams),
// channel 1 unreliable and sequenced (per-view streams).
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/net/NetTypes.h"

namespace wm::wire {

// 2: the room server sends each peer one packet per channel and tick (a batch, below).
// Both ends refuse a connection of another version (DisconnectCause::IncompatibleProtocol).
constexpr uint8_t kWireVersion = 2;
constexpr size_t kMaxPacketSize = 64 * 1024;  // larger packets are refused by both ends
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kStreamChannel = 1;
constexpr uint8_t kChannelCount = 2;
// Both ends ping a link that has not acknowledged anything for this long. Streams keep the
// links of a race busy without acknowledgements, so ENet's half second only adds a ping
// and its acknowledgement, each in a datagram of its own, several times a second per
// player; a second still finds a lost link within the clients' few seconds of timeout.
constexpr uint32_t kPingIntervalMs = 1000;
// Scene objects carry fixed view numbers below this; networked creation uses numbers
// from blocks the server hands out above it.
constexpr int32_t kFirstAllocatedViewId = 1000;
constexpr int32_t kViewIdBlockSize = 1000;

using Bytes = std::vector<uint8_t>;

// What a refusal was about.
enum class Operation : uint8_t {
    Connect = 0,
    JoinLobby = 1,
    CreateRoom = 2,
    JoinRoom = 3,
    LeaveRoom = 4,
    SetRoomProperties = 5,
    SetRoomState = 6,
    SetPlayerProperties = 7,
    Rpc = 8,
    Instantiate = 9,
    Destroy = 10,
    TransferOwnership = 11,
    CloseConnection = 12,
};

struct ObjectRecord {  // one networked creation, as kept by the room
    int32_t viewId = 0;
    ActorNumber owner = 0;
    ActorNumber creator = 0;
    std::string templateName;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
    bool operator==(const ObjectRecord&) const = default;
};

struct RpcRecord {  // one remote call, as relayed or buffered
    ActorNumber sender = 0;
    int32_t viewId = 0;
    std::string name;
    std::vector<NetValue> args;
    bool operator==(const RpcRecord&) const = default;
};

// ---- client to server ----
struct Hello {
    std::string gameVersion;
    std::string nickName;
};
struct SetNickName {
    std::string nickName;
};
struct JoinLobby {};
struct CreateRoom {
    std::string name;
    RoomOptions options;
    NetProperties playerProperties;
};
struct JoinRoom {
    std::string name;
    NetProperties playerProperties;
};
struct LeaveRoom {
    bool becomeInactive = false;
};
struct SetRoomProperties {
    NetProperties properties;
};
struct SetRoomState {
    bool isOpen = true;
    bool isVisible = true;
};
struct SetPlayerProperties {
    NetProperties properties;
};
struct SendRpc {
    int32_t viewId = 0;
    std::string name;
    RpcTarget target = RpcTarget::All;
    std::vector<NetValue> args;
};
struct Instantiate {
    int32_t viewId = 0;
    std::string templateName;
    Vec3 position{0};
    Quat rotation{1, 0, 0, 0};
};
struct DestroyView {
    int32_t viewId = 0;
};
struct TransferOwnership {
    int32_t viewId = 0;
    ActorNumber newOwner = 0;
};
struct CloseConnection {
    ActorNumber actor = 0;
};
struct RequestViewIds {};
struct StreamOut {  // channel 1
    int32_t viewId = 0;
    uint32_t sequence = 0;
    Bytes payload;
};
// After a redirect: the token that the lobby's process handed out, sent right after the
// hello and before the create or join that it was reserved for.
struct Reservation {
    std::string token;
};

using ClientMessage =
    std::variant<Hello, SetNickName, JoinLobby, CreateRoom, JoinRoom, LeaveRoom, SetRoomProperties,
                 SetRoomState, SetPlayerProperties, SendRpc, Instantiate, DestroyView, TransferOwnership,
                 CloseConnection, RequestViewIds, StreamOut, Reservation>;

// ---- server to client ----
struct Welcome {
    std::string serverName;
};
struct LobbyJoined {};
struct RoomList {
    std::vector<RoomInfo> rooms;
};
struct JoinedRoom {
    NetRoom room;  // players' isLocal and isMasterClient are left to the client
    ActorNumber localActor = 0;
    bool created = false;
    int32_t viewIdFirst = 0;
    int32_t viewIdCount = 0;
    std::vector<ObjectRecord> objects;
    std::vector<RpcRecord> bufferedCalls;
};
struct OperationFailed {
    Operation operation = Operation::Connect;
    NetErrorCode code = NetErrorCode::Ok;
    std::string message;
};
struct LeftRoom {};
struct PlayerJoined {
    NetPlayer player;
};
struct PlayerLeft {
    ActorNumber actor = 0;
};
struct MasterChanged {
    ActorNumber actor = 0;
};
struct RoomPropertiesChanged {
    ActorNumber sender = 0;
    NetProperties properties;
};
struct RoomStateChanged {
    bool isOpen = true;
    bool isVisible = true;
};
struct PlayerPropertiesChanged {
    ActorNumber actor = 0;
    NetProperties properties;
};
struct PlayerNickChanged {
    ActorNumber actor = 0;
    std::string nickName;
};
struct RpcEvent {
    RpcRecord call;
};
struct Instantiated {
    ObjectRecord object;
};
struct Destroyed {
    int32_t viewId = 0;
};
struct OwnershipChanged {
    int32_t viewId = 0;
    ActorNumber owner = 0;
};
struct ViewIds {
    int32_t first = 0;
    int32_t count = 0;
};
struct StreamIn {  // channel 1
    int32_t viewId = 0;
    ActorNumber sender = 0;
    uint32_t sequence = 0;
    Bytes payload;
};
// The room (to create or join) lives on another process of the directory: connect there,
// send the token as a Reservation and repeat the request. The token is single-use, bound
// to this player and expires in a few seconds.
struct Redirect {
    Operation operation = Operation::JoinRoom;
    std::string address;  // HOST:PORT
    std::string token;
};

using ServerMessage = std::variant<Welcome, LobbyJoined, RoomList, JoinedRoom, OperationFailed, LeftRoom,
                                   PlayerJoined, PlayerLeft, MasterChanged, RoomPropertiesChanged,
                                   RoomStateChanged, PlayerPropertiesChanged, PlayerNickChanged, RpcEvent,
                                   Instantiated, Destroyed, OwnershipChanged, ViewIds, StreamIn, Redirect>;

Bytes Encode(const ClientMessage& message);
Bytes Encode(const ServerMessage& message);
// nullopt when the packet is not a well-formed message of this wire version.
std::optional<ClientMessage> DecodeClientMessage(const uint8_t* data, size_t size);
std::optional<ServerMessage> DecodeServerMessage(const uint8_t* data, size_t size);

// Bytes a message or one of its parts takes on the wire, without encoding it: what the
// room server checks its limits and packet sizes against.
size_t EncodedSize(const ServerMessage& message);
size_t EncodedSize(const NetValue& value);
size_t EncodedSize(const NetProperties& properties);
size_t EncodedSize(const std::vector<NetValue>& args);
size_t EncodedSize(const NetPlayer& player);
size_t EncodedSize(const ObjectRecord& object);
size_t EncodedSize(const RpcRecord& call);
size_t EncodedSize(const RoomInfo& entry);
// One key and its value, as a property table carries them.
size_t EncodedSize(const std::string& key, const NetValue& value);

// Fast path for the relay: reads only the header of a StreamOut and writes the StreamIn
// that goes to the other players, stamped with the sender.
bool DecodeStreamHeader(const uint8_t* data, size_t size, int32_t& viewId);
Bytes EncodeStreamIn(const uint8_t* streamOut, size_t size, ActorNumber sender);
// The same into `out` (replaced), so that a relay reuses one buffer for every update.
void EncodeStreamIn(const uint8_t* streamOut, size_t size, ActorNumber sender, Bytes& out);

// A batch: what the room server has for one peer on one channel in one tick, in order, in
// one packet: the wire version, kBatchType, then each message as a 16-bit length and the
// message's own bytes. A batch holds two messages or more (a lone message goes as it is)
// and never a batch; a packet of kBatchType that does not split exactly is refused whole.
constexpr uint8_t kBatchType = 255;
constexpr size_t kBatchHeader = 2;       // version, type
constexpr size_t kBatchEntryHeader = 2;  // each message's length
bool IsBatch(const uint8_t* data, size_t size);
// The messages of a well-formed batch, in order, pointing into the packet; false (and
// `messages` empty) when the packet is not one.
bool SplitBatch(const uint8_t* data, size_t size, std::vector<std::span<const uint8_t>>& messages);

// Collects one peer's messages for one channel into batches no larger than `limit` bytes.
class BatchWriter {
  public:
    explicit BatchWriter(size_t maxBytes = kMaxPacketSize) : limit(maxBytes) {}
    // Whether a message of this size still fits beside those already added.
    bool Fits(size_t size) const;
    // A message that fits (see Fits; a lone message always does, up to kMaxPacketSize).
    void Add(const uint8_t* data, size_t size);
    bool empty() const { return count == 0; }
    size_t messages() const { return count; }
    // The packet to send: the lone message as it is, or the whole batch.
    std::span<const uint8_t> packet() const;
    void Clear();

  private:
    size_t limit;
    Bytes bytes;
    size_t count = 0;
};

// Bounded primitive codec, shared by the message codec and NetStream.
class ByteWriter {
  public:
    explicit ByteWriter(Bytes& buffer) : out(buffer) {}
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void Bool(bool v) { U8(v ? 1 : 0); }
    void String(const std::string& s);  // longer than 65535 bytes is cut (never sent: packets are smaller)
    void Blob(const Bytes& b);          // 16-bit length
    void Value(const NetValue& v);
    void Properties(const NetProperties& p);
    void Vector(const Vec3& v);
    void Rotation(const Quat& q);

  private:
    Bytes& out;
};

class ByteReader {
  public:
    ByteReader(const uint8_t* bytes, size_t length) : data(bytes), size(length) {}
    // Each read returns false (and leaves the reader failed) when the bytes do not fit.
    bool U8(uint8_t& v);
    bool U16(uint16_t& v);
    bool U32(uint32_t& v);
    bool I32(int32_t& v);
    bool F32(float& v);  // rejects NaN and infinities
    bool Bool(bool& v);  // only 0 or 1
    bool String(std::string& s);
    bool Blob(Bytes& b);
    bool Value(NetValue& v);
    bool Properties(NetProperties& p);
    bool Vector(Vec3& v);
    bool Rotation(Quat& q);
    size_t remaining() const { return failed ? 0 : size - pos; }
    bool ok() const { return !failed; }
    bool AtEnd() const { return !failed && pos == size; }

  private:
    bool Fail() {
        failed = true;
        return false;
    }
    // One value of the type that `read` reads, into `v`.
    template <class T>
    bool ValueOf(bool (ByteReader::*read)(T&), NetValue& v) {
        T t{};
        if (!(this->*read)(t)) return false;
        v = NetValue(std::move(t));
        return true;
    }
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool failed = false;
};

}  // namespace wm::wire
