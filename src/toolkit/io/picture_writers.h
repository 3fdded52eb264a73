// Picture files: a PNG of one picture, an animated GIF or animated PNG of
// frames, to memory or to a file written whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/io/byte_sink.h"
#include "toolkit/picture/image.h"

namespace zembra::toolkit::inline io {

/// The animation formats.
enum class AnimationFormat { kGif, kAnimatedPng };

/// Throws UsageError unless `path` ends in .png (any letter case).
void RequirePngPath(const std::string& path);

/// The animation format for the path's extension: .gif, or .png for an
/// animated PNG; throws UsageError for any other.
AnimationFormat AnimationFormatForPath(const std::string& path);

/// The animation format named `name`: gif, or png for an animated PNG (any
/// letter case); throws UsageError for any other.
AnimationFormat AnimationFormatNamed(const std::string& name);

/// The frames (all of one size, at least one) as an animation that loops
/// forever at `fps` frames per second; progress and cancellation as the
/// format's encoder has them (by rows).
std::vector<std::uint8_t> EncodeAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                                          AnimationFormat format, const WorkControl& work = {});

/// Writes the picture as PNG to `sink` (a file is not committed here); the
/// flag is looked at as EncodePng does and after the last byte (Cancelled).
void WritePng(const picture::RgbaImage& image, ByteSink& sink, const WorkControl& work = {});

/// Writes the animation in `format` to `sink`, as WritePng does.
void WriteAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                    AnimationFormat format, ByteSink& sink, const WorkControl& work = {});

/// Writes the picture to `path` (.png), whole or not at all: a cancelled
/// save (Cancelled) leaves whatever was at `path` untouched.
void SavePng(const picture::RgbaImage& image, const std::string& path,
             const WorkControl& work = {});

/// Writes the animation to `path` in the format its extension names, whole
/// or not at all, as SavePng does.
void SaveAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                   const std::string& path, const WorkControl& work = {});

}  // namespace zembra::toolkit::inline io
