#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/shape_options.h"
#include "common/progress.h"
#include "io/atomic_output.h"
#include "io/mesh_writers.h"
#include "mesh/mesher.h"

namespace zembra::tool {

namespace {

struct MeshCommandOptions {
  ShapeOptions shape;
  std::string output_path;
  int resolution = 256;
  int prune_block = 0;  // 0: the mesher's default for the resolution
};

void RunMesh(const MeshCommandOptions& options) {
  const ResolvedShape shape = ResolveShape(options.shape);
  mesh::CheckMeshMemory(shape.box, options.resolution);
  AtomicOutputFile file(options.output_path);
  const MeshFormat format = MeshFormatForPath(options.output_path);

  mesh::MeshOptions mesh_options;
  mesh_options.resolution = options.resolution;
  mesh_options.prune_block = options.prune_block;
  mesh_options.threads = ThreadCount(options.shape);
  mesh_options.show_progress = ProgressReporter::Enabled();
  mesh::MeshStats stats;
  const mesh::TriangleMesh mesh = mesh::MeshZeroSet(*shape.field, shape.box, mesh_options, &stats);
  WriteMesh(mesh, format, file);
  file.Commit();

  const std::string parameters = DescribeParameters(*shape.info, shape.parameters);
  std::printf(
      "%s%s%s%s: %d cells (%lldx%lldx%lld), %s; cells visited %llu, field evaluations %llu "
      "(%llu values, %llu enclosures, %llu gradients: %.2f%% of a dense grid's %llu), vertices %llu, triangles %llu, %.3f s -> %s\n",
      shape.info->export_name.c_str(), parameters.empty() ? "" : " (", parameters.c_str(),
      parameters.empty() ? "" : ")", options.resolution, static_cast<long long>(stats.cells[0]),
      static_cast<long long>(stats.cells[1]), static_cast<long long>(stats.cells[2]),
      shape.field->HasEnclosures() ? "adaptive" : "values only, dense",
      static_cast<unsigned long long>(stats.cells_visited),
      static_cast<unsigned long long>(stats.evaluations.Total()),
      static_cast<unsigned long long>(stats.evaluations.values),
      static_cast<unsigned long long>(stats.evaluations.enclosures),
      static_cast<unsigned long long>(stats.evaluations.gradients),
      100.0 * static_cast<double>(stats.evaluations.Total()) /
          static_cast<double>(stats.dense_grid_points),
      static_cast<unsigned long long>(stats.dense_grid_points),
      static_cast<unsigned long long>(stats.vertices),
      static_cast<unsigned long long>(stats.triangles), stats.seconds,
      options.output_path.c_str());
}

}  // namespace

void AddMeshCommand(CLI::App& app) {
  auto options = std::make_shared<MeshCommandOptions>();
  CLI::App* mesh = app.add_subcommand(
      "mesh", "mesh the shape's surface (its zero set) into an STL, PLY or OBJ file");
  AddShapeOptions(*mesh, options->shape);
  mesh->add_option("-o,--output", options->output_path,
                   "output file; its extension picks the format: .stl (binary), .ply (binary), .obj")
      ->required();
  mesh->add_option("--resolution", options->resolution,
                   "cells along the box's longest side (default 256)");
  mesh->add_option("--prune-block", options->prune_block,
                   "interval pruning stops at blocks of this many cells a side: 1, 2, 4, 8 "
                   "or 16 (default 4 below 512 cells, 2 from 512 up); smaller takes fewer "
                   "field evaluations but more time, and the mesh is the same")
      ->check(CLI::IsMember({1, 2, 4, 8, 16}));
  mesh->footer(
      "The built-in evaluation meshes adaptively: an octree over the box pruned by\n"
      "interval enclosures, dual contouring with exact gradients and a QEF vertex per\n"
      "surface sheet in each cell. With --library only values are available: the grid\n"
      "is sampled densely and gradients are taken by central differences, which is\n"
      "slower. Same bytes for any --threads.\n"
      "Examples:\n"
      "  zembra mesh robot -o robot.stl\n"
      "  zembra mesh cr -p 0.5 -o half.ply --resolution 512\n"
      "  zembra mesh meta4 -p 0.3 0.6 -o blend.obj --threads 4\n"
      "  zembra mesh nihon -o cut.stl --box -0.8 -0.9 0 0.8 0.9 0.8\n"
      "  zembra mesh oct -o oct.stl --resolution 64 --library build/release/src/libzembra.so.1\n" +
      ShapeNamesHelp());
  mesh->callback([options] { RunMesh(*options); });
}

}  // namespace zembra::tool
