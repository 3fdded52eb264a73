/*
 * Turns full-colour frames into palette indices in two passes. The first counts the pixels of all
 * frames, apart from the transparent ones, in a histogram of coarse colour cells, from which
 * MedianCut makes the palette. The second gives each counted pixel the entry that Nearest finds
 * for its cell. Working by cell bounds the memory and lets one search serve the whole animation.
 * The palette depends on the counts of every frame, so no index can be written before the first
 * pass ends.
 */
#include "toolkit/io/palette.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zembra::toolkit::inline io {
namespace {

constexpr int kBits = 5;  // colours are counted at 5 bits per channel
constexpr int kLevels = 1 << kBits;
constexpr int kCells = kLevels * kLevels * kLevels;

// Keeps the top five bits of each channel and packs them with red highest: (255, 128, 7) becomes
// 31, 16, 0, which is cell 31 * 1024 + 16 * 32 + 0 = 32256. Alpha is ignored.
int CellOf(const picture::Rgba8& p) {
  return (p.r >> (8 - kBits)) << (2 * kBits) | (p.g >> (8 - kBits)) << kBits | (p.b >> (8 - kBits));
}

struct Entry {
  std::array<int, 3> channel;  // cell coordinates, 0..31
  std::uint64_t count;
};

// Splits boxes of histogram entries at the median of their widest channel
// (weighted by count) until there are `colours` boxes or none can split.
std::vector<picture::Rgba8> MedianCut(std::vector<Entry> entries, int colours) {
  // A half-open slice of `entries`. The boxes partition the vector, and a split reorders entries
  // inside its own slice alone, so the other boxes stay valid.
  struct Range {
    std::size_t begin, end;
  };
  std::vector<Range> boxes = {{0, entries.size()}};
  // Returns the widest extent in cells and stores its channel in `widest`. The strict comparison
  // gives ties to the earlier channel, red first.
  auto spread = [&](const Range& box, int& widest) {
    int best = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = kLevels, hi = -1;
      for (std::size_t i = box.begin; i < box.end; ++i) {
        lo = std::min(lo, entries[i].channel[c]);
        hi = std::max(hi, entries[i].channel[c]);
      }
      if (hi - lo > best) {
        best = hi - lo;
        widest = c;
      }
    }
    return best;
  };
  while (int(boxes.size()) < colours) {
    // Split the box with the largest spread (ties: the first).
    int chosen = -1, chosen_spread = 0, chosen_channel = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      int channel = 0;
      const int s = boxes[b].end - boxes[b].begin > 1 ? spread(boxes[b], channel) : 0;
      if (s > chosen_spread) {
        chosen = int(b);
        chosen_spread = s;
        chosen_channel = channel;
      }
    }
    // Entries are distinct cells, so a box of two or more has a positive spread. When none is left
    // to choose, the palette ends up smaller than asked.
    if (chosen < 0) break;
    const Range box = boxes[chosen];
    // Ties on the chosen channel fall back to all three coordinates. Since no two entries are
    // equal there, the order is fully determined even though std::sort is not stable.
    std::sort(entries.begin() + box.begin, entries.begin() + box.end,
              [&](const Entry& a, const Entry& b) {
                return a.channel[chosen_channel] != b.channel[chosen_channel]
                           ? a.channel[chosen_channel] < b.channel[chosen_channel]
                           : a.channel < b.channel;
              });
    std::uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    std::uint64_t running = 0;
    std::size_t split = box.begin + 1;
    // Stops at the first entry that brings the running count to half the total. The bound keeps
    // the last entry for the right-hand box: counts 1, 1, 8 split after the second entry, and 8,
    // 1, 1 after the first.
    for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
      running += entries[i].count;
      split = i + 1;
      if (running * 2 >= total) break;
    }
    boxes[chosen] = {box.begin, split};
    boxes.push_back({split, box.end});
  }
  std::vector<picture::Rgba8> palette;
  for (const Range& box : boxes) {
    std::uint64_t sum[3] = {0, 0, 0}, total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) {
      // Each cell stands for its middle value, so level 0 counts as 4 and level 31 as 252. The
      // palette colour is the mean of these, weighted by pixel count.
      for (int c = 0; c < 3; ++c) sum[c] += entries[i].count * (entries[i].channel[c] * 8 + 4);
      total += entries[i].count;
    }
    palette.push_back({std::uint8_t(sum[0] / total), std::uint8_t(sum[1] / total),
                       std::uint8_t(sum[2] / total), 255});
  }
  return palette;
}

