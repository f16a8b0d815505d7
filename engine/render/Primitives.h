// Simple meshes built in code, for authored content (arenas, props, stand-in car parts)
// and tests. Every mesh has normals, texture coordinates and bounds and is centred on the
// origin. Front faces follow the rule Mesh::RecalculateNormals uses: for a triangle
// (a, b, c), cross(b - a, c - a) points out of the surface.
#pragma once
#include "engine/geometry/Mesh.h"

namespace wm {

MeshPtr MakeBox(const Vec3& size);
// A flat grid in the XZ plane facing +Y; uvRepeat tiles the texture coordinates.
MeshPtr MakePlane(float width, float depth, int cells = 1, float uvRepeat = 1.0f);
MeshPtr MakeSphere(float radius, int segments = 24, int rings = 16);
// Along the Y axis (wheels: rotate to the X axis).
MeshPtr MakeCylinder(float radius, float height, int segments = 24);
// A unit quad in the XY plane facing -Z (towards a camera looking along +Z).
MeshPtr MakeQuad(float width = 1.0f, float height = 1.0f);

}  // namespace wm
