/*
 * Hands out the embedded PNG as a span without copying it, and decodes PNG bytes into an image
 * that owns its pixels.
 */
#include "gui/widgets/logo.h"

#include <stb_image.h>

#include <cstddef>
#include <memory>
#include <string>

namespace gui {
namespace assets {
// Generated at build time from assets/logo.png.
extern const unsigned char logo_png[];
extern const std::size_t logo_png_size;
}  // namespace assets

std::span<const unsigned char> logo_png() { return {assets::logo_png, assets::logo_png_size}; }

platform::Result<RgbaImage> decode_png(std::span<const unsigned char> png) {
    int width = 0, height = 0, channels = 0;
    // Releases stb's buffer on every return path.
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels,
                              4),
        &stbi_image_free);
    if (!pixels)
        return platform::fail(std::string("Cannot decode image: ") + stbi_failure_reason());
    RgbaImage image{width, height, {}};
    // The decoder was asked for 4 channels whatever the file holds, so `channels` plays no part in
    // the size.
    image.pixels.assign(pixels.get(), pixels.get() + static_cast<size_t>(width) * height * 4);
    return image;
}

}  // namespace gui
