// The interval and dual instantiations of the very same model code: intervals
// enclose the double field over boxes, duals carry its bits and its gradient.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>

#include "morph/morph4.h"
#include "numeric/dual.h"
#include "numeric/interval.h"

namespace zembra {
namespace {

template <class T>
using Field = T (*)(const T&, const T&, const T&);

struct NamedModel {
  const char* name;
  Field<double> scalar;
  Field<Interval> interval;
  Field<Dual> dual;
};

const NamedModel kModels[] = {
    {"Oct", OctField<double>, OctField<Interval>, OctField<Dual>},
    {"Robot", RobotField<double>, RobotField<Interval>, RobotField<Dual>},
    {"Rob_let", RobLetField<double>, RobLetField<Interval>, RobLetField<Dual>},
    {"Nihon", NihonField<double>, NihonField<Interval>, NihonField<Dual>},
};

TEST(NumericInstantiations, IntervalsEncloseTheFieldOverRandomBoxes) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> centre(-1.1, 1.1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const NamedModel& model : kModels) {
    for (int box = 0; box < 300; ++box) {
      double lo[3], hi[3];
      const double size = std::pow(10.0, -3.0 + 3.0 * unit(random));
      for (int a = 0; a < 3; ++a) {
        lo[a] = centre(random);
        hi[a] = lo[a] + size * unit(random);
      }
      const Interval range =
          model.interval(Interval(lo[0], hi[0]), Interval(lo[1], hi[1]), Interval(lo[2], hi[2]));
      for (int k = 0; k < 20; ++k) {
        double p[3];
        for (int a = 0; a < 3; ++a)
          p[a] = k == 0 ? lo[a] : k == 1 ? hi[a] : lo[a] + (hi[a] - lo[a]) * unit(random);
        const double value = model.scalar(p[0], p[1], p[2]);
        ASSERT_TRUE(range.Contains(value))
            << model.name << " at (" << p[0] << ", " << p[1] << ", " << p[2] << "): " << value
            << " outside [" << range.lo << ", " << range.hi << "]";
      }
    }
  }
}

TEST(NumericInstantiations, DualValueIsTheDoubleFieldAndItsGradientMatchesDifferences) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  for (const NamedModel& model : kModels) {
    int compared = 0;
    for (int k = 0; k < 2000 && compared < 300; ++k) {
      const double x = coordinate(random), y = coordinate(random), z = coordinate(random);
      const Dual d = model.dual(Dual::X(x), Dual::Y(y), Dual::Z(z));
      const double value = model.scalar(x, y, z);
      ASSERT_EQ(std::memcmp(&d.value, &value, sizeof value), 0) << model.name;
      const double h = 1e-6;
      const double fd[3] = {(model.scalar(x + h, y, z) - model.scalar(x - h, y, z)) / (2 * h),
                            (model.scalar(x, y + h, z) - model.scalar(x, y - h, z)) / (2 * h),
                            (model.scalar(x, y, z + h) - model.scalar(x, y, z - h)) / (2 * h)};
      const double g[3] = {d.dx, d.dy, d.dz};
      // Where the field is smooth, both one-sided second differences agree
      // with the central one; skip points near creases.
      bool smooth = true;
      const double second_h = 4 * h;
      const double fd2[3] = {
          (model.scalar(x + second_h, y, z) - model.scalar(x - second_h, y, z)) / (2 * second_h),
          (model.scalar(x, y + second_h, z) - model.scalar(x, y - second_h, z)) / (2 * second_h),
          (model.scalar(x, y, z + second_h) - model.scalar(x, y, z - second_h)) / (2 * second_h)};
      for (int a = 0; a < 3; ++a)
        smooth = smooth && std::fabs(fd[a] - fd2[a]) < 1e-5 * (1 + std::fabs(fd[a]));
      if (!smooth) continue;
      ++compared;
      for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(g[a], fd[a], 1e-5 * (1 + std::fabs(fd[a]))) << model.name << " axis " << a;
      }
    }
    EXPECT_GT(compared, 100) << model.name;
  }
}

// Operand regimes for the R-functions on their own: everyday values, boxes
// across zero, operands so small that their squares underflow (the double
// R-function then strays far from the exact one), and operands so large that
// their squares overflow.
struct OperandRegime {
  const char* name;
  double smallest_exponent, largest_exponent;  // |operand| = 10^e
  bool expect_finite;                          // or the whole line
};

