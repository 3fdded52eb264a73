// Linear-light colours for shading and their 8-bit sRGB encoding.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/picture/image.h"

namespace zembra::toolkit::picture {

/// A colour in linear light, channels nominally in [0, 1].
struct LinearRgb {
  double r = 0, g = 0, b = 0;
};

inline LinearRgb operator+(LinearRgb a, LinearRgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline LinearRgb operator*(LinearRgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }
inline LinearRgb operator*(LinearRgb a, LinearRgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }

/// One channel in linear light [0, 1] (clamped) as an 8-bit sRGB value.
std::uint8_t EncodeSrgb(double linear);
/// One 8-bit sRGB channel in linear light.
double DecodeSrgb(std::uint8_t encoded);

/// The background given as "transparent", "white", "black" or #RRGGBB;
/// throws std::invalid_argument naming the problem otherwise.
Rgba8 ParseBackground(const std::string& text);

}  // namespace zembra::toolkit::picture
