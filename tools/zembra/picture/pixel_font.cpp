/*
 * Draws text into an RgbaImage from a built-in 5×7 bitmap font, overwriting pixels without
 * blending. TextWidth and DrawText share one fixed advance per character, so a caller can measure
 * a string before placing it. Characters without a glyph still take up their cell, which keeps the
 * two in agreement.
 */
#include "picture/pixel_font.h"

#include <cstdint>

namespace zembra::tool::picture {
namespace {

constexpr int kAdvance = 6;  // 5 columns and one of space

// Seven rows of five bits each, the top row first, bit 4 the leftmost column.
struct Glyph {
  char character;
  // 0x0E is binary 01110, which lights columns 1 to 3.
  std::uint8_t rows[7];
};

constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
};

// Case matters: 'e' has a glyph, 'E' gives nullptr.
const Glyph* Find(char c) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.character == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

// The last character's space column is dropped: three characters at scale 2 give (3 · 6 − 1) · 2 =
// 34 pixels. Empty text is handled apart, since the formula would go negative.
int TextWidth(const std::string& text, int scale) {
  return text.empty() ? 0 : (int(text.size()) * kAdvance - 1) * scale;
}

void DrawText(RgbaImage& image, int x, int y, const std::string& text, int scale, Rgba8 colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = Find(text[i]);
    if (!glyph) continue;
    const int left = x + int(i) * kAdvance * scale;
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (!(glyph->rows[row] & (0x10 >> column))) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            const int px = left + column * scale + dx, py = y + row * scale + dy;
            // Clipped pixel by pixel, so text may hang over the image's sides.
            if (px >= 0 && py >= 0 && px < image.width && py < image.height) image.At(px, py) = colour;
          }
        }
      }
    }
  }
}

}  // namespace zembra::tool::picture
