// What the room service's files share and nobody else sees: names for operations and
// messages, used in refusals and logs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/net/Protocol.h"

namespace wm::roomservice {

const char* OperationName(wire::Operation op);
// What a refused message was about, from its type byte (the order of ClientMessage).
wire::Operation OperationOfPacket(const uint8_t* data, size_t size);
// Names quoted in refusals and logs are cut: the refusal itself must stay small.
std::string Clip(const std::string& s, size_t max = 40);
const char* MessageName(const wire::ServerMessage& m);

}  // namespace wm::roomservice
