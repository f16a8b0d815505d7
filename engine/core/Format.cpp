// Number formatting; see Format.h.
#include "engine/core/Format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace wm {

namespace {

// The shortest text that reads back as the same number; NaN and the infinities by name.
template <class T>
std::string FormatNumber(T value) {
    // Handled first because to_chars would write its own lower-case names, such as "nan" and
    // "inf".
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars adds no terminator, so the length comes from r.ptr. The shortest form of a double
    // needs at most 24 characters, well within the buffer.
    return std::string(buf, r.ptr);
}

}  // namespace

std::string FormatFloat(float value) {
    return FormatNumber(value);
}

std::string FormatDouble(double value) {
    return FormatNumber(value);
}

std::optional<int> ParseInt(std::string_view text) {
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // "12a" fails because parsing stops at the a, and 99999999999 fails as out of range.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<float> ParseFloat(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars also reads "inf" and "nan", hence the isfinite test.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace wm
