/*
 * Registers the slice subcommand and runs it: CLI11 fills one options record, the callback turns
 * that record into a SliceRequest, the toolkit does the work, and the outcome is reported from its
 * result. The parser and the callback share the record, so it has to outlive the function that
 * adds the command. Notes about a plane outside the box or NaN points go to stderr and do not stop
 * the run; the summary line comes last.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/output_options.h"
#include "cli/picture_options.h"
#include "cli/shape_options.h"
#include "toolkit/core/error.h"
#include "toolkit/core/number_text.h"
#include "toolkit/job/picture_jobs.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

// The initial values are what a run gets when an option is left out. The size and axis stay text
// until RunSlice parses them.
struct SliceCommandOptions {
  ShapeOptions shape;
  std::string output;
  std::string size = "800x800";
  std::string axis = "z";
  double at = 0;
  bool colour_bar = false;
  bool axes = true;
};

void RunSlice(const SliceCommandOptions& options) {
  const Size size = ParseSize(options.size);
  SliceRequest request;
  request.shape = ShapeRequestFor(options.shape);
  request.options.axis = ParseOrUsageError([&] { return ParseAxis(options.axis); });
  request.options.at = options.at;
  request.options.width = size.width;
  request.options.height = size.height;
  request.options.colour_bar = options.colour_bar;
  request.options.axes = options.axes;
  // The thread count is one of the shared shape options, so it is copied from there into the
  // picture's own options.
  request.options.threads = options.shape.threads;
  // Needs request.shape and the axis set above. The axis is an index from 0 to 2 that picks its
  // letter from "xyz": robot with axis 2 at 0 gives robot-slice-z0.png.
  request.output = ChooseOutput(options.output, FileStemFor(request.shape) + "-slice-" +
                                                    "xyz"[request.options.axis] +
                                                    ShortestText(options.at) + ".png");
  // Comes before SliceShape, so an error raised here costs no sampling.
  CheckTerminalOutput(request.output, true);
  const PictureResult result = SliceShape(request);
  if (PlaneOutsideBox(request, result)) {
    const int axis = request.options.axis;
    std::fprintf(stderr, "zembra: note: the plane %c = %s lies outside the box [%g, %g]\n",
                 "xyz"[axis], ShortestText(options.at).c_str(), result.box.min[axis],
                 result.box.max[axis]);
  }
  if (result.nan.Anywhere()) {
    std::fprintf(stderr, "zembra: warning: the field is NaN at %llu of the plane's %llu points\n",
                 static_cast<unsigned long long>(result.nan.nan),
                 static_cast<unsigned long long>(result.nan.points));
  }
  // The stream depends on the output because the PNG itself may go to standard output.
  std::fprintf(SummaryStream(request.output), "%s -> %s%s\n", SliceSummary(request, result).c_str(),
               ShownPath(request.output).c_str(), BeyondBoxNote(result.beyond).c_str());
}

}  // namespace

void AddSliceCommand(CLI::App& app) {
  auto options = std::make_shared<SliceCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "slice", "the field on a plane as a diverging colour map with the zero contour (PNG)");
  AddShapeOptions(*command, options->shape);
  AddOutputOption(*command, options->output,
                  "the PNG file to write (- for standard output; left out at a terminal: "
                  "SHAPE-slice-AXISAT.png, e.g. robot-slice-z0.png)");
  command->add_option("--axis", options->axis, "the plane's normal: x, y or z")
      ->type_name("AXIS")
      ->capture_default_str();
  // This default is written by hand and has to agree with the initial value of at;
  // capture_default_str reads the others from their fields.
  AddRealNumber(*command, "--at", options->at, "the plane's coordinate along the axis")
      ->default_str("0");
  command->add_option("--size", options->size, "WIDTHxHEIGHT of the field view in pixels")
      ->type_name("WxH")
      ->capture_default_str();
  command->add_flag("--colorbar,--colourbar", options->colour_bar,
                    "add a colour bar titled value, with the scale's numbers, to the right");
  // The ! makes --no-axes store false in the same field that --axes sets to true.
  command->add_flag("--axes,!--no-axes", options->axes,
                    "margins left and below with the axes' names and coordinates (the default; "
                    "--no-axes gives the field view alone, WIDTHxHEIGHT)");
  command->footer(
      "Inside (negative) is warm, outside cool; lighter near the surface, deeper with |value| on a "
      "log scale, thin lines at each tenth of it, the zero contour in black. Seen like render's "
      "views: z from the front, x from the side, y from the top.\n"
      "Examples:\n"
      "  zembra slice oct --axis z --at 0 -o oct-z0.png --colorbar\n"
      "  zembra slice robot --axis x --at 0.1 --size 600x600 -o robot-x.png\n"
      "  zembra slice meta4 -p 0.5 0.5 --axis y --at 0 -o middle.png\n" +
      ShapeNamesHelp());
  // Capturing the shared_ptr by value keeps the record alive after this function returns; the
  // options above hold references into it, which CLI11 writes through while parsing.
  command->callback([options] { RunSlice(*options); });
}

}  // namespace zembra::cli
