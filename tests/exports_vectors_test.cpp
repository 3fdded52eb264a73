// Every row of the shared table through the exports, bit for bit; and the same
// table replayed from many threads at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/linked_exports.h"
#include "support/vectors.h"

namespace zembra::testing {
namespace {

double Call(const VectorRow& row) {
  return CallExport(LinkedExport(row.export_name), ParameterCount(row.export_name), row.parameters,
                    row.x, row.y, row.z);
}

TEST(ExportsVectors, EveryRowBitForBit) {
  const std::vector<VectorRow> rows = ReadShippedVectors();
  ASSERT_EQ(rows.size(), 6477u);
  int failures = 0;
  for (const VectorRow& row : rows) {
    const double actual = Call(row);
    if (!Matches(row, actual)) {
      if (++failures <= 20) {
        ADD_FAILURE() << "line " << row.line << ": " << row.export_name << "(" << Hex(row.x) << ", "
                      << Hex(row.y) << ", " << Hex(row.z) << "; " << Hex(row.parameters[0]) << ", "
                      << Hex(row.parameters[1]) << ") = " << Hex(actual) << ", expected "
                      << (row.expected_nan ? "nan" : Hex(row.expected));
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(ExportsVectors, SameBitsFromManyThreadsAtOnce) {
  const std::vector<VectorRow> rows = ReadShippedVectors();
  std::vector<double> serial;
  serial.reserve(rows.size());
  for (const VectorRow& row : rows) serial.push_back(Call(row));

  const unsigned thread_count = 16;
  std::vector<std::vector<double>> results(thread_count);
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < thread_count; ++t) {
    threads.emplace_back([&, t] {
      // Each thread walks the table from its own starting row, so that
      // different exports run side by side.
      std::vector<double>& out = results[t];
      out.assign(rows.size(), 0.0);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t i = (k + t * 409) % rows.size();
        out[i] = Call(rows[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (unsigned t = 0; t < thread_count; ++t) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      ASSERT_EQ(std::memcmp(&results[t][i], &serial[i], sizeof(double)), 0)
          << "thread " << t << ", line " << rows[i].line;
    }
  }
}

}  // namespace
}  // namespace zembra::testing
