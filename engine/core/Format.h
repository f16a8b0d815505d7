// Number formatting for labels and logs: integers in plain decimal, floats in the
// shortest form that reads back to the same value ("0.02", "800", "1.5").
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace wm {

std::string FormatFloat(float value);
std::string FormatDouble(double value);
// Strict parses of a whole token: no trailing characters, no overflow.
std::optional<int> ParseInt(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);

}  // namespace wm