const OperandRegime kRegimes[] = {
    {"everyday", -3, 1, true},
    {"squares underflow", -175, -150, true},
    {"mixed tiny and everyday", -170, 0, true},
    {"squares overflow", 150, 300, false},
};

TEST(NumericInstantiations, RFunctionIntervalsEncloseTheDoubleRFunctionsInEveryRegime) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const OperandRegime& regime : kRegimes) {
    auto operand = [&] {
      const double e = regime.smallest_exponent +
                       (regime.largest_exponent - regime.smallest_exponent) * unit(random);
      return (unit(random) < 0.5 ? -1.0 : 1.0) * std::pow(10.0, e);
    };
    auto box = [&] {
      const double a = operand(), b = unit(random) < 0.2 ? a : operand();
      return Interval(std::min(a, b), std::max(a, b));
    };
    for (int trial = 0; trial < 2000; ++trial) {
      const Interval a = box(), b = box();
      const Interval meet = RIntersect(a, b), join = RUnion(a, b);
      if (regime.expect_finite) {
        ASSERT_TRUE(std::isfinite(meet.lo) && std::isfinite(meet.hi)) << regime.name;
      }
      for (int k = 0; k < 20; ++k) {
        const double pa = k == 0 ? a.lo : k == 1 ? a.hi : a.lo + (a.hi - a.lo) * unit(random);
        const double pb = k == 0 ? b.lo : k == 1 ? b.hi : b.lo + (b.hi - b.lo) * unit(random);
        ASSERT_TRUE(meet.Contains(RIntersect(pa, pb)))
            << regime.name << ": RIntersect(" << pa << ", " << pb << ") = " << RIntersect(pa, pb)
            << " outside [" << meet.lo << ", " << meet.hi << "]";
        ASSERT_TRUE(join.Contains(RUnion(pa, pb)))
            << regime.name << ": RUnion(" << pa << ", " << pb << ") = " << RUnion(pa, pb)
            << " outside [" << join.lo << ", " << join.hi << "]";
      }
    }
  }
}

TEST(NumericInstantiations, RFunctionIntervalsOfPointsStayTight) {
  // A point interval widens by the rounding bound only: a few ulps of |a| + |b|.
  const double values[][2] = {{3, 4}, {-3, 4}, {0.1, 0.5}, {0, 0}, {-1e-3, 2e-3}, {7, -1e6}};
  for (const auto& v : values) {
    const double scale = std::fabs(v[0]) + std::fabs(v[1]);
    for (const Interval& r :
         {RIntersect(Interval(v[0]), Interval(v[1])), RUnion(Interval(v[0]), Interval(v[1]))}) {
      EXPECT_LE(r.hi - r.lo, scale * 0x1p-46 + 0x1p-500) << v[0] << ", " << v[1];
    }
  }
}

// The three ways the models write a torus, with Oct's constants: boxes of
// operands on the tube, across the ring (where 2R·ρ − ρ² peaks) and far off.
TEST(NumericInstantiations, TorusIntervalsEncloseTheDoubleTori) {
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto box = [&](double centre, double width) {
    const double lo = centre + width * (unit(random) - 0.5);
    return Interval(lo, lo + width * unit(random));
  };
  auto inside = [&](const Interval& i) { return i.lo + (i.hi - i.lo) * unit(random); };
  for (int trial = 0; trial < 3000; ++trial) {
    const double width = std::pow(10.0, -6.0 + 6.0 * unit(random));
    const Interval h = box(0.5 * unit(random), width);
    const Interval a = box(400.0 * unit(random), width), b = box(16.0 * unit(random), width);
    const Interval d = box(100.0 + 20.0 * (unit(random) - 0.5), width);
    const Interval first = TorusHeightFirst(1.0, h, a, b, 400.0, 40.0);
    const Interval between = TorusHeightBetween(0.25, a, h, b, 16.0, 8.0);
    const Interval grouped = TorusGrouped(d, h, 20.0, 99.96);
    for (int k = 0; k < 20; ++k) {
      const double ph = inside(h), pa = inside(a), pb = inside(b), pd = inside(d);
      ASSERT_TRUE(first.Contains(TorusHeightFirst(1.0, ph, pa, pb, 400.0, 40.0)));
      ASSERT_TRUE(between.Contains(TorusHeightBetween(0.25, pa, ph, pb, 16.0, 8.0)));
      ASSERT_TRUE(grouped.Contains(TorusGrouped(pd, ph, 20.0, 99.96)));
    }
  }
}

