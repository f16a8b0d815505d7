// 3D text measurement; the renderer lays out and draws the glyphs.
#include "engine/render/TextMesh.h"

#include <algorithm>

#include "engine/render/Font.h"

namespace wm {

Vec2 TextMesh::Size() const {
    const Font& font = Font::Get();
    float h = lineHeight();
    auto lines = SplitLines(text);
    float width = 0;
    for (auto line : lines) width = std::max(width, font.LineWidth(line, h));
    float height = h * (1.0f + lineSpacing * static_cast<float>(lines.size() - 1));
    return Vec2(width, text.empty() ? 0.0f : height);
}

}  // namespace wm
