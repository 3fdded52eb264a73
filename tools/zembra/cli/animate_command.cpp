/*
 * Turns the words after `zembra animate` into one animation request, has the toolkit render it and
 * prints a one-line summary. AddAnimateCommand binds the options to a shared
 * AnimateCommandOptions; once parsing has filled it, the callback hands it to RunAnimate, which
 * converts the raw values, settles the output, checks and only then renders. RunAnimate catches
 * nothing, so a UsageError thrown on the way passes out through app.parse to Run, which returns
 * exit status 2.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/output_options.h"
#include "cli/picture_options.h"
#include "cli/shape_options.h"
#include "cli/terminal_progress.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/job/picture_jobs.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

struct AnimateCommandOptions {
  ShapeOptions shape;
  std::string output;
  std::string format;  // empty: from the output's extension
  LookOptions look{"400x400"};
  int frames = 48;
  double fps = 12;
  // One string per word typed, so an s,u pair such as 0.5,0.5 stays whole until ParameterSets
  // reads it in RunAnimate.
  std::vector<std::string> at, path;
  std::vector<double> range;
};

void RunAnimate(const AnimateCommandOptions& options) {
  AnimateRequest request;
  request.shape = ShapeRequestFor(options.shape);  // the job refuses parameters
  request.frames = options.frames;
  request.fps = options.fps;
  request.options = RenderOptionsFor(options.look, options.shape);
  request.default_view = DefaultViewAsked(options.look);
  request.at = ParameterSets("--at", options.at);
  request.path = ParameterSets("--path", options.path);
  // --range is shorthand for a two-point path: 0.2 0.8 becomes {{0.2}, {0.8}}, and 25 frames with
  // both ends included are 0.6 / 24 = 0.025 apart. The option excludes --path, so this assignment
  // discards nothing typed.
  if (!options.range.empty()) request.path = {{options.range[0]}, {options.range[1]}};
  if (!options.format.empty()) request.format = AnimationFormatNamed(options.format);
  if (options.output.empty()) {
    // Without -o or --format the animation is a GIF, also on standard output.
    if (!request.format) request.format = AnimationFormat::kGif;
    // The format has a value by now, set by --format or by the line above. The file name for cr is
    // then cr.gif, or cr.png under --format png.
    const char* extension = *request.format == AnimationFormat::kGif ? ".gif" : ".png";
    request.output = ChooseOutput("", FileStemFor(request.shape) + extension);
  } else {
    request.output = options.output;
  }
  // Both checks come before the progress display and the rendering, so a refused request costs no
  // render time.
  CheckTerminalOutput(request.output, true);
  CheckAnimateRequest(request);
  TerminalProgress progress("animate " + options.shape.shape_name);
  const PictureResult result = AnimateShape(request, {progress.Callback()});
  progress.Finish();
  // With -o - standard output carries the picture, so the summary's stream depends on the output.
  std::fprintf(SummaryStream(request.output), "%s -> %s%s\n",
               AnimateSummary(request, result).c_str(), ShownPath(request.output).c_str(),
               BeyondBoxNote(result.beyond).c_str());
}

}  // namespace

void AddAnimateCommand(CLI::App& app) {
  auto options = std::make_shared<AnimateCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "animate", "a morph as a looping animation (animated GIF or animated PNG)");
  AddShapeOptions(*command, options->shape);
  AddOutputOption(*command, options->output,
                  "FILE.gif or FILE.png (animated PNG); - for standard output (with --format)");
  command
      ->add_option("--format", options->format,
                   "gif or png, whatever the output's name (needed for -o -; without -o, gif)")
      ->type_name("FORMAT");
  AddWholeNumber(*command, "--frames", options->frames, "frames in the loop, or along --path")
      ->default_str(std::to_string(options->frames));
  // Kept because --path and --range both exclude it; CLI11 records an exclusion on both options,
  // so the help for --at names them too.
  CLI::Option* at =
      command
          ->add_option("--at", options->at,
                       "one frame at each of these parameters, in order: t values (0 0.5 1), "
                       "or s,u pairs for meta4 (0,0 0.5,0.5)")
          ->type_name("PARAMETERS")
          ->expected(1, -1);
  CLI::Option* path =
      command
          ->add_option("--path", options->path,
                       "--frames frames evenly along the line through these points, both "
                       "ends included: t values, or s,u pairs for meta4 (0,0 1,0 1,1)")
          ->type_name("POINTS")
          ->expected(1, -1)
          ->excludes(at);
  AddRealNumbers(*command, "--range", options->range, 2,
                 "--frames frames from t = FROM to TO, both included (a path of two points)")
      ->excludes(at)
      ->excludes(path);
  // The default is spelled by hand, since std::to_string(12.0) would show 12.000000; it has to
  // change together with the field's initial value.
  AddRealNumber(*command, "--fps", options->fps, "frames per second")->default_str("12");
  AddLookOptions(*command, options->look, "as for render");
  command->footer(
      "A two-model morph goes from t = 0 to 1 and back; meta4 tours the square of (s, u): Oct, "
      "Robot, Rob_let, Nihon around the edges, then across both diagonals through the middle. "
      "--at, --path and --range choose the frames instead. "
      "Frames render in parallel; the bytes are the same for any --threads. GIF frames share one "
      "256-colour palette. One camera frames the union of every frame's solid (or --frame), and "
      "each frame is the picture render makes at its parameters with that frame.\n" +
      std::string(kRaySearchHelp) +
      "\nExamples:\n"
      "  zembra animate cr                  (writes cr.gif here)\n"
      "  zembra animate cr -o oct-to-robot.gif\n"
      "  zembra animate meta4 --frames 96 --fps 24 -o tour.png\n"
      "  zembra animate nl --size 256x256 --view front -o nihon-to-letters.gif\n"
      "  zembra animate cr --range 0.2 0.8 --frames 25 -o middle.gif\n"
      "  zembra animate cr --at 0 0.1 0.2 0.3 -o steps.png\n"
      "  zembra animate meta4 --path 0,0 1,0 1,1 --frames 40 -o corner.gif\n" +
      ShapeNamesHelp());
  // Capturing the pointer by value keeps the options alive after this function returns, when
  // parsing writes through the references bound above.
  command->callback([options] { RunAnimate(*options); });
}

}  // namespace zembra::cli
