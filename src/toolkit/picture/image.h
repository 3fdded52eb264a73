// An 8-bit RGBA picture in memory, rows top to bottom, straight (not
// premultiplied) alpha: what the renderer and the slicer produce and the
// PNG, APNG and GIF writers consume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zembra::toolkit::picture {

/// A colour with 8-bit channels and straight alpha (255 opaque).
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

/// A width × height picture of Rgba8 pixels, row-major from the top-left.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<Rgba8> pixels;

  RgbaImage() = default;
  /// A picture filled with `fill`; width and height at least 1.
  RgbaImage(int w, int h, Rgba8 fill = {})
      : width(w), height(h), pixels(std::size_t(w) * h, fill) {}

  /// The pixel in column x (0 at the left) and row y (0 at the top).
  Rgba8& At(int x, int y) { return pixels[std::size_t(y) * width + x]; }
  const Rgba8& At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

}  // namespace zembra::toolkit::picture
