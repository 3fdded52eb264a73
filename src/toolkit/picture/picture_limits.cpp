/*
 * Rejects picture sizes, frame counts, frame rates and projection names outside what is supported,
 * by throwing a one-line message that quotes the limits or accepted words.
 */
#include "toolkit/picture/picture_limits.h"

#include <cstdio>
#include <stdexcept>

#include "toolkit/core/error.h"

namespace zembra::toolkit::picture {

// Taking long long lets a caller test a value wider than int before narrowing it.
bool IsPictureSide(long long side) { return side >= 1 && side <= kLargestSide; }

void CheckPictureSize(int width, int height) {
  if (!IsPictureSide(width) || !IsPictureSide(height)) {
    throw UsageError("size " + std::to_string(width) + "x" + std::to_string(height) +
                     " (width x height) must have each side in [1, " +
                     std::to_string(kLargestSide) + "] pixels");
  }
}

void CheckFrameCount(int frames, const std::string& option) {
  if (frames < 1 || frames > kMostFrames) {
    throw UsageError(option + " must be in [1, " + std::to_string(kMostFrames) + "]");
  }
}

void CheckFrameRate(double fps, const std::string& option) {
  // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
  if (!(fps >= kSlowestFps && fps <= kMostFps)) {
    char range[64];
    // The lower limit, 100/65535, prints as 0.001526, rounded up slightly, so the printed bound
    // itself passes.
    std::snprintf(range, sizeof range, "[%.4g, %g]", kSlowestFps, kMostFps);
    throw UsageError(option + " must be in " + range +
                     ": a frame shows at most 655.35 s, at least 0.01 s");
  }
}

bool ParsePerspective(const std::string& text) {
  // Matching is exact and case-sensitive; an empty string throws as well.
  if (text == "orthographic") return false;
  if (text == "perspective") return true;
  throw std::invalid_argument("unknown projection " + Quoted(text) +
                              " (orthographic or perspective)");
}

}  // namespace zembra::toolkit::picture
