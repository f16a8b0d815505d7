// The rest shape of one dentable mesh: the vertex positions it had when its car started.
// Car body deformation clamps every dent against these, so a body can be battered
// indefinitely without drifting more than a fixed distance from its built shape.
#pragma once
#include <vector>

#include "engine/core/Math.h"

namespace wm {

struct VertexData {
    std::vector<Vec3> permaVerts;  // one per mesh vertex, same order; never changed after start
};

}  // namespace wm
