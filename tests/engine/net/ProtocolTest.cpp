// The wire codec: every message survives a round trip, and every decoder refuses
// truncated, padded, wrongly typed, out-of-range and oversized input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/net/NetStream.h"
#include "engine/net/Protocol.h"

namespace wm {
namespace {

using namespace wire;

// One value of each type the properties carry here: string, bool, int and float. The literal picks
// the type, so int32_t{2} and 1.5f have to stay as written for PropertyValuesKeepTheirTypes to
// find an int and a float.
NetProperties SampleProps() {
    return {
        {"l", NetValue("N/A")}, {"s", NetValue(false)}, {"li", NetValue(int32_t{2})}, {"f", NetValue(1.5f)}};
}

// A new client message needs a sample here, since the round-trip check compares this list's length
// with the number of types in the variant. Fields hold distinct, non-default values where they
// can, so that a swapped or dropped field changes the result. The rotation of four halves has
// length 1 (4 x 0.25).
std::vector<ClientMessage> ClientSamples() {
    RoomOptions o;
    o.maxPlayers = 5;
    o.customRoomProperties = SampleProps();
    o.customRoomPropertiesForLobby = {"l", "s"};
    return {Hello{"Wreckmoor.0.0", "Ann"},
            wire::SetNickName{"Bob"},
            wire::JoinLobby{},
            wire::CreateRoom{"room one", o, {{"PLAYER_READY", NetValue(int32_t{0})}}},
            wire::JoinRoom{"room one", {}},
            LeaveRoom{true},
            wire::SetRoomProperties{SampleProps()},
            wire::SetRoomState{false, true},
            wire::SetPlayerProperties{{{"PLAYER_READY", NetValue(int32_t{1})}}},
            SendRpc{1, "ChatMessage", RpcTarget::AllBuffered, {NetValue("Ann: hi"), NetValue(int32_t{-7})}},
            wire::Instantiate{1000, "car3prefabOnline", Vec3(1, 2, 3), Quat(0.5f, 0.5f, 0.5f, 0.5f)},
            DestroyView{1000},
            wire::TransferOwnership{1001, 2},
            wire::CloseConnection{3},
            RequestViewIds{},
            StreamOut{1000, 42, {1, 2, 3, 4}},
            Reservation{"9f3c0a17d2b84e6a9f3c0a17d2b84e6a"}};
}

// The server's side of the same rule: one sample for each type in the variant. The nested records
// are filled too, so JoinedRoom carries two players, an object and a buffered call, and RoomList
// holds both a live entry and a removed one.
std::vector<ServerMessage> ServerSamples() {
    NetRoom room;
    room.name = "room one";
    room.maxPlayers = 5;
    room.customProperties = SampleProps();
    room.propertiesListedInLobby = {"l", "s"};
    room.masterClient = 1;
    room.players = {NetPlayer{1, "Ann", {{"PLAYER_READY", NetValue(int32_t{1})}}}, NetPlayer{2, "Bob", {}}};
    RoomInfo info{"room one", true, true, false, 2, 5, {{"l", NetValue("N/A")}}};
    ObjectRecord object{1000, 1, 1, "car1prefabOnline", Vec3(4, 5, 6), Quat(1, 0, 0, 0)};
    RpcRecord call{2, 1, "StartRace", {NetValue("track3")}};
    return {Welcome{"test"},
            LobbyJoined{},
            RoomList{{info, RoomInfo{"gone", false, false, true, 0, 5, {}}}},
            JoinedRoom{room, 2, false, 2000, 1000, {object}, {call}},
            OperationFailed{Operation::JoinRoom, NetErrorCode::GameFull, "full"},
            LeftRoom{},
            PlayerJoined{NetPlayer{3, "Cy", {}}},
            PlayerLeft{3},
            MasterChanged{2},
            RoomPropertiesChanged{1, SampleProps()},
            RoomStateChanged{false, false},
            PlayerPropertiesChanged{2, {{"PLAYER_READY", NetValue(int32_t{2})}}},
            PlayerNickChanged{2, "Bobby"},
            RpcEvent{call},
            Instantiated{object},
            Destroyed{1000},
            OwnershipChanged{1000, 2},
            ViewIds{3000, 1000},
            StreamIn{1000, 1, 7, {9, 8, 7}},
            Redirect{Operation::CreateRoom, "127.0.0.1:27316", "9f3c0a17d2b84e6a9f3c0a17d2b84e6a"}};
}

// Runs one direction of the protocol through the same checks. The message type comes from the
// samples and the decoder is passed in, so client and server messages are held to identical rules.
template <class Message, class Decode>
void CheckRoundTripAndTruncation(const std::vector<Message>& samples, Decode decode) {
    // This stops the test at once when a message type was added without a sample; otherwise the
    // new type would go unchecked in silence.
    ASSERT_EQ(samples.size(), std::variant_size_v<Message>) << "one sample per message type";
    for (const Message& m : samples) {
        Bytes bytes = Encode(m);
        SCOPED_TRACE(testing::Message() << "message type " << m.index() + 1);
        std::optional<Message> back = decode(bytes.data(), bytes.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->index(), m.index());
        // Messages are compared by encoding the decoded one again, which needs no equality
        // operator on any message type. A field the decoder lost or changed gives different bytes.
        EXPECT_EQ(Encode(*back), bytes);
        // Each shorter prefix is tried, from the empty packet to one byte short, so no message may
        // be a valid beginning of another packet. A field of variable length therefore needs its
        // length in front of it.
        for (size_t n = 0; n < bytes.size(); ++n)
            EXPECT_FALSE(decode(bytes.data(), n).has_value()) << "cut at " << n;
        // The decoder has to use up the whole packet, so even a single zero after a complete
        // message is refused.
        Bytes padded = bytes;
        padded.push_back(0);
        EXPECT_FALSE(decode(padded.data(), padded.size()).has_value()) << "trailing byte";
        // The version is the first byte, and everything after it is left intact here, so only the
        // version can be the reason for the refusal.
        Bytes otherVersion = bytes;
        otherVersion[0] = kWireVersion + 1;
        EXPECT_FALSE(decode(otherVersion.data(), otherVersion.size()).has_value()) << "wire version";
    }
    // Types count from 1, so the values tried are the one below the range, the first one above it
    // and the largest a byte holds. For the 17 client messages these are 0, 18 and 255.
    for (uint8_t type : {uint8_t{0}, static_cast<uint8_t>(std::variant_size_v<Message> + 1), uint8_t{255}}) {
        Bytes unknown{kWireVersion, type, 0, 0, 0, 0};
        EXPECT_FALSE(decode(unknown.data(), unknown.size()).has_value()) << "type " << int(type);
    }
}

TEST(Protocol, EveryClientMessageRoundTripsAndEveryCutIsRefused) {
    CheckRoundTripAndTruncation(ClientSamples(), DecodeClientMessage);
}

TEST(Protocol, EveryServerMessageRoundTripsAndEveryCutIsRefused) {
    CheckRoundTripAndTruncation(ServerSamples(), DecodeServerMessage);
}

// The room server checks its limits on counted sizes; a count that drifted from the
// encoder would let an oversized packet through.
TEST(Protocol, CountedSizesAreTheEncodedSizes) {
    // The ordinary samples are joined by a deliberately large room. Its 70000-character nickname
    // is longer than a 16-bit length can express (65535), so the count and the encoder must also
    // agree on how such a string is written.
    std::vector<ServerMessage> samples = ServerSamples();
    NetRoom wide;
    wide.players = {
        NetPlayer{1, std::string(70000, 'n'), {{std::string(300, 'k'), NetValue(std::string(900, 'v'))}}}};
    samples.push_back(
        JoinedRoom{wide, 1, true, 1000, 1000, {}, {RpcRecord{1, 2, "x", {NetValue(1.5f), NetValue(true)}}}});
    for (const ServerMessage& m : samples)
        EXPECT_EQ(EncodedSize(m), Encode(m).size()) << "message type " << m.index() + 1;
    // The properties are measured alone and compared with a whole message less its 6 other bytes:
    // version, type and the four of the player number in front of them.
    const NetProperties props = SampleProps();
    EXPECT_EQ(EncodedSize(props), Encode(ServerMessage(RoomPropertiesChanged{1, props})).size() - 6);
}

TEST(Protocol, PropertyValuesKeepTheirTypes) {
    // The message is encoded once for the pointer and once for the size. Both temporaries live
    // until the end of the full expression, so the pointer is still valid while the decoder reads.
    auto back = DecodeClientMessage(Encode(ClientMessage(wire::SetRoomProperties{SampleProps()})).data(),
                                    Encode(ClientMessage(wire::SetRoomProperties{SampleProps()})).size());
    ASSERT_TRUE(back);
    const NetProperties& p = std::get<wire::SetRoomProperties>(*back).properties;
    EXPECT_EQ(p.at("l").AsString(), "N/A");
    EXPECT_EQ(p.at("s").AsBool(), false);
    // Asking for the wrong type gives no value instead of a converted one: false does not read as
    // 0.
    EXPECT_FALSE(p.at("s").AsInt().has_value());
    EXPECT_EQ(p.at("li").AsInt(), 2);
    EXPECT_EQ(p.at("f").AsFloat(), 1.5f);
}

// Hand-built packets whose fields are out of range for their type.
TEST(Protocol, WronglyTypedFieldsAreRefused) {
    // Writes the two header bytes and lets the case add raw fields, because Encode takes typed
    // messages and could not express most of these packets.
    auto packet = [](uint8_t type, const std::function<void(ByteWriter&)>& body) {
        Bytes b{kWireVersion, type};
        ByteWriter w(b);
        body(w);
        return b;
    };
    // These are places in the client message variant, counted from 1. If the variant is reordered
    // they must follow, or the packets below would be refused for being another message and the
    // cases would pass without testing their field.
    const uint8_t leaveRoom = 6, setRoomProps = 7, sendRpc = 10, instantiate = 11;
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"bool of 2", packet(leaveRoom, [](ByteWriter& w) { w.U8(2); })},
        {"unknown value tag", packet(setRoomProps,
                                     [](ByteWriter& w) {
                                         // One pair with a proper key, then a tag that names no
                                         // value type, followed by four bytes so that the packet
                                         // does not simply end there.
                                         w.U16(1);
                                         w.String("l");
                                         w.U8(9);
                                         w.I32(0);
                                     })},
        {"key twice", packet(setRoomProps,
                             [](ByteWriter& w) {
                                 // Each pair is well formed by itself; only the repeated key is
                                 // wrong. Accepting it would leave open which of the two values
                                 // counts.
                                 w.U16(2);
                                 for (int i = 0; i < 2; ++i) {
                                     w.String("l");
                                     w.Value(NetValue(int32_t{1}));
                                 }
                             })},
        {"count larger than the packet", packet(setRoomProps, [](ByteWriter& w) { w.U16(0xFFFF); })},
        {"string longer than the packet", packet(sendRpc,
                                                 [](ByteWriter& w) {
                                                     // The call name claims 500 bytes and one follows.
                                                     // The length has to be checked against what is left
                                                     // before anything is read or copied.
                                                     w.I32(1);
                                                     w.U16(500);
                                                     w.U8('x');
                                                 })},
        {"unknown call target", packet(sendRpc,
                                       [](ByteWriter& w) {
                                           // View, name and the empty argument list are all valid,
                                           // which leaves the target byte 17 as the only cause.
                                           w.I32(1);
                                           w.String("StartRace");
                                           w.U8(17);
                                           w.U16(0);
                                       })},
        {"NaN position", packet(instantiate,
                                [](ByteWriter& w) {
                                    // The packet has its full length and a valid rotation, so the
                                    // refusal must come from the value of x.
                                    w.I32(1000);
                                    w.String("car1prefabOnline");
                                    w.F32(std::numeric_limits<float>::quiet_NaN());
                                    w.F32(0);
                                    w.F32(0);
                                    w.Rotation(Quat(1, 0, 0, 0));
                                })},
        {"infinite rotation", packet(instantiate,
                                     [](ByteWriter& w) {
                                         // Four floats make a complete rotation, so here too the
                                         // size is right and only the infinite first component is
                                         // at fault.
                                         w.I32(1000);
                                         w.String("car1prefabOnline");
                                         w.Vector(Vec3(0));
                                         w.F32(std::numeric_limits<float>::infinity());
                                         w.F32(0);
                                         w.F32(0);
                                         w.F32(0);
                                     })},
    };
    for (auto& c : cases)
        EXPECT_FALSE(DecodeClientMessage(c.bytes.data(), c.bytes.size()).has_value()) << c.what;
    // An empty packet may come with a null pointer, so the size has to be looked at before the
    // data.
    EXPECT_FALSE(DecodeClientMessage(nullptr, 0).has_value());
}

