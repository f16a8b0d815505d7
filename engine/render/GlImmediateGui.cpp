// The immediate-mode GUI's draw lists, at window resolution, each command clipped by
// the scissor and drawn with its own texture (the GUI's font atlas by default).
#include <imgui.h>

#include <cstdint>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Runtime.h"
#include "engine/render/GlRendererInternal.h"
#include "engine/ui/GuiInternal.h"
#include "engine/ui/UiSystem.h"

namespace wm {

// Draws the GUI's recorded command lists straight to the bound framebuffer, after the rest of the
// overlay. It returns early when there is no UI system or nothing recorded, and creates the font
// texture on the first frame that gets past that. Each list is uploaded whole into shared stream
// buffers, then its commands are drawn in order, each with its own scissor and texture. The caller
// must have set the viewport and turned depth testing and culling off; blending is left on.
void GlRenderer::Impl::DrawImmediateGui(int ww, int wh) {
    if (!rt.GetSystem<UiSystem>()) return;
    ImDrawData* data = GuiDrawData(rt);
    if (!data || data->CmdListsCount == 0) return;
    ImGuiIO& io = ImGui::GetIO();
    if (!guiFontTex) {
        unsigned char* pixels = nullptr;
        int fw = 0, fh = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &fw, &fh);
        glGenTextures(1, &guiFontTex);
        glBindTexture(GL_TEXTURE_2D, guiFontTex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fw, fh, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    // Commands were recorded before this line runs, so those of the first frame can still carry a
    // zero id; the draw below replaces zero with the font texture.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(guiFontTex)));
    // The sprite program's plain textured look, in the window's gamma.
    Program& gui = SpriteProgram(0, gl::kTextured);
    gui.Use();
    ImVec2 off = data->DisplayPos;
    ImVec2 sz = data->DisplaySize;
    // Scales clip rectangles from GUI units to window pixels: a display 800 wide in a 1600-pixel
    // window gives 2. A zero size falls back to 1 instead of dividing by zero.
    float sxs = sz.x > 0 ? static_cast<float>(ww) / sz.x : 1.0f;
    float sys = sz.y > 0 ? static_cast<float>(wh) / sz.y : 1.0f;
    gui.Set("uMatrix", glm::ortho(off.x, off.x + sz.x, off.y + sz.y, off.y, -1.0f, 1.0f));
    glEnable(GL_BLEND);
    // Alpha has its own factors so that an opaque window stays opaque: drawing 0.5 over 1 gives
    // 0.5 + 0.5 = 1, where the colour factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glBindVertexArray(guiVao);
    glBindBuffer(GL_ARRAY_BUFFER, guiVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, guiIbo);
    glActiveTexture(GL_TEXTURE0);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->IdxBuffer.Size * sizeof(ImDrawIdx)), list->IdxBuffer.Data,
                     GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            float cx0 = (cmd.ClipRect.x - off.x) * sxs, cy0 = (cmd.ClipRect.y - off.y) * sys;
            float cx1 = (cmd.ClipRect.z - off.x) * sxs, cy1 = (cmd.ClipRect.w - off.y) * sys;
            // An empty clip shows nothing, and a negative width or height would be a GL error in
            // glScissor.
            if (cx1 <= cx0 || cy1 <= cy0) continue;
            // The scissor counts from the bottom edge, clip rectangles from the top: in a window
            // 1080 high, a clip from 100 to 300 starts at 780 and is 200 high.
            glScissor(static_cast<GLint>(cx0), static_cast<GLint>(wh - cy1), static_cast<GLsizei>(cx1 - cx0),
                      static_cast<GLsizei>(cy1 - cy0));
            GLuint tex = static_cast<GLuint>(reinterpret_cast<uintptr_t>(cmd.GetTexID()));
            glBindTexture(GL_TEXTURE_2D, tex ? tex : guiFontTex);
            // The last argument is a byte offset into the bound index buffer: IdxOffset 30 with
            // 2-byte indices is byte 60.
            glDrawElements(
                GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount),
                sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                reinterpret_cast<void*>(static_cast<uintptr_t>(cmd.IdxOffset) * sizeof(ImDrawIdx)));
            ++stats.drawCalls;
        }
    }
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace wm
