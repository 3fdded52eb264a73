// The C entry points of the batch library: check the arguments, build a job,
// and hand it to the kernel of the active instruction set. The grid sampler
// splits its points into blocks that OpenMP threads take in any order; each
// point's value depends only on its indices, never on the thread count.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include "batch/api_checks.h"
#include "batch/dispatch.h"
#include "batch/span_job.h"
#include "boundary/export_table.h"
#include "zembra/batch.h"

namespace zembra::batch {

namespace {

// The C enumeration of batch.h is the export table's ordinals.
constexpr bool CEnumerationMatchesTheTable() {
  constexpr int kCIds[] = {ZEMBRA_EXPORT_FMETA2CL, ZEMBRA_EXPORT_FMETA2CN, ZEMBRA_EXPORT_FMETA2CR,
                           ZEMBRA_EXPORT_FMETA2NL, ZEMBRA_EXPORT_FMETA2NR, ZEMBRA_EXPORT_FMETA2RL,
                           ZEMBRA_EXPORT_FMETA4,   ZEMBRA_EXPORT_FNIHON,   ZEMBRA_EXPORT_FOCT,
                           ZEMBRA_EXPORT_FROB_LET, ZEMBRA_EXPORT_FROBOT};
  for (std::size_t i = 0; i < kExportTable.size(); ++i) {
    if (static_cast<int>(kExportTable[i].id) != kCIds[i]) return false;
  }
  return sizeof kCIds / sizeof kCIds[0] == kExportTable.size();
}
static_assert(CEnumerationMatchesTheTable(), "batch.h numbers the exports by their ordinals");

// The grid's points from flat index `first` on, `n` of them, into x, y, z.
void GridPoints(const double* box_min, const double* box_max, std::size_t nx, std::size_t ny,
                std::size_t nz, std::size_t first, std::size_t n, double* x, double* y, double* z) {
  std::size_t i = first % nx;
  std::size_t j = (first / nx) % ny;
  std::size_t k = first / nx / ny;
  double y_j = zembra_batch_grid_coordinate(box_min[1], box_max[1], j, ny);
  double z_k = zembra_batch_grid_coordinate(box_min[2], box_max[2], k, nz);
  for (std::size_t p = 0; p < n; ++p) {
    x[p] = zembra_batch_grid_coordinate(box_min[0], box_max[0], i, nx);
    y[p] = y_j;
    z[p] = z_k;
    if (++i == nx) {
      i = 0;
      if (++j == ny) {
        j = 0;
        ++k;
        z_k = zembra_batch_grid_coordinate(box_min[2], box_max[2], k, nz);
      }
      y_j = zembra_batch_grid_coordinate(box_min[1], box_max[1], j, ny);
    }
  }
}

// A job over n points given as separate coordinate arrays.
SpanJob SeparateArraysJob(int export_id, const double* parameters, std::size_t n, const double* x,
                          const double* y, const double* z, double* out) {
  SpanJob job;
  job.export_id = export_id;
  job.parameters = parameters;
  job.count = n;
  job.layout = PointLayout::kSeparate;
  job.x = x;
  job.y = y;
  job.z = z;
  job.out = out;
  return job;
}

// Points per block a thread takes at a time: large enough to keep the vector
// loop busy, small enough to balance the threads near the end.
constexpr std::size_t kGridBlock = 512;

#if defined(_OPENMP)
// The team for a grid of `blocks` blocks when the caller asks for `threads`
// (0: the runtime's default). A count the runtime cannot start would end the
// host (libgomp crashes or aborts when thread creation or its allocation
// fails), and threads beyond the processors or the blocks only wait, so the
// request is capped at the larger of the processor count and the default
// team, at the runtime's thread limit, and at one thread per block.
int GridTeam(int threads, std::int64_t blocks) {
  const int offered = std::max(omp_get_num_procs(), omp_get_max_threads());
  const int cap = std::max(1, std::min(offered, omp_get_thread_limit()));
  const int wanted = threads > 0 ? std::min(threads, cap) : std::min(omp_get_max_threads(), cap);
  return static_cast<int>(std::min<std::int64_t>(wanted, blocks));
}
#endif

}  // namespace

}  // namespace zembra::batch

using namespace zembra::batch;
using zembra::ExportEntry;

