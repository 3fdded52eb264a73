// The writers: PNG decodes back to the same pixels, an animated PNG carries
// one frame per picture with valid chunks, an animated GIF decodes (with
// giflib) to the frames asked for at the rate asked for.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/io/gif_writer.h"
#include "toolkit/io/png_writer.h"

namespace zembra::toolkit::picture {
namespace {

// The colour values wrap at 256 and give each pixel a value that depends on its place, so swapped
// rows, columns or channels show. The seed moves red by 31 and green by 1: pixel (0, 0) is (93, 3,
// 0) for seed 3. With alpha, column 0 is fully transparent but still has colour.
RgbaImage Pattern(int width, int height, int seed, bool with_alpha) {
  RgbaImage image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.At(x, y) = {std::uint8_t(x * 7 + seed * 31), std::uint8_t(y * 11 + seed),
                        std::uint8_t((x ^ y) * 5), std::uint8_t(with_alpha ? (x * 13) & 255 : 255)};
    }
  }
  return image;
}

// Decodes with libpng's simplified interface, independently of the writer under test.
RgbaImage DecodePng(const std::vector<std::uint8_t>& bytes) {
  png_image decoded;
  // libpng needs the structure zeroed and its version set before the first call.
  std::memset(&decoded, 0, sizeof decoded);
  decoded.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&decoded, bytes.data(), bytes.size()))
      << decoded.message;
  // Set between the two calls: the first reads the header, the second converts to this format. A
  // file without alpha comes back with alpha 255, so opaque images can be compared as RGBA too.
  decoded.format = PNG_FORMAT_RGBA;
  RgbaImage image(int(decoded.width), int(decoded.height));
  // A row stride of 0 means rows packed without gaps, as the image stores them. This call also
  // frees what the first one allocated.
  EXPECT_TRUE(png_image_finish_read(&decoded, nullptr, image.pixels.data(), 0, nullptr))
      << decoded.message;
  return image;
}

// One PNG chunk without its length field; `crc_ok` records whether the stored checksum matches the
// type and data.
struct Chunk {
  std::string type;
  std::vector<std::uint8_t> data;
  bool crc_ok;
};

// Splits a PNG into its chunks by following the length fields, so it also finds the animation
// chunks that a plain decoder skips.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  // The chunks start after the 8-byte PNG signature.
  std::size_t at = 8;
  auto be32 = [&](std::size_t i) {
    return std::uint32_t(bytes[i]) << 24 | std::uint32_t(bytes[i + 1]) << 16 |
           std::uint32_t(bytes[i + 2]) << 8 | bytes[i + 3];
  };
  // An empty chunk takes 12 bytes: 4 each for length, type and checksum. With fewer left, no
  // further chunk can start.
  while (at + 12 <= bytes.size()) {
    const std::uint32_t length = be32(at);
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    chunk.data.assign(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    // The checksum covers type and data but not the length, so it starts 4 bytes into the chunk
    // and runs for length + 4.
    chunk.crc_ok = crc32(0, &bytes[at + 4], length + 4) == be32(at + 8 + length);
    chunks.push_back(chunk);
    at += 12 + length;
  }
  // Ending anywhere else would mean stray bytes after the last chunk or a wrong length field.
  EXPECT_EQ(at, bytes.size());
  return chunks;
}

// Alpha must survive, and so must the colour of fully transparent pixels, which the pattern has in
// column 0.
TEST(PictureEncoding, PngDecodesToTheSamePixelsOpaqueOrNot) {
  for (bool with_alpha : {false, true}) {
    const RgbaImage image = Pattern(13, 7, 3, with_alpha);
    const RgbaImage decoded = DecodePng(EncodePng(image));
    ASSERT_EQ(decoded.width, 13);
    ASSERT_EQ(decoded.height, 7);
    EXPECT_TRUE(decoded.pixels == image.pixels) << (with_alpha ? "RGBA" : "RGB");
  }
}

