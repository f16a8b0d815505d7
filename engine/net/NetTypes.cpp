// Typed network values and the names of causes and errors, for logs and callbacks.
#include "engine/net/NetTypes.h"

#include "engine/core/Format.h"

namespace wm {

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
    return "?";
}

const char* NetValueTypeName(NetValueType type) {
    switch (type) {
        case NetValueType::Int:
            return "int";
        case NetValueType::Float:
            return "float";
        case NetValueType::Bool:
            return "bool";
        case NetValueType::String:
            return "string";
    }
    return "unknown";
}

void MergeProperties(NetProperties& into, const NetProperties& changes) {
    for (auto& [k, v] : changes) into.insert_or_assign(k, v);
}

const char* DisconnectCauseName(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None:
            return "None";
        case DisconnectCause::DisconnectByClientLogic:
            return "DisconnectByClientLogic";
        case DisconnectCause::DisconnectByServerLogic:
            return "DisconnectByServerLogic";
        case DisconnectCause::KickedByMaster:
            return "KickedByMaster";
        case DisconnectCause::ServerUnreachable:
            return "ServerUnreachable";
        case DisconnectCause::ServerTimeout:
            return "ServerTimeout";
        case DisconnectCause::ProtocolViolation:
            return "ProtocolViolation";
        case DisconnectCause::IncompatibleProtocol:
            return "IncompatibleProtocol";
    }
    return "Unknown";
}

const char* NetErrorName(NetErrorCode code) {
    switch (code) {
        case NetErrorCode::Ok:
            return "Ok";
        case NetErrorCode::GameFull:
            return "GameFull";
        case NetErrorCode::GameClosed:
            return "GameClosed";
        case NetErrorCode::GameDoesNotExist:
            return "GameDoesNotExist";
        case NetErrorCode::GameIdAlreadyExists:
            return "GameIdAlreadyExists";
        case NetErrorCode::NotInRoom:
            return "NotInRoom";
        case NetErrorCode::NotMasterClient:
            return "NotMasterClient";
        case NetErrorCode::InvalidOperation:
            return "InvalidOperation";
        case NetErrorCode::TimedOut:
            return "TimedOut";
    }
    return "Unknown";
}

}  // namespace wm
