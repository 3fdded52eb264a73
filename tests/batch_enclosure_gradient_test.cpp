// The batch library's enclosures and gradients against the scalar Interval
// and Dual over the same field code, bit for bit (lo and hi; value and all
// three derivatives): at the shared table's points, over random boxes of
// every kind (degenerate, tiny, wide, across zero, huge, subnormal, infinite,
// NaN ends, signed zeros) and random points with the awkward values mixed
// in, for every export, every instruction set this machine runs, and every
// count up to a few vector widths (so every tail).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "boundary/export_fields.h"
#include "numeric/dual.h"
#include "numeric/interval.h"
#include "support/exports_table.h"
#include "support/vectors.h"
#include "zembra/batch.h"

namespace zembra::testing {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The same bits, or both NaN: IEEE leaves the sign and payload of a NaN
// result open, and compilers order commutative operands freely.
bool SameValue(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

Interval ScalarEnclosure(int id, const double* parameters, const ZembraInterval& x,
                         const ZembraInterval& y, const ZembraInterval& z) {
  return ExportField<Interval>(static_cast<ExportId>(id), Interval(x.lo, x.hi),
                               Interval(y.lo, y.hi), Interval(z.lo, z.hi), parameters);
}

Dual ScalarGradient(int id, const double* parameters, double x, double y, double z) {
  return ExportField<Dual>(static_cast<ExportId>(id), Dual::X(x), Dual::Y(y), Dual::Z(z),
                           parameters);
}

struct Boxes {
  std::vector<ZembraInterval> x, y, z;
  void Add(ZembraInterval bx, ZembraInterval by, ZembraInterval bz) {
    x.push_back(bx);
    y.push_back(by);
    z.push_back(bz);
  }
  std::size_t size() const { return x.size(); }
};

struct Points {
  std::vector<double> x, y, z;
  void Add(double px, double py, double pz) {
    x.push_back(px);
    y.push_back(py);
    z.push_back(pz);
  }
  std::size_t size() const { return x.size(); }
};

std::string Describe(const ZembraInterval& side) {
  std::ostringstream text;
  text << "[" << Hex(side.lo) << ", " << Hex(side.hi) << "]";
  return text.str();
}

// Compares one batch enclosure call with the scalar Interval box by box;
// returns the number of boxes that differ, reporting the first few.
int CompareEnclosures(const std::string& what, int id, const double* parameters, const Boxes& boxes,
                      int* reported) {
  const std::size_t n = boxes.size();
  std::vector<ZembraInterval> out(n, ZembraInterval{-1.0, -1.0});
  EXPECT_EQ(zembra_batch_enclose(id, parameters, 2, n, boxes.x.data(), boxes.y.data(),
                                 boxes.z.data(), out.data()),
            ZEMBRA_BATCH_OK)
      << zembra_batch_last_error();
  int failures = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Interval scalar = ScalarEnclosure(id, parameters, boxes.x[i], boxes.y[i], boxes.z[i]);
    if (SameValue(out[i].lo, scalar.lo) && SameValue(out[i].hi, scalar.hi)) continue;
    ++failures;
    if (++*reported <= 20) {
      ADD_FAILURE() << what << ", box " << i << " of " << n << " " << Describe(boxes.x[i]) << " x "
                    << Describe(boxes.y[i]) << " x " << Describe(boxes.z[i]) << ": "
                    << Describe(out[i]) << ", scalar [" << Hex(scalar.lo) << ", " << Hex(scalar.hi)
                    << "]";
    }
  }
  return failures;
}

// The same for one gradient call against the scalar Dual.
int CompareGradients(const std::string& what, int id, const double* parameters,
                     const Points& points, int* reported) {
  const std::size_t n = points.size();
  std::vector<ZembraValueGradient> out(n, ZembraValueGradient{-1.0, -1.0, -1.0, -1.0});
  EXPECT_EQ(zembra_batch_value_and_gradient(id, parameters, 2, n, points.x.data(), points.y.data(),
                                            points.z.data(), out.data()),
            ZEMBRA_BATCH_OK)
      << zembra_batch_last_error();
  int failures = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Dual scalar = ScalarGradient(id, parameters, points.x[i], points.y[i], points.z[i]);
    const ZembraValueGradient& lane = out[i];
    if (SameValue(lane.value, scalar.value) && SameValue(lane.dx, scalar.dx) &&
        SameValue(lane.dy, scalar.dy) && SameValue(lane.dz, scalar.dz)) {
      continue;
    }
    ++failures;
    if (++*reported <= 20) {
      ADD_FAILURE() << what << ", point " << i << " of " << n << " (" << Hex(points.x[i]) << ", "
                    << Hex(points.y[i]) << ", " << Hex(points.z[i]) << "): (" << Hex(lane.value)
                    << "; " << Hex(lane.dx) << ", " << Hex(lane.dy) << ", " << Hex(lane.dz)
                    << "), scalar (" << Hex(scalar.value) << "; " << Hex(scalar.dx) << ", "
                    << Hex(scalar.dy) << ", " << Hex(scalar.dz) << ")";
    }
  }
  return failures;
}

