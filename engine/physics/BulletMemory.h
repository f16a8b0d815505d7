// Where the physics library keeps its memory. Its broad phase reshapes its tree by
// comparing node addresses, so with the ordinary heap a body's contacts were found in
// an order that followed whatever the process had allocated before (a longer data
// folder path was enough to change a race). Every allocation of the library comes from
// an arena of its own instead: the same calls get the same relative addresses whatever
// else the process did, and the arena starts afresh whenever the library holds nothing,
// so each new physics world lays out exactly as the last one did.
#pragma once
#include <cstddef>

namespace wm {

// Routes the physics library's allocations to the arena. Idempotent; must run before
// the library allocates anything (the physics world calls it first).
void InstallPhysicsMemory();

// Blocks the library holds now; the arena restarts when this returns to 0.
size_t PhysicsMemoryBlocks();

}  // namespace wm
