// The wire codec. Each message lists its fields once, in one Fields() function that
// both the writer and the reader walk, so the two directions cannot drift apart.
#include "engine/net/Protocol.h"

#include <cmath>
#include <cstring>

namespace wm::wire {

// ---------------------------------------------------------------- primitives

void ByteWriter::U16(uint16_t v) {
    // Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12.
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void ByteWriter::U32(uint32_t v) {
    // Shifts of 0, 8, 16 and 24 put the low byte first, so 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void ByteWriter::F32(float v) {
    uint32_t bits;
    // Copying the bytes moves the exact bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &v, 4);
    U32(bits);
}
void ByteWriter::String(const std::string& s) {
    // The length prefix has 16 bits, so longer text is cut: 70000 bytes are sent as the first
    // 65535. Counter must make the same cut, or computed sizes no longer match the packets.
    size_t n = std::min<size_t>(s.size(), 0xFFFF);
    U16(static_cast<uint16_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}
void ByteWriter::Blob(const Bytes& b) {
    size_t n = std::min<size_t>(b.size(), 0xFFFF);
    U16(static_cast<uint16_t>(n));
    out.insert(out.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}
void ByteWriter::Value(const NetValue& v) {
    // The type goes first as one byte, since the reader needs it to know which payload follows.
    // Each dereference below is valid because its case has just matched the type.
    U8(static_cast<uint8_t>(v.type()));
    switch (v.type()) {
        case NetValueType::Int:
            I32(*v.AsInt());
            break;
        case NetValueType::Float:
            F32(*v.AsFloat());
            break;
        case NetValueType::Bool:
            Bool(*v.AsBool());
            break;
        case NetValueType::String:
            String(*v.AsString());
            break;
    }
}
void ByteWriter::Properties(const NetProperties& p) {
    U16(static_cast<uint16_t>(std::min<size_t>(p.size(), 0xFFFF)));
    size_t n = 0;
    for (auto& [k, v] : p) {
        // The count is already written, so the loop must stop after exactly that many pairs:
        // entries 0 to 65534 pass and the next one ends it.
        if (n++ == 0xFFFF) break;
        String(k);
        Value(v);
    }
}
void ByteWriter::Vector(const Vec3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
}
void ByteWriter::Rotation(const Quat& q) {
    // The scalar part goes first; ByteReader::Rotation reads in the same order.
    F32(q.w);
    F32(q.x);
    F32(q.y);
    F32(q.z);
}

bool ByteReader::U8(uint8_t& v) {
    // The position never passes the size, so the subtraction cannot wrap. Comparing what is left,
    // rather than adding to the position, also cannot overflow. Once failed is set, further reads
    // are refused.
    if (failed || size - pos < 1) return Fail();
    v = data[pos++];
    return true;
}
bool ByteReader::U16(uint16_t& v) {
    if (failed || size - pos < 2) return Fail();
    // The low byte comes first, so the bytes 34 12 give 0x1234.
    v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
    pos += 2;
    return true;
}
bool ByteReader::U32(uint32_t& v) {
    if (failed || size - pos < 4) return Fail();
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(data[pos + static_cast<size_t>(i)]) << (8 * i);
    pos += 4;
    return true;
}
bool ByteReader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}
bool ByteReader::F32(float& v) {
    uint32_t bits;
    if (!U32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    // NaN and infinities are refused here, so vectors, rotations and float values read from a
    // packet are finite too.
    if (!std::isfinite(v)) return Fail();
    return true;
}
bool ByteReader::Bool(bool& v) {
    uint8_t b;
    if (!U8(b)) return false;
    // Only 0 and 1 are accepted, so each truth value has a single wire form.
    if (b > 1) return Fail();
    v = b == 1;
    return true;
}
bool ByteReader::String(std::string& s) {
    uint16_t n;
    if (!U16(n)) return false;
    // The length is checked against the bytes after the prefix before anything is copied. A prefix
    // of 10 with 4 bytes left fails and leaves the string as it was.
    if (size - pos < n) return Fail();
    s.assign(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    return true;
}
bool ByteReader::Blob(Bytes& b) {
    uint16_t n;
    // Same form as a string: a 16-bit length, then the raw bytes, which may be none.
    if (!U16(n)) return false;
    if (size - pos < n) return Fail();
    b.assign(data + pos, data + pos + n);
    pos += n;
    return true;
}
bool ByteReader::Value(NetValue& v) {
    uint8_t tag;
    if (!U8(tag)) return false;
    // The cast may give a value outside the enum. No case matches it then, and control falls
    // through to the failure at the end.
    switch (static_cast<NetValueType>(tag)) {
        case NetValueType::Int:
            return ValueOf(&ByteReader::I32, v);
        case NetValueType::Float:
            return ValueOf(&ByteReader::F32, v);
        case NetValueType::Bool:
            return ValueOf(&ByteReader::Bool, v);
        case NetValueType::String:
            return ValueOf(&ByteReader::String, v);
    }
    return Fail();
}
// Old contents are cleared once the count has been read. If a later pair fails, the table holds
// the pairs read so far, so callers must not use it after false.
bool ByteReader::Properties(NetProperties& p) {
    uint16_t n;
    if (!U16(n)) return false;
    p.clear();
    for (uint16_t i = 0; i < n; ++i) {
        std::string key;
        NetValue v;
        if (!String(key) || !Value(v)) return false;
        if (!p.emplace(std::move(key), std::move(v)).second) return Fail();  // a key twice is not a table
    }
    return true;
}
bool ByteReader::Vector(Vec3& v) {
    return F32(v.x) && F32(v.y) && F32(v.z);
}
bool ByteReader::Rotation(Quat& q) {
    return F32(q.w) && F32(q.x) && F32(q.y) && F32(q.z);
}

// ---------------------------------------------------------------- archives

namespace {

// Each element costs at least this many bytes on the wire; counts that could not fit in
// what is left are rejected before anything is reserved.
constexpr size_t kMinElementBytes = 1;

// Writes by the type of the argument. Each operator returns true so that Fields() can chain writes
// and reads with the same && expression. The exact overloads win over the class template, so Vec3
// or NetProperties use their own codec and only plain records go back through Fields().
struct Writer {
    ByteWriter w;
    bool operator()(const std::string& v) { return w.String(v), true; }
    bool operator()(const bool& v) { return w.Bool(v), true; }
    bool operator()(const int32_t& v) { return w.I32(v), true; }
    bool operator()(const uint32_t& v) { return w.U32(v), true; }
    bool operator()(const float& v) { return w.F32(v), true; }
    bool operator()(const Vec3& v) { return w.Vector(v), true; }
    bool operator()(const Quat& v) { return w.Rotation(v), true; }
    bool operator()(const NetValue& v) { return w.Value(v), true; }
    bool operator()(const NetProperties& v) { return w.Properties(v), true; }
    bool operator()(const Bytes& v) { return w.Blob(v), true; }
    template <class E>
    requires std::is_enum_v<E>
    bool operator()(const E& v) { return w.U8(static_cast<uint8_t>(v)), true; }
    template <class T>
    bool operator()(const std::vector<T>& v);
    template <class T>
    bool operator()(const T& v) requires(std::is_class_v<T>);
};

// The reading twin of Writer, with the same set of types. Here the results matter: the first false
// stops the && chain in Fields(), and the fields after it are not read.
struct Reader {
    ByteReader r;
    bool operator()(std::string& v) { return r.String(v); }
    bool operator()(bool& v) { return r.Bool(v); }
    bool operator()(int32_t& v) { return r.I32(v); }
    bool operator()(uint32_t& v) { return r.U32(v); }
    bool operator()(float& v) { return r.F32(v); }
    bool operator()(Vec3& v) { return r.Vector(v); }
    bool operator()(Quat& v) { return r.Rotation(v); }
    bool operator()(NetValue& v) { return r.Value(v); }
    bool operator()(NetProperties& v) { return r.Properties(v); }
    bool operator()(Bytes& v) { return r.Blob(v); }
    template <class E>
    requires std::is_enum_v<E>
    bool operator()(E& v);
    template <class T>
    bool operator()(std::vector<T>& v);
    template <class T>
    bool operator()(T& v) requires(std::is_class_v<T>);
};

// Largest valid value of each enum carried on the wire.
constexpr uint8_t MaxOf(RpcTarget) {
    return static_cast<uint8_t>(RpcTarget::OthersBuffered);
}
// These limits must name the enumerator with the highest value. If a larger one is added and its
// limit is not moved, the writer still sends it but the reader refuses the message.
constexpr uint8_t MaxOf(Operation) {
    return static_cast<uint8_t>(Operation::CloseConnection);
}
constexpr uint8_t MaxOf(NetErrorCode) {
    return static_cast<uint8_t>(NetErrorCode::InvalidOperation);
}

template <class E>
requires std::is_enum_v<E>
bool Reader::operator()(E& v) {
    uint8_t b;
    if (!r.U8(b)) return false;
    // E{} serves only to choose the MaxOf overload. The test comes before the cast, so a value
    // above the limit is never stored in the enum.
    if (b > MaxOf(E{})) return false;
    v = static_cast<E>(b);
    return true;
}

// ---- the fields of every record and message, in wire order ----
template <class A, class M>
requires(std::is_empty_v<std::remove_const_t<M>>) bool Fields(A&, M&) {
    // A message without fields adds nothing after the version and type bytes, so its packet is two
    // bytes long.
    return true;
}
// M is const when writing and counting, and plain when reading. Removing const in the constraint
// lets one body serve all three, so a change to the list reaches each of them.
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, RoomOptions> {
    return a(m.maxPlayers) && a(m.isVisible) && a(m.isOpen) && a(m.cleanupCacheOnLeave) &&
           a(m.customRoomProperties) && a(m.customRoomPropertiesForLobby);
}
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, RoomInfo> {
    return a(m.name) && a(m.isOpen) && a(m.isVisible) && a(m.removedFromList) && a(m.playerCount) &&
           a(m.maxPlayers) && a(m.customProperties);
}
// The local and master flags are left out because they depend on who is looking; the client
// derives them from actor numbers on arrival.
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, NetPlayer> {
    return a(m.actorNumber) && a(m.nickName) && a(m.customProperties);
}
// The players come last, as a counted list whose elements go through the NetPlayer fields above.
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, NetRoom> {
    return a(m.name) && a(m.isOpen) && a(m.isVisible) && a(m.maxPlayers) && a(m.cleanupCacheOnLeave) &&
           a(m.customProperties) && a(m.propertiesListedInLobby) && a(m.masterClient) && a(m.players);
}
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, ObjectRecord> {
    return a(m.viewId) && a(m.owner) && a(m.creator) && a(m.templateName) && a(m.position) && a(m.rotation);
}
template <class A, class M>
bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, RpcRecord> {
    return a(m.sender) && a(m.viewId) && a(m.name) && a(m.args);
}

// Produces one Fields() overload for exactly the named type. The order of the a() calls is the
// wire order, so moving, adding or dropping one changes the format, and both ends must be built
// with the same list.
#define WM_WIRE_FIELDS(Type, ...)                                                   \
    template <class A, class M>                                                     \
    bool Fields(A& a, M& m) requires std::is_same_v<std::remove_const_t<M>, Type> { \
        return __VA_ARGS__;                                                         \
    }

WM_WIRE_FIELDS(Hello, a(m.gameVersion) && a(m.nickName))
WM_WIRE_FIELDS(SetNickName, a(m.nickName))
WM_WIRE_FIELDS(CreateRoom, a(m.name) && a(m.options) && a(m.playerProperties))
WM_WIRE_FIELDS(JoinRoom, a(m.name) && a(m.playerProperties))
WM_WIRE_FIELDS(LeaveRoom, a(m.becomeInactive))
WM_WIRE_FIELDS(SetRoomProperties, a(m.properties))
WM_WIRE_FIELDS(SetRoomState, a(m.isOpen) && a(m.isVisible))
WM_WIRE_FIELDS(SetPlayerProperties, a(m.properties))
WM_WIRE_FIELDS(SendRpc, a(m.viewId) && a(m.name) && a(m.target) && a(m.args))
WM_WIRE_FIELDS(Instantiate, a(m.viewId) && a(m.templateName) && a(m.position) && a(m.rotation))
WM_WIRE_FIELDS(DestroyView, a(m.viewId))
WM_WIRE_FIELDS(TransferOwnership, a(m.viewId) && a(m.newOwner))
WM_WIRE_FIELDS(CloseConnection, a(m.actor))
WM_WIRE_FIELDS(StreamOut, a(m.viewId) && a(m.sequence) && a(m.payload))
WM_WIRE_FIELDS(Reservation, a(m.token))
WM_WIRE_FIELDS(Welcome, a(m.serverName))
WM_WIRE_FIELDS(RoomList, a(m.rooms))
WM_WIRE_FIELDS(JoinedRoom, a(m.room) && a(m.localActor) && a(m.created) && a(m.viewIdFirst) &&
                               a(m.viewIdCount) && a(m.objects) && a(m.bufferedCalls))
WM_WIRE_FIELDS(OperationFailed, a(m.operation) && a(m.code) && a(m.message))
WM_WIRE_FIELDS(PlayerJoined, a(m.player))
WM_WIRE_FIELDS(PlayerLeft, a(m.actor))
WM_WIRE_FIELDS(MasterChanged, a(m.actor))
WM_WIRE_FIELDS(RoomPropertiesChanged, a(m.sender) && a(m.properties))
WM_WIRE_FIELDS(RoomStateChanged, a(m.isOpen) && a(m.isVisible))
WM_WIRE_FIELDS(PlayerPropertiesChanged, a(m.actor) && a(m.properties))
WM_WIRE_FIELDS(PlayerNickChanged, a(m.actor) && a(m.nickName))
WM_WIRE_FIELDS(RpcEvent, a(m.call))
WM_WIRE_FIELDS(Instantiated, a(m.object))
WM_WIRE_FIELDS(Destroyed, a(m.viewId))
WM_WIRE_FIELDS(OwnershipChanged, a(m.viewId) && a(m.owner))
WM_WIRE_FIELDS(ViewIds, a(m.first) && a(m.count))
WM_WIRE_FIELDS(StreamIn, a(m.viewId) && a(m.sender) && a(m.sequence) && a(m.payload))
WM_WIRE_FIELDS(Redirect, a(m.operation) && a(m.address) && a(m.token))
#undef WM_WIRE_FIELDS

// Counts what Writer would write, with the same cuts.
struct Counter {
    // Bytes counted so far for the fields alone; the version and type bytes are added by
    // EncodedSize for a whole message.
    size_t n = 0;
    // The 2 is the length prefix, so "abc" counts 5. The cut matches ByteWriter::String.
    static size_t Str(const std::string& s) { return 2 + std::min<size_t>(s.size(), 0xFFFF); }
    // The type byte is included: an int or float takes 1 + 4, a bool 1 + 1, and the string "abc" 1
    // + 2 + 3 = 6.
    static size_t Val(const NetValue& v) {
        switch (v.type()) {
            case NetValueType::Int:
            case NetValueType::Float:
                return 5;
            case NetValueType::Bool:
                return 2;
            case NetValueType::String:
                return 1 + Str(*v.AsString());
        }
        return 1;
    }
    // Starts with the 2 bytes of the pair count. A table holding "a" = true comes to 2 + 3 + 2 =
    // 7. The stop after 65535 pairs matches the writer.
    static size_t Props(const NetProperties& p) {
        size_t total = 2, count = 0;
        for (auto& [k, v] : p) {
            if (count++ == 0xFFFF) break;
            total += Str(k) + Val(v);
        }
        return total;
    }
    bool operator()(const std::string& v) { return n += Str(v), true; }
    bool operator()(const bool&) { return n += 1, true; }
    bool operator()(const int32_t&) { return n += 4, true; }
    bool operator()(const uint32_t&) { return n += 4, true; }
    bool operator()(const float&) { return n += 4, true; }
    bool operator()(const Vec3&) { return n += 12, true; }
    bool operator()(const Quat&) { return n += 16, true; }
    bool operator()(const NetValue& v) { return n += Val(v), true; }
    bool operator()(const NetProperties& v) { return n += Props(v), true; }
    bool operator()(const Bytes& v) { return n += 2 + std::min<size_t>(v.size(), 0xFFFF), true; }
    template <class E>
    requires std::is_enum_v<E>
    bool operator()(const E&) { return n += 1, true; }
    template <class T>
    bool operator()(const std::vector<T>& v) {
        // The element count takes 2 bytes, and elements past 65535 are not counted, since the
        // writer does not send them.
        n += 2;
        size_t count = std::min<size_t>(v.size(), 0xFFFF);
        for (size_t i = 0; i < count; ++i) (*this)(v[i]);
        return true;
    }
    template <class T>
    bool operator()(const T& v) requires(std::is_class_v<T>) {
        return Fields(*this, v);
    }
};

template <class T>
size_t CountOf(const T& v) {
    Counter c;
    c(v);
    return c.n;
}

template <class T>
bool Writer::operator()(const std::vector<T>& v) {
    // Count and loop share one capped number, so the prefix always matches the elements that
    // follow.
    size_t n = std::min<size_t>(v.size(), 0xFFFF);
    w.U16(static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) (*this)(v[i]);
    return true;
}
template <class T>
bool Writer::operator()(const T& v) requires(std::is_class_v<T>) {
    return Fields(*this, v);
}
template <class T>
bool Reader::operator()(std::vector<T>& v) {
    uint16_t n;
    if (!r.U16(n)) return false;
    // The count comes from the packet, so it is tested before memory is reserved: a count of 60000
    // with 100 bytes left is refused here.
    if (n > r.remaining() / kMinElementBytes) return false;
    v.clear();
    v.reserve(n);
    for (uint16_t i = 0; i < n; ++i) {
        T item{};
        // Each element is read into a fresh default object and joins the list only when complete.
        // A failure ends the read with the earlier elements still in the list.
        if (!(*this)(item)) return false;
        v.push_back(std::move(item));
    }
    return true;
}
template <class T>
bool Reader::operator()(T& v) requires(std::is_class_v<T>) {
    return Fields(*this, v);
}

// Packet layout: one byte for the version, one for the type, then the fields. Reserving 64 bytes
// only avoids early growth; longer messages still fit.
template <class Variant>
Bytes EncodeVariant(const Variant& message) {
    Bytes out;
    out.reserve(64);
    Writer w{ByteWriter(out)};
    w.w.U8(kWireVersion);
    // The type is the position in the variant plus one, so the first alternative is 1 and 0 stays
    // unused. The order of the alternatives is therefore part of the protocol, and reordering them
    // renumbers the messages.
    w.w.U8(static_cast<uint8_t>(message.index() + 1));
    std::visit([&](const auto& m) { Fields(w, m); }, message);
    return out;
}

// Turns a runtime index into a compile-time type by trying I = 0, 1, 2 and so on until it matches.
// The message is read into a local, so the output changes only if all fields were read.
template <class Variant, size_t I = 0>
bool DecodeAlternative(size_t index, Reader& r, Variant& out) {
    if constexpr (I < std::variant_size_v<Variant>) {
        if (index == I) {
            std::variant_alternative_t<I, Variant> m{};
            if (!Fields(r, m)) return false;
            out = std::move(m);
            return true;
        }
        return DecodeAlternative<Variant, I + 1>(index, r, out);
    } else {
        return false;
    }
}

template <class Variant>
std::optional<Variant> DecodeVariant(const uint8_t* data, size_t size) {
    // The two header bytes must be there before they are read, and an oversized packet is refused
    // before any parsing.
    if (!data || size < 2 || size > kMaxPacketSize) return std::nullopt;
    if (data[0] != kWireVersion) return std::nullopt;
    size_t type = data[1];
    // Type 0 is never written, and ruling it out also keeps the subtraction of one below from
    // wrapping.
    if (type == 0 || type > std::variant_size_v<Variant>) return std::nullopt;
    Reader r{ByteReader(data + 2, size - 2)};
    Variant out;
    if (!DecodeAlternative(type - 1, r, out)) return std::nullopt;
    if (!r.r.AtEnd()) return std::nullopt;  // trailing bytes: not what the sender meant
    return out;
}

// Finds a message's type byte at compile time by the same position-plus-one rule as EncodeVariant,
// so the stream shortcuts below stay in step when the variant changes. A type that is not in the
// variant fails to compile.
template <class V, class T, size_t I = 0>
constexpr uint8_t TypeId() {
    if constexpr (std::is_same_v<std::variant_alternative_t<I, V>, T>)
        return static_cast<uint8_t>(I + 1);
    else
        return TypeId<V, T, I + 1>();
}
constexpr uint8_t kStreamOutType = TypeId<ClientMessage, StreamOut>();
constexpr uint8_t kStreamInType = TypeId<ServerMessage, StreamIn>();
constexpr size_t kStreamOutHeader = 2 + 4 + 4 + 2;  // version, type, view, sequence, payload length

}  // namespace

Bytes Encode(const ClientMessage& message) {
    return EncodeVariant(message);
}
Bytes Encode(const ServerMessage& message) {
    return EncodeVariant(message);
}
std::optional<ClientMessage> DecodeClientMessage(const uint8_t* data, size_t size) {
    return DecodeVariant<ClientMessage>(data, size);
}
std::optional<ServerMessage> DecodeServerMessage(const uint8_t* data, size_t size) {
    return DecodeVariant<ServerMessage>(data, size);
}

size_t EncodedSize(const ServerMessage& message) {
    Counter c;
    std::visit([&](const auto& m) { Fields(c, m); }, message);
    // The 2 covers the version and type bytes. The overloads below measure a part of a message and
    // leave them out.
    return 2 + c.n;
}
size_t EncodedSize(const NetValue& value) {
    return Counter::Val(value);
}
size_t EncodedSize(const NetProperties& properties) {
    return Counter::Props(properties);
}
// Includes the 2-byte count: one int and one bool give 2 + 5 + 2 = 9.
size_t EncodedSize(const std::vector<NetValue>& args) {
    return CountOf(args);
}
size_t EncodedSize(const NetPlayer& player) {
    return CountOf(player);
}
size_t EncodedSize(const ObjectRecord& object) {
    return CountOf(object);
}
size_t EncodedSize(const RpcRecord& call) {
    return CountOf(call);
}
size_t EncodedSize(const RoomInfo& entry) {
    return CountOf(entry);
}
// The cost of one table entry without the table's own count: the key "hp" with an int takes 4 + 5
// = 9 bytes.
size_t EncodedSize(const std::string& key, const NetValue& value) {
    return Counter::Str(key) + Counter::Val(value);
}

// Checks a stream packet and finds its view without decoding or copying the payload. The bytes are
// version 0, type 1, view 2 to 5, sequence 6 to 9, payload length 10 and 11, payload from 12. The
// view number is set only on success.
bool DecodeStreamHeader(const uint8_t* data, size_t size, int32_t& viewId) {
    if (!data || size < kStreamOutHeader || size > kMaxPacketSize) return false;
    if (data[0] != kWireVersion || data[1] != kStreamOutType) return false;
    size_t length = static_cast<size_t>(data[10] | (data[11] << 8));
    // The payload must fill the rest of the packet exactly: a 20-byte packet has to state a length
    // of 8.
    if (length != size - kStreamOutHeader) return false;
    uint32_t id = 0;
    for (int i = 0; i < 4; ++i) id |= static_cast<uint32_t>(data[2 + i]) << (8 * i);
    viewId = static_cast<int32_t>(id);
    return true;
}

// Returns a new buffer on each call; the overload below can reuse the caller's.
Bytes EncodeStreamIn(const uint8_t* streamOut, size_t size, ActorNumber sender) {
    Bytes out;
    EncodeStreamIn(streamOut, size, sender, out);
    return out;
}

// Turns a client's stream packet into the server's form by copying bytes and placing the sender
// after the view, as the StreamIn fields require. The result is 4 bytes longer. The input is not
// checked, so it must already be a valid stream packet, and it must not lie in the output buffer,
// which is cleared first.
void EncodeStreamIn(const uint8_t* streamOut, size_t size, ActorNumber sender, Bytes& out) {
    out.clear();
    out.reserve(size + 4);
    out.push_back(kWireVersion);
    out.push_back(kStreamInType);
    out.insert(out.end(), streamOut + 2, streamOut + 6);  // view
    ByteWriter(out).I32(sender);
    out.insert(out.end(), streamOut + 6, streamOut + size);  // sequence, length, payload
}

bool IsBatch(const uint8_t* data, size_t size) {
    return data && size >= kBatchHeader && data[0] == kWireVersion && data[1] == kBatchType;
}

// The spans point into the caller's packet and copy nothing, so that buffer must outlive them.
// Messages of 3 and 4 bytes arrive as 2 + (2 + 3) + (2 + 4) = 13 bytes.
bool SplitBatch(const uint8_t* data, size_t size, std::vector<std::span<const uint8_t>>& messages) {
    messages.clear();
    if (!IsBatch(data, size) || size > kMaxPacketSize) return false;
    size_t pos = kBatchHeader;
    while (pos < size) {
        // Checked before the two length bytes are read, so the read stays inside the packet.
        if (size - pos < kBatchEntryHeader) break;
        size_t length = static_cast<size_t>(data[pos] | (data[pos + 1] << 8));
        pos += kBatchEntryHeader;
        // Every message carries at least its version and type; a batch inside is refused.
        if (length < 2 || length > size - pos || IsBatch(data + pos, length)) break;
        messages.emplace_back(data + pos, length);
        pos += length;
    }
    // A batch holds at least two messages, because BatchWriter sends a single one without framing.
    // On refusal the list is emptied, so no partial result is left behind.
    if (pos != size || messages.size() < 2) {
        messages.clear();
        return false;
    }
    return true;
}

bool BatchWriter::Fits(size_t size) const {
    // The first message may fill a whole packet, even beyond the batch limit, because alone it is
    // sent without framing. From the second on, the framing counts, and the size must fit the
    // 16-bit length.
    if (count == 0) return size <= kMaxPacketSize;
    size_t framed = bytes.size() + kBatchEntryHeader + size;
    return size <= 0xFFFF && framed <= limit && framed <= kMaxPacketSize;
}

// Does not check sizes itself, so callers must ask Fits first. The first message is framed too,
// since another may follow; packet() skips that framing if none does.
void BatchWriter::Add(const uint8_t* data, size_t size) {
    if (count == 0) bytes.assign({kWireVersion, kBatchType});
    // Low byte first, as SplitBatch reads it: a size of 300 is stored as 44 and 1.
    bytes.push_back(static_cast<uint8_t>(size & 0xFF));
    bytes.push_back(static_cast<uint8_t>((size >> 8) & 0xFF));
    bytes.insert(bytes.end(), data, data + size);
    ++count;
}

std::span<const uint8_t> BatchWriter::packet() const {
    // One message goes out exactly as it was given, so the receiver decodes it as an ordinary
    // packet. The span points into this writer's buffer and must be used before the next Add or
    // Clear.
    if (count == 1)
        return {bytes.data() + kBatchHeader + kBatchEntryHeader,
                bytes.size() - kBatchHeader - kBatchEntryHeader};
    return {bytes.data(), bytes.size()};
}

void BatchWriter::Clear() {
    // Clearing a vector keeps its capacity, so a reused writer does not have to allocate again for
    // batches of similar size.
    bytes.clear();
    count = 0;
}

}  // namespace wm::wire
