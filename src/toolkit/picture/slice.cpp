#include "toolkit/picture/slice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/core/error.h"
#include "toolkit/core/inside.h"
#include "toolkit/core/parallel.h"
#include "toolkit/picture/colour.h"
#include "toolkit/picture/pixel_font.h"

namespace zembra::toolkit::picture {
namespace {

constexpr int kLevels = 10;          // thin lines at each tenth of the log scale
constexpr int kLabelCharacters = 7;  // "-0.125" and a space

// The text scale of a picture whose field view is `height` tall.
int FontScale(int height) { return std::max(1, height / 300); }

// The log scale: 0 at the surface, 1 at the largest magnitude in view.
struct LogScale {
  double magnitude = 1;
  double knee = 1e-3;  // values below magnitude·knee sit near the light end
  double Of(double value) const {
    if (std::isnan(value)) return 0;
    const double m = std::fabs(value) / (magnitude * knee);
    return std::clamp(std::log1p(m) / std::log1p(1 / knee), 0.0, 1.0);
  }
  double ValueAt(double level, double sign) const {
    return sign * magnitude * knee * std::expm1(level * std::log1p(1 / knee));
  }
};

LinearRgb Mix(LinearRgb a, LinearRgb b, double w) { return a * (1 - w) + b * w; }

// Inside warm (near the surface pale, deep red-brown far in), outside cool.
LinearRgb MapColour(double value, double level) {
  const double w = std::pow(level, 0.8);
  if (IsInside(value)) return Mix({0.95, 0.78, 0.55}, {0.42, 0.035, 0.01}, w);
  return Mix({0.62, 0.82, 0.95}, {0.012, 0.06, 0.30}, w);
}

Rgba8 Opaque(const LinearRgb& c) {
  return {EncodeSrgb(c.r), EncodeSrgb(c.g), EncodeSrgb(c.b), 255};
}

// The tenth of the scale a value falls in, negative inside.
int Band(double value, double level) {
  const int band = std::min(kLevels - 1, int(level * kLevels));
  return IsInside(value) ? -1 - band : band;
}

std::string Label(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

void DrawColourBar(RgbaImage& image, int left, int field_height, const LogScale& scale,
                   const WorkControl& work) {
  const int bar_width = ColourBarWidth(field_height);
  const int font = FontScale(field_height);
  const int margin = std::max(6, field_height / 20);
  const int top = margin, bottom = field_height - margin;
  const int bar_left = left + bar_width / 8, bar_right = bar_left + std::max(6, bar_width / 6);
  const Rgba8 ink{40, 40, 40, 255};
  for (int y = 0; y < field_height; ++y) {
    ThrowIfCancelled(work);
    for (int x = left; x < left + bar_width; ++x) image.At(x, y) = {250, 250, 248, 255};
  }
  if (bottom - top < 4 * TextHeight(font)) return;  // too short for a scale: leave it blank
  // Top: the largest outside value; middle: zero; bottom: the deepest inside value.
  const double middle = 0.5 * (top + bottom), half = 0.5 * (bottom - top);
  for (int y = top; y <= bottom; ++y) {
    ThrowIfCancelled(work);
    const double position = (middle - y) / half;  // 1 at the top, -1 at the bottom
    const Rgba8 colour = Opaque(MapColour(position > 0 ? 1 : -1, std::fabs(position)));
    for (int x = bar_left; x < bar_right; ++x) image.At(x, y) = colour;
  }
  // Ticks and labels at zero, the two ends and half way along the log scale.
  const double ticks[] = {1, 0.5, 0, -0.5, -1};
  for (double position : ticks) {
    const int y = int(std::lround(middle - position * half));
    const double value =
        position == 0 ? 0 : scale.ValueAt(std::fabs(position), position > 0 ? 1 : -1);
    const int tick_end = bar_right + std::max(3, bar_width / 16);
    for (int x = bar_left; x < tick_end; ++x) {
      for (int t = 0; t < font && y + t < field_height; ++t) image.At(x, y + t) = ink;
    }
    DrawText(image, tick_end + font * 2, y - TextHeight(font) / 2, Label(value), font, ink);
  }
  // The title, what the colours are, above the bar where it fits.
  if (top >= TextHeight(font) + 2 * font) {
    DrawText(image, bar_left, (top - TextHeight(font)) / 2, "value", font, ink);
  }
}

// Evenly spaced round numbers (1, 2 or 5 times a power of ten) within
// [low, high], about five of them.
std::vector<double> Ticks(double low, double high) {
  if (low > high) std::swap(low, high);
  const double raw = (high - low) / 5;
  if (!(raw > 0) || !std::isfinite(raw)) return {};
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * power;
  for (double multiple : {1.0, 2.0, 5.0}) {
    if (multiple * power >= raw) {
      step = multiple * power;
      break;
    }
  }
  std::vector<double> ticks;
  for (double k = std::ceil(low / step); k * step <= high; ++k) ticks.push_back(k * step);
  return ticks;
}

// The axes' margins: below the view the horizontal axis's numbers and
// name, left of it the vertical axis's, each number at its tick.
void DrawAxes(RgbaImage& image, const SlicePlane& plane, const SliceLayout& layout,
              const SliceOptions& options) {
  const int font = FontScale(options.height), tick = 3 * font;
  const Rgba8 paper{250, 250, 248, 255}, ink{40, 40, 40, 255};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (x < layout.left || y >= options.height) image.At(x, y) = paper;
    }
  }
  const std::array<char, 2> names = SliceAxisNames(options.axis);
  const auto label = [](double value) { return Label(std::fabs(value) < 1e-12 ? 0.0 : value); };
  // Horizontal: ticks down from the view's lower edge, numbers centred under them.
  for (double value : Ticks(plane.Coordinate(0, 0), plane.Coordinate(0, options.width))) {
    const int x = layout.left + int(std::lround(plane.Position(0, value)));
    const std::string text = label(value);
    const int text_left = x - TextWidth(int(text.size()), font) / 2;
    if (text_left < 0 ||
        text_left + TextWidth(int(text.size()), font) > layout.left + options.width)
      continue;
    for (int y = options.height; y < options.height + tick; ++y) {
      for (int t = 0; t < font; ++t) image.At(std::min(x + t, image.width - 1), y) = ink;
    }
    DrawText(image, text_left, options.height + tick + font, text, font, ink);
  }
  DrawText(image, layout.left + options.width / 2 - TextWidth(1, font) / 2,
           options.height + tick + 3 * font + TextHeight(font), std::string(1, names[0]), font,
           ink);
  // Vertical: ticks left from the view's left edge, numbers right-aligned before them.
  for (double value : Ticks(plane.Coordinate(1, 0), plane.Coordinate(1, options.height))) {
    const int y = int(std::lround(plane.Position(1, value)));
    if (y - TextHeight(font) / 2 < 2 * TextHeight(font) || y + TextHeight(font) > options.height)
      continue;  // the top keeps room for the axis's name
    for (int x = layout.left - tick; x < layout.left; ++x) {
      for (int t = 0; t < font; ++t) image.At(x, std::min(y + t, image.height - 1)) = ink;
    }
    const std::string text = label(value);
    DrawText(image, layout.left - tick - font - TextWidth(int(text.size()), font),
             y - TextHeight(font) / 2, text, font, ink);
  }
  DrawText(image, layout.left - tick - font - TextWidth(1, font), font, std::string(1, names[1]),
           font, ink);
}

}  // namespace

