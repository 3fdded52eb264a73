/*
 * Encodes pictures as PNG bytes in memory, by two routes. A single picture goes through libpng row
 * by row, its output appended to a vector by a callback. An animation is put together chunk by
 * chunk: each frame's rows are packed, filtered and deflated here, then wrapped with length and
 * CRC. Both routes scan for opacity first, because the answer fixes the channel count of every row
 * packed later. Both count written rows on a WorkTracker.
 */
#include "toolkit/io/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace zembra::toolkit::inline io {
namespace {

// Whether every pixel is opaque, looking at the flag between rows.
bool AllOpaque(const picture::RgbaImage& image, const WorkTracker& tracker) {
  const std::size_t width = std::size_t(image.width);
  // Steps a whole row at a time, so the pixels must be exactly width times height; a short last
  // row would be read past its end. A picture with no pixels counts as opaque.
  for (std::size_t first = 0; first < image.pixels.size(); first += width) {
    tracker.CheckCancelled();
    if (!std::all_of(image.pixels.begin() + first, image.pixels.begin() + first + width,
                     [](const picture::Rgba8& p) { return p.a == 255; })) {
      return false;
    }
  }
  return true;
}

// libpng calls this with each piece of output; the io pointer is the vector that EncodePng
// registered with png_set_write_fn.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Row y of the picture packed as RGB or RGBA.
void PackRow(const picture::RgbaImage& image, int y, int channels, std::uint8_t* out) {
  // `out` needs room for width times channels bytes. With three channels alpha is dropped, which
  // loses nothing because callers choose three only after AllOpaque.
  for (int x = 0; x < image.width; ++x, out += channels) {
    const picture::Rgba8& p = image.At(x, y);
    out[0] = p.r;
    out[1] = p.g;
    out[2] = p.b;
    if (channels == 4) out[3] = p.a;
  }
}

// Deflates its input as it comes (zlib level 6), keeping what comes out: the
// bytes are those of one deflate over all the input, however it is split.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&stream_, 6) != Z_OK) throw std::runtime_error("deflate failed");
  }
  ~Deflater() { deflateEnd(&stream_); }
  // Not copyable: zlib's internal state is tied to this one stream, and two destructors would free
  // it twice.
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void Add(const std::uint8_t* data, std::size_t size) { Run(data, size, Z_NO_FLUSH); }
  // Ends the stream and moves the bytes out, so it is called once, after the last Add.
  std::vector<std::uint8_t> Finish() {
    Run(nullptr, 0, Z_FINISH);
    return std::move(out_);
  }

 private:
  void Run(const std::uint8_t* data, std::size_t size, int flush) {
    // zlib declares next_in without const, but deflate only reads through it.
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = uInt(size);
    int status = Z_OK;
    // A completely filled chunk may mean that more output is waiting, so the loop goes on until
    // deflate leaves room. 40000 waiting bytes come out as 16384, 16384 and 7232, and the third
    // pass ends it. When finishing, it must also see Z_STREAM_END.
    do {
      std::uint8_t chunk[1 << 14];
      stream_.next_out = chunk;
      stream_.avail_out = sizeof chunk;
      status = deflate(&stream_, flush);
      // Z_BUF_ERROR is let through on purpose: it only says that nothing was left to do, as
      // happens when the pass before filled its chunk exactly.
      if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      out_.insert(out_.end(), chunk, chunk + (sizeof chunk - stream_.avail_out));
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
  }

  // Zeroed because deflateInit reads the allocator fields, where null selects zlib's own
  // allocator.
  z_stream stream_{};
  std::vector<std::uint8_t> out_;
};

// A frame's image data: its rows packed (RGB or RGBA), each preceded by its
// filter byte and filtered with Paeth, which suits smooth shading well,
// then deflated; a row at a time, each counted by the tracker.
std::vector<std::uint8_t> DeflatedRows(const picture::RgbaImage& image, int channels,
                                       WorkTracker& tracker) {
  const std::size_t stride = std::size_t(image.width) * channels;
  // PNG takes the row above the first one as all zeros, hence the initial fill.
  std::vector<std::uint8_t> above(stride, 0), raw(stride), filtered(stride + 1);
  Deflater deflater;
  for (int y = 0; y < image.height; ++y) {
    PackRow(image, y, channels, raw.data());
    filtered[0] = 4;  // Paeth
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours left of the first pixel count as 0. The distance back is one whole pixel, so
      // each channel is predicted from the same channel.
      const int a = i >= std::size_t(channels) ? raw[i - channels] : 0;
      const int b = above[i];
      const int c = i >= std::size_t(channels) ? above[i - channels] : 0;
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      // The nearest of a, b and c to p wins, with ties going to a, then b; a decoder repeats this
      // choice, so the order is fixed. For a=100, b=104, c=101, p is 103 and the distances are 3,
      // 1 and 2, so b is taken.
      const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      // The difference wraps modulo 256: raw 103 against predictor 104 is stored as 255.
      filtered[i + 1] = std::uint8_t(raw[i] - predictor);
    }
    deflater.Add(filtered.data(), filtered.size());
    // The row just packed becomes the row above; the old buffer is overwritten by the next
    // PackRow.
    std::swap(above, raw);
    tracker.Advance();
  }
  return deflater.Finish();
}

void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v >> 24));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

