// A picture read back from the GPU (a captured frame) or built in memory: RGBA8 pixels,
// top row first, as PNG files store them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Math.h"

namespace wm {

struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width*height*4, top row first

    bool empty() const { return width <= 0 || height <= 0; }
    // Colour at (x, y) with y counted from the top; channels 0..1.
    Vec4 Pixel(int x, int y) const;
    // Writes a PNG; on failure returns false and says why in `error`.
    bool SavePng(const std::string& path, std::string& error) const;
};

}  // namespace wm
