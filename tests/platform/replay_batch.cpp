// The batch library on a cross target: every row of the shared table through
// zembra_batch_evaluate, and runs of random points of every length up to a few
// vector widths, against the scalar exports bit for bit (any NaN for NaN).
// Built for the ARM64 target, where the batch library runs its portable
// lanes, and run under qemu-user.
//
// usage: zembra_replay_batch TABLE_PATH
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <vector>

#include "support/linked_exports.h"
#include "support/vectors.h"
#include "zembra/batch.h"

namespace {

using namespace zembra::testing;

bool SameResult(double batch, double scalar) {
  if (std::isnan(scalar)) return std::isnan(batch);
  return std::memcmp(&batch, &scalar, sizeof batch) == 0;
}

// Every row, one batch call each, with the row's parameters. Returns failures.
int ReplayTable(const std::vector<VectorRow>& rows, int* passed) {
  int failed = 0;
  for (const VectorRow& row : rows) {
    const int id = zembra_batch_export_id(row.export_name.c_str());
    const int count = ParameterCount(row.export_name);
    double out = 0.0;
    const int status = zembra_batch_evaluate(id, row.parameters, static_cast<size_t>(count), 1,
                                             &row.x, &row.y, &row.z, &out);
    if (status == ZEMBRA_BATCH_OK && Matches(row, out)) {
      ++*passed;
    } else {
      ++failed;
      if (failed <= 10)
        std::printf("line %d: %s gave %a\n", row.line, row.export_name.c_str(), out);
    }
  }
  return failed;
}

// For each export, runs of 0 to 19 random points in one call.
int ReplayRandomRuns(int* passed) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> coordinate(-1.2, 1.2);
  const double parameters[2] = {0.375, 0.625};
  int failed = 0;
  for (const ExportName& entry : kExportNames) {
    const int id = zembra_batch_export_id(entry.name);
    for (size_t n = 0; n < 20; ++n) {
      std::vector<double> x(n), y(n), z(n), out(n);
      for (size_t i = 0; i < n; ++i)
        x[i] = coordinate(random), y[i] = coordinate(random), z[i] = coordinate(random);
      if (zembra_batch_evaluate(id, parameters, 2, n, x.data(), y.data(), z.data(), out.data()) !=
          ZEMBRA_BATCH_OK) {
        ++failed;
        continue;
      }
      for (size_t i = 0; i < n; ++i) {
        const double scalar = CallExport(LinkedExport(entry.name), entry.parameter_count,
                                         parameters, x[i], y[i], z[i]);
        if (SameResult(out[i], scalar)) {
          ++*passed;
        } else if (++failed <= 10) {
          std::printf("%s, %zu points, lane %zu: %a, scalar %a\n", entry.name, n, i, out[i],
                      scalar);
        }
      }
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TABLE_PATH\n", argv[0]);
    return 2;
  }
  try {
    std::printf("batch kernel: %s\n", zembra_batch_isa_name(zembra_batch_active_isa()));
    int passed = 0;
    const int failed = ReplayTable(ReadVectors(argv[1]), &passed) + ReplayRandomRuns(&passed);
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 2;
  }
}
