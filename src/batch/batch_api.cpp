// The C entry points of the batch library: check the arguments, build a job,
// and hand it to the kernel of the active instruction set. The grid sampler
// splits its points into blocks that its threads take in any order; each
// point's value depends only on its indices, never on the thread count.
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(ZEMBRA_BATCH_THREADS)
#include <pthread.h>
#endif

#include "batch/api_checks.h"
#include "batch/dispatch.h"
#include "batch/span_job.h"
#include "boundary/export_table.h"
#include "process/process_limits.h"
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

// The grid's points from flat index `first` on, `n` of them, into x, y, z;
// the x coordinates from `x_table` (the nx of them) where there is one.
void GridPoints(const double* box_min, const double* box_max, std::size_t nx, std::size_t ny,
                std::size_t nz, const double* x_table, std::size_t first, std::size_t n, double* x,
                double* y, double* z) {
  std::size_t i = first % nx;
  std::size_t j = (first / nx) % ny;
  std::size_t k = first / nx / ny;
  double y_j = zembra_batch_grid_coordinate(box_min[1], box_max[1], j, ny);
  double z_k = zembra_batch_grid_coordinate(box_min[2], box_max[2], k, nz);
  for (std::size_t p = 0; p < n; ++p) {
    x[p] = x_table != nullptr ? x_table[i]
                              : zembra_batch_grid_coordinate(box_min[0], box_max[0], i, nx);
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

// The longest row whose x coordinates the grid sampler keeps in a table.
constexpr std::size_t kMaxXTable = std::size_t{1} << 20;

// Points per block a thread takes at a time: large enough to keep the vector
// loop busy, small enough to balance the threads near the end.
constexpr std::size_t kGridBlock = 512;

// One grid call: what its threads share, and the next block to take.
struct GridWork {
  SpanKernel kernel;
  int export_id;
  const double* parameters;
  const double* box_min;
  const double* box_max;
  std::size_t nx, ny, nz, total;
  std::int64_t blocks;
  double* out;
  const double* x_table;  // the x coordinates, or null: each point's computed
  std::atomic<std::int64_t> next{0};
};

// Takes blocks until none are left; each writes only its own points.
void FillBlocks(GridWork& work) {
  for (std::int64_t block = work.next++; block < work.blocks; block = work.next++) {
    const std::size_t first = static_cast<std::size_t>(block) * kGridBlock;
    const std::size_t n = std::min(work.total - first, kGridBlock);
    double x[kGridBlock], y[kGridBlock], z[kGridBlock];
    GridPoints(work.box_min, work.box_max, work.nx, work.ny, work.nz, work.x_table, first, n, x, y,
               z);
    work.kernel(SeparateArraysJob(work.export_id, work.parameters, n, x, y, z, work.out + first));
  }
}

// Blocks per thread at the least: starting a thread costs about as much as
// filling a couple of blocks, so a small grid takes fewer threads.
constexpr std::int64_t kBlocksPerThread = 8;

// The threads for `blocks` blocks when the caller asks for `threads` (0:
// every CPU the process may use). More threads than those CPUs would only
// wait, and more than one per kBlocksPerThread would cost more to start
// than they save.
int GridTeam(int threads, std::int64_t blocks) {
  const int cpus = zembra::process::UsableCpus();
  const int wanted = threads > 0 ? std::min(threads, cpus) : cpus;
  return static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(wanted, blocks / kBlocksPerThread)));
}

// Fills the grid on the calling thread and up to team - 1 plain threads,
// started for this call. A thread that cannot be started (no address space
// for its stack, a limit on threads) leaves its blocks to the others, where
// an OpenMP runtime would end the host process.
void FillGrid(GridWork& work, int team) {
#if defined(ZEMBRA_BATCH_THREADS)
  const std::size_t wanted = team > 1 ? static_cast<std::size_t>(team - 1) : 0;
  pthread_t* helpers =
      wanted > 0 ? static_cast<pthread_t*>(std::malloc(wanted * sizeof(pthread_t))) : nullptr;
  std::size_t started = 0;
  const auto help = [](void* shared) -> void* {
    FillBlocks(*static_cast<GridWork*>(shared));
    return nullptr;
  };
  while (helpers != nullptr && started < wanted &&
         pthread_create(&helpers[started], nullptr, help, &work) == 0) {
    ++started;
  }
  FillBlocks(work);
  for (std::size_t t = 0; t < started; ++t) pthread_join(helpers[t], nullptr);
  std::free(helpers);
#else
  (void)team;
  FillBlocks(work);
#endif
}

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

  // The x coordinates once for the call, by the formula each point would
  // use: a division per point saved, the same bits. A row too long for a
  // table (or no memory for one) has each point's computed.
  double* x_table =
      nx <= kMaxXTable ? static_cast<double*>(std::malloc(nx * sizeof(double))) : nullptr;
  for (std::size_t i = 0; x_table != nullptr && i < nx; ++i) {
    x_table[i] = zembra_batch_grid_coordinate(box_min[0], box_max[0], i, nx);
  }
  GridWork work{ActiveKernel(),
                export_id,
                parameters,
                box_min,
                box_max,
                nx,
                ny,
                nz,
                total,
                static_cast<std::int64_t>((total + kGridBlock - 1) / kGridBlock),
                out,
                x_table};
  FillGrid(work, GridTeam(threads, work.blocks));
  std::free(x_table);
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
