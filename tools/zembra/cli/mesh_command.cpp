/*
 * Adds the mesh subcommand. CLI11 fills one shared MeshCommandOptions while it parses, and the
 * callback then has RunMesh turn a copy into a MeshRequest, run the job and print one summary
 * line. The output path and format are settled early in RunMesh, because the terminal check, the
 * summary's stream and the path it shows all depend on them.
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
#include "toolkit/io/mesh_writers.h"
#include "toolkit/job/mesh_job.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;

struct MeshCommandOptions {
  ShapeOptions shape;
  std::string output_path;  // empty: ChooseOutput's
  std::string format;       // empty: from the output's extension
  int resolution = 256;
  int prune_block = 0;              // 0: the mesher's default for the resolution
  std::optional<double> tolerance;  // none: the mesher's default for the resolution
  bool uniform = false;
  int depth = 0;
  bool quick = false;
  bool no_normals = false;
  std::string up = "y";
  // At most one of scale and height holds a value, since --height excludes --scale.
  std::optional<double> scale;
  std::optional<double> height;
};

// The switch has no default, so a compiler that checks enum switches can point out a format added
// without a case. The return after it serves kObj and gives the function a value on every path.
const char* ExtensionOf(MeshFormat format) {
  switch (format) {
    case MeshFormat::kStl:
      return "stl";
    case MeshFormat::kPly:
      return "ply";
    case MeshFormat::kObj:
      break;
  }
  return "obj";
}

// Takes the options by value because it fills in the output path itself; those held by the
// callback stay as they were parsed.
void RunMesh(MeshCommandOptions options) {
  MeshRequest request;
  request.shape = ShapeRequestFor(options.shape);
  if (!options.format.empty()) request.format = MeshFormatNamed(options.format);
  if (options.output_path.empty()) {
    // Without -o or --format the mesh is STL, also on standard output.
    if (!request.format) request.format = MeshFormat::kStl;
    // The empty first argument says that no -o was given. At a terminal, cr with -p 0.5 and
    // --format ply gives cr-0.5.ply; into a pipe the path becomes "-" and the extension goes
    // unused.
    options.output_path =
        ChooseOutput("", FileStemFor(request.shape) + "." + ExtensionOf(*request.format));
  }
  request.resolution = options.resolution;
  request.uniform = options.uniform;
  request.tolerance = options.tolerance;
  request.depth = options.depth;
  request.quick = options.quick;
  // 0 can only mean that --prune-block was left out, since its check accepts 1, 2, 4, 8 and 16
  // alone. The request then keeps its own initial value.
  if (options.prune_block != 0) request.prune_block = options.prune_block;
  request.threads = options.shape.threads;
  request.normals = !options.no_normals;
  // The option's check lets only y and z through, so whatever is not z here is y.
  request.up = options.up == "z" ? UpAxis::kZ : UpAxis::kY;
  request.scale = options.scale;
  request.height = options.height;
  request.output = options.output_path;
  // A format still unset compares unequal to kObj and so counts as binary. That matters only for
  // "-", as the check passes every other path.
  CheckTerminalOutput(options.output_path, request.format != MeshFormat::kObj);
  TerminalProgress progress("mesh " + options.shape.shape_name);
  const MeshResult result = MeshShape(request, {progress.Callback()});
  // Comes before the NaN warning and the summary, so that progress is over when those lines are
  // printed.
  progress.Finish();
  WarnWhereNan(result.nan);
  // STL holds single precision only: say what it lost, on the summary line.
  std::string warning = BeyondBoxNote(result.beyond);
  // Continues the summary line with a semicolon, as BeyondBoxNote's text does, so both notes can
  // follow the path in turn. When neither applies the string is empty and the line ends after the
  // path.
  if (result.collapsed_in_stl > 0) {
    warning += "; warning: " + std::to_string(result.collapsed_in_stl) +
               " triangles collapse in STL's single precision (PLY and OBJ keep them)";
  }
  std::fprintf(SummaryStream(options.output_path), "%s -> %s%s\n", MeshSummary(result).c_str(),
               ShownPath(options.output_path).c_str(), warning.c_str());
}

}  // namespace

void AddMeshCommand(CLI::App& app) {
  // CLI11 keeps references to these fields and writes them during parsing, after this function has
  // returned. The callback's copy of the pointer keeps them alive until then.
  auto options = std::make_shared<MeshCommandOptions>();
  CLI::App* mesh = app.add_subcommand(
      "mesh", "mesh the shape's surface (its zero set) into an STL, PLY or OBJ file");
  AddShapeOptions(*mesh, options->shape);
  AddOutputOption(*mesh, options->output_path,
                  "output file; its extension picks the format: .stl (binary), .ply (binary), "
                  ".obj; - for standard output (with --format)");
  // The text is only stored here; MeshFormatNamed reads it when the command runs.
  mesh->add_option("--format", options->format,
                   "stl, ply or obj, whatever the output's name (needed for -o -; without -o, "
                   "stl)")
      ->type_name("FORMAT");
  AddWholeNumber(*mesh, "--resolution", options->resolution,
                 "cells along the box's longest side (default 256)");
  // The check runs on the text before the number is stored, so 3 is refused with the list of
  // accepted sizes and never reaches prune_block.
  AddWholeNumber(*mesh, "--prune-block", options->prune_block,
                 "interval pruning stops at blocks of this many cells a side: 1, 2, 4, 8 "
                 "or 16 (default 4 below 512 cells, 2 from 512 up); smaller takes fewer "
                 "field evaluations but more time, and the mesh is the same")
      ->check(WholeNumberAmong({1, 2, 4, 8, 16}));
  // Kept in a variable, as depth is below, because --uniform names both in excludes(); the two
  // must therefore be added before it.
  CLI::Option* tolerance =
      AddRealNumber(*mesh, "--tolerance", options->tolerance,
                    "the largest distance, in model units, a merged cell's vertex may lie "
                    "from the surface's tangent planes inside it (default a tenth of a "
                    "cell); the summary measures the whole mesh against it");
  CLI::Option* depth =
      AddWholeNumber(*mesh, "--depth", options->depth,
                     "where the grid's finest cells miss the tolerance, make the mesh again on "
                     "a grid up to this many levels finer: 0, 1 or 2 (default 0; each level "
                     "costs two to five times the time)")
          ->check(WholeNumberAmong({0, 1, 2}));
  mesh->add_flag("--quick", options->quick,
                 "skip the passes that split quads by a diagonal and merge flat faces: up "
                 "to twice the triangles, in about half the time");
  // The tolerance is about merged cells and --depth refines the grid to meet it, so neither has a
  // use when no cell merges. CLI11 applies an exclusion both ways, so the order on the command
  // line makes no difference.
  mesh->add_flag("--uniform", options->uniform,
                 "every cell at the finest size, none merged: the uniform mesh")
      ->excludes(tolerance)
      ->excludes(depth);
  mesh->add_flag("--no-normals", options->no_normals,
                 "leave the vertex normals out of PLY and OBJ files (STL has none)");
  // The turn takes a point (0, 2, 0) at the top of a model to (0, 0, 2). It is a rotation and not
  // a mirroring, so triangles keep their winding.
  mesh->add_option("--up", options->up,
                   "the axis that points up in the file: y (the models' own) or z (a 3-D "
                   "printer's slicer), turning (x, y, z) to (x, -z, y)")
      ->option_text("y|z")
      ->check(CLI::IsMember({"y", "z"}));
  CLI::Option* scale = AddRealNumber(*mesh, "--scale", options->scale,
                                     "multiply every coordinate by this (after --up)");
  // For a model 2 units tall, --height 80 comes to a factor of 40. A factor given by --scale as
  // well would contradict it, hence the exclusion.
  AddRealNumber(*mesh, "--height", options->height,
                "scale the mesh to this height along its up axis (say, millimetres for a "
                "slicer: the models are about 2 units tall)")
      ->excludes(scale);
  // The text is put together when the command is registered, so ShapeNamesHelp reads the shape
  // registry before the command line is parsed.
  mesh->footer(
      "The mesh is adaptive: an octree over the box pruned by interval enclosures,\n"
      "whose cells merge where one vertex fits the surface inside them within the\n"
      "tolerance, so flat faces take few large triangles and creases stay exact; dual\n"
      "contouring with crossings on the surface, exact gradients and a QEF vertex per\n"
      "surface sheet. It is closed, manifold and free of self-intersections. With\n"
      "--library only values are available: the grid is sampled densely and normals\n"
      "are taken by central differences, which is slower. PLY and OBJ carry unit vertex\n"
      "normals from the exact gradient (central differences with --library). Same\n"
      "bytes for any --threads.\n"
      "Examples:\n"
      "  zembra mesh robot                  (writes robot.stl here)\n"
      "  zembra mesh cr -p 0.5 --format ply (writes cr-0.5.ply here)\n"
      "  zembra mesh robot | gzip > robot.stl.gz\n"
      "  zembra mesh nihon -o nihon.stl --resolution 1024 --tolerance 0.0002\n"
      "  zembra mesh oct -o oct-uniform.stl --uniform\n"
      "  zembra mesh cr -p 0.5 -o half.ply --resolution 512\n"
      "  zembra mesh meta4 -p 0.3 0.6 -o blend.obj --threads 4\n"
      "  zembra mesh nihon -o cut.stl --box -0.8 -0.9 0 0.8 0.9 0.8\n"
      "  zembra mesh robot -o robot-print.stl --up z --height 80\n"
      "  zembra mesh oct -o oct.stl --resolution 64 --library build/release/src/libzembra.so.1\n" +
      ShapeNamesHelp());
  mesh->callback([options] { RunMesh(*options); });
}

}  // namespace zembra::cli
