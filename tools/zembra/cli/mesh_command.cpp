#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/number_options.h"
#include "cli/output_options.h"
#include "cli/shape_options.h"
#include "cli/terminal_progress.h"
#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/mesh_writers.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::cli {

namespace {

using namespace zembra::toolkit;

struct MeshCommandOptions {
  ShapeOptions shape;
  std::string output_path;
  std::string format;  // empty: from the output's extension
  int resolution = 256;
  int prune_block = 0;              // 0: the mesher's default for the resolution
  std::optional<double> tolerance;  // none: the mesher's default for the resolution
  bool uniform = false;
};

// The leaf counts by size, "1:n 2:n 4:n …", sizes in cells, up to the largest used.
std::string LeafHistogram(const mesh::MeshStats& stats) {
  std::size_t last = 0;
  for (std::size_t s = 0; s < stats.leaves_by_size.size(); ++s) {
    if (stats.leaves_by_size[s] > 0) last = s;
  }
  std::string text;
  for (std::size_t s = 0; s <= last; ++s) {
    if (!text.empty()) text += ' ';
    text += std::to_string(1 << s) + ":" + std::to_string(stats.leaves_by_size[s]);
  }
  return text;
}

void RunMesh(const MeshCommandOptions& options) {
  // The format by name is checked at once; by extension once the output is
  // open, so that a directory or a missing folder is named as such.
  const std::optional<MeshFormat> named =
      options.format.empty() ? std::nullopt : std::optional(MeshFormatNamed(options.format));
  if (!named && ToStandardOutput(options.output_path)) {
    throw UsageError("-o - (standard output) needs --format stl, ply or obj");
  }
  CheckOutputPath(options.output_path, options.shape, named != MeshFormat::kObj);
  const ResolvedShape shape = ResolveShape(options.shape);
  mesh::MeshOptions mesh_options;
  mesh_options.resolution = options.resolution;
  mesh_options.prune_block = options.prune_block;
  mesh_options.threads = options.shape.threads;
  mesh_options.uniform = options.uniform;
  if (options.tolerance) {
    mesh::CheckTolerance(*options.tolerance);
    mesh_options.tolerance = *options.tolerance;
  }
  mesh::CheckMeshMemory(shape.box, mesh_options);
  AtomicOutputFile file(options.output_path);
  WarnWhereNan(shape);
  const MeshFormat format = named ? *named : MeshFormatForPath(options.output_path);

  mesh::MeshStats stats;
  TerminalProgress progress("meshing (bricks)", 100);
  const mesh::TriangleMesh mesh =
      mesh::MeshZeroSet(*shape.field, shape.box, mesh_options, &stats, {progress.Callback()});
  progress.Finish();
  WriteMesh(mesh, format, file);
  file.Commit();
  // STL holds single precision only: say what it lost, on the summary line.
  std::string warning;
  if (format == MeshFormat::kStl) {
    const std::uint64_t collapsed = TrianglesCollapsedInSinglePrecision(mesh);
    if (collapsed > 0) {
      warning = "; warning: " + std::to_string(collapsed) +
                " triangles collapse in STL's single precision (PLY and OBJ keep them)";
    }
  }

  const std::string parameters = DescribeParameters(*shape.info, shape.parameters);
  char method[160];
  if (options.uniform) {
    std::snprintf(method, sizeof method, "uniform");
  } else {
    std::snprintf(method, sizeof method, "adaptive, tolerance %.3g (%.3g of a cell)",
                  stats.tolerance, stats.tolerance / stats.cell_size);
  }
  std::fprintf(
      SummaryStream(options.output_path),
      "%s%s%s%s: %d cells (%lldx%lldx%lld), %s%s, measured error %.3g (%.3g of a cell); leaves "
      "by size %s; cells visited %llu, field evaluations %llu (%llu values, %llu enclosures, "
      "%llu gradients: %.2f%% of a dense grid's %llu), vertices %llu, triangles %llu, %llu "
      "component%s, Euler characteristic %lld, %.3f s -> %s%s\n",
      shape.info->export_name.c_str(), parameters.empty() ? "" : " (", parameters.c_str(),
      parameters.empty() ? "" : ")", options.resolution, static_cast<long long>(stats.cells[0]),
      static_cast<long long>(stats.cells[1]), static_cast<long long>(stats.cells[2]),
      shape.field->HasEnclosures() ? "" : "values only (every grid corner sampled), ", method,
      stats.max_error, stats.max_error / stats.cell_size, LeafHistogram(stats).c_str(),
      static_cast<unsigned long long>(stats.cells_visited),
      static_cast<unsigned long long>(stats.evaluations.Total()),
      static_cast<unsigned long long>(stats.evaluations.values),
      static_cast<unsigned long long>(stats.evaluations.enclosures),
      static_cast<unsigned long long>(stats.evaluations.gradients),
      100.0 * static_cast<double>(stats.evaluations.Total()) /
          static_cast<double>(stats.dense_grid_points),
      static_cast<unsigned long long>(stats.dense_grid_points),
      static_cast<unsigned long long>(stats.vertices),
      static_cast<unsigned long long>(stats.triangles),
      static_cast<unsigned long long>(stats.components), stats.components == 1 ? "" : "s",
      static_cast<long long>(stats.euler_characteristic), stats.seconds,
      ShownPath(options.output_path).c_str(), warning.c_str());
}

}  // namespace