// One axis of a random box, of a kind drawn from the list below.
class BoxSides {
 public:
  explicit BoxSides(std::uint64_t seed) : random_(seed) {}

  ZembraInterval Next() {
    double a = Pick();
    double b;
    switch (std::uniform_int_distribution<int>(0, 3)(random_)) {
      case 0:  // a point
        b = a;
        break;
      case 1:  // a box of width 10^-12 .. 10^0.5 from a
        b = a + std::pow(10.0, std::uniform_real_distribution<double>(-12.0, 0.5)(random_));
        break;
      case 2:  // the next double or a few ulps away
        b = std::nextafter(std::nextafter(a, kInf), kInf);
        break;
      default:  // two unrelated ends
        b = Pick();
        break;
    }
    // NaN ends stay where they fell; ordered ends are put in order.
    if (b < a) std::swap(a, b);
    return {a, b};
  }

 private:
  // An end: mostly inside the models' boxes, sometimes an awkward value.
  double Pick() {
    static constexpr double kAwkward[] = {0.0,     -0.0,    kInf,     -kInf,  kNan,    1e300,
                                          -1e300,  0x1p500, -0x1p501, 5e-324, -5e-324, 2.5e-310,
                                          -1e-160, 0.5625,  -0.5625,  0.45,   1.3};
    if (std::uniform_int_distribution<int>(0, 5)(random_) == 0) {
      return kAwkward[std::uniform_int_distribution<std::size_t>(0,
                                                                 std::size(kAwkward) - 1)(random_)];
    }
    return std::uniform_real_distribution<double>(-1.3, 1.3)(random_);
  }

  std::mt19937_64 random_;
};

Points RandomPoints(std::mt19937_64* random, std::size_t n) {
  static constexpr double kAwkward[] = {0.0, -0.0, kInf, -kInf, kNan, 1e300, -1e-310, 0.3, 0.0};
  std::uniform_real_distribution<double> coordinate(-1.3, 1.3);
  std::uniform_int_distribution<int> pick(0, 44);
  auto value = [&] {
    const int k = pick(*random);
    return k < static_cast<int>(std::size(kAwkward)) ? kAwkward[k] : coordinate(*random);
  };
  Points points;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = value(), y = value(), z = value();
    points.Add(x, y, z);
  }
  return points;
}

// Parameter pairs: the shortcuts (either zero, one), plain blends,
// extrapolation and NaN; the FMeta2 exports read only the first.
const double kParameterSets[][2] = {{0.0, 0.0},   {-0.0, 1.0}, {1.0, 0.5},  {0.5, 0.0},
                                    {0.25, 0.75}, {-1.0, 2.0}, {kNan, 0.5}, {0.5, 1.0}};

constexpr std::size_t kLongest = 3 * 8 + 1;  // three AVX-512 vectors and a tail

class BatchEnclosureGradient : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!zembra_batch_isa_supported(GetParam())) {
      GTEST_SKIP() << zembra_batch_isa_name(GetParam()) << " is not available here";
    }
    ASSERT_EQ(zembra_batch_force_isa(GetParam()), ZEMBRA_BATCH_OK);
  }
  void TearDown() override { zembra_batch_force_isa(ZEMBRA_ISA_AUTO); }
};

// The table's rows, grouped by export and parameters in table order.
std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::vector<VectorRow>>
TableGroups() {
  std::map<std::tuple<std::string, std::uint64_t, std::uint64_t>, std::vector<VectorRow>> groups;
  for (const VectorRow& row : ReadShippedVectors()) {
    groups[{row.export_name, Bits(row.parameters[0]), Bits(row.parameters[1])}].push_back(row);
  }
  return groups;
}

