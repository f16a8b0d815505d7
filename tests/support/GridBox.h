// A closed box mesh centred on the origin whose faces are grids of quads, each face with
// its own vertices (hard edges, as modelled car bodies have): the body that damage tests
// and the dent benchmark deform.
#pragma once
#include <glm/glm.hpp>

#include "engine/geometry/Mesh.h"

namespace wm::testsupport {

// `cells` quads along x, y and z; a face across axes u and w is cells[u] by cells[w].
MeshPtr GridBox(const Vec3& size, const glm::ivec3& cells);
// Every face n by n quads.
inline MeshPtr GridBox(const Vec3& size, int n) {
    return GridBox(size, glm::ivec3(n));
}
// Quads of about equal size all over, for about `targetVertices` vertices in all.
MeshPtr GridBoxOfAbout(const Vec3& size, int targetVertices);

}  // namespace wm::testsupport
