/*
 * Runs two jobs on a shape: a narrow-band level set, written to a .vdb file if one is named, and
 * certified distances at given points. Each job resolves the shape, refuses fields without
 * enclosures, turns the checked options into a request for the distance code and returns its
 * result with the shape's title and box. The level-set job also estimates its memory and opens its
 * output before the long computation, so that bad requests fail early. A separate function puts a
 * finished level set into one line of text.
 */
#include "toolkit/job/distance_jobs.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/io/atomic_output.h"
#include "toolkit/io/vdb_writer.h"

namespace zembra::toolkit::inline job {

namespace {

// A search's scratch: its cache of cell enclosures (kept under 2^16 cells
// between leaves) and its heap, with room to spare.
constexpr double kSearchBytes = 48.0 * 1024 * 1024;
// Floating point, like the whole memory estimate, so that huge grids give a large number instead
// of an integer overflow.
constexpr double kLeafPoints = distance::kLeafSide * distance::kLeafSide * distance::kLeafSide;

std::string Shown(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

void CheckHalfWidth(int half_width) {
  if (half_width < 1 || half_width > 64) {
    throw UsageError("band half-width must be from 1 to 64 voxels, got " +
                     std::to_string(half_width));
  }
}

double CheckedTolerance(const std::optional<double>& tolerance) {
  // An explicit 0 is refused below, so 0.0 in a request can only mean that no tolerance was given.
  if (!tolerance) return 0.0;
  // The negated comparison catches NaN along with zero and negative values; infinity needs its own
  // test.
  if (!(*tolerance > 0.0) || !std::isfinite(*tolerance)) {
    throw UsageError("tolerance must be a positive finite distance, got " + Shown(*tolerance));
  }
  return *tolerance;
}

// The .vdb output, refused before any work where it cannot be written.
std::unique_ptr<AtomicOutputFile> OpenLevelSetOutput(const LevelSetRequest& request) {
  // No output name means that the band is only computed; MakeLevelSet takes the null pointer as
  // nothing to write.
  if (request.output.empty()) return nullptr;
  if (request.output == kStandardOutputPath) {
    throw UsageError("an OpenVDB file cannot go to standard output (it is written with seeks)");
  }
  auto file = std::make_unique<AtomicOutputFile>(request.output);
  // WriteLevelSetVdb makes the same test, but only after the band has been computed; here it costs
  // the user no waiting.
  if (file->WritesDirectly()) {
    throw UsageError("cannot write " + Quoted(request.output) +
                     ": an OpenVDB file must be a regular file (it is written with seeks)");
  }
  // What the output is comes first: it is wrong whatever the build.
  CheckVdbWriter(request.output);
  return file;
}

}  // namespace

distance::SampleGrid LevelSetGrid(const LevelSetRequest& request, const Box3& box) {
  if (request.voxel && request.resolution) {
    throw UsageError("give a voxel size or a resolution, not both");
  }
  if (request.voxel)
    return distance::MakeSampleGridOfVoxel(box, *request.voxel, kMaxLevelSetVoxels);
  // The default applies only when neither a voxel size nor a resolution was given. The same voxel
  // limit is passed on with a voxel size above.
  const int resolution = request.resolution.value_or(kDefaultLevelSetResolution);
  if (resolution < 1 || resolution > kMaxLevelSetVoxels) {
    throw UsageError("resolution must be from 1 to " + std::to_string(kMaxLevelSetVoxels) +
                     " voxels, got " + std::to_string(resolution));
  }
  return distance::MakeSampleGrid(box, resolution);
}

// Estimates the peak from the grid's size alone, before anything is allocated. With leaves of 8
// points a side, a 256x256x256 grid and half-width 3 give 32768 leaves, a thickness of 2 and 24576
// surface leaves: 128 KiB of slots and 96 MiB of values, plus the scratch and stack of each
// thread.
void CheckLevelSetMemory(const distance::SampleGrid& grid, int half_width, int threads) {
  double leaves[3];
  for (std::size_t a = 0; a < 3; ++a) {
    // A partly filled leaf at the edge counts as a whole one.
    leaves[a] = std::ceil(static_cast<double>(grid.counts[a]) / distance::kLeafSide);
  }
  const double all = leaves[0] * leaves[1] * leaves[2];
  // The surface's leaves as the mesher counts its surface cells (twice the
  // box's own faces), each as thick as the band is across in leaves.
  const double thickness = 1.0 + std::ceil(2.0 * half_width / distance::kLeafSide);
  const double faces = leaves[0] * leaves[1] + leaves[1] * leaves[2] + leaves[2] * leaves[0];
  // Capped at the number of leaves there are, which matters for small grids: 8 leaves a side would
  // give 1536 by the formula, but only 512 exist.
  const double surface = std::min(4.0 * faces * thickness, all);
  const double bytes =
      all * sizeof(std::int32_t) + 2.0 * surface * kLeafPoints * sizeof(float) +
      (kSearchBytes + static_cast<double>(ThreadStackBytes())) * ResolveThreads(threads);
  // Converting a double too large for the integer type is undefined, so from 2^63 up the largest
  // value stands in; infinity and NaN fail the comparison and end there too.
  CheckMemory(bytes < 0x1p63 ? static_cast<std::uint64_t>(bytes) : UINT64_MAX,
              "a narrow band of " + std::to_string(grid.counts[0]) + "x" +
                  std::to_string(grid.counts[1]) + "x" + std::to_string(grid.counts[2]) +
                  " voxels");
}

LevelSetResult MakeLevelSet(const LevelSetRequest& request, const WorkControl& work) {
  // Compared before the shape is resolved, so an output that names the loaded library is refused
  // before other work.
  if (!request.output.empty())
    RefuseToReplaceInput(request.output, request.shape.library, "the library it loads");
  const ResolvedShape shape = ResolveShape(request.shape, work);
  if (!shape.field->HasEnclosures()) {
    throw UsageError(
        "certified distances need the built-in fields' enclosures: a loaded "
        "library gives values only");
  }
  CheckHalfWidth(request.half_width);
  distance::NarrowBandRequest band_request;
  // A borrowed pointer: `shape` has to stay alive until ComputeNarrowBand returns.
  band_request.field = shape.field.get();
  band_request.grid = LevelSetGrid(request, shape.box);
  band_request.half_width = request.half_width;
  band_request.tolerance = CheckedTolerance(request.tolerance);
  band_request.threads = CheckedThreads(request.threads);
  // Needs the checked thread count, because search scratch and stacks are counted per thread.
  CheckLevelSetMemory(band_request.grid, request.half_width, band_request.threads);
  distance::CheckNarrowBandRequest(band_request);
  // Opened before the work, so that a path that cannot be written fails at once.
  const std::unique_ptr<AtomicOutputFile> file = OpenLevelSetOutput(request);

  LevelSetResult result;
  result.shape_title = ShapeTitle(shape);
  result.box = shape.box;
  result.half_width = request.half_width;
  result.band = distance::ComputeNarrowBand(band_request, work);
  if (file) {
    // The last look at the flag: the VDB writer takes no WorkControl, so once writing starts it
    // runs to its end. Throwing here leaves the opened output uncommitted.
    ThrowIfCancelled(work);
    WriteLevelSetVdb(result.band, *file,
                     request.grid_name.empty() ? shape.name : request.grid_name);
  }
  return result;
}

std::string LevelSetSummary(const LevelSetResult& result) {
  const distance::NarrowBand& band = result.band;
  std::uint64_t stored = 0;
  // Slots from 0 up belong to leaves that hold values; the negative ones mark leaves wholly
  // outside or inside the band.
  for (const std::int32_t slot : band.leaf_slot) stored += slot >= 0;
  char text[1024];
  // The arguments must keep the order and width of the format's fields, with the PRI macros for
  // 64-bit counts. Lengths are also given in voxels by dividing by the spacing: a tolerance of
  // 0.001 at spacing 0.05 shows as 0.02. Text beyond 1023 characters is cut off.
  std::snprintf(text, sizeof text,
                "%s: narrow band of %d voxels either side, voxel %.6g (%" PRId64 "x%" PRId64
                "x%" PRId64 " grid points), tolerance %.3g (%.3g of a voxel); %" PRIu64
                " band voxels in %" PRIu64 " leaves, %" PRIu64 " searched, %" PRIu64
                " at the work limit (upper bound kept), widest bounds %.3g voxels; field "
                "evaluations %" PRIu64 " (%" PRIu64 " values, %" PRIu64 " enclosures, %" PRIu64
                " gradients), %.3f s",
                result.shape_title.c_str(), result.half_width, band.grid.spacing,
                band.grid.counts[0], band.grid.counts[1], band.grid.counts[2], band.tolerance,
                band.tolerance / band.grid.spacing, band.band_points, stored, band.searched,
                band.work_limited, band.widest / band.grid.spacing, band.evaluations.Total(),
                band.evaluations.values, band.evaluations.enclosures, band.evaluations.gradients,
                band.seconds);
  return text;
}

PointDistanceResult MeasureDistances(const PointDistanceRequest& request, const WorkControl& work) {
  const ResolvedShape shape = ResolveShape(request.shape, work);
  if (!shape.field->HasEnclosures()) {
    throw UsageError(
        "certified distances need the built-in fields' enclosures: a loaded "
        "library gives values only");
  }
  distance::DistanceRequest measure;
  // Cap and work limit are set only when given; otherwise the request keeps its own defaults.
  measure.field = shape.field.get();
  measure.region = shape.box;
  measure.tolerance = CheckedTolerance(request.tolerance);
  if (request.cap) {
    // Unlike the tolerance, an infinite cap is accepted; NaN, zero and negative values are
    // refused.
    if (!(*request.cap > 0.0) || std::isnan(*request.cap)) {
      throw UsageError("distance cap must be a positive distance, got " + Shown(*request.cap));
    }
    measure.cap = *request.cap;
  }
  if (request.work_limit) {
    if (*request.work_limit == 0) throw UsageError("work limit must be at least 1 cell");
    measure.work_limit = *request.work_limit;
  }
  measure.threads = CheckedThreads(request.threads);
  measure.points = request.points;
  PointDistanceResult result;
  result.shape_title = ShapeTitle(shape);
  result.box = shape.box;
  // Runs while `shape` is still in scope, since the request holds only a raw pointer to its field.
  result.distances = distance::ComputeDistances(measure, work);
  return result;
}

}  // namespace zembra::toolkit::inline job
