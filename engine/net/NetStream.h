// A network view's stream of observed values: the owner writes values in order each
// update, the other peers read them back in the same order. Every value carries its
// type, so a reader that expects a float where an int was written gets a failed stream
// (and its defaults) rather than garbage.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

class NetStream {
  public:
    // A stream to write into.
    NetStream();
    // A stream that reads the given bytes.
    NetStream(const uint8_t* data, size_t size);

    bool isWriting() const { return writing; }
    bool isReading() const { return !writing; }

    void Write(int32_t v);
    void Write(float v);
    void Write(bool v);
    void Write(const std::string& v);
    void Write(const char* v) { Write(std::string(v)); }
    void Write(const Vec3& v);
    void Write(const Quat& v);

    // Each read takes the next value; false (and the value untouched) when the next value
    // is missing or of another type. Once a read fails, every later read fails too.
    bool Read(int32_t& v);
    bool Read(float& v);
    bool Read(bool& v);
    bool Read(std::string& v);
    bool Read(Vec3& v);
    bool Read(Quat& v);
    template <class T>
    T Read() {
        T v{};
        Read(v);
        return v;
    }

    // Writes when writing, reads when reading: one function serves both directions.
    template <class T>
    void Serialize(T& v) {
        if (writing)
            Write(v);
        else
            Read(v);
    }

    bool failed() const { return bad; }
    size_t count() const { return values; }  // values written, or read so far
    const std::vector<uint8_t>& bytes() const { return buffer; }

  private:
    bool Next(uint8_t tag);
    bool writing;
    bool bad = false;
    size_t values = 0;
    size_t pos = 0;
    std::vector<uint8_t> buffer;
};

}  // namespace wm
