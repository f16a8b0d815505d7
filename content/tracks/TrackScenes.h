// The four authored tracks, each a scene builder and the outline its garage picture is
// drawn from. Tracks.cpp registers them under "track1" ... "track4" in catalogue order:
// two derby bowls (track1, track3) and two lap circuits (track2, track4).
#pragma once
#include <vector>

#include "engine/core/Math.h"

namespace wm {

class Runtime;

namespace tracks {

// Derby bowls: a walled, banked floor with ramps, loose welding blocks and drifting movers.
void BuildScrapyardBowl(Runtime& rt);  // track1
void BuildDocksidePit(Runtime& rt);    // track3
std::vector<Vec2> ScrapyardOutline();
std::vector<Vec2> DocksideOutline();

// Lap circuits: a walled road over a ring of checkpoints, with a waypoint path.
void BuildQuarryRing(Runtime& rt);    // track2
void BuildMoorlandLoop(Runtime& rt);  // track4
std::vector<Vec2> QuarryRingLine();   // centreline, (x, z) metres, in driving order
std::vector<Vec2> MoorlandLoopLine();

}  // namespace tracks
}  // namespace wm
