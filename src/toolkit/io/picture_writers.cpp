/*
 * Picks the encoder for still and animated pictures from a path's extension or a format name, and
 * passes the encoded bytes to a sink. The Write functions encode the whole picture in memory
 * before handing over the first byte. The Save functions check the extension, open an
 * AtomicOutputFile, use it as the sink and commit last, so an exception on the way skips the
 * commit.
 */
#include "toolkit/io/picture_writers.h"

#include <algorithm>
#include <cctype>

#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/gif_writer.h"
#include "toolkit/io/png_writer.h"

namespace zembra::toolkit::inline io {

namespace {

// Folds the case of `text` alone, so `suffix` must be given in lower case: "A.PNG" ends with
// ".png". The length test comes first because the unsigned subtraction would otherwise wrap
// around.
bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  std::string tail = text.substr(text.size() - suffix.size());
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char may hold.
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
  // The size test turns the suffix match into a whole-name match that ignores case: "GIF" passes
  // and "xgif" does not.
  if (EndsWith(name, "gif") && name.size() == 3) return AnimationFormat::kGif;
  if (EndsWith(name, "png") && name.size() == 3) return AnimationFormat::kAnimatedPng;
  throw UsageError("unknown animation format " + Quoted(name) + " (gif or png)");
}

std::vector<std::uint8_t> EncodeAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                                          AnimationFormat format, const WorkControl& work) {
  return format == AnimationFormat::kGif ? EncodeAnimatedGif(frames, fps, work)
                                         : EncodeAnimatedPng(frames, fps, work);
}

void WritePng(const picture::RgbaImage& image, ByteSink& sink, const WorkControl& work) {
  WriteInPieces(sink, EncodePng(image, work), work);
}

void WriteAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                    AnimationFormat format, ByteSink& sink, const WorkControl& work) {
  WriteInPieces(sink, EncodeAnimation(frames, fps, format, work), work);
}

// The file is opened first, so that an unwritable path fails before the
// encoding.
void SavePng(const picture::RgbaImage& image, const std::string& path, const WorkControl& work) {
  RequirePngPath(path);
  AtomicOutputFile file(path);
  WritePng(image, file, work);
  file.Commit();
}

void SaveAnimation(const std::vector<picture::RgbaImage>& frames, double fps,
                   const std::string& path, const WorkControl& work) {
  // Throws for an extension other than .gif or .png, so a wrong name is refused before the output
  // file is opened.
  const AnimationFormat format = AnimationFormatForPath(path);
  AtomicOutputFile file(path);
  WriteAnimation(frames, fps, format, file, work);
  file.Commit();
}

}  // namespace zembra::toolkit::inline io
