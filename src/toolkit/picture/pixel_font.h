// A tiny built-in 5×7 pixel font for the labels of slices: digits, sign,
// point, exponent letter and the few letters of axis names and titles, so
// pictures need no font library.
#pragma once

#include <string>

#include "toolkit/picture/image.h"

namespace zembra::toolkit::picture {

/// Height in pixels of a line of text at `scale`.
inline int TextHeight(int scale) { return 7 * scale; }

/// Width in pixels of `characters` characters at `scale` (5 columns and one of space each).
inline int TextWidth(int characters, int scale) { return 6 * characters * scale; }

/// Draws `text` with its top-left corner at (x, y); characters the font
/// lacks are left blank; pixels outside the picture are skipped.
void DrawText(RgbaImage& image, int x, int y, const std::string& text, int scale, Rgba8 colour);

}  // namespace zembra::toolkit::picture
