#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/output_options.h"
#include "cli/picture_options.h"
#include "cli/shape_options.h"
#include "cli/terminal_progress.h"
#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/picture_writers.h"
#include "toolkit/io/png_writer.h"
#include "toolkit/picture/animation.h"
#include "toolkit/picture/picture_limits.h"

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
};

AnimationFormat FormatFor(const AnimateCommandOptions& options) {
  if (!options.format.empty()) return AnimationFormatNamed(options.format);
  if (ToStandardOutput(options.output)) {
    throw UsageError("-o - (standard output) needs --format gif or png");
  }
  return AnimationFormatForPath(options.output);
}

void RunAnimate(const AnimateCommandOptions& options) {
  const AnimationFormat format = FormatFor(options);
  CheckOutputPath(options.output, options.shape, true);
  const ShapeInfo& shape = LookUpShape(options.shape.shape_name);
  if (shape.parameter_names.empty()) {
    throw UsageError(shape.short_name +
                     " is a plain model: only morphs animate (e.g. cr, nl, meta4)");
  }
  if (!options.shape.parameters.empty()) {
    throw UsageError("animate moves the morph's parameters itself: drop -p");
  }
  CheckFrameCount(options.frames, "--frames");
  CheckFrameRate(options.fps, "--fps");
  const RenderOptions render = RenderOptionsFor(options.look, options.shape);
  const std::uint64_t frame_bytes =
      std::uint64_t(render.width) * std::uint64_t(render.height) * (sizeof(Rgba8) + 1);
  CheckMemory(frame_bytes * std::uint64_t(options.frames) +
                  (RenderMemoryBytes(render.width, render.height) + ThreadStackBytes()) *
                      std::uint64_t(ResolveThreads(render.threads)),
              std::to_string(options.frames) + " frames of " + options.look.size);

  const std::vector<std::vector<double>> tour =
      MorphTour(int(shape.parameter_names.size()), options.frames);
  const std::optional<Box3> given = GivenBox(options.shape);
  // One box for every frame: it holds every frame's solid.
  const Box3 box = given ? *given : DefaultBoxOfAll(shape, tour, render.threads);
  const std::string library = options.shape.library_path;
  const FieldMaker make_field = [&shape, &library](const std::vector<double>& parameters) {
    return MakeFieldSource(shape, parameters, library);
  };
  make_field(tour[0]);  // a library lacking the export fails here, before any output
  AtomicOutputFile output(options.output);

  const auto start = std::chrono::steady_clock::now();
  TerminalProgress progress("animate " + shape.short_name + " (frames)",
                            std::uint64_t(options.frames));
  EvaluationCounts counts;
  const std::vector<RgbaImage> frames =
      RenderFrames(make_field, box, tour, render, &counts, {progress.Callback()});
  progress.Finish();
  const std::vector<std::uint8_t> bytes = EncodeAnimation(frames, options.fps, format);
  output.Write(bytes.data(), bytes.size());
  output.Commit();
  std::fprintf(
      SummaryStream(options.output), "animate %s: %d frames of %dx%d at %g fps, %s, %.2f s -> %s\n",
      shape.short_name.c_str(), options.frames, render.width, render.height, options.fps,
      EvaluationsText(counts, double(render.width) * render.height * options.frames).c_str(),
      SecondsSince(start), ShownPath(options.output).c_str());
}

}  // namespace

void AddAnimateCommand(CLI::App& app) {
  auto options = std::make_shared<AnimateCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "animate", "a morph as a looping animation (animated GIF or animated PNG)");
  AddShapeOptions(*command, options->shape);
  command
      ->add_option("-o,--output", options->output,
                   "FILE.gif or FILE.png (animated PNG); - for standard output (with --format)")
      ->required();
  command->add_option("--format", options->format,
                      "gif or png, whatever the output's name (needed for -o -)");
  command->add_option("--frames", options->frames, "frames in the loop")->capture_default_str();
  command->add_option("--fps", options->fps, "frames per second")->capture_default_str();
  AddLookOptions(*command, options->look, "as for render");
  command->footer(
      "A two-model morph goes from t = 0 to 1 and back; meta4 tours the square of (s, u): Oct, "
      "Robot, Rob_let, Nihon around the edges, then across both diagonals through the middle. "
      "Frames render in parallel; the bytes are the same for any --threads. GIF frames share one "
      "256-colour palette. One camera frames the union of every frame's solid.\n" +
      std::string(kRaySearchHelp) +
      "\nExamples:\n"
      "  zembra animate cr -o oct-to-robot.gif\n"
      "  zembra animate meta4 --frames 96 --fps 24 -o tour.png\n"
      "  zembra animate nl --size 256x256 --view front -o nihon-to-letters.gif\n" +
      ShapeNamesHelp());
  command->callback([options] { RunAnimate(*options); });
}

}  // namespace zembra::cli