// A 60000-byte payload still decodes, which shows the limit lies above it. The same packet is then
// stretched to one byte past the limit, and both the full decoder and the header decoder must
// refuse it.
TEST(Protocol, OversizedPacketsAreRefused) {
    Bytes big = Encode(ClientMessage(StreamOut{1000, 1, Bytes(60000, 7)}));
    ASSERT_TRUE(DecodeClientMessage(big.data(), big.size()).has_value());
    big.resize(kMaxPacketSize + 1);
    EXPECT_FALSE(DecodeClientMessage(big.data(), big.size()).has_value());
    int32_t view = 0;
    EXPECT_FALSE(DecodeStreamHeader(big.data(), big.size(), view));
}

// The relay path: the view is read from the client's packet, and the same packet is turned into a
// StreamIn without becoming a message in between. StreamOut has no sender field, so the 4 seen by
// receivers can only be the number the server passed in.
TEST(Protocol, StreamRelayStampsTheSenderAndKeepsThePayload) {
    Bytes out = Encode(ClientMessage(StreamOut{1234, 99, {5, 6, 7}}));
    int32_t view = 0;
    ASSERT_TRUE(DecodeStreamHeader(out.data(), out.size(), view));
    EXPECT_EQ(view, 1234);
    Bytes in = EncodeStreamIn(out.data(), out.size(), 4);
    auto m = DecodeServerMessage(in.data(), in.size());
    ASSERT_TRUE(m);
    auto& s = std::get<StreamIn>(*m);
    EXPECT_EQ(s.viewId, 1234);
    EXPECT_EQ(s.sender, 4);
    EXPECT_EQ(s.sequence, 99u);
    EXPECT_EQ(s.payload, (Bytes{5, 6, 7}));
    out.pop_back();  // the length no longer matches
    EXPECT_FALSE(DecodeStreamHeader(out.data(), out.size(), view));
}