int ColourBarWidth(int height) { return std::max(72, height / 5); }

std::uint64_t SliceMemoryBytes(int width, int height) {
  SliceOptions largest;
  largest.width = width;
  largest.height = height;
  largest.colour_bar = largest.axes = true;
  const SliceLayout layout = LayoutOf(largest);
  return std::uint64_t(layout.width) * std::uint64_t(layout.height) *
         (sizeof(Rgba8) + sizeof(double) * 4);
}

int ParseAxis(const std::string& text) {
  if (text == "x" || text == "X") return 0;
  if (text == "y" || text == "Y") return 1;
  if (text == "z" || text == "Z") return 2;
  throw std::invalid_argument("unknown axis " + Quoted(text) + " (x, y or z)");
}

SlicePlane::SlicePlane(const Box3& box, const SliceOptions& options) {
  // Right and up on screen for each axis, as the render views see them.
  static const Vec3 kRight[3] = {{0, 0, -1}, {1, 0, 0}, {1, 0, 0}};
  static const Vec3 kUp[3] = {{0, 1, 0}, {0, 0, -1}, {0, 1, 0}};
  const Vec3 lo{box.min[0], box.min[1], box.min[2]}, hi{box.max[0], box.max[1], box.max[2]};
  const Vec3 extent = hi - lo, centre = (lo + hi) * 0.5;
  const Vec3 right = kRight[options.axis], up = kUp[options.axis];
  const double across = std::fabs(Dot(extent, right)), tall = std::fabs(Dot(extent, up));
  const double pixel = std::max(across / options.width, tall / options.height);
  CheckCellSize(pixel,
                "a slice of " + std::to_string(options.width) + "x" +
                    std::to_string(options.height) + " pixels",
                "pixel");
  right_ = right * pixel;
  down_ = up * -pixel;
  model_axis_[0] = options.axis == 2 ? 0 : options.axis == 0 ? 2 : 0;
  model_axis_[1] = options.axis == 1 ? 2 : 1;
  origin_ = centre - right_ * (options.width * 0.5) - down_ * (options.height * 0.5);
  // right_ and down_ have no component along the axis: every point is on the plane.
  if (options.axis == 0) origin_.x = options.at;
  if (options.axis == 1) origin_.y = options.at;
  if (options.axis == 2) origin_.z = options.at;
}