TEST(PictureEncoding, AnimatedPngHasOneFramePerPictureAndValidChunks) {
  const std::vector<RgbaImage> frames = {Pattern(9, 5, 0, false), Pattern(9, 5, 1, false),
                                         Pattern(9, 5, 2, false), Pattern(9, 5, 3, false)};
  const std::vector<std::uint8_t> bytes = EncodeAnimatedPng(frames, 25);
  int frame_controls = 0, frame_data = 0, image_data = 0;
  // `expected_sequence` is the next number that a frame control or frame data chunk must carry.
  std::uint32_t declared_frames = 0, expected_sequence = 0;
  for (const Chunk& chunk : Chunks(bytes)) {
    EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    const auto be32 = [&](int i) {
      return std::uint32_t(chunk.data[i]) << 24 | std::uint32_t(chunk.data[i + 1]) << 16 |
             std::uint32_t(chunk.data[i + 2]) << 8 | chunk.data[i + 3];
    };
    if (chunk.type == "acTL") declared_frames = be32(0);
    if (chunk.type == "fcTL" || chunk.type == "fdAT") {
      // Both chunk types share one sequence that starts at 0 and has no gaps. Here four controls
      // and three data chunks use the numbers 0 to 6; a player may reject a file in which they are
      // out of order.
      EXPECT_EQ(be32(0), expected_sequence++);
    }
    if (chunk.type == "fcTL") {
      ++frame_controls;
      // After the sequence number come the frame's width and height. Each frame covers the full 9
      // by 5 picture.
      EXPECT_EQ(be32(4), 9u);
      EXPECT_EQ(be32(8), 5u);
      EXPECT_EQ(chunk.data[20] << 8 | chunk.data[21], 100);  // delay 100/2500 s = 1/25 s
      EXPECT_EQ(chunk.data[22] << 8 | chunk.data[23], 2500);
    }
    frame_data += chunk.type == "fdAT";
    image_data += chunk.type == "IDAT";
  }
  EXPECT_EQ(declared_frames, 4u);
  EXPECT_EQ(frame_controls, 4);
  // The first picture is stored as ordinary image data, so only the other three need frame data
  // chunks. This is also what lets a plain decoder show the first picture.
  EXPECT_EQ(frame_data, 3);
  EXPECT_EQ(image_data, 1);
  // A viewer without animation shows the first frame.
  EXPECT_TRUE(DecodePng(bytes).pixels == frames[0].pixels);
}

// The read position in a byte vector that it only points to; the vector must outlive the decoder
// using it.
struct MemoryReader {
  const std::vector<std::uint8_t>* bytes;
  std::size_t at = 0;
};

// The callback giflib calls for its input. DGifOpen stores its first argument in UserData, so that
// must be a MemoryReader. The return value is the number of bytes delivered.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  // Cut to what is left, so the copy stays within the vector; at the end it returns 0, which
  // giflib treats as a failed read.
  const int available = int(std::min<std::size_t>(length, reader->bytes->size() - reader->at));
  std::memcpy(out, reader->bytes->data() + reader->at, available);
  reader->at += available;
  return available;
}

// Decodes the file with giflib and checks size, timing and transparency frame by frame.
TEST(PictureEncoding, AnimatedGifDecodesToTheFramesAskedForAtTheirRate) {
  std::vector<RgbaImage> frames;
  for (int k = 0; k < 6; ++k) frames.push_back(Pattern(11, 8, k, false));
  // Only frame 2 has a transparent pixel, so the loop below can check that the others stay opaque
  // at the same place.
  frames[2].At(3, 3) = {0, 0, 0, 0};  // one transparent pixel
  const std::vector<std::uint8_t> bytes = EncodeAnimatedGif(frames, 20);
  MemoryReader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  // DGifOpen reads only the header; the frames and their count are filled in by DGifSlurp.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->ImageCount, 6);
  EXPECT_EQ(gif->SWidth, 11);
  EXPECT_EQ(gif->SHeight, 8);
  for (int k = 0; k < gif->ImageCount; ++k) {
    GraphicsControlBlock control;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, k, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 5);  // hundredths of a second at 20 fps
    // giflib reports -1 for a frame with no transparent index, so even the opaque frames must
    // reserve one.
    EXPECT_GE(control.TransparentColor, 0);
    const SavedImage& image = gif->SavedImages[k];
    EXPECT_EQ(image.ImageDesc.Width, 11);
    // The transparent pixel decodes as the transparent index; others not.
    const int index = image.RasterBits[3 * 11 + 3];
    // Pixel (3, 3) is at index 3 * 11 + 3 = 36, since rows are 11 wide. The comparison checks both
    // ways: transparent in frame 2 and not transparent in the others.
    EXPECT_EQ(index == control.TransparentColor, k == 2) << "frame " << k;
  }
  // Few colours: the palette holds them all exactly.
  const ColorMapObject* map = gif->SColorMap;
  ASSERT_NE(map, nullptr);
  const SavedImage& first = gif->SavedImages[0];
  // A raster value is an index into the colour table. Pixel (0, 0) of frame 0 has x, y and seed
  // all zero, so the pattern makes it (0, 0, 0).
  const GifColorType colour = map->Colors[first.RasterBits[0]];
  EXPECT_NEAR(colour.Red, frames[0].At(0, 0).r, 8);
  EXPECT_NEAR(colour.Green, frames[0].At(0, 0).g, 8);
  EXPECT_NEAR(colour.Blue, frames[0].At(0, 0).b, 8);
  // Frees the frames and the colour table, so nothing taken from `gif` may be used after this.
  DGifCloseFile(gif, &error);
}

