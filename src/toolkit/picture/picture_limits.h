// The limits every front end holds pictures and animations to, and the
// checks that name what broke them in one line.
#pragma once

#include <string>

namespace zembra::toolkit::picture {

/// The largest side of a picture, in pixels.
inline constexpr int kLargestSide = 32768;

/// The most frames an animation may have.
inline constexpr int kMostFrames = 10000;

/// The fastest frame rate: GIF counts a frame's time in hundredths of a second.
inline constexpr double kMostFps = 100;

/// The slowest frame rate the animations can hold: GIF counts a frame's
/// time in hundredths of a second, at most 65535 of them (655.35 s).
inline constexpr double kSlowestFps = 100.0 / 65535.0;

/// Whether `side` is a picture side in pixels, in [1, kLargestSide].
bool IsPictureSide(long long side);

/// Throws UsageError unless both sides are picture sides.
void CheckPictureSize(int width, int height);

/// Throws UsageError naming `option` ("--frames", "frames") unless frames is in [1, kMostFrames].
void CheckFrameCount(int frames, const std::string& option);

/// Throws UsageError naming `option` unless fps is in [kSlowestFps, kMostFps].
void CheckFrameRate(double fps, const std::string& option);

/// "orthographic" (false) or "perspective" (true); throws std::invalid_argument otherwise.
bool ParsePerspective(const std::string& text);

}  // namespace zembra::toolkit::picture
