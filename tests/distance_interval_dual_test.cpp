// Interval duals: the enclosures the certified distance's mean-value bounds
// rest on. Their value must be the interval enclosure itself, bit for bit,
// and their partials must hold the gradient at every point of the box,
// including at the R-functions' kinks, where they must hold every nearby
// gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "boundary/export_fields.h"
#include "numeric/dual.h"
#include "numeric/interval.h"
#include "numeric/interval_dual.h"

namespace zembra {
namespace {

// Holds `value` up to the rounding of the double gradient it is compared with.
bool Holds(const Interval& e, double value) {
  const double slack = 1e-12 * (1.0 + std::fabs(value));
  return e.lo - slack <= value && value <= e.hi + slack;
}

const ExportId kIds[] = {ExportId::kOct,   ExportId::kRobot,   ExportId::kRobLet,
                         ExportId::kNihon, ExportId::kMeta2CR, ExportId::kMeta2NL,
                         ExportId::kMeta4};

TEST(IntervalDual, PartialsHoldTheGradientOverRandomBoxesAndTheValueIsTheEnclosure) {
  std::mt19937_64 random(20260212);
  std::uniform_real_distribution<double> centre(-1.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double parameters[2] = {0.35, 0.7};
  for (const ExportId id : kIds) {
    for (int box = 0; box < 200; ++box) {
      double lo[3], hi[3];
      const double size = std::pow(10.0, -4.0 + 3.5 * unit(random));
      for (int a = 0; a < 3; ++a) {
        lo[a] = centre(random);
        hi[a] = lo[a] + size * unit(random);
      }
      const Interval x(lo[0], hi[0]), y(lo[1], hi[1]), z(lo[2], hi[2]);
      const IntervalDual e = ExportField<IntervalDual>(id, IntervalDual::X(x), IntervalDual::Y(y),
                                                       IntervalDual::Z(z), parameters);
      const Interval plain = ExportField<Interval>(id, x, y, z, parameters);
      ASSERT_EQ(e.value.lo, plain.lo);
      ASSERT_EQ(e.value.hi, plain.hi);
      for (int k = 0; k < 12; ++k) {
        double p[3];
        for (int a = 0; a < 3; ++a) {
          p[a] = k == 0 ? lo[a] : k == 1 ? hi[a] : lo[a] + (hi[a] - lo[a]) * unit(random);
        }
        const Dual d =
            ExportField<Dual>(id, Dual::X(p[0]), Dual::Y(p[1]), Dual::Z(p[2]), parameters);
        if (!std::isfinite(d.dx) || !std::isfinite(d.dy) || !std::isfinite(d.dz)) continue;
        ASSERT_TRUE(Holds(e.dx, d.dx) && Holds(e.dy, d.dy) && Holds(e.dz, d.dz))
            << "export " << static_cast<int>(id) << " at (" << p[0] << ", " << p[1] << ", " << p[2]
            << "): gradient (" << d.dx << ", " << d.dy << ", " << d.dz << ") outside [" << e.dx.lo
            << ", " << e.dx.hi << "] [" << e.dy.lo << ", " << e.dy.hi << "] [" << e.dz.lo << ", "
            << e.dz.hi << "]";
      }
    }
  }
}

TEST(IntervalDual, AtAnRFunctionKinkThePartialsHoldEveryNearbyGradient) {
  // Around a = b = 0 the gradient of a + b − sqrt(a² + b²) takes every
  // (1 − cos θ, 1 − sin θ): each partial runs over [0, 2].
  const IntervalDual a = IntervalDual::X({-1e-3, 1e-3});
  const IntervalDual b = IntervalDual::Y({-1e-3, 1e-3});
  const IntervalDual kink = RIntersect(a, b);
  EXPECT_LE(kink.dx.lo, 0.0);
  EXPECT_GE(kink.dx.hi, 2.0);
  EXPECT_LE(kink.dy.lo, 0.0);
  EXPECT_GE(kink.dy.hi, 2.0);
  const IntervalDual joint = RUnion(a, b);
  EXPECT_LE(joint.dx.lo, 0.0);
  EXPECT_GE(joint.dx.hi, 2.0);
  // Off the kink, the partials are tight: along b = 1 the partial in a is
  // 1 − a / sqrt(a² + 1), near 1 for small a.
  const IntervalDual off = RIntersect(IntervalDual::X({-1e-3, 1e-3}), IntervalDual::Y({1.0, 1.0}));
  EXPECT_GT(off.dx.lo, 0.998);
  EXPECT_LT(off.dx.hi, 1.002);
}

TEST(IntervalDual, ARootOfZeroClaimsNoSlope) {
  // sqrt(x² + y²) has no bounded derivative at the origin as the chain rule
  // sees it: its partials must not claim a bound there.
  const IntervalDual x = IntervalDual::X({-0.5, 0.5}), y = IntervalDual::Y({-0.5, 0.5});
  const IntervalDual root = Sqrt(Sq(x) + Sq(y));
  EXPECT_FALSE(std::isfinite(root.dx.lo) && std::isfinite(root.dx.hi));
  // A constant's root keeps its zero gradient.
  const IntervalDual constant = Sqrt(IntervalDual(0.0));
  EXPECT_EQ(constant.dx.lo, 0.0);
  EXPECT_EQ(constant.dx.hi, 0.0);
}

}  // namespace
}  // namespace zembra