void PutBigEndian16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// One chunk: length, type, data, and the CRC of type and data.
void PutChunk(std::vector<std::uint8_t>& out, const char type[5],
              const std::vector<std::uint8_t>& data) {
  // The length counts the data alone, while the CRC also covers the type, so the type's position
  // is remembered below.
  PutBigEndian32(out, std::uint32_t(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + type_at, uInt(out.size() - type_at));
  PutBigEndian32(out, std::uint32_t(crc));
}

}  // namespace

std::vector<std::uint8_t> EncodePng(const picture::RgbaImage& image, const WorkControl& work) {
  // The opacity scan looks at the flag but advances nothing, so the total is one count per row
  // written.
  WorkTracker tracker(work, std::uint64_t(image.height));
  const bool opaque = AllOpaque(image, tracker);
  const int channels = opaque ? 3 : 4;
  std::vector<std::uint8_t> out;
  std::vector<png_byte> row(std::size_t(image.width) * channels);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A null `png` leaves `info` null too, so one test covers both failures; the destroy call
  // accepts a null struct.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("PNG encoding failed: out of memory");
  }
  // libpng reports errors by longjmp back here; everything that owns memory
  // lives outside this frame's jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("PNG encoding failed");
  }
  png_set_write_fn(png, &out, AppendToVector, nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    PackRow(image, y, channels, row.data());
    png_write_row(png, row.data());
    // The libpng structs have no destructor, so an exception from the tracker must free them
    // before it travels on.
    try {
      tracker.Advance();
    } catch (...) {
      png_destroy_write_struct(&png, &info);
      throw;
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<std::uint8_t> EncodeAnimatedPng(const std::vector<picture::RgbaImage>& frames,
                                            double fps, const WorkControl& work) {
  if (frames.empty()) throw std::invalid_argument("an animation needs at least one frame");
  const int width = frames[0].width, height = frames[0].height;
  WorkTracker tracker(work, std::uint64_t(frames.size()) * std::uint64_t(height));
  // One header serves all frames, so a single translucent pixel in any of them makes the whole
  // animation RGBA.
  const bool opaque =
      std::all_of(frames.begin(), frames.end(),
                  [&](const picture::RgbaImage& frame) { return AllOpaque(frame, tracker); });
  const int channels = opaque ? 3 : 4;

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian32(header, std::uint32_t(width));
  PutBigEndian32(header, std::uint32_t(height));
  // Bit depth 8, colour type 2 (RGB) or 6 (RGBA), then the standard compression and filter methods
  // and no interlacing.
  header.insert(header.end(), {8, std::uint8_t(opaque ? 2 : 6), 0, 0, 0});
  PutChunk(out, "IHDR", header);
  PutChunk(out, "sRGB", {0});

  std::vector<std::uint8_t> control;
  PutBigEndian32(control, std::uint32_t(frames.size()));
  PutBigEndian32(control, 0);  // loop forever
  PutChunk(out, "acTL", control);

  // Each frame's delay as the fraction 100/round(100·fps) seconds, or for
  // frames slower than one a second round(100/fps)/100 seconds.
  if (!(fps >= picture::kSlowestFps)) {
    // The test is a negated >=, so NaN is refused as well.
    throw std::invalid_argument("a frame shows at most 655.35 s: fps must be at least 100/65535");
  }
  const bool slow = fps < 1;
  // Both parts must fit 16 bits. 30 fps gives 100/3000 s and 0.5 fps gives 200/100 s; rates above
  // 655.35 are held at 100/65535 s.
  const auto delay_numerator =
      std::uint16_t(slow ? std::min(std::lround(100 / fps), 65535L) : 100L);
  const auto delay_denominator =
      std::uint16_t(slow ? 100L : std::clamp(std::lround(fps * 100), 1L, 65535L));
  // fcTL and fdAT chunks share one running number, while IDAT has none: three frames use fcTL 0,
  // IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
  std::uint32_t sequence = 0;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    // Every frame replaces the full canvas at offset zero, so all must match the size in the
    // header.
    if (frames[k].width != width || frames[k].height != height) {
      throw std::invalid_argument("animation frames differ in size");
    }
    std::vector<std::uint8_t> frame_control;
    PutBigEndian32(frame_control, sequence++);
    PutBigEndian32(frame_control, std::uint32_t(width));
    PutBigEndian32(frame_control, std::uint32_t(height));
    PutBigEndian32(frame_control, 0);  // x offset
    PutBigEndian32(frame_control, 0);  // y offset
    PutBigEndian16(frame_control, delay_numerator);
    PutBigEndian16(frame_control, delay_denominator);
    frame_control.push_back(0);  // dispose: none
    frame_control.push_back(0);  // blend: source (replace)
    PutChunk(out, "fcTL", frame_control);

    const std::vector<std::uint8_t> data = DeflatedRows(frames[k], channels, tracker);
    // The first frame is ordinary image data, which is what viewers without animation show; later
    // ones carry the same kind of data behind a sequence number.
    if (k == 0) {
      PutChunk(out, "IDAT", data);
    } else {
      std::vector<std::uint8_t> frame_data;
      PutBigEndian32(frame_data, sequence++);
      frame_data.insert(frame_data.end(), data.begin(), data.end());
      PutChunk(out, "fdAT", frame_data);
    }
  }
  PutChunk(out, "IEND", {});
  tracker.Finish();
  return out;
}

}  // namespace zembra::toolkit::inline io
