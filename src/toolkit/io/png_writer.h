// PNG encoding in memory: single pictures through libpng, animated PNG
// (acTL, fcTL and fdAT chunks, which Debian's libpng cannot write) by hand
// with zlib's deflate and CRC.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/picture/image.h"
#include "toolkit/picture/picture_limits.h"

namespace zembra::toolkit::inline io {

/// The picture as PNG bytes: RGB when every pixel is opaque, RGBA otherwise.
/// Progress counts rows; throws Cancelled within a row once work.cancel is set.
std::vector<std::uint8_t> EncodePng(const picture::RgbaImage& image, const WorkControl& work = {});

/// The frames (all of one size, at least one) as an animated PNG that loops
/// forever, each frame shown for 1/fps seconds (fps in [kSlowestFps, 655]);
/// throws std::invalid_argument for slower ones. Viewers without animation
/// show the first frame. Progress counts rows of frames; cancelled as
/// EncodePng is.
std::vector<std::uint8_t> EncodeAnimatedPng(const std::vector<picture::RgbaImage>& frames,
                                            double fps, const WorkControl& work = {});

}  // namespace zembra::toolkit::inline io
