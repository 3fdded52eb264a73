// The batch library against the scalar exports, bit for bit: on the shared
// table and on random points, for every instruction set this machine runs,
// for every count up to a few vector widths (so every tail), in both layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "support/exports_table.h"
#include "support/linked_exports.h"
#include "support/vectors.h"
#include "zembra/batch.h"

namespace zembra::testing {
namespace {

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The same bits, or both NaN: IEEE leaves the sign and payload of a NaN
// result open, and compilers order commutative operands freely.
bool SameValue(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

struct Points {
  std::vector<double> x, y, z;
  std::vector<Point3> points;
  void Add(double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
    points.push_back({px, py, pz});
  }
  std::size_t size() const { return x.size(); }
};

// The batch results for both layouts; fails the test on a bad status.
void EvaluateBothLayouts(int id, const double* parameters, const Points& points,
                         std::vector<double>* separate, std::vector<double>* packed) {
  const std::size_t n = points.size();
  separate->assign(n, 0.0);
  packed->assign(n, 0.0);
  ASSERT_EQ(zembra_batch_evaluate(id, parameters, 2, n, points.x.data(), points.y.data(),
                                  points.z.data(), separate->data()),
            ZEMBRA_BATCH_OK)
      << zembra_batch_last_error();
  ASSERT_EQ(
      zembra_batch_evaluate_points(id, parameters, 2, n, points.points.data(), packed->data()),
      ZEMBRA_BATCH_OK)
      << zembra_batch_last_error();
}

class BatchExactness : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!zembra_batch_isa_supported(GetParam())) {
      GTEST_SKIP() << zembra_batch_isa_name(GetParam()) << " is not available here";
    }
    ASSERT_EQ(zembra_batch_force_isa(GetParam()), ZEMBRA_BATCH_OK);
    ASSERT_EQ(zembra_batch_active_isa(), GetParam());
  }
  void TearDown() override { zembra_batch_force_isa(ZEMBRA_ISA_AUTO); }
};

TEST_P(BatchExactness, SharedTableBitForBit) {
  // Rows with the same export and parameters go into one batch call, in
  // table order, so that whole vectors and tails both meet the table.
  using Key = std::tuple<std::string, std::uint64_t, std::uint64_t>;
  std::map<Key, std::vector<VectorRow>> groups;
  for (const VectorRow& row : ReadShippedVectors()) {
    groups[{row.export_name, Bits(row.parameters[0]), Bits(row.parameters[1])}].push_back(row);
  }
  int failures = 0;
  for (const auto& [key, rows] : groups) {
    Points points;
    for (const VectorRow& row : rows) points.Add(row.x, row.y, row.z);
    std::vector<double> separate, packed;
    const int id = zembra_batch_export_id(std::get<0>(key).c_str());
    EvaluateBothLayouts(id, rows[0].parameters, points, &separate, &packed);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (Matches(rows[i], separate[i]) && Matches(rows[i], packed[i])) continue;
      if (++failures <= 20) {
        ADD_FAILURE() << "line " << rows[i].line << ": " << rows[i].export_name << " gave "
                      << Hex(separate[i]) << " / " << Hex(packed[i]) << ", expected "
                      << (rows[i].expected_nan ? "nan" : Hex(rows[i].expected));
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Points that reach every part of the models, with the awkward values mixed in.
Points RandomPoints(std::mt19937_64* random, std::size_t n) {
  std::uniform_real_distribution<double> coordinate(-1.3, 1.3);
  std::uniform_int_distribution<int> pick(0, 39);
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             1e300,
                             -1e-310,
                             0.3};
  auto value = [&] {
    const int k = pick(*random);
    return k < 8 ? specials[k] : coordinate(*random);
  };
  Points points;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = value(), y = value(), z = value();
    points.Add(x, y, z);
  }
  return points;
}

// Both layouts of one batch call over `points` against the scalar export,
// point by point; counts the mismatches in *failures and reports the first 20.
void ExpectScalarBits(const ExportName& name, const double* parameters, const Points& points,
                      int* failures) {
  const ZembraFieldFunction scalar = LinkedExport(name.name);
  const int id = zembra_batch_export_id(name.name);
  const std::size_t n = points.size();
  std::vector<double> separate, packed;
  EvaluateBothLayouts(id, parameters, points, &separate, &packed);
  for (std::size_t i = 0; i < n; ++i) {
    const double expected =
        CallExport(scalar, name.parameter_count, parameters, points.x[i], points.y[i], points.z[i]);
    if (SameValue(separate[i], expected) && SameValue(packed[i], expected)) continue;
    if (++*failures <= 20) {
      ADD_FAILURE() << name.name << "(" << Hex(points.x[i]) << ", " << Hex(points.y[i]) << ", "
                    << Hex(points.z[i]) << "; " << Hex(parameters[0]) << ", " << Hex(parameters[1])
                    << "), point " << i << " of " << n << ": " << Hex(separate[i]) << " / "
                    << Hex(packed[i]) << ", scalar " << Hex(expected);
    }
  }
}

TEST_P(BatchExactness, RandomPointsEveryCountEveryExport) {
  std::mt19937_64 random(4);
  // Parameter pairs: the shortcuts (either zero, one), plain blends,
  // extrapolation and NaN; FMeta2 exports read only the first.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double parameter_sets[][2] = {{0.0, 0.0},   {-0.0, 1.0}, {1.0, 0.5}, {0.5, 0.0},
                                      {0.25, 0.75}, {-1.0, 2.0}, {nan, 0.5}, {0.5, 1.0}};
  constexpr std::size_t kLongest = 3 * 8 + 1;  // three AVX-512 vectors and a tail
  int failures = 0;
  for (const ExportName& name : kExportNames) {
    for (const auto& parameters : parameter_sets) {
      for (std::size_t n = 0; n <= kLongest; ++n) {
        ExpectScalarBits(name, parameters, RandomPoints(&random, n), &failures);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(BatchExactness, LongCallsEveryExport) {
  // Calls long enough that a kernel splits them into several passes (a
  // two-model morph evaluates each model over a run of vectors before
  // blending): whole passes, a part pass and a tail, at a blend and at the
  // ends of t where one model runs alone.
  std::mt19937_64 random(5);
  const double parameter_sets[][2] = {{0.5, 0.25}, {0.0, 0.75}, {1.0, 0.0}};
  const std::size_t counts[] = {255, 256, 257, 2 * 256 + 8 + 3, 1031};
  int failures = 0;
  for (const ExportName& name : kExportNames) {
    for (const auto& parameters : parameter_sets) {
      for (const std::size_t n : counts) {
        ExpectScalarBits(name, parameters, RandomPoints(&random, n), &failures);
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, BatchExactness,
                         ::testing::Values(ZEMBRA_ISA_PORTABLE, ZEMBRA_ISA_SSE2, ZEMBRA_ISA_AVX2,
                                           ZEMBRA_ISA_AVX512),
                         [](const ::testing::TestParamInfo<int>& isa) {
                           return std::string(zembra_batch_isa_name(isa.param));
                         });

TEST(BatchDispatch, AutomaticChoiceIsTheWidestSupported) {
  ASSERT_EQ(zembra_batch_force_isa(ZEMBRA_ISA_AUTO), ZEMBRA_BATCH_OK);
  const int active = zembra_batch_active_isa();
  EXPECT_TRUE(zembra_batch_isa_supported(active));
  for (int isa = active + 1; isa <= ZEMBRA_ISA_AVX512; ++isa) {
    EXPECT_FALSE(zembra_batch_isa_supported(isa)) << zembra_batch_isa_name(isa);
  }
}

}  // namespace
}  // namespace zembra::testing