void AddMeshCommand(CLI::App& app) {
  auto options = std::make_shared<MeshCommandOptions>();
  CLI::App* mesh = app.add_subcommand(
      "mesh", "mesh the shape's surface (its zero set) into an STL, PLY or OBJ file");
  AddShapeOptions(*mesh, options->shape);
  mesh->add_option(
          "-o,--output", options->output_path,
          "output file; its extension picks the format: .stl (binary), .ply (binary), .obj; "
          "- for standard output (with --format)")
      ->required();
  mesh->add_option("--format", options->format,
                   "stl, ply or obj, whatever the output's name (needed for -o -)");
  AddWholeNumber(*mesh, "--resolution", options->resolution,
                 "cells along the box's longest side (default 256)");
  AddWholeNumber(*mesh, "--prune-block", options->prune_block,
                 "interval pruning stops at blocks of this many cells a side: 1, 2, 4, 8 "
                 "or 16 (default 4 below 512 cells, 2 from 512 up); smaller takes fewer "
                 "field evaluations but more time, and the mesh is the same")
      ->check(WholeNumberAmong({1, 2, 4, 8, 16}));
  CLI::Option* tolerance =
      AddRealNumber(*mesh, "--tolerance", options->tolerance,
                    "the largest distance, in model units, a merged cell's vertex may lie "
                    "from the surface's tangent planes inside it (default a tenth of a "
                    "cell)");
  mesh->add_flag("--uniform", options->uniform,
                 "every cell at the finest size, none merged: the uniform mesh")
      ->excludes(tolerance);
  mesh->footer(
      "The mesh is adaptive: an octree over the box pruned by interval enclosures,\n"
      "whose cells merge where one vertex fits the surface inside them within the\n"
      "tolerance, so flat faces take few large triangles and creases stay exact; dual\n"
      "contouring with crossings on the surface, exact gradients and a QEF vertex per\n"
      "surface sheet. It is closed, manifold and free of self-intersections. With\n"
      "--library only values are available: the grid is sampled densely and normals\n"
      "are taken by central differences, which is slower. Same bytes for any --threads.\n"
      "Examples:\n"
      "  zembra mesh robot -o robot.stl\n"
      "  zembra mesh nihon -o nihon.stl --resolution 1024 --tolerance 0.0002\n"
      "  zembra mesh oct -o oct-uniform.stl --uniform\n"
      "  zembra mesh cr -p 0.5 -o half.ply --resolution 512\n"
      "  zembra mesh meta4 -p 0.3 0.6 -o blend.obj --threads 4\n"
      "  zembra mesh nihon -o cut.stl --box -0.8 -0.9 0 0.8 0.9 0.8\n"
      "  zembra mesh oct -o oct.stl --resolution 64 --library build/release/src/libzembra.so.1\n" +
      ShapeNamesHelp());
  mesh->callback([options] { RunMesh(*options); });
}

}  // namespace zembra::cli
