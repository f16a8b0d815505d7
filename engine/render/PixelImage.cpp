// Captured pictures and PNG writing with stb_image_write; see Image.h.
#include "engine/render/PixelImage.h"

#include <algorithm>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace wm {

// Coordinates outside the picture read the nearest edge pixel, and an empty picture gives
// transparent black.
Vec4 PixelImage::Pixel(int x, int y) const {
    if (empty()) return Vec4(0.0f);
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    // Widened before multiplying so large pictures do not overflow int. With width 4, pixel (1, 2)
    // starts at byte 36.
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return Vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

bool PixelImage::SavePng(const std::string& path, std::string& error) const {
    // The PNG writer gets a bare pointer and reads width * height * 4 bytes from it, so the buffer
    // must match exactly.
    if (empty() || rgba.size() != static_cast<size_t>(width) * height * 4) {
        error = "there is no picture to write";
        return false;
    }
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace wm
