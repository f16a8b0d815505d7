// GPU copies of meshes and textures, keyed by the object and refreshed when its
// `version` changes; copies of objects that are gone, or unused for 600 frames, are freed.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/render/GlRendererInternal.h"
#include "engine/render/Resources.h"

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
// Fallback token for GL headers that leave out the S3TC extension; whether the driver takes the
// format is tested at run time through s3tc.
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace wm {

// Fills the mesh and texture caches on demand and sweeps them at the end of a frame. A lookup
// finds the entry by the object's address, checks through a weak pointer that it still belongs to
// that object, stamps it with the current frame, and uploads only when the version differs or no
// GL object exists. The sweep relies on those stamps and weak pointers, so each lookup must stamp
// the entry even when nothing is uploaded. Both lookups and the sweep make GL calls and need the
// renderer's context current.
GlRenderer::Impl::GpuMesh* GlRenderer::Impl::MeshFor(const MeshPtr& mesh) {
    if (!mesh || mesh->vertices.empty() || mesh->triangles.empty()) return nullptr;
    GpuMesh& g = meshes[mesh.get()];
    // A new mesh can be allocated at a freed one's address and so find its entry. Comparing the
    // weak pointer exposes that, and a fresh entry, whose source is empty, takes the same branch.
    if (g.source.lock() != mesh) {
        g.Free();
        g.source = mesh;
        // A version no ordinary count reaches, so the new mesh is not taken for uploaded because
        // its number equals the old one's.
        g.version = ~0ull;
    }
    g.lastUsed = frame;
    if (g.version == mesh->version && g.vao) return &g;
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
    }
    const size_t n = mesh->vertices.size();
    // Eight floats a vertex: position, normal, uv. Missing normals become straight up and missing
    // uvs zero, so short arrays are never read past their end.
    std::vector<float> data(n * 8);
    for (size_t i = 0; i < n; ++i) {
        float* d = &data[i * 8];
        const Vec3& p = mesh->vertices[i];
        Vec3 nn = i < mesh->normals.size() ? mesh->normals[i] : Vec3(0, 1, 0);
        Vec2 uv = i < mesh->uv.size() ? mesh->uv[i] : Vec2(0);
        d[0] = p.x, d[1] = p.y, d[2] = p.z, d[3] = nn.x, d[4] = nn.y, d[5] = nn.z, d[6] = uv.x, d[7] = uv.y;
    }
    // Indices out of range would read past the vertex buffer: drop those triangles.
    // The far drawing, if any, follows the mesh's own triangles in the same buffer.
    std::vector<uint32_t> idx = mesh->triangles;
    // Zero can stand for "no far drawing" because the mesh's own triangles are known not to be
    // empty here.
    g.farStart = mesh->hasFarDrawing() ? static_cast<uint32_t>(idx.size()) : 0;
    if (g.farStart) idx.insert(idx.end(), mesh->farTriangles.begin(), mesh->farTriangles.end());
    // A dropped triangle collapses onto vertex 0 and covers no pixels. It keeps its place in the
    // list, so the index count and farStart stay right.
    for (size_t i = 0; i + 2 < idx.size(); i += 3)
        if (idx[i] >= n || idx[i + 1] >= n || idx[i + 2] >= n) idx[i] = idx[i + 1] = idx[i + 2] = 0;
    // The vertex array must be bound before the index buffer, since it records that binding; it is
    // unbound again at the end so later buffer binds cannot alter it.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                 GL_DYNAMIC_DRAW);
    for (GLuint a = 0; a < 3; ++a) glEnableVertexAttribArray(a);
    // The stride is 8 floats of 4 bytes: position at bytes 0 to 11, normal at 12 to 23, uv at 24
    // to 31.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    glBindVertexArray(0);
    g.version = mesh->version;
    return &g;
}

// Returns the GPU copy, with null standing for the white texture. Only an upload binds the
// texture; a cached return binds nothing, so callers must bind the id themselves.
GlRenderer::Impl::GpuTexture& GlRenderer::Impl::GpuTextureFor(const TexturePtr& tex) {
    const TexturePtr& t = tex ? tex : WhiteTexture();
    GpuTexture& g = textures[t.get()];
    if (g.source.lock() != t) {
        if (g.id) glDeleteTextures(1, &g.id);
        // With the id at zero the test below fails whatever the version, so a texture whose
        // version is 0 is still uploaded.
        g.id = 0;
        g.source = t;
        g.version = 0;
    }
    g.lastUsed = frame;
    if (g.id && g.version == t->version()) return g;
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    bool mips = t->mipmaps();
    bool uploadedMips = false;
    if (t->compressed() && s3tc && !softwareRaster) {
        GLenum fmt = t->format() == TextureFormat::RGB24 ? GL_COMPRESSED_RGB_S3TC_DXT1_EXT
                                                         : GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        int w = t->width(), h = t->height();
        const auto& levels = t->compressedLevels();
        for (size_t l = 0; l < levels.size(); ++l) {
            glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(l), fmt, w, h, 0,
                                   static_cast<GLsizei>(levels[l].size()), levels[l].data());
            // Each side halves but stops at 1, as GL expects of a mip chain: 8x2, 4x1, 2x1, 1x1.
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
        }
        // With a single stored level a mipmapped filter would leave the texture incomplete, so
        // mips is turned off to select a plain filter below.
        mips = mips && levels.size() > 1;
        uploadedMips = true;
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     t->pixels32().data());
    }
    if (mips && !uploadedMips) glGenerateMipmap(GL_TEXTURE_2D);
    const std::vector<uint8_t>& rgba = t->pixels32();
    // Finds the texel whose brightest channel is lowest, ignoring alpha, and turns it linear.
    // Texels (10, 200, 30) and (128, 64, 0) give 200 and 128, so dark is 128 and darkest about
    // 0.22.
    uint8_t dark = 255;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        dark = std::min(dark, std::max({rgba[i], rgba[i + 1], rgba[i + 2]}));
    g.darkest = rgba.empty() ? 0.0f : std::pow(dark / 255.0f, 2.2f);
    GLint wrap = t->wrap == TextureWrap::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    bool point = t->filter == TextureFilter::Point;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    mips ? (point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR)
                         : (point ? GL_NEAREST : GL_LINEAR));
    // Wrap and filter are applied only on this path, so a change to either reaches the GPU with
    // the next upload.
    g.version = t->version();
    g.trilinear = mips && !point;
    g.repeat = wrap == GL_REPEAT;
    return g;
}

void GlRenderer::Impl::CollectGarbage() {
    // Sweeps on every 120th frame, so a copy can outlive the 600-frame limit a little: last used
    // at frame 1000, it survives the sweep at 1560 and goes at 1680.
    if (frame % 120 != 0) return;
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (it->second.source.expired() || frame - it->second.lastUsed > 600) {
            it->second.Free();
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->second.source.expired() || frame - it->second.lastUsed > 600) {
            glDeleteTextures(1, &it->second.id);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace wm
