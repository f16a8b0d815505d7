// The room service: what one player may put on the server, and the log that stays quiet
// under a flood of refusals.
#include "engine/net/RoomService.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/net/RoomServiceInternal.h"

namespace wm {

using namespace wire;
using namespace roomservice;

// A token bucket refilled by elapsed time, not by a timer. With 10 messages per second, a peer at
// 0.5 tokens that writes 0.1 s later has 1.5, spends one and keeps 0.5. The burst limit caps what
// a quiet peer can save up.
bool RoomService::TakeToken(Peer& peer) {
    double now = Now();
    const ServerLimits& l = options.limits;
    peer.tokens = std::min(l.messageBurst, peer.tokens + (now - peer.lastRefill) * l.messagesPerSecond);
    peer.lastRefill = now;
    // The refill is already credited, so a refused message loses none of the time that passed.
    if (peer.tokens < 1) return false;
    peer.tokens -= 1;
    return true;
}

void RoomService::OverLimit(Peer& peer, Operation op, const std::string& message) {
    ++counters.overLimit;
    Refuse(peer, op, NetErrorCode::InvalidOperation, message);
}

// Each kind has its own gate. For lines at 10.0, 10.3, 10.6 and 11.2 s, the first is written, two
// are counted, and the last is written with "2 more" over 1.2 s. Suppressed lines are reported
// only when another of that kind arrives.
void RoomService::LogLimited(const std::string& kind, const std::string& line) {
    LogGate& gate = logGates[kind];
    double now = Now();
    if (now - gate.last < 1) {
        ++gate.suppressed;
        return;
    }
    if (gate.suppressed)
        Log::Warning(
            Str(line, " (and ", gate.suppressed, " more like it in the last ", now - gate.last, " s)"));
    else
        Log::Warning(line);
    gate.last = now;
    gate.suppressed = 0;
}

size_t RoomService::BufferedBytes(const Room& room) const {
    size_t n = 0;
    for (const RpcRecord& r : room.buffered) n += EncodedSize(r);
    return n;
}

// What a joiner would receive of this room, less the framing: counted, not encoded.
size_t RoomService::RoomStateBytes(const Room& room) const {
    size_t n = EncodedSize(room.info.customProperties) + room.info.name.size() + 64;
    for (const std::string& key : room.info.propertiesListedInLobby) n += 2 + key.size();
    for (const NetPlayer& p : room.info.players) n += EncodedSize(p);
    for (auto& [id, o] : room.objects) n += EncodedSize(o.record);
    // An owned scene view is charged as an empty object record, the same growth
    // OnTransferOwnership checks before it adds one.
    n += room.sceneViewOwners.size() * EncodedSize(ObjectRecord{});
    return n + BufferedBytes(room);
}

// Sends the refusal itself, so a caller only has to return. Reaching the limit exactly is allowed:
// with a limit of 1000 and 900 in use, 100 more fits and 101 does not.
bool RoomService::FitsRoom(Peer& peer, const Room& room, size_t growth, Operation op, const char* what) {
    if (RoomStateBytes(room) + growth <= options.limits.roomState) return true;
    OverLimit(peer, op,
              Str(what, " would make the room hold more than ", options.limits.roomState,
                  " bytes, too much for a newcomer to receive"));
    return false;
}

bool RoomService::IsFixedView(int32_t viewId) const {
    return std::find(options.fixedViews.begin(), options.fixedViews.end(), viewId) !=
           options.fixedViews.end();
}

}  // namespace wm
