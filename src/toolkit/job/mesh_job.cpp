#include "toolkit/job/mesh_job.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit::inline job {

namespace {

// The mesher's options for the request, every one checked.
mesh::MeshOptions CheckedOptions(const MeshRequest& request, const Box3& box) {
  mesh::MeshOptions options;
  options.resolution = request.resolution;
  options.uniform = request.uniform;
  options.threads = CheckedThreads(request.threads);
  if (request.tolerance) {
    mesh::CheckTolerance(*request.tolerance);
    options.tolerance = *request.tolerance;
  }
  if (request.prune_block) options.prune_block = *request.prune_block;
  mesh::CheckMeshOptions(box, options);
  return options;
}

// The output's format: as asked, or from the path's extension.
MeshFormat FormatFor(const MeshRequest& request) {
  if (request.format) return *request.format;
  if (request.output == kStandardOutputPath) {
    throw UsageError("standard output needs a mesh format (stl, ply or obj); give one",
                     Setting::kFormat);
  }
  return MeshFormatForPath(request.output);
}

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

}  // namespace

MeshResult MeshShape(const MeshRequest& request, const WorkControl& work) {
  if (!request.output.empty())
    RefuseToReplaceInput(request.output, request.shape.library, "the library it loads");
  const ResolvedShape shape = ResolveShape(request.shape, work);
  const mesh::MeshOptions options = CheckedOptions(request, shape.box);
  // The output is opened before the work, so that a path that cannot be
  // written fails at once; its extension is read once it is open, so that
  // a folder or a missing one is named as such.
  std::unique_ptr<AtomicOutputFile> file;
  MeshFormat format = MeshFormat::kStl;
  if (!request.output.empty()) {
    if (!request.format && request.output == kStandardOutputPath) FormatFor(request);
    file = std::make_unique<AtomicOutputFile>(request.output);
    format = FormatFor(request);
  }
  MeshResult result;
  result.shape_title = ShapeTitle(shape);
  result.box = shape.box;
  result.resolution = request.resolution;
  result.values_only = !shape.field->HasEnclosures();
  result.nan = ScanForNan(*shape.field, shape.box);
  // Writing a large mesh takes a good part of the time meshing it took.
  const double meshed = file ? 0.85 : 1.0;
  result.mesh = mesh::MeshZeroSet(*shape.field, shape.box, options, &result.stats,
                                  PartOfWork(work, 0, meshed));
  if (file) {
    WriteMesh(result.mesh, format, *file, PartOfWork(work, meshed, 1));
    file->Commit();
    if (format == MeshFormat::kStl) {
      result.collapsed_in_stl = TrianglesCollapsedInSinglePrecision(result.mesh);
    }
  }
  return result;
}

std::string MeshSummary(const MeshResult& result) {
  const mesh::MeshStats& stats = result.stats;
  char method[160];
  if (stats.tolerance == 0.0) {
    std::snprintf(method, sizeof method, "uniform");
  } else {
    std::snprintf(method, sizeof method, "adaptive, tolerance %.3g (%.3g of a cell)",
                  stats.tolerance, stats.tolerance / stats.cell_size);
  }
  char text[1024];
  std::snprintf(
      text, sizeof text,
      "%s: %d cells (%" PRId64 "x%" PRId64 "x%" PRId64
      "), %s%s, measured error %.3g (%.3g of a "
      "cell); leaves by size %s; cells visited %" PRIu64 ", field evaluations %" PRIu64 " (%" PRIu64
      " values, %" PRIu64 " enclosures, %" PRIu64 " gradients: %.2f%% of a dense grid's %" PRIu64
      "), vertices %" PRIu64 ", triangles %" PRIu64 ", %" PRIu64
      " component%s, Euler characteristic %" PRId64 ", %.3f s",
      result.shape_title.c_str(), result.resolution, stats.cells[0], stats.cells[1], stats.cells[2],
      result.values_only ? "values only (every grid corner sampled), " : "", method,
      stats.max_error, stats.max_error / stats.cell_size, LeafHistogram(stats).c_str(),
      stats.cells_visited, stats.evaluations.Total(), stats.evaluations.values,
      stats.evaluations.enclosures, stats.evaluations.gradients,
      100.0 * static_cast<double>(stats.evaluations.Total()) /
          static_cast<double>(stats.dense_grid_points),
      stats.dense_grid_points, stats.vertices, stats.triangles, stats.components,
      stats.components == 1 ? "" : "s", stats.euler_characteristic, stats.seconds);
  return text;
}

}  // namespace zembra::toolkit::inline job
