/*
 * Reduces same-sized frames to one shared palette with Quantise, then streams them through giflib
 * into a byte vector. Giflib hands its output to AppendToVector, so the vector grows block by
 * block and is complete once the encoder has been closed. The frames cover the whole screen and
 * share one set of graphics control bytes, so timing and transparency are the same throughout.
 * Failures surface as exceptions, and GifCloser releases the encoder when one leaves the function
 * early.
 */
#include "toolkit/io/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "toolkit/io/palette.h"
#include "toolkit/picture/picture_limits.h"

namespace zembra::toolkit::inline io {
namespace {

// Giflib takes a return value other than `length` as a failed write.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// GifErrorString returns null for a code it does not know, and a string must not be built from
// null, hence the fallback text.
void Check(int status, GifFileType* gif, const char* what) {
  if (status == GIF_OK) return;
  const int code = gif ? gif->Error : 0;
  const char* message = GifErrorString(code);
  throw std::runtime_error(std::string("GIF encoding failed at ") + what + ": " +
                           (message ? message : "unknown error"));
}

// Covers exits by exception. The normal path closes the encoder itself and then clears `gif`, so
// that it is not closed twice.
struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    if (gif) EGifCloseFile(gif, nullptr);
  }
};

}  // namespace

std::vector<std::uint8_t> EncodeAnimatedGif(const std::vector<picture::RgbaImage>& frames,
                                            double fps, const WorkControl& work) {
  if (frames.empty()) throw std::invalid_argument("an animation needs at least one frame");
  const int width = frames[0].width, height = frames[0].height;
  for (const picture::RgbaImage& frame : frames) {
    if (frame.width != width || frame.height != height) {
      throw std::invalid_argument("animation frames differ in size");
    }
  }
  // Three passes over the rows of every frame: two to quantise, one to encode.
  WorkTracker tracker(work, 3 * std::uint64_t(frames.size()) * std::uint64_t(height));
  const IndexedFrames indexed = Quantise(frames, tracker);

  // Declared before the closer and so destroyed after it: closing during an exception can still
  // write through AppendToVector into this vector.
  std::vector<std::uint8_t> out;
  int error = 0;
  GifCloser closer{EGifOpen(&out, AppendToVector, &error)};
  if (!closer.gif) throw std::runtime_error("GIF encoding failed: cannot start");
  GifFileType* gif = closer.gif;
  // Extension blocks belong to GIF89a, and the version goes out with the screen descriptor, so
  // this has to come first.
  EGifSetGifVersion(gif, true);

  // GIF colour tables have a power-of-two size.
  int table_size = 2;
  while (table_size < int(indexed.palette.size())) table_size *= 2;
  // Entries past the palette stay black: 5 colours give a table of 8 with 3 unused.
  std::vector<GifColorType> colours(table_size, GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < indexed.palette.size(); ++i) {
    colours[i] = {indexed.palette[i].r, indexed.palette[i].g, indexed.palette[i].b};
  }
  ColorMapObject* map = GifMakeMapObject(table_size, colours.data());
  if (!map) throw std::runtime_error("GIF encoding failed: out of memory");
  // The status is checked after the map is freed, because Check may throw and would leak it.
  // Giflib keeps its own copy.
  const int screen = EGifPutScreenDesc(gif, width, height, 8, 0, map);
  GifFreeMapObject(map);
  Check(screen, gif, "screen");

  // Loop forever (the application extension browsers read).
  Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), gif, "loop");
  Check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"), gif, "loop");
  // Sub-block number 1, then a 16-bit little-endian repeat count, where 0 means without end.
  const unsigned char loop[3] = {1, 0, 0};
  Check(EGifPutExtensionBlock(gif, 3, loop), gif, "loop");
  Check(EGifPutExtensionTrailer(gif), gif, "loop");

  GraphicsControlBlock control{};
  // With transparent pixels the canvas is cleared between frames, or the previous frame would show
  // through them. Without them each frame overwrites the whole canvas.
  control.DisposalMode = indexed.transparent_index >= 0 ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  // Written as a negation so that NaN is rejected too.
  if (!(fps >= picture::kSlowestFps)) {
    throw std::invalid_argument(
        "a GIF frame shows at most 655.35 s: fps must be at least 100/65535");
  }
  // Hundredths of a second: 30 fps gives 3.33, rounded to 3, while 100 fps gives 1, raised to 2.
  control.DelayTime = int(std::max(2L, std::lround(100 / fps)));
  control.TransparentColor =
      indexed.transparent_index >= 0 ? indexed.transparent_index : NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  EGifGCBToExtension(&control, extension);

  for (const std::vector<std::uint8_t>& frame : indexed.frames) {
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), gif, "frame timing");
    Check(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), gif, "frame");
    for (int y = 0; y < height; ++y) {
      Check(EGifPutLine(gif, const_cast<GifPixelType*>(&frame[std::size_t(y) * width]), width), gif,
            "frame row");
      tracker.Advance();
    }
  }
  // Closing writes the trailer, so it must precede the return. It also frees `gif`, which is why
  // the error is read from the local variable.
  const int closed = EGifCloseFile(gif, &error);
  closer.gif = nullptr;
  if (closed != GIF_OK) {
    throw std::runtime_error(std::string("GIF encoding failed: ") + GifErrorString(error));
  }
  tracker.Finish();
  return out;
}

}  // namespace zembra::toolkit::inline io
