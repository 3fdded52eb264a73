/*
 * Converts between linear light and 8-bit sRGB, and reads a picture's background colour from text.
 */
#include "toolkit/picture/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "toolkit/core/error.h"

namespace zembra::toolkit::picture {

std::uint8_t EncodeSrgb(double linear) {
  // Clamping first keeps the rounded result within 0 to 255, so the cast cannot wrap; 0.5 encodes
  // to about 0.7354, which becomes 188.
  const double c = std::clamp(linear, 0.0, 1.0);
  const double encoded = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
  return std::uint8_t(std::lround(encoded * 255));
}

double DecodeSrgb(std::uint8_t encoded) {
  const double c = encoded / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

Rgba8 ParseBackground(const std::string& text) {
  if (text == "transparent") return {0, 0, 0, 0};
  if (text == "white") return {255, 255, 255, 255};
  if (text == "black") return {0, 0, 0, 255};
  unsigned r = 0, g = 0, b = 0;
  char tail = 0;
  // The tail must stay unread: "#12345g" has the right length, but its g is read as a fourth item
  // and the text is rejected.
  if (text.size() == 7 && std::sscanf(text.c_str(), "#%2x%2x%2x%c", &r, &g, &b, &tail) == 3) {
    return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), 255};
  }
  throw std::invalid_argument("unknown background " + Quoted(text) +
                              " (transparent, white, black or #RRGGBB)");
}

}  // namespace zembra::toolkit::picture
