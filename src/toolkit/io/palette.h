// A 256-colour palette for GIF frames, by median cut over the colours of all
// frames together, so that every frame of an animation shares it.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/picture/image.h"

namespace zembra::toolkit::inline io {

/// A palette and the index of every pixel of every frame in it.
struct IndexedFrames {
  std::vector<picture::Rgba8> palette;            ///< at most 256 colours, all opaque
  int transparent_index = -1;                     ///< index for transparent pixels, or -1
  std::vector<std::vector<std::uint8_t>> frames;  ///< one index per pixel, row-major
};

/// Quantises the frames to at most 256 colours: pixels with alpha below 128
/// become the transparent index (when there are any), the rest the nearest
/// median-cut colour. Deterministic. Records two units on `tracker` for each
/// row of every frame (counting the colours, then indexing them), which
/// throws Cancelled once its flag is set.
IndexedFrames Quantise(const std::vector<picture::RgbaImage>& frames, WorkTracker& tracker);

}  // namespace zembra::toolkit::inline io
