// The gridded box; see GridBox.h.
#include "support/GridBox.h"

#include <algorithm>
#include <cmath>

namespace wm::testsupport {

MeshPtr GridBox(const Vec3& size, const glm::ivec3& cells) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "body";
    Vec3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = -1; side <= 1; side += 2) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            int nu = std::max(1, cells[u]), nw = std::max(1, cells[w]);
            uint32_t base = static_cast<uint32_t>(mesh->vertices.size());
            for (int j = 0; j <= nw; ++j)
                for (int i = 0; i <= nu; ++i) {
                    Vec3 p(0.0f);
                    p[axis] = h[axis] * static_cast<float>(side);
                    p[u] = -h[u] + size[u] * static_cast<float>(i) / static_cast<float>(nu);
                    p[w] = -h[w] + size[w] * static_cast<float>(j) / static_cast<float>(nw);
                    mesh->vertices.push_back(p);
                }
            for (int j = 0; j < nw; ++j)
                for (int i = 0; i < nu; ++i) {
                    uint32_t a = base + static_cast<uint32_t>(j * (nu + 1) + i), b = a + 1;
                    uint32_t c = a + static_cast<uint32_t>(nu + 1), d = c + 1;
                    // Counter-clockwise seen from outside.
                    if (side > 0)
                        mesh->triangles.insert(mesh->triangles.end(), {a, b, d, a, d, c});
                    else
                        mesh->triangles.insert(mesh->triangles.end(), {a, d, b, a, c, d});
                }
        }
    mesh->RecalculateNormals();
    mesh->RecalculateBounds();
    return mesh;
}

MeshPtr GridBoxOfAbout(const Vec3& size, int targetVertices) {
    float area = 2 * (size.x * size.y + size.y * size.z + size.z * size.x);
    float step = std::sqrt(area / static_cast<float>(targetVertices));
    glm::ivec3 cells;
    for (int a = 0; a < 3; ++a) cells[a] = std::max(1, static_cast<int>(std::lround(size[a] / step)));
    return GridBox(size, cells);
}

}  // namespace wm::testsupport