// A stream built with no arguments is written to, and one built over bytes is read. Values carry a
// type tag, so reads must follow the order and the types of the writes.
TEST(NetStreamTest, ValuesReadBackInOrderAndAMismatchFails) {
    NetStream w;
    w.Write(int32_t{7});
    w.Write(2.5f);
    w.Write(true);
    w.Write(std::string("car"));
    w.Write(Vec3(1, 2, 3));
    w.Write(Quat(1, 0, 0, 0));
    // The count is of values, not bytes.
    ASSERT_EQ(w.count(), 6u);

    NetStream r(w.bytes().data(), w.bytes().size());
    EXPECT_EQ(r.Read<int32_t>(), 7);
    EXPECT_EQ(r.Read<float>(), 2.5f);
    EXPECT_EQ(r.Read<bool>(), true);
    EXPECT_EQ(r.Read<std::string>(), "car");
    EXPECT_EQ(r.Read<Vec3>(), Vec3(1, 2, 3));
    EXPECT_EQ(r.Read<Quat>(), Quat(1, 0, 0, 0));
    EXPECT_FALSE(r.failed());
    // A read past the end reports false and leaves the caller's variable as it was, so a default
    // set beforehand survives.
    int32_t beyond = 5;
    EXPECT_FALSE(r.Read(beyond));
    EXPECT_EQ(beyond, 5);

    // A fresh reader over the same bytes, because a failure sticks to the stream and would spoil
    // the checks above.
    NetStream wrong(w.bytes().data(), w.bytes().size());
    float f = -1;
    EXPECT_FALSE(wrong.Read(f)) << "an int read as a float";
    EXPECT_EQ(f, -1);
    // The first value really is an int, yet this read fails too: after one mismatch nothing more
    // is taken from the stream, so a reader cannot go on with values out of step.
    int32_t i = 0;
    EXPECT_FALSE(wrong.Read(i)) << "a failed stream stays failed";
    EXPECT_TRUE(wrong.failed());

    Bytes cut(w.bytes().begin(), w.bytes().begin() + 3);  // an int's tag and half its bytes
    NetStream truncated(cut.data(), cut.size());
    EXPECT_FALSE(truncated.Read(i));
}

}  // namespace
}  // namespace wm
