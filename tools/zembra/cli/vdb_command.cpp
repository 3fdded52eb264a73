/*
 * Registers the vdb subcommand, which turns the command line into a LevelSetRequest, has
 * MakeLevelSet carry it out under a progress line, and prints a summary on standard output.
 * Options left out stay distinguishable from given ones, as an empty optional or a 0, so that
 * defaults can be settled in RunVdb or by the job. The options record is shared with the callback
 * and lives as long as the callback does.
 */
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/output_options.h"
#include "cli/shape_options.h"
#include "cli/terminal_progress.h"
#include "toolkit/job/distance_jobs.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;

struct VdbCommandOptions {
  ShapeOptions shape;
  std::string output_path;
  // With a voxel of 0.01, a band of 3 reaches 0.03 model units to each side of the surface, and
  // the default tolerance is 0.001.
  std::optional<double> voxel;      // none: from the resolution
  int resolution = 0;               // 0: the job's default, when no voxel is given
  int band = 3;                     // half-width in voxels
  std::optional<double> tolerance;  // none: a tenth of a voxel
};

void RunVdb(const VdbCommandOptions& options) {
  LevelSetRequest request;
  request.shape = ShapeRequestFor(options.shape);
  request.voxel = options.voxel;
  // A voxel given alone leaves request.resolution untouched. A resolution of 512 is passed on as
  // it is, and with neither option the default resolution is filled in here.
  if (options.resolution != 0 || !options.voxel) {
    request.resolution = options.resolution != 0 ? options.resolution : kDefaultLevelSetResolution;
  }
  request.half_width = options.band;
  // An empty tolerance is passed on empty; the default is not worked out here, as the voxel's side
  // may still depend on the resolution.
  request.tolerance = options.tolerance;
  request.threads = options.shape.threads;
  // OpenVDB seeks while it writes, so a level set never goes to standard
  // output: without -o it is a file named after the shape, here.
  request.output =
      options.output_path.empty() ? FileStemFor(request.shape) + ".vdb" : options.output_path;
  // Declared before the job starts because the callback points into it. If MakeLevelSet throws,
  // the destructor clears the line.
  TerminalProgress progress("vdb " + options.shape.shape_name);
  const LevelSetResult result = MakeLevelSet(request, {progress.Callback()});
  // Clears the bar before the summary is printed, since stdout and stderr often share one
  // terminal.
  progress.Finish();
  std::printf("%s -> %s\n", LevelSetSummary(result).c_str(), ShownPath(request.output).c_str());
}

}  // namespace

void AddVdbCommand(CLI::App& app) {
  auto options = std::make_shared<VdbCommandOptions>();
  CLI::App* vdb = app.add_subcommand(
      "vdb", "the certified signed distance in a narrow band, as an OpenVDB level set (.vdb)");
  AddShapeOptions(*vdb, options->shape);
  vdb->add_option("-o,--output", options->output_path,
                  "output file (.vdb), written whole or not at all; a regular file, since "
                  "OpenVDB seeks while writing (default: the shape's name and parameters, .vdb, "
                  "in the current folder)")
      ->option_text("FILE");
  // The option's handle is kept so that --resolution can exclude it below.
  CLI::Option* voxel = AddRealNumber(*vdb, "--voxel", options->voxel,
                                     "the voxel's side in model units (or give --resolution)");
  // CLI11 rejects a command line with both options, so RunVdb never has to choose between them.
  // The 256 in the help is plain text and has to follow kDefaultLevelSetResolution.
  AddWholeNumber(*vdb, "--resolution", options->resolution,
                 "voxels along the box's longest side, the mesher's grid (default 256 when "
                 "no --voxel is given)")
      ->excludes(voxel);
  // The default of 3 in this text is likewise separate from the initial value of band; change both
  // together.
  AddWholeNumber(*vdb, "--band", options->band,
                 "the band's half-width in voxels, 1 to 64 (default 3): values within it are "
                 "distances, beyond it ±band·voxel");
  AddRealNumber(*vdb, "--tolerance", options->tolerance,
                "the width, in model units, within which each voxel's distance is proven "
                "(default a tenth of a voxel)");
  vdb->footer(
      "Each voxel within the band holds its signed distance to the surface (negative\n"
      "inside), proven by interval arithmetic to lie within the tolerance: the midpoint\n"
      "of bounds that hold it; where a voxel's search reaches its work limit (beside an\n"
      "edge, or a face where two solids touch), the distance to a proven crossing. The\n"
      "file holds one FloatGrid of class level set named after the shape, its voxel\n"
      "size and transform set, background band·voxel. Blender, Houdini and OpenVDB's\n"
      "tools read it. Same values for any --threads. Needs a build with OpenVDB.\n"
      "Examples:\n"
      "  zembra vdb robot -o robot.vdb --voxel 0.01 --band 3\n"
      "  zembra vdb nihon -o nihon.vdb --resolution 512\n"
      "  zembra vdb cr -p 0.5 -o half.vdb --resolution 128 --band 4 --threads 8\n"
      "  zembra vdb oct -o oct.vdb --voxel 0.02 --tolerance 1e-5 --box -1 -1 -1 1 1 1\n" +
      ShapeNamesHelp());
  // The callback's copy of the shared_ptr keeps the fields that the options write to alive until
  // the command has run.
  vdb->callback([options] { RunVdb(*options); });
}

}  // namespace zembra::cli
