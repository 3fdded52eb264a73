// The grid sampler: its point formula, each grid value equal to the scalar
// export at that point, and the same bits for one thread and many, and for
// threads that cannot be started.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

#include "support/exports_table.h"
#include "support/linked_exports.h"
#include "zembra/batch.h"

namespace zembra::testing {
namespace {

TEST(BatchGrid, CoordinatesFollowTheDocumentedFormula) {
  struct Case {
    double lo, hi;
    std::size_t i, n;
    double expected;
  };
  const Case cases[] = {
      {-1.0, 1.0, 0, 1, -1.0},  // a single point sits at the low end
      {-1.0, 1.0, 0, 2, -1.0},
      {-1.0, 1.0, 1, 2, 1.0},
      {0.0, 1.0, 1, 3, 0.5},
      {0.0, 1.0, 1, 10, 1.0 / 9.0},  // (1·1) / 9, rounded once
      {0.1, 0.7, 2, 3, 0.7},         // the high end exactly, not 0.1 + 0.6
      {0.1, 0.7, 1, 3, 0.1 + ((0.7 - 0.1) * 1.0) / 2.0},
      {0.0, 0.7, 1, 3, 0.35},
      {-0.0, 0.0, 0, 4, -0.0},  // the low end itself, sign of zero kept
      {2.0, -2.0, 1, 5, 1.0},   // a reversed box walks downwards
  };
  for (const Case& c : cases) {
    const double got = zembra_batch_grid_coordinate(c.lo, c.hi, c.i, c.n);
    EXPECT_EQ(std::memcmp(&got, &c.expected, sizeof got), 0)
        << c.lo << ".." << c.hi << " i=" << c.i << " n=" << c.n << ": " << got;
  }
}

struct GridCase {
  const char* export_name;
  double parameters[2];
  std::size_t nx, ny, nz;
};

// Odd sizes, so that blocks and vectors end mid-row; a flat and a thin grid;
// and a row longer than the sampler keeps its x coordinates for in a table.
const GridCase kGrids[] = {
    {"FOct", {0, 0}, 13, 7, 11},       {"FMeta4", {0.3, 0.6}, 9, 10, 8},
    {"FMeta2NR", {0.5, 0}, 31, 1, 17}, {"FRob_let", {0, 0}, 1, 1, 1},
    {"FNihon", {0, 0}, 1001, 1, 1},    {"FRob_let", {0, 0}, (std::size_t{1} << 20) + 3, 1, 1},
};

TEST(BatchGrid, EveryValueIsTheScalarExportAtItsPoint) {
  const double box_min[3] = {-1.1, -0.9, -0.8};
  const double box_max[3] = {1.1, 0.9, 0.75};
  for (const GridCase& grid : kGrids) {
    const int id = zembra_batch_export_id(grid.export_name);
    std::vector<double> out(grid.nx * grid.ny * grid.nz);
    ASSERT_EQ(zembra_batch_sample_grid(id, grid.parameters, 2, box_min, box_max, grid.nx, grid.ny,
                                       grid.nz, 0, out.data()),
              ZEMBRA_BATCH_OK)
        << zembra_batch_last_error();
    const ZembraFieldFunction scalar = LinkedExport(grid.export_name);
    const int count = ParameterCount(grid.export_name);
    for (std::size_t k = 0; k < grid.nz; ++k) {
      for (std::size_t j = 0; j < grid.ny; ++j) {
        for (std::size_t i = 0; i < grid.nx; ++i) {
          const double x = zembra_batch_grid_coordinate(box_min[0], box_max[0], i, grid.nx);
          const double y = zembra_batch_grid_coordinate(box_min[1], box_max[1], j, grid.ny);
          const double z = zembra_batch_grid_coordinate(box_min[2], box_max[2], k, grid.nz);
          const double expected = CallExport(scalar, count, grid.parameters, x, y, z);
          const double got = out[(k * grid.ny + j) * grid.nx + i];
          ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
              << grid.export_name << " at " << i << ", " << j << ", " << k;
        }
      }
    }
  }
}

TEST(BatchGrid, SameBitsForAnyThreadCount) {
  const double box_min[3] = {-1.0, -1.0, -1.0};
  const double box_max[3] = {1.0, 1.0, 1.0};
  const std::size_t nx = 37, ny = 23, nz = 19;  // 31 blocks of points
  const double t[1] = {0.5};
  std::vector<double> one(nx * ny * nz), many(nx * ny * nz), every(nx * ny * nz);
  const int id = ZEMBRA_EXPORT_FMETA2CR;
  ASSERT_EQ(zembra_batch_sample_grid(id, t, 1, box_min, box_max, nx, ny, nz, 1, one.data()), 0);
  ASSERT_EQ(zembra_batch_sample_grid(id, t, 1, box_min, box_max, nx, ny, nz, 7, many.data()), 0);
  ASSERT_EQ(zembra_batch_sample_grid(id, t, 1, box_min, box_max, nx, ny, nz, 0, every.data()), 0);
  EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(one.data(), every.data(), one.size() * sizeof(double)), 0);
}

// More threads than the runtime can start is a fair request from a host: it
// runs with the capped team and gives the same bits, never ends the process.
TEST(BatchGrid, ThreadCountsBeyondTheMachineGiveTheSameBits) {
  const double box_min[3] = {-1.0, -1.0, -1.0};
  const double box_max[3] = {1.0, 1.0, 1.0};
  const std::size_t nx = 41, ny = 29, nz = 17;  // 40 blocks of points
  const double t[1] = {0.25};
  const int id = ZEMBRA_EXPORT_FMETA2NR;
  std::vector<double> one(nx * ny * nz);
  ASSERT_EQ(zembra_batch_sample_grid(id, t, 1, box_min, box_max, nx, ny, nz, 1, one.data()), 0);
  for (const int threads : {100000, INT_MAX}) {
    std::vector<double> many(one.size());
    ASSERT_EQ(
        zembra_batch_sample_grid(id, t, 1, box_min, box_max, nx, ny, nz, threads, many.data()),
        ZEMBRA_BATCH_OK)
        << threads << " threads: " << zembra_batch_last_error();
    EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(double)), 0)
        << threads << " threads";
  }
}

// The address space this process maps now.
rlim_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGE_SIZE));
}

// Under an address-space limit with no room for another thread's stack
// (ulimit -v), the threads that can start fill the grid, the caller's at
// least, with the same bits; an OpenMP team ended the host process instead.
TEST(BatchGrid, ThreadsThatCannotStartLeaveTheGridToTheOthers) {
#if defined(ZEMBRA_SANITIZED)
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  const double box_min[3] = {-1.0, -1.0, -1.0};
  const double box_max[3] = {1.0, 1.0, 1.0};
  const std::size_t n = 64;  // 512 blocks
  const int id = ZEMBRA_EXPORT_FROBOT;
  std::vector<double> one(n * n * n), every(n * n * n);
  ASSERT_EQ(zembra_batch_sample_grid(id, nullptr, 0, box_min, box_max, n, n, n, 1, one.data()),
            ZEMBRA_BATCH_OK);
  const pid_t child = fork();
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = MappedBytes() + (rlim_t(2) << 20);  // a thread's stack takes 8 MiB
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (zembra_batch_sample_grid(id, nullptr, 0, box_min, box_max, n, n, n, 0, every.data()) !=
        ZEMBRA_BATCH_OK) {
      _exit(10);
    }
    _exit(std::memcmp(one.data(), every.data(), one.size() * sizeof(double)) == 0 ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "10: a failed status, 11: other bits, else the runtime's exit";
}

}  // namespace
}  // namespace zembra::testing
