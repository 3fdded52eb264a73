// Animated GIF encoding in memory with giflib: one shared 256-colour
// palette (median cut over all frames), looping forever.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/image.h"

namespace zembra::tool::picture {

/// The frames (all of one size, at least one) as an animated GIF, each frame
/// shown for 1/fps seconds rounded to GIF's hundredths (at least 0.02 s).
std::vector<std::uint8_t> EncodeAnimatedGif(const std::vector<RgbaImage>& frames, double fps);

}  // namespace zembra::tool::picture
