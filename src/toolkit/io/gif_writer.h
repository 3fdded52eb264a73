// Animated GIF encoding in memory with giflib: one shared 256-colour
// palette (median cut over all frames), looping forever.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/picture/image.h"

namespace zembra::toolkit::inline io {

/// The frames (all of one size, at least one) as an animated GIF, each frame
/// shown for 1/fps seconds rounded to GIF's hundredths (at least 0.02 s, at
/// most 655.35 s: fps below kSlowestFps throws std::invalid_argument).
/// Progress counts rows of frames; throws Cancelled within a row once
/// work.cancel is set.
std::vector<std::uint8_t> EncodeAnimatedGif(const std::vector<picture::RgbaImage>& frames,
                                            double fps, const WorkControl& work = {});

}  // namespace zembra::toolkit::inline io
