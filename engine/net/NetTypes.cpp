// Typed network values and the names of causes and errors, for logs and callbacks.
#include "engine/net/NetTypes.h"

#include <iterator>

#include "engine/core/Format.h"

namespace wm {

// Gives typed access to a variant and turns enum values into text. The readers ask the variant for
// exactly one alternative and never convert, so an int 1 read as float or bool yields nullopt.
// Names come from tables indexed by the enum's number, with a static_assert tying each table's
// length to its last listed enumerator.
std::optional<int32_t> NetValue::AsInt() const {
    if (auto* v = std::get_if<int32_t>(&value)) return *v;
    return std::nullopt;
}
std::optional<float> NetValue::AsFloat() const {
    if (auto* v = std::get_if<float>(&value)) return *v;
    return std::nullopt;
}
std::optional<bool> NetValue::AsBool() const {
    if (auto* v = std::get_if<bool>(&value)) return *v;
    return std::nullopt;
}
std::optional<std::string> NetValue::AsString() const {
    if (auto* v = std::get_if<std::string>(&value)) return *v;
    return std::nullopt;
}

// The unchecked dereferences hold because type() comes from the same variant index that AsInt and
// its siblings test.
std::string NetValue::ToString() const {
    switch (type()) {
        case NetValueType::Int:
            return std::to_string(*AsInt());
        case NetValueType::Float:
            return FormatFloat(*AsFloat());
        case NetValueType::Bool:
            return *AsBool() ? "true" : "false";
        case NetValueType::String: {
            const std::string& text = std::get<std::string>(value);
            std::string out;
            out.reserve(text.size() + 2);
            out += '"';
            out += text;
            out += '"';
            return out;
        }
    }
    // Reached only when the variant holds nothing: its index is then the largest size_t, and
    // adding 1 wraps to 0, which is no NetValueType.
    return "?";
}

const char* NetValueTypeName(NetValueType type) {
    static constexpr const char* names[] = {"int", "float", "bool", "string"};
    // Value types start at 1, so four names must equal String's 4. EnumName subtracts that first
    // value: Float, 2, finds names[1].
    static_assert(std::size(names) == static_cast<size_t>(NetValueType::String));
    return EnumName(type, names, "unknown", static_cast<int>(NetValueType::Int));
}

// Keys missing from `changes` keep their values; merging never removes one.
void MergeProperties(NetProperties& into, const NetProperties& changes) {
    for (auto& [k, v] : changes) into.insert_or_assign(k, v);
}

const char* DisconnectCauseName(DisconnectCause cause) {
    static constexpr const char* names[] = {"None",
                                            "DisconnectByClientLogic",
                                            "DisconnectByServerLogic",
                                            "KickedByMaster",
                                            "ServerUnreachable",
                                            "ServerTimeout",
                                            "ProtocolViolation",
                                            "IncompatibleProtocol"};
    static_assert(std::size(names) == static_cast<size_t>(DisconnectCause::IncompatibleProtocol) + 1);
    return EnumName(cause, names, "Unknown");
}

const char* NetErrorName(NetErrorCode code) {
    static constexpr const char* names[] = {
        "Ok",        "GameFull",        "GameClosed",      "GameDoesNotExist", "GameIdAlreadyExists",
        "NotInRoom", "NotMasterClient", "InvalidOperation"};
    static_assert(std::size(names) == static_cast<size_t>(NetErrorCode::InvalidOperation) + 1);
    // TimedOut is 255, far beyond the eight names, so it is tested before the table lookup; a code
    // of 8 gives "Unknown".
    return code == NetErrorCode::TimedOut ? "TimedOut" : EnumName(code, names, "Unknown");
}

}  // namespace wm
