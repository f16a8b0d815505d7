// Typed stream values; see NetStream.h. Layout: one tag byte per value, then the value
// in the wire format's primitive encoding.
#include "engine/net/NetStream.h"

#include "engine/net/Protocol.h"

namespace wm {

namespace {
// Packs values one after another into a single byte buffer and takes them out again. Each Write
// overload appends a tag and a payload at the end. Each Read overload, generated from one macro,
// has Next check the tag at `pos` and then decodes what follows. Failure is sticky: the first
// mismatch or short payload sets `bad`, and since Next refuses a bad stream, a reader cannot slip
// out of step and take later bytes for the wrong value.
enum Tag : uint8_t { kInt = 1, kFloat = 2, kBool = 3, kString = 4, kVec3 = 5, kQuat = 6 };
}

NetStream::NetStream() : writing(true) {}

// Copies the bytes, so the caller's packet may go away while the stream is read.
NetStream::NetStream(const uint8_t* data, size_t size) : writing(false), buffer(data, data + size) {}

// The argument's type alone picks the overload and so the tag: an int written here can be read
// back only as int32_t.
void NetStream::Write(int32_t v) {
    wire::ByteWriter w(buffer);
    w.U8(kInt);
    w.I32(v);
    ++values;
}
void NetStream::Write(float v) {
    wire::ByteWriter w(buffer);
    w.U8(kFloat);
    w.F32(v);
    ++values;
}
void NetStream::Write(bool v) {
    wire::ByteWriter w(buffer);
    w.U8(kBool);
    w.Bool(v);
    ++values;
}
void NetStream::Write(const std::string& v) {
    wire::ByteWriter w(buffer);
    w.U8(kString);
    w.String(v);
    ++values;
}
void NetStream::Write(const Vec3& v) {
    wire::ByteWriter w(buffer);
    w.U8(kVec3);
    w.Vector(v);
    ++values;
}
void NetStream::Write(const Quat& v) {
    wire::ByteWriter w(buffer);
    w.U8(kQuat);
    w.Rotation(v);
    ++values;
}

// The bounds test stands before `buffer[pos]`, so an empty or used-up stream fails instead of
// reading past the end. A writing stream fails too. On success `pos` is left on the payload.
bool NetStream::Next(uint8_t tag) {
    if (writing || bad || pos >= buffer.size() || buffer[pos] != tag) {
        bad = true;
        return false;
    }
    ++pos;
    return true;
}

// Reads one value of type T with the primitive reader `read`, committing only on success.
#define WM_STREAM_READ(Type, TagValue, Call)                          \
    bool NetStream::Read(Type& v) {                                   \
        if (!Next(TagValue)) return false;                            \
        wire::ByteReader r(buffer.data() + pos, buffer.size() - pos); \
        Type out{};                                                   \
        if (!r.Call(out)) {                                           \
            bad = true;                                               \
            return false;                                             \
        }                                                             \
        pos = buffer.size() - r.remaining();                          \
        v = out;                                                      \
        ++values;                                                     \
        return true;                                                  \
    }

// The reader starts at `pos`, so the new position is the whole size less what remains: with 20
// bytes and 12 unread, `pos` becomes 8.
WM_STREAM_READ(int32_t, kInt, I32)
WM_STREAM_READ(float, kFloat, F32)
WM_STREAM_READ(bool, kBool, Bool)
WM_STREAM_READ(std::string, kString, String)
WM_STREAM_READ(Vec3, kVec3, Vector)
WM_STREAM_READ(Quat, kQuat, Rotation)
#undef WM_STREAM_READ

}  // namespace wm
