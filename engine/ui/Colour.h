// Colours of the UI: red, green, blue and alpha in 0..1, and the parser for the HTML
// colour strings that screens are authored with ("#9F9F9F", "#E0BC12", "#RRGGBBAA").
// A bad string is reported, never guessed at, so a typo in content shows up in the log.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace wm {

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;

    constexpr Colour() = default;
    constexpr Colour(float red, float green, float blue, float alpha = 1)
        : r(red), g(green), b(blue), a(alpha) {}
    bool operator==(const Colour&) const = default;

    constexpr Colour WithAlpha(float alpha) const { return {r, g, b, alpha}; }
    // Channel by channel product: how a tint or a group opacity combines with a colour.
    constexpr Colour operator*(const Colour& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }

    static constexpr Colour White() { return {1, 1, 1, 1}; }
    static constexpr Colour Black() { return {0, 0, 0, 1}; }
    static constexpr Colour Clear() { return {0, 0, 0, 0}; }
};

// Parses "#RGB", "#RGBA", "#RRGGBB" or "#RRGGBBAA" (hex digits in either case; alpha
// defaults to opaque). On a bad string returns nothing and, when `error` is given, says
// what is wrong with it.
std::optional<Colour> ParseHtmlColour(std::string_view text, std::string* error = nullptr);

// "#RRGGBBAA" in upper case, for logs and script output.
std::string ToHtmlColour(const Colour& colour);

}  // namespace wm