// Across the ring of a tube the torus barely changes, and its enclosure
// shows it: the terms of ρ² cancel rather than add their widths.
TEST(NumericInstantiations, TorusIntervalsFollowTheTube) {
  const Interval across_ring(100.0 - 0.5, 100.0 + 0.5);  // ρ² around R² = 100
  const Interval grouped = TorusGrouped(across_ring, Interval(0.01), 20.0, 99.96);
  EXPECT_LT(grouped.hi - grouped.lo, 0.01);  // written out as sums: over 2
  // The far side of Oct's arched bar, 0.04 above its tube and four times
  // the tube's radius away from it: outside, as the enclosure says.
  const Interval bar = OctField(Interval(0.0, 0.01), Interval(-3.96, -3.95), Interval(0.0, 0.01));
  EXPECT_TRUE(bar.AllNegative()) << "[" << bar.lo << ", " << bar.hi << "]";
}

TEST(NumericInstantiations, IntervalOperationsGivingNanClaimNoSign) {
  const double inf = INFINITY, nan = NAN;
  struct Case {
    const char* what;
    Interval result;
  };
  const Case cases[] = {
      {"inf - inf", Interval(inf) - Interval(inf)},
      {"0 * inf", Interval(0.0) * Interval(1.0, inf)},
      {"inf * 0", Interval(-inf, -1.0) * Interval(-0.0, 0.0)},
      {"times NaN", Interval(1.0, 2.0) * nan},
      {"Sq of NaN", Sq(Interval(nan, 1.0))},
      {"Sqrt of NaN", Sqrt(Interval(1.0, nan))},
      {"RIntersect of inf", RIntersect(Interval(-inf, 1.0), Interval(2.0))},
      {"RUnion of NaN", RUnion(Interval(nan), Interval(2.0))},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.result.ContainsZero()) << c.what;
    EXPECT_FALSE(c.result.AllNegative()) << c.what;
    EXPECT_FALSE(c.result.AllPositive()) << c.what;
  }
}

TEST(NumericInstantiations, DualGradientIsFiniteWhereARootIsOfZero) {
  // Points on the axes of the models' tori and cylinders, where the square
  // root of a sum of squares is exactly zero.
  struct Case {
    const char* where;
    Field<Dual> field;
    double x, y, z;
  };
  const Case cases[] = {
      {"Robot, on the hands' axis", RobotField<Dual>, 0.3, -0.5625, 0.0},
      {"Oct, on the ring's axis", OctField<Dual>, 0.0, 0.2, 0.0},
      {"Oct, on an arc's axis", OctField<Dual>, -0.2, -0.4, 0.1},
  };
  for (const Case& c : cases) {
    const Dual d = c.field(Dual::X(c.x), Dual::Y(c.y), Dual::Z(c.z));
    EXPECT_TRUE(std::isfinite(d.dx) && std::isfinite(d.dy) && std::isfinite(d.dz))
        << c.where << ": (" << d.dx << ", " << d.dy << ", " << d.dz << ")";
  }
}

TEST(NumericInstantiations, OutwardStepsAreTheNextDoubles) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0x1p-1074,
                          -0x1p-1074,
                          DBL_MAX,
                          -DBL_MAX,
                          INFINITY,
                          -INFINITY,
                          0x1.fffffffffffffp-1023,
                          3.5};
  for (const double value : cases) {
    const double up = interval_detail::Up(value), down = interval_detail::Down(value);
    const double want_up = std::nextafter(value, INFINITY),
                 want_down = std::nextafter(value, -INFINITY);
    EXPECT_EQ(std::memcmp(&up, &want_up, sizeof up), 0) << value;
    EXPECT_EQ(std::memcmp(&down, &want_down, sizeof down), 0) << value;
  }
  EXPECT_TRUE(std::isnan(interval_detail::Up(NAN)));
  EXPECT_TRUE(std::isnan(interval_detail::Down(NAN)));
}

}  // namespace
}  // namespace zembra
