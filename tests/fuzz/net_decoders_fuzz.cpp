// libFuzzer target for everything the room server and the networking client read off the
// wire: the client and server message decoders, the stream relay's header reader, the
// typed view stream, and the room server's rules fed a whole conversation of packets from
// several peers, and the batches the server sends a tick's messages in. Whatever decodes
// must encode back to a packet that decodes to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/NetStream.h"
#include "engine/net/Protocol.h"
#include "engine/net/RoomService.h"

namespace {

using namespace wm;

void Require(bool ok) {
    if (!ok) __builtin_trap();
}

// Reads one value of the kind `which` picks among Kinds, as a typed view stream holds it.
template <class... Kinds>
void ReadOneOf(NetStream& s, size_t which) {
    size_t k = 0;
    auto readIf = [&]<class T>() {
        if (k++ != which) return;
        T value{};
        s.Read(value);
    };
    (readIf.template operator()<Kinds>(), ...);
}

template <class Message, class Decode>
void CheckFixpoint(const uint8_t* data, size_t size, Decode decode) {
    std::optional<Message> m = decode(data, size);
    if (!m) return;
    wire::Bytes again = wire::Encode(*m);
    std::optional<Message> back = decode(again.data(), again.size());
    Require(back.has_value());
    Require(wire::Encode(*back) == again);
}

struct NullTransport : ServerTransport {
    size_t sent = 0;
    bool Send(PeerId, uint8_t, const wire::Bytes& p) override {
        Require(wire::DecodeServerMessage(p.data(), p.size()).has_value());
        ++sent;
        return true;
    }
    bool SendToMany(const std::vector<PeerId>& peers, uint8_t, const wire::Bytes& p) override {
        Require(wire::DecodeServerMessage(p.data(), p.size()).has_value());
        sent += peers.size();
        return true;
    }
    void Disconnect(PeerId, DisconnectCause) override {}
};

// Splits the input into packets: [peer 0..3][length 16-bit][bytes...], and lets a few of
// them be valid greetings and room requests so the rules past the hello get exercised.
void FeedService(const uint8_t* data, size_t size) {
    NullTransport transport;
    RoomServiceOptions options;
    options.masterOnlyCalls = {"StartRace"};
    RoomService service(transport, options);
    for (PeerId p = 1; p <= 4; ++p) service.PeerConnected(p);
    size_t pos = 0;
    while (pos + 3 <= size) {
        PeerId peer = 1 + data[pos] % 4;
        uint8_t op = data[pos] / 4;
        size_t n = static_cast<size_t>(data[pos + 1] | (data[pos + 2] << 8));
        pos += 3;
        n = std::min(n, size - pos);
        switch (op % 8) {
            case 0: {  // a valid hello, then the fuzzed packet
                auto hello = wire::Encode(wire::ClientMessage(wire::Hello{"v", "p"}));
                service.Receive(peer, 0, hello.data(), hello.size());
                break;
            }
            case 1: {
                auto create = wire::Encode(wire::ClientMessage(wire::CreateRoom{"r", RoomOptions{}, {}}));
                service.Receive(peer, 0, create.data(), create.size());
                break;
            }
            case 2: {
                auto join = wire::Encode(wire::ClientMessage(wire::JoinRoom{"r", {}}));
                service.Receive(peer, 0, join.data(), join.size());
                break;
            }
            case 3:
                service.PeerDisconnected(peer);
                service.PeerConnected(peer);
                break;
            default:
                break;
        }
        service.Receive(peer, op & 1, data + pos, n);
        service.Flush();
        pos += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::SetStderrEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t* body = data + 1;
    size_t n = size - 1;
    switch (data[0] % 6) {
        case 0:
            CheckFixpoint<wire::ClientMessage>(body, n, wire::DecodeClientMessage);
            break;
        case 1:
            CheckFixpoint<wire::ServerMessage>(body, n, wire::DecodeServerMessage);
            break;
        case 2: {
            int32_t view = 0;
            if (wire::DecodeStreamHeader(body, n, view)) {
                wire::Bytes in = wire::EncodeStreamIn(body, n, 3);
                Require(wire::DecodeServerMessage(in.data(), in.size()).has_value());
            }
            break;
        }
        case 3: {
            NetStream s(body, n);
            for (size_t i = 0; i < n && !s.failed(); ++i)
                ReadOneOf<int32_t, float, bool, std::string, Vec3, Quat>(s, body[i] % 6);
            break;
        }
        case 4:
            FeedService(body, n);
            break;
        case 5: {
            std::vector<std::span<const uint8_t>> messages;
            if (wire::SplitBatch(body, n, messages)) {
                Require(messages.size() >= 2);
                for (std::span<const uint8_t> m : messages) {
                    Require(m.data() >= body && m.data() + m.size() <= body + n);
                    CheckFixpoint<wire::ServerMessage>(m.data(), m.size(), wire::DecodeServerMessage);
                }
            }
            break;
        }
    }
    return 0;
}
