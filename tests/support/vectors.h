// Reading the shared table of exact export results (tests/data/exports.tsv).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zembra::testing {

/// One call of an export and its exact result.
struct VectorRow {
  std::string export_name;
  double x, y, z;
  double parameters[2];
  double expected;
  bool expected_nan;  // "nan" in the table: any NaN will do
  int line;
};

/// All rows of the table at `path`; throws std::runtime_error on a malformed line.
std::vector<VectorRow> ReadVectors(const std::string& path);

/// The table shipped with the tests.
std::vector<VectorRow> ReadShippedVectors();

/// True when `actual` is the row's result: the same bits, or any NaN for "nan".
inline bool Matches(const VectorRow& row, double actual) {
  if (row.expected_nan) return actual != actual;
  std::uint64_t a, e;
  std::memcpy(&a, &actual, sizeof a);
  std::memcpy(&e, &row.expected, sizeof e);
  return a == e;
}

/// The value as a C99 hex double, for messages.
std::string Hex(double value);

}  // namespace zembra::testing
