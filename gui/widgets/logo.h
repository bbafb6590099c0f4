#pragma once
// The logo: a PNG compiled into the program, decoded for the window icon and the logo texture.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/result.h"

namespace gui {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel, unmultiplied alpha
};

std::span<const unsigned char> logo_png();

platform::Result<RgbaImage> decode_png(std::span<const unsigned char> png);

}  // namespace gui
