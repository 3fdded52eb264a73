#include "toolkit/job/mesh_job.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "toolkit/core/error.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/mesh/vertex_normals.h"

namespace zembra::toolkit::inline job {

namespace {

// The mesher's options for the request, every one checked.
mesh::MeshOptions CheckedOptions(const MeshRequest& request, const Box3& box) {
  mesh::MeshOptions options;
  options.resolution = request.resolution;
  options.uniform = request.uniform;
  options.depth = request.depth;
  options.quick = request.quick;
  options.threads = CheckedThreads(request.threads);
  if (request.tolerance) {
    mesh::CheckTolerance(*request.tolerance);
    options.tolerance = *request.tolerance;
  }
  if (request.prune_block) options.prune_block = *request.prune_block;
  mesh::CheckMeshOptions(box, options);
  return options;
}

// The scale and the height: positive and finite, at most one of them.
void CheckPlacement(const MeshRequest& request) {
  if (request.scale && request.height) throw UsageError("give a scale or a height, not both");
  const auto check = [](const std::optional<double>& value, const char* what) {
    if (value && !(*value > 0 && std::isfinite(*value))) {
      char text[120];
      std::snprintf(text, sizeof text, "%s %.6g is not a positive finite number", what, *value);
      throw UsageError(text);
    }
  };
  check(request.scale, "scale");
  check(request.height, "height");
}

// Turns the mesh z up if asked and scales it; returns the factor used. The
// turn only moves and negates coordinates, so it is exact, and a rotation
// keeps each triangle's winding outward; the factor is positive, so it does
// too.
double PlaceMesh(const MeshRequest& request, mesh::TriangleMesh& mesh) {
  if (request.up == UpAxis::kZ) {
    for (Vec3& v : mesh.vertices) v = {v.x, -v.z, v.y};
    for (Vec3& n : mesh.normals) n = {n.x, -n.z, n.y};
  }
  double factor = request.scale.value_or(1.0);
  if (request.height && !mesh.vertices.empty()) {
    const int up = request.up == UpAxis::kZ ? 2 : 1;
    const auto [low, high] =
        std::minmax_element(mesh.vertices.begin(), mesh.vertices.end(),
                            [up](const Vec3& a, const Vec3& b) { return a[up] < b[up]; });
    const double extent = (*high)[up] - (*low)[up];
    if (extent > 0) factor = *request.height / extent;
  }
  if (factor != 1.0) {
    for (Vec3& v : mesh.vertices) v = {v.x * factor, v.y * factor, v.z * factor};
  }
  return factor;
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
    // In the grid's cells: leaves below them are fractions of one.
    const int shift = static_cast<int>(s) - static_cast<int>(stats.refined_levels);
    text += (shift >= 0 ? std::to_string(1 << shift) : "1/" + std::to_string(1 << -shift)) + ":" +
            std::to_string(stats.leaves_by_size[s]);
  }
  return text;
}

// How far below the grid's cell the mesh was made, for the summary's method.
std::string RefinedBelow(const mesh::MeshStats& stats) {
  if (stats.refined_levels == 0) return "";
  const std::uint64_t levels = stats.refined_levels;
  return ", refined " + std::to_string(levels) + (levels == 1 ? " level" : " levels") +
         " below the grid's cell (" + std::to_string(stats.cells[0] << levels) + "x" +
         std::to_string(stats.cells[1] << levels) + "x" + std::to_string(stats.cells[2] << levels) +
         " cells) where its finest cells missed the tolerance";
}

// The depth limit the finest cells reached, for the summary, its
// parenthesis left open for what follows.
std::string DepthLimitText(const mesh::MeshStats& stats) {
  if (stats.depth_limit == 0) {
    return "the depth limit, the grid's own (no depth below it was asked for, or none fits";
  }
  const std::uint64_t levels = stats.depth_limit;
  char cell[32];
  std::snprintf(cell, sizeof cell, "%.3g", std::ldexp(stats.cell_size, -static_cast<int>(levels)));
  return "the depth limit of " + std::to_string(levels) + (levels == 1 ? " level" : " levels") +
         " below the grid's cell (cells of " + cell;
}

// What came after the mesher, for the summary: normals that values alone
// gave, and how the mesh was placed (nothing when as meshed).
std::string Afterwards(const MeshResult& result) {
  std::string text;
  if (result.values_only && !result.mesh.normals.empty()) {
    text += ", vertex normals by central differences";
  }
  if (result.up == UpAxis::kZ) text += ", z up";
  if (result.scale != 1.0) {
    char scaled[64];
    std::snprintf(scaled, sizeof scaled, ", scaled by %.6g", result.scale);
    text += scaled;
  }
  return text;
}

}  // namespace

MeshResult MeshShape(const MeshRequest& request, const WorkControl& work) {
  if (!request.output.empty())
    RefuseToReplaceInput(request.output, request.shape.library, "the library it loads");
  const ResolvedShape shape = ResolveShape(request.shape, work);
  const mesh::MeshOptions options = CheckedOptions(request, shape.box);
  CheckPlacement(request);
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
  result.beyond = shape.beyond;
  result.resolution = request.resolution;
  result.values_only = !shape.field->HasEnclosures();
  result.nan = ScanForNan(*shape.field, shape.box);
  // Writing a large mesh takes a good part of the time meshing it took.
  const double meshed = file ? 0.85 : 1.0;
  result.mesh = mesh::MeshZeroSet(*shape.field, shape.box, options, &result.stats,
                                  PartOfWork(work, 0, meshed));
  if (request.normals && !(file && format == MeshFormat::kStl)) {
    result.mesh.normals =
        mesh::VertexNormals(*shape.field, mesh::MakeGrid(shape.box, options.resolution),
                            result.mesh, options.threads, CancelOnly(work));
  }
  result.scale = PlaceMesh(request, result.mesh);
  result.up = request.up;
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
  char method[320];
  if (stats.tolerance == 0.0) {
    std::snprintf(method, sizeof method, "uniform");
  } else {
    std::snprintf(method, sizeof method, "adaptive, tolerance %.3g (%.3g of a cell)%s",
                  stats.tolerance, stats.tolerance / stats.cell_size, RefinedBelow(stats).c_str());
  }
  char text[1536];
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
  std::string summary = text + Afterwards(result);
  if (stats.past_tolerance > 0) {
    char past[480];
    std::snprintf(past, sizeof past,
                  "; %" PRIu64
                  " points of the mesh (vertices, edge midpoints, centroids) past the tolerance "
                  "on the finest cells, %s; merged cells that missed it were split), "
                  "the farthest %.3g (%.3g of a cell) at (%.6g, %.6g, %.6g)",
                  stats.past_tolerance, DepthLimitText(stats).c_str(), stats.max_error,
                  stats.max_error / stats.cell_size, stats.max_error_at[0], stats.max_error_at[1],
                  stats.max_error_at[2]);
    summary += past;
  }
  return summary;
}

}  // namespace zembra::toolkit::inline job
