/*
 * Adds the render subcommand. Its options gather in a shared RenderCommandOptions during parsing;
 * RunRender then builds a RenderRequest, runs RenderShape and prints the summary. The request is
 * complete and the output path checked before the job starts, so a bad size or view is refused
 * before any ray is cast.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/output_options.h"
#include "cli/picture_options.h"
#include "cli/shape_options.h"
#include "cli/terminal_progress.h"
#include "toolkit/job/picture_jobs.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;
using namespace zembra::toolkit::picture;

struct RenderCommandOptions {
  ShapeOptions shape;
  std::string output;
  // Sets size, the first member of LookOptions, and leaves the others at their defaults. A member
  // put before size in that struct would receive this text instead.
  LookOptions look{"800x800"};
};

void RunRender(const RenderCommandOptions& options) {
  RenderRequest request;
  request.shape = ShapeRequestFor(options.shape);
  request.options = RenderOptionsFor(options.look, options.shape);
  // request.options holds a view in either case, so this flag tells the job whether it was asked
  // for.
  request.default_view = DefaultViewAsked(options.look);
  request.output = ChooseOutput(options.output, FileStemFor(request.shape) + ".png");
  // A PNG is binary, unlike mesh's OBJ. Only an explicit "-o -" can fail here, since ChooseOutput
  // picks a file at a terminal.
  CheckTerminalOutput(request.output, true);
  TerminalProgress progress("render " + options.shape.shape_name);
  const PictureResult result = RenderShape(request, {progress.Callback()});
  progress.Finish();
  WarnWhereNan(result.nan);
  std::fprintf(SummaryStream(request.output), "%s -> %s%s\n",
               RenderSummary(request, result).c_str(), ShownPath(request.output).c_str(),
               BeyondBoxNote(result.beyond).c_str());
}

}  // namespace

void AddRenderCommand(CLI::App& app) {
  // Shared with the callback, because CLI11 writes into these fields after this function has
  // returned.
  auto options = std::make_shared<RenderCommandOptions>();
  CLI::App* command =
      app.add_subcommand("render", "a shaded picture of the solid, ray-cast on its field (PNG)");
  AddShapeOptions(*command, options->shape);
  AddOutputOption(*command, options->output, "the PNG file to write (- for standard output)");
  AddLookOptions(*command, options->look,
                 "front, back, side, left, top, bottom, iso, or AZ,EL in degrees "
                 "(azimuth about +y from +z towards +x, elevation above the x-z plane)");
  // The sum starts from a std::string because a char pointer and a literal cannot be added.
  command->footer(std::string(kRaySearchHelp) +
                  " The camera frames the solid's own bounds within the box, found by "
                  "enclosures, and the summary prints that frame: give it back with --frame and "
                  "a series of pictures (a morph at several t) keeps one scale and place.\n"
                  "Examples:\n"
                  "  zembra render robot                (writes robot.png here)\n"
                  "  zembra render nihon --view side --size 400x300 -o nihon-side.png\n"
                  "  zembra render cr -p 0.5 --view 30,20 --background transparent -o half.png\n"
                  "  zembra render cr -p 0.9 --frame -0.99 -0.94 -0.64 0.99 1.04 0.71 -o late.png\n"
                  "  zembra render robot --projection perspective --view 20,15 -o robot-near.png\n"
                  "  zembra render oct --library build/release/src/libzembra.so.1 -o oct.png\n" +
                  ShapeNamesHelp());
  command->callback([options] { RunRender(*options); });
}

}  // namespace zembra::cli
