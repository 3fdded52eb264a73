/*
 * Turns the texts of the picture options into the values the renderer takes. AddLookOptions mostly
 * just stores what was typed: size, view, projection and background stay strings until
 * RenderOptionsFor parses them when the command runs, while the numbers of --frame are read during
 * parsing. ParameterSets splits comma-separated parameters and reads each number by the same rule
 * as the options.
 */
#include "cli/picture_options.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "cli/number_options.h"
#include "toolkit/core/error.h"
#include "toolkit/picture/camera.h"
#include "toolkit/picture/colour.h"
#include "toolkit/picture/picture_limits.h"

namespace zembra::cli {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

const char kRaySearchHelp[] =
    "Rays are stepped through the box in beams of 8x8 pixels with the interval enclosure (spans "
    "that cannot hold the surface are skipped), then by values at half-pixel steps; the first "
    "crossing is refined to adjacent doubles and shaded with the exact gradient. With --library "
    "(values only) rays take fixed steps of one pixel's width and normals come from central "
    "differences.";

namespace {

// A side of WIDTHxHEIGHT: a whole number in [1, kLargestSide].
bool ParseSide(const std::string& text, int& side) {
  const std::optional<int> value = WholeNumberIn(text);
  if (!value || !IsPictureSide(*value)) return false;
  side = *value;
  return true;
}

}  // namespace

Size ParseSize(const std::string& text) {
  const std::size_t cross = text.find('x');
  Size size;
  // "400x300" splits into 400 and 300. Only the first x counts, so "1x2x3" leaves "2x3" as the
  // height for ParseSide to refuse. The npos test has to come first, as cross + 1 would otherwise
  // wrap round to 0.
  if (cross == std::string::npos || !ParseSide(text.substr(0, cross), size.width) ||
      !ParseSide(text.substr(cross + 1), size.height)) {
    throw UsageError("--size " + Quoted(text) + " is not WIDTHxHEIGHT with each side in [1, " +
                     std::to_string(kLargestSide) + "] pixels");
  }
  return size;
}

void AddLookOptions(CLI::App& command, LookOptions& look, const char* view_help) {
  // capture_default_str takes the field's value at this moment for the help, so the caller must
  // set the default size before calling.
  command.add_option("--size", look.size, "WIDTHxHEIGHT in pixels")
      ->type_name("WxH")
      ->capture_default_str();
  // default_str changes the help alone. look.view stays empty without --view, which is what
  // DefaultViewAsked tests.
  command.add_option("--view", look.view, view_help)
      ->type_name("VIEW")
      ->default_str("the shape's own: front for nihon, iso for the others");
  command.add_option("--projection", look.projection, "orthographic or perspective (30 degrees)")
      ->type_name("NAME")
      ->capture_default_str();
  command.add_option("--background", look.background, "transparent, white, black or #RRGGBB")
      ->type_name("COLOUR")
      ->capture_default_str();
  AddRealNumbers(command, "--frame", look.frame, 6,
                 "the box the camera frames, xmin ymin zmin xmax ymax zmax (default: the "
                 "solid's bounds); give the frame a summary printed to keep its scale and place")
      ->option_text("XMIN YMIN ZMIN XMAX YMAX ZMAX");
}

std::vector<std::vector<double>> ParameterSets(const std::string& option,
                                               const std::vector<std::string>& texts) {
  std::vector<std::vector<double>> sets;
  for (const std::string& text : texts) {
    std::vector<double> set;
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = text.find(',', start);
      // For "0.25,0.75" the first pass takes 4 characters from 0 and the second starts at 5. With
      // no comma left, npos - start exceeds what remains and substr stops at the end of the text.
      set.push_back(RealNumberOf(option, text.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

RenderOptions RenderOptionsFor(const LookOptions& look, const ShapeOptions& shape) {
  const Size size = ParseSize(look.size);
  RenderOptions render;
  render.width = size.width;
  render.height = size.height;
  if (!DefaultViewAsked(look))
    render.view = ParseOrUsageError([&] { return ParseView(look.view); });
  // Must follow the view, because the assignment above replaces render.view whole and would wipe
  // out a perspective set earlier.
  render.view.perspective = ParseOrUsageError([&] { return ParsePerspective(look.projection); });
  render.background = ParseOrUsageError([&] { return ParseBackground(look.background); });
  render.threads = shape.threads;
  // The frame is empty or holds six numbers, as --frame expects exactly six, so a + 3 stays in
  // range. In -0.99 -0.94 -0.64 0.99 1.04 0.71, the y axis (a = 1) runs from -0.94 to 1.04.
  if (!look.frame.empty()) {
    Box3 frame;
    for (int a = 0; a < 3; ++a) {
      frame.min[a] = look.frame[std::size_t(a)];
      frame.max[a] = look.frame[std::size_t(a) + 3];
    }
    render.frame = frame;
  }
  return render;
}

}  // namespace zembra::cli
