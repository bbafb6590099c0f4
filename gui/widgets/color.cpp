/*
 * Blends 8-bit RGBA colours channel by channel and converts them to and from ImGui's float and
 * packed forms. Both ways back to 8 bits add 0.5, take the floor and clamp, so a channel sent
 * through ImVec4 and back keeps its value.
 */
#include "gui/widgets/color.h"

#include <algorithm>
#include <cmath>

namespace gui {
namespace {

std::uint8_t mix_channel(std::uint8_t a, std::uint8_t b, float t) {
    // volatile keeps each step in single precision even where the compiler would fuse or widen.
    volatile float keep = 1.0f - t;
    // Blending 0 toward 255 with t = 0.12 gives 30.6, then 31.1 after adding 0.5, and 31 as the
    // result.
    volatile float from = keep * static_cast<float>(a);
    volatile float to = t * static_cast<float>(b);
    volatile float sum = from + to;
    volatile float rounded = sum + 0.5f;
    float value = std::floor(rounded);
    // The clamp comes before the cast because converting an out-of-range float to an integer is
    // undefined.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
}

std::uint8_t channel_from_unit(float value) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(value * 255.0f + 0.5f), 0.0f, 255.0f));
}

}  // namespace

Color mix(Color a, Color b, float t) {
    return {mix_channel(a.r, b.r, t), mix_channel(a.g, b.g, t), mix_channel(a.b, b.b, t),
            mix_channel(a.a, b.a, t)};
}

ImVec4 to_imvec4(Color color) {
    return {color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f};
}

Color from_imvec4(const ImVec4& color) {
    return {channel_from_unit(color.x), channel_from_unit(color.y), channel_from_unit(color.z),
            channel_from_unit(color.w)};
}

ImU32 to_imu32(Color color) { return IM_COL32(color.r, color.g, color.b, color.a); }

}  // namespace gui