extern "C" {

ZEMBRA_BATCH_API int zembra_batch_export_id(const char* name) {
  if (name != nullptr) {
    if (const ExportEntry* entry = zembra::FindExportByName(name)) {
      Succeed();
      return static_cast<int>(entry->id);
    }
  }
  Fail(ZEMBRA_BATCH_UNKNOWN_EXPORT, "zembra_batch_export_id: no export is called '%s'",
       name == nullptr ? "(null)" : name);
  return ZEMBRA_EXPORT_UNKNOWN;
}

ZEMBRA_BATCH_API int zembra_batch_parameter_count(int export_id) {
  const ExportEntry* entry = FindExport(export_id);
  return entry == nullptr ? -1 : entry->parameter_count;
}

ZEMBRA_BATCH_API int zembra_batch_evaluate(int export_id, const double* parameters,
                                           size_t parameter_count, size_t n, const double* x,
                                           const double* y, const double* z, double* out) {
  const ExportEntry* entry = nullptr;
  if (int status =
          CheckExport("zembra_batch_evaluate", export_id, parameters, parameter_count, &entry)) {
    return status;
  }
  if (n > 0 && (x == nullptr || y == nullptr || z == nullptr || out == nullptr)) {
    return Fail(ZEMBRA_BATCH_NULL_ARRAY, "zembra_batch_evaluate: a null %s array for %zu points",
                x == nullptr   ? "x"
                : y == nullptr ? "y"
                : z == nullptr ? "z"
                               : "result",
                n);
  }
  if (n > 0) ActiveKernel()(SeparateArraysJob(export_id, parameters, n, x, y, z, out));
  return Succeed();
}

ZEMBRA_BATCH_API int zembra_batch_evaluate_points(int export_id, const double* parameters,
                                                  size_t parameter_count, size_t n,
                                                  const Point3* points, double* out) {
  const ExportEntry* entry = nullptr;
  if (int status = CheckExport("zembra_batch_evaluate_points", export_id, parameters,
                               parameter_count, &entry)) {
    return status;
  }
  if (n > 0 && (points == nullptr || out == nullptr)) {
    return Fail(ZEMBRA_BATCH_NULL_ARRAY,
                "zembra_batch_evaluate_points: a null %s array for %zu points",
                points == nullptr ? "point" : "result", n);
  }
  SpanJob job;
  job.export_id = export_id;
  job.parameters = parameters;
  job.count = n;
  job.layout = PointLayout::kPoints;
  job.points = points;
  job.out = out;
  if (n > 0) ActiveKernel()(job);
  return Succeed();
}

ZEMBRA_BATCH_API double zembra_batch_grid_coordinate(double lo, double hi, size_t i, size_t n) {
  if (i == 0 || n <= 1) return lo;
  if (i == n - 1) return hi;
  return lo + ((hi - lo) * static_cast<double>(i)) / static_cast<double>(n - 1);
}

ZEMBRA_BATCH_API int zembra_batch_sample_grid(int export_id, const double* parameters,
                                              size_t parameter_count, const double box_min[3],
                                              const double box_max[3], size_t nx, size_t ny,
                                              size_t nz, int threads, double* out) {
  const ExportEntry* entry = nullptr;
  if (int status =
          CheckExport("zembra_batch_sample_grid", export_id, parameters, parameter_count, &entry)) {
    return status;
  }
  if (box_min == nullptr || box_max == nullptr) {
    return Fail(ZEMBRA_BATCH_BAD_GRID, "zembra_batch_sample_grid: a null box corner");
  }
  if (threads < 0) {
    return Fail(ZEMBRA_BATCH_BAD_GRID, "zembra_batch_sample_grid: %d threads", threads);
  }
  std::size_t total = 0;
  if (__builtin_mul_overflow(nx, ny, &total) || __builtin_mul_overflow(total, nz, &total) ||
      total > SIZE_MAX / sizeof(double)) {
    return Fail(ZEMBRA_BATCH_BAD_GRID, "zembra_batch_sample_grid: %zu x %zu x %zu points", nx, ny,
                nz);
  }
  if (total > 0 && out == nullptr) {
    return Fail(ZEMBRA_BATCH_NULL_ARRAY,
                "zembra_batch_sample_grid: a null result array for %zu points", total);
  }
  if (total == 0) return Succeed();

  const SpanKernel kernel = ActiveKernel();
  const std::int64_t blocks = static_cast<std::int64_t>((total + kGridBlock - 1) / kGridBlock);
#if defined(_OPENMP)
  const int team = GridTeam(threads, blocks);
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
#endif
  for (std::int64_t block = 0; block < blocks; ++block) {
    const std::size_t first = static_cast<std::size_t>(block) * kGridBlock;
    const std::size_t n = total - first < kGridBlock ? total - first : kGridBlock;
    double x[kGridBlock], y[kGridBlock], z[kGridBlock];
    GridPoints(box_min, box_max, nx, ny, nz, first, n, x, y, z);
    kernel(SeparateArraysJob(export_id, parameters, n, x, y, z, out + first));
  }
  return Succeed();
}

ZEMBRA_BATCH_API const char* zembra_batch_last_error(void) { return LastError(); }

ZEMBRA_BATCH_API int zembra_batch_isa_supported(int isa) { return IsaSupported(isa) ? 1 : 0; }

ZEMBRA_BATCH_API int zembra_batch_force_isa(int isa) {
  if (!ForceIsa(isa)) {
    return Fail(ZEMBRA_BATCH_UNSUPPORTED_ISA,
                "zembra_batch_force_isa: %s (%d) is not available on this build and CPU",
                IsaName(isa), isa);
  }
  return Succeed();
}

ZEMBRA_BATCH_API int zembra_batch_active_isa(void) { return ActiveIsa(); }

ZEMBRA_BATCH_API const char* zembra_batch_isa_name(int isa) { return IsaName(isa); }

}  // extern "C"
