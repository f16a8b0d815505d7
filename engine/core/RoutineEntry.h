// Internal: the runtime's record of one started routine. Not for game code.
#pragma once
#include "engine/core/Routine.h"

namespace wm {

class Behaviour;

struct RoutineEntry {
    uint64_t id = 0;
    Behaviour* owner = nullptr;
    Runtime* runtime = nullptr;
    Routine::Handle root;
    Routine::Handle leaf;  // the innermost sub-routine currently waiting
    RoutineWait wait = RoutineWait::None;
    double until = 0;
    uint64_t suspendedFrame = 0;
    uint64_t suspendedFixedStep = 0;
    bool running = false;
    bool stopped = false;
    bool finished = false;
};

}  // namespace wm
