#include "toolkit/io/picture_writers.h"

#include <algorithm>
#include <cctype>

#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/gif_writer.h"
#include "toolkit/io/png_writer.h"

namespace zembra::toolkit {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  std::string tail = text.substr(text.size() - suffix.size());
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == suffix;
}

}  // namespace

void RequirePngPath(const std::string& path) {
  if (!EndsWith(path, ".png")) throw UsageError("output " + Quoted(path) + " must end in .png");
}

AnimationFormat AnimationFormatForPath(const std::string& path) {
  if (EndsWith(path, ".gif")) return AnimationFormat::kGif;
  if (EndsWith(path, ".png")) return AnimationFormat::kAnimatedPng;
  throw UsageError("output " + Quoted(path) + " must end in .gif or .png (animated PNG)");
}

AnimationFormat AnimationFormatNamed(const std::string& name) {
  if (EndsWith(name, "gif") && name.size() == 3) return AnimationFormat::kGif;
  if (EndsWith(name, "png") && name.size() == 3) return AnimationFormat::kAnimatedPng;
  throw UsageError("unknown animation format " + Quoted(name) + " (gif or png)");
}

std::vector<std::uint8_t> EncodeAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                                          AnimationFormat format) {
  return format == AnimationFormat::kGif ? picture::EncodeAnimatedGif(frames, fps)
                                         : picture::EncodeAnimatedPng(frames, fps);
}

void SavePng(const picture::RgbaImage& image, const std::string& path) {
  RequirePngPath(path);
  WriteFileAtomically(path, picture::EncodePng(image));
}

void SaveAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                   const std::string& path) {
  WriteFileAtomically(path, EncodeAnimation(frames, fps, AnimationFormatForPath(path)));
}

}  // namespace zembra::toolkit