TEST_P(BatchEnclosureGradient, SharedTablePointsBitForBit) {
  int reported = 0, failures = 0;
  for (const auto& [key, rows] : TableGroups()) {
    const int id = zembra_batch_export_id(std::get<0>(key).c_str());
    const double* parameters = rows[0].parameters;
    Points points;
    for (const VectorRow& row : rows) points.Add(row.x, row.y, row.z);
    failures += CompareGradients(std::get<0>(key), id, parameters, points, &reported);
    // The value is the table's own result.
    std::vector<ZembraValueGradient> out(points.size());
    ASSERT_EQ(zembra_batch_value_and_gradient(id, parameters, 2, points.size(), points.x.data(),
                                              points.y.data(), points.z.data(), out.data()),
              ZEMBRA_BATCH_OK);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(Matches(rows[i], out[i].value))
          << "line " << rows[i].line << ": " << Hex(out[i].value);
    }
    // Boxes around each point, from the point itself to a tenth of the model's size.
    for (const double half_width : {0.0, 1e-9, 1e-3, 0.1}) {
      Boxes boxes;
      for (const VectorRow& row : rows) {
        boxes.Add({row.x - half_width, row.x + half_width},
                  {row.y - half_width, row.y + half_width},
                  {row.z - half_width, row.z + half_width});
      }
      failures += CompareEnclosures(std::get<0>(key) + " around the table's points", id, parameters,
                                    boxes, &reported);
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(BatchEnclosureGradient, RandomBoxesEveryCountEveryExport) {
  BoxSides sides(20261226);
  int reported = 0, failures = 0;
  for (const ExportName& name : kExportNames) {
    const int id = zembra_batch_export_id(name.name);
    for (const auto& parameters : kParameterSets) {
      for (std::size_t n = 0; n <= kLongest; ++n) {
        Boxes boxes;
        for (std::size_t i = 0; i < n; ++i) boxes.Add(sides.Next(), sides.Next(), sides.Next());
        failures += CompareEnclosures(name.name, id, parameters, boxes, &reported);
      }
    }
    // One long run per export, with blend parameters.
    Boxes boxes;
    for (int i = 0; i < 2000; ++i) boxes.Add(sides.Next(), sides.Next(), sides.Next());
    failures += CompareEnclosures(name.name, id, kParameterSets[4], boxes, &reported);
  }
  EXPECT_EQ(failures, 0);
}

TEST_P(BatchEnclosureGradient, RandomPointsEveryCountEveryExport) {
  std::mt19937_64 random(5);
  int reported = 0, failures = 0;
  for (const ExportName& name : kExportNames) {
    const int id = zembra_batch_export_id(name.name);
    for (const auto& parameters : kParameterSets) {
      for (std::size_t n = 0; n <= kLongest; ++n) {
        failures +=
            CompareGradients(name.name, id, parameters, RandomPoints(&random, n), &reported);
      }
    }
    failures +=
        CompareGradients(name.name, id, kParameterSets[4], RandomPoints(&random, 2000), &reported);
  }
  EXPECT_EQ(failures, 0);
}

// Points where a square root is of exactly zero (on the axes of tori and
// cylinders), where a lane's gradient must be the scalar's finite one rather
// than 0 · ∞, beside ordinary points in the same vector.
TEST_P(BatchEnclosureGradient, GradientsWhereARootIsOfZero) {
  Points points;
  points.Add(0.3, -0.5625, 0.0);  // Robot, on the hands' axis
  points.Add(0.1, 0.2, 0.3);
  points.Add(0.0, 0.2, 0.0);    // Oct, on the ring's axis
  points.Add(-0.2, -0.4, 0.1);  // Oct, on an arc's axis
  points.Add(0.5, -0.5625, 0.0);
  int reported = 0, failures = 0;
  for (const ExportName& name : kExportNames) {
    const int id = zembra_batch_export_id(name.name);
    failures += CompareGradients(name.name, id, kParameterSets[4], points, &reported);
    std::vector<ZembraValueGradient> out(points.size());
    ASSERT_EQ(
        zembra_batch_value_and_gradient(id, kParameterSets[4], 2, points.size(), points.x.data(),
                                        points.y.data(), points.z.data(), out.data()),
        ZEMBRA_BATCH_OK);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(std::isfinite(out[i].dx) && std::isfinite(out[i].dy) && std::isfinite(out[i].dz))
          << name.name << " point " << i;
    }
  }
  EXPECT_EQ(failures, 0);
}

// A box with a NaN end claims nothing, whatever the other lanes of its
// vector hold.
TEST_P(BatchEnclosureGradient, NanEndGivesTheWholeLine) {
  for (const ExportName& name : kExportNames) {
    const int id = zembra_batch_export_id(name.name);
    for (int axis = 0; axis < 3; ++axis) {
      Boxes boxes;
      for (int i = 0; i < 9; ++i) {
        ZembraInterval sides[3] = {{0.01, 0.02}, {-0.3, 0.1}, {0.2, 0.2}};
        if (i % 3 == 1) sides[axis] = {kNan, 0.5};
        if (i % 3 == 2) sides[axis] = {-0.5, kNan};
        boxes.Add(sides[0], sides[1], sides[2]);
      }
      std::vector<ZembraInterval> out(boxes.size());
      ASSERT_EQ(zembra_batch_enclose(id, kParameterSets[4], 2, boxes.size(), boxes.x.data(),
                                     boxes.y.data(), boxes.z.data(), out.data()),
                ZEMBRA_BATCH_OK);
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (i % 3 == 0) {
          EXPECT_TRUE(std::isfinite(out[i].lo) && std::isfinite(out[i].hi)) << name.name;
        } else {
          EXPECT_EQ(out[i].lo, -kInf) << name.name << " axis " << axis << " box " << i;
          EXPECT_EQ(out[i].hi, kInf) << name.name << " axis " << axis << " box " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, BatchEnclosureGradient,
                         ::testing::Values(ZEMBRA_ISA_PORTABLE, ZEMBRA_ISA_SSE2, ZEMBRA_ISA_AVX2,
                                           ZEMBRA_ISA_AVX512),
                         [](const ::testing::TestParamInfo<int>& isa) {
                           return std::string(zembra_batch_isa_name(isa.param));
                         });

}  // namespace
}  // namespace zembra::testing