// Measures from the middle of the cell, not from a pixel, so the answer holds for the whole cell:
// 32256 is compared as (252, 132, 4). Channel differences are squared and weighted 2, 4 and 3, at
// most 9 * 255 * 255 = 585225, well below the starting distance. Ties keep the lower index.
int Nearest(const std::vector<picture::Rgba8>& palette, int cell) {
  const int r = (cell >> (2 * kBits)) * 8 + 4, g = ((cell >> kBits) & (kLevels - 1)) * 8 + 4,
            b = (cell & (kLevels - 1)) * 8 + 4;
  int best = 0, best_distance = 1 << 30;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].r - r, dg = palette[i].g - g, db = palette[i].b - b;
    const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = int(i);
    }
  }
  return best;
}

}  // namespace

IndexedFrames Quantise(const std::vector<picture::RgbaImage>& frames, WorkTracker& tracker) {
  std::vector<std::uint64_t> histogram(kCells, 0);
  bool any_transparent = false;
  for (const picture::RgbaImage& frame : frames) {
    // Goes row by row so that progress and cancellation are handled once per row. The pixel count
    // must be a multiple of the width, as the inner loop reads full rows.
    for (std::size_t first = 0; first < frame.pixels.size(); first += std::size_t(frame.width)) {
      for (std::size_t i = first; i < first + std::size_t(frame.width); ++i) {
        const picture::Rgba8& p = frame.pixels[i];
        if (p.a < 128) {
          any_transparent = true;
        } else {
          ++histogram[CellOf(p)];
        }
      }
      tracker.Advance();
    }
  }
  std::vector<Entry> entries;
  // Walking the cells in ascending order makes the entries independent of the order in which the
  // pixels came.
  for (int cell = 0; cell < kCells; ++cell) {
    if (histogram[cell] == 0) continue;
    entries.push_back({{cell >> (2 * kBits), (cell >> kBits) & (kLevels - 1), cell & (kLevels - 1)},
                       histogram[cell]});
  }
  IndexedFrames result;
  // Indices are one byte, so transparency takes one of the 256 places and leaves 255 for colours.
  result.palette = MedianCut(std::move(entries), any_transparent ? 255 : 256);
  if (any_transparent || result.palette.empty()) {
    result.transparent_index = int(result.palette.size());
    result.palette.push_back({0, 0, 0, 255});
  }
  // Caches Nearest per cell across all frames, with -1 for a cell not yet looked up. The palette
  // must not change from here on.
  std::vector<int> lookup(kCells, -1);
  for (const picture::RgbaImage& frame : frames) {
    std::vector<std::uint8_t> indices(frame.pixels.size());
    for (std::size_t first = 0; first < frame.pixels.size(); first += std::size_t(frame.width)) {
      for (std::size_t i = first; i < first + std::size_t(frame.width); ++i) {
        const picture::Rgba8& p = frame.pixels[i];
        if (p.a < 128) {
          indices[i] = std::uint8_t(result.transparent_index);
          continue;
        }
        int& index = lookup[CellOf(p)];
        if (index < 0) index = Nearest(result.palette, CellOf(p));
        indices[i] = std::uint8_t(index);
      }
      tracker.Advance();
    }
    result.frames.push_back(std::move(indices));
  }
  if (!any_transparent) result.transparent_index = -1;
  return result;
}

}  // namespace zembra::toolkit::inline io