Vec3 SlicePlane::PointAt(double px, double py) const { return origin_ + right_ * px + down_ * py; }

namespace {
double Component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
}  // namespace

double SlicePlane::Coordinate(int direction, double position) const {
  const int a = model_axis_[direction];
  return Component(origin_, a) + Component(direction == 0 ? right_ : down_, a) * position;
}

double SlicePlane::Position(int direction, double value) const {
  const int a = model_axis_[direction];
  return (value - Component(origin_, a)) / Component(direction == 0 ? right_ : down_, a);
}

std::array<char, 2> SliceAxisNames(int axis) {
  if (axis == 0) return {'z', 'y'};
  if (axis == 1) return {'x', 'z'};
  return {'x', 'y'};
}

SliceLayout LayoutOf(const SliceOptions& options) {
  SliceLayout layout;
  const int font = FontScale(options.height);
  if (options.axes) {
    layout.left = TextWidth(kLabelCharacters, font) + 4 * font;
    layout.bottom = 2 * TextHeight(font) + 8 * font;
  }
  layout.bar = options.colour_bar ? ColourBarWidth(options.height) : 0;
  layout.width = layout.left + options.width + layout.bar;
  layout.height = options.height + layout.bottom;
  return layout;
}

namespace {

// The field at every pixel's centre, row by row, with each row's largest
// finite |value| and count of NaN.
struct PlaneValues {
  std::unique_ptr<double[]> values;
  double largest = 0;
  std::uint64_t nan = 0;
};

PlaneValues SampleRows(const FieldSource& source, const SlicePlane& plane, int width, int height,
                       int threads, WorkTracker& tracker) {
  PlaneValues sampled;
  sampled.values.reset(new double[std::size_t(width) * std::size_t(height)]);
  std::vector<double> row_largest(std::size_t(height), 0.0);
  std::vector<std::uint64_t> row_nan(std::size_t(height), 0);
  ParallelFor(height, threads, [&](std::int64_t y, int) {
    std::vector<double> xs(width), ys(width), zs(width);
    for (int x = 0; x < width; ++x) {
      const Vec3 p = plane.PointAt(x + 0.5, y + 0.5);
      xs[x] = p.x;
      ys[x] = p.y;
      zs[x] = p.z;
    }
    double* row = &sampled.values[std::size_t(y) * width];
    source.Values(xs.data(), ys.data(), zs.data(), std::size_t(width), row);
    double& row_max = row_largest[std::size_t(y)];
    for (int x = 0; x < width; ++x) {
      if (std::isfinite(row[x])) row_max = std::max(row_max, std::fabs(row[x]));
      row_nan[std::size_t(y)] += std::isnan(row[x]) ? 1 : 0;
    }
    tracker.Advance();
  });
  // The largest of the rows' largest is the largest of all, whatever the order.
  for (int y = 0; y < height; ++y) {
    sampled.largest = std::max(sampled.largest, row_largest[std::size_t(y)]);
    sampled.nan += row_nan[std::size_t(y)];
  }
  return sampled;
}

// Each pixel's band, which its neighbours read; its place on the log scale
// is found again where it is coloured, so that a huge slice holds a byte
// per pixel here rather than a double.
std::unique_ptr<std::int8_t[]> Bands(const double* values, int width, int height,
                                     const LogScale& scale, int threads, WorkTracker& tracker) {
  std::unique_ptr<std::int8_t[]> bands(new std::int8_t[std::size_t(width) * std::size_t(height)]);
  ParallelFor(height, threads, [&](std::int64_t y, int) {
    for (std::size_t i = std::size_t(y) * width; i < std::size_t(y + 1) * width; ++i) {
      bands[i] = std::int8_t(Band(values[i], scale.Of(values[i])));
    }
    tracker.Advance();
  });
  return bands;
}

// One pixel's colour: black on the zero contour, else the value's hue,
// darker on the line between two bands (on the side of the larger one).
Rgba8 PixelColour(const double* values, const std::int8_t* bands, int width, int height, int x,
                  int y, const LogScale& scale) {
  const std::size_t i = std::size_t(y) * width + x;
  const double v = values[i];
  bool contour = false, level_line = false;
  const int neighbours[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto& d : neighbours) {
    const int nx = x + d[0], ny = y + d[1];
    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
    const std::size_t n = std::size_t(ny) * width + nx;
    contour = contour || IsInside(values[n]) != IsInside(v);
    const int band = bands[i], other = bands[n];
    level_line = level_line || (std::abs(other) < std::abs(band) && (other < 0) == (band < 0));
  }
  if (v == 0 || contour) return {12, 12, 12, 255};
  LinearRgb colour = MapColour(v, scale.Of(v));
  if (level_line) colour = colour * 0.72;
  return Opaque(colour);
}

}  // namespace

