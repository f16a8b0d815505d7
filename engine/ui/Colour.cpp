// HTML colour strings; see Colour.h.
#include "engine/ui/Colour.h"

#include <cmath>
#include <cstdio>

namespace wm {
namespace {
// Returns -1 for anything that is not a hex digit; ParseHtmlColour checks each digit for that
// before it does arithmetic on them.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::optional<Colour> ParseHtmlColour(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<Colour> {
        if (error) *error = "'" + std::string(text) + "' is not an HTML colour: " + why;
        return std::nullopt;
    };
    if (text.empty()) return fail("it is empty");
    if (text[0] != '#') return fail("it must start with '#'");
    std::string_view digits = text.substr(1);
    size_t n = digits.size();
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return fail("it needs 3, 4, 6 or 8 hex digits after '#', not " + std::to_string(n));
    for (size_t i = 0; i < n; ++i)
        if (HexDigit(digits[i]) < 0) return fail(std::string("'") + digits[i] + "' is not a hex digit");
    bool shortForm = n <= 4;
    size_t channels = shortForm ? n : n / 2;
    // Alpha starts opaque, so the 3 and 6 digit forms, which fill only three channels, leave it at
    // 1.
    float v[4] = {1, 1, 1, 1};
    for (size_t c = 0; c < channels; ++c) {
        // A short digit stands for itself doubled, hence 17: '9' gives 9 * 17 = 153, the same as
        // "99" (9 * 16 + 9). 'F' gives 255, so both forms reach full intensity.
        int value =
            shortForm ? HexDigit(digits[c]) * 17 : HexDigit(digits[2 * c]) * 16 + HexDigit(digits[2 * c + 1]);
        v[c] = static_cast<float>(value) / 255.0f;
    }
    return Colour(v[0], v[1], v[2], v[3]);
}

std::string ToHtmlColour(const Colour& colour) {
    // Clamping comes before rounding, so the result always fits two hex digits; NaN counts as 0.
    // For example 0.5 * 255 = 127.5 rounds to 128, printed as 80.
    auto byte = [](float f) {
        float c = std::isnan(f) ? 0.0f : (f < 0 ? 0.0f : (f > 1 ? 1.0f : f));
        return static_cast<unsigned>(std::lround(c * 255.0f));
    };
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(colour.r), byte(colour.g), byte(colour.b),
                  byte(colour.a));
    return buf;
}

}  // namespace wm