// Returns one delay per frame in hundredths of a second. A file that does not decode gives an
// empty list, and a frame without a control block is left out, so either case fails a comparison
// with the expected list.
std::vector<int> GifDelays(const std::vector<std::uint8_t>& bytes) {
  MemoryReader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  std::vector<int> delays;
  if (gif == nullptr || DGifSlurp(gif) != GIF_OK) return delays;
  for (int k = 0; k < gif->ImageCount; ++k) {
    GraphicsControlBlock control;
    if (DGifSavedExtensionToGCB(gif, k, &control) == GIF_OK) delays.push_back(control.DelayTime);
  }
  DGifCloseFile(gif, &error);
  return delays;
}

// The APNG frame delay as numerator and denominator.
std::pair<int, int> ApngDelay(const std::vector<std::uint8_t>& bytes) {
  // Takes the delay from the first frame control chunk and ignores the rest.
  for (const Chunk& chunk : Chunks(bytes)) {
    if (chunk.type == "fcTL") {
      return {chunk.data[20] << 8 | chunk.data[21], chunk.data[22] << 8 | chunk.data[23]};
    }
  }
  // No frame control found. A denominator of 0 matches none of the expected delays.
  return {0, 0};
}

// Frames slower than a second keep their time, down to the slowest GIF can
// hold (655.35 s); slower rates are refused, never wrapped around.
TEST(PictureEncoding, SlowFramesKeepTheirTimeOrAreRefused) {
  const std::vector<RgbaImage> frames = {Pattern(4, 4, 0, false), Pattern(4, 4, 1, false)};
  // The same rate in both formats: 0.5 fps is 2 s per frame, 200 hundredths in the GIF and 200/100
  // in the PNG. At kSlowestFps the delay is 65535, the largest value a 16-bit field holds.
  const struct {
    double fps;
    int gif_hundredths;
    std::pair<int, int> apng_delay;
  } cases[] = {
      {0.5, 200, {200, 100}}, {0.01, 10000, {10000, 100}}, {kSlowestFps, 65535, {65535, 100}}};
  for (const auto& c : cases) {
    // The expected list has two equal entries, so this also checks that both frames are there and
    // carry the delay.
    EXPECT_EQ(GifDelays(EncodeAnimatedGif(frames, c.fps)), std::vector<int>(2, c.gif_hundredths))
        << c.fps << " fps";
    // The pair is compared as written, not as a fraction: 2/1 would not match 200/100.
    EXPECT_EQ(ApngDelay(EncodeAnimatedPng(frames, c.fps)), c.apng_delay) << c.fps << " fps";
  }
  // At 0.001 fps a frame lasts 100000 hundredths; kept to 16 bits that would become 34464, about a
  // third of the time asked for. Zero and negative rates have no frame time at all.
  for (double fps : {0.001, 0.0, -1.0}) {
    EXPECT_THROW(EncodeAnimatedGif(frames, fps), std::invalid_argument) << fps;
    EXPECT_THROW(EncodeAnimatedPng(frames, fps), std::invalid_argument) << fps;
  }
}

}  // namespace
}  // namespace zembra::toolkit::picture