SliceResult Slice(const FieldSource& source, const Box3& box, const SliceOptions& options,
                  const WorkControl& work) {
  CheckBox(box);
  if (!std::isfinite(options.at)) throw UsageError("the plane's coordinate is not finite");
  const int width = options.width, height = options.height;
  const std::size_t count = std::size_t(width) * std::size_t(height);
  const int threads = ResolveThreads(options.threads);
  const SlicePlane plane(box, options);
  // Progress counts rows three times: values, bands, colours. Every pass
  // goes by rows, so the cancellation flag is seen within a row; the large
  // buffers are left unfilled until their rows are written, so that a huge
  // slice spends no time filling them before its first check.
  WorkTracker tracker(work, 3 * std::uint64_t(height));
  const PlaneValues sampled = SampleRows(source, plane, width, height, threads, tracker);
  if (sampled.nan == count) throw UsageError("the field is NaN everywhere on the plane");
  LogScale scale;
  scale.magnitude = sampled.largest > 0 ? sampled.largest : 1;
  SliceResult result;
  result.magnitude = sampled.largest;
  result.values = count;
  result.nan_values = sampled.nan;
  const double* values = sampled.values.get();
  const std::unique_ptr<std::int8_t[]> bands =
      Bands(values, width, height, scale, threads, tracker);
  const SliceLayout layout = LayoutOf(options);
  result.image = RgbaImage(layout.width, layout.height);
  ParallelFor(height, threads, [&](std::int64_t y, int) {
    for (int x = 0; x < width; ++x) {
      result.image.At(layout.left + x, int(y)) =
          PixelColour(values, bands.get(), width, height, x, int(y), scale);
    }
    tracker.Advance();
  });
  if (layout.bar > 0) DrawColourBar(result.image, layout.left + width, height, scale, work);
  if (options.axes) DrawAxes(result.image, plane, layout, options);
  result.extent = {plane.Coordinate(0, -layout.left), plane.Coordinate(0, width + layout.bar),
                   plane.Coordinate(1, layout.height), plane.Coordinate(1, 0)};
  return result;
}

}  // namespace zembra::toolkit::picture
