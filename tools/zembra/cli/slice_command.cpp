#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/output_options.h"
#include "cli/picture_options.h"
#include "cli/shape_options.h"
#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/picture/slice.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

struct SliceCommandOptions {
  ShapeOptions shape;
  std::string output;
  std::string size = "800x800";
  std::string axis = "z";
  double at = 0;
  bool colour_bar = false;
};

void RunSlice(const SliceCommandOptions& options) {
  if (!ToStandardOutput(options.output)) RequirePngPath(options.output);
  CheckOutputPath(options.output, options.shape, true);
  const Size size = ParseSize(options.size);
  SliceOptions slice;
  slice.axis = ParseOrUsageError([&] { return ParseAxis(options.axis); });
  if (!std::isfinite(options.at)) throw UsageError("--at must be a finite coordinate");
  slice.at = options.at;
  slice.width = size.width;
  slice.height = size.height;
  slice.colour_bar = options.colour_bar;
  slice.threads = options.shape.threads;
  CheckMemory(SliceMemoryBytes(size.width, size.height), "a " + options.size + " slice");
  const ResolvedShape shape = ResolveShape(options.shape);
  const char* axis_names = "xyz";
  AtomicOutputFile output(options.output);
  const auto start = std::chrono::steady_clock::now();
  const SliceResult result = Slice(*shape.field, shape.box, slice);
  if (options.at < shape.box.min[slice.axis] || options.at > shape.box.max[slice.axis]) {
    std::fprintf(stderr, "zembra: note: the plane %c = %g lies outside the box [%g, %g]\n",
                 axis_names[slice.axis], options.at, shape.box.min[slice.axis],
                 shape.box.max[slice.axis]);
  }
  if (result.nan_values > 0) {
    std::fprintf(stderr, "zembra: warning: the field is NaN at %llu of the plane's %llu points\n",
                 static_cast<unsigned long long>(result.nan_values),
                 static_cast<unsigned long long>(result.values));
  }
  const std::vector<std::uint8_t> png = EncodePng(result.image);
  output.Write(png.data(), png.size());
  output.Commit();
  std::fprintf(
      SummaryStream(options.output),
      "slice %s at %c = %g: %dx%d, %llu field values, largest |value| %.6g, %.2f s -> %s\n",
      shape.info->short_name.c_str(), axis_names[slice.axis], options.at, size.width, size.height,
      static_cast<unsigned long long>(result.values), result.magnitude, SecondsSince(start),
      ShownPath(options.output).c_str());
}

}  // namespace

void AddSliceCommand(CLI::App& app) {
  auto options = std::make_shared<SliceCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "slice", "the field on a plane as a diverging colour map with the zero contour (PNG)");
  AddShapeOptions(*command, options->shape);
  command
      ->add_option("-o,--output", options->output, "the PNG file to write (- for standard output)")
      ->required();
  command->add_option("--axis", options->axis, "the plane's normal: x, y or z")
      ->capture_default_str();
  AddRealNumber(*command, "--at", options->at, "the plane's coordinate along the axis")
      ->default_str("0");
  command->add_option("--size", options->size, "WIDTHxHEIGHT of the field view in pixels")
      ->capture_default_str();
  command->add_flag("--colorbar,--colourbar", options->colour_bar,
                    "add a colour bar with the scale's values to the right");
  command->footer(
      "Inside (negative) is warm, outside cool; lighter near the surface, deeper with |value| on a "
      "log scale, thin lines at each tenth of it, the zero contour in black. Seen like render's "
      "views: z from the front, x from the side, y from the top.\n"
      "Examples:\n"
      "  zembra slice oct --axis z --at 0 -o oct-z0.png --colorbar\n"
      "  zembra slice robot --axis x --at 0.1 --size 600x600 -o robot-x.png\n"
      "  zembra slice meta4 -p 0.5 0.5 --axis y --at 0 -o middle.png\n" +
      ShapeNamesHelp());
  command->callback([options] { RunSlice(*options); });
}

}  // namespace zembra::cli
