#pragma once
// Opaque-or-not 8-bit RGBA colours and the gamma-space channel mix every derived colour uses.
#include <imgui.h>

#include <cstdint>

namespace gui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

inline constexpr Color white{255, 255, 255};
inline constexpr Color black{0, 0, 0};
inline constexpr Color transparent{0, 0, 0, 0};

// Per channel, alpha included: the integer part of (1 - t)·a + t·b + 0.5, clamped to 0..255, with
// every intermediate step rounded to single precision.
Color mix(Color a, Color b, float t);

ImVec4 to_imvec4(Color color);
Color from_imvec4(const ImVec4& color);
ImU32 to_imu32(Color color);

}  // namespace gui
