// What the table cannot show by itself: the primitives' operand orders, the
// records they read and write, and the constants they are built on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "primitives/box.h"
#include "primitives/r_functions.h"
#include "primitives/rotate_plane.h"
#include "models/nihon.h"

namespace zembra {
namespace {

struct RCase {
  double a, b, intersect, unite;
};

TEST(Kernel, RFunctionValuesAndSigns) {
  // (3, 4) inside both; (3, −4) inside A, outside B, so A minus B, which is
  // RIntersect(A, −B), holds the point (3, 4) outside: −6.
  const RCase cases[] = {
      {3, 4, 2, 12}, {-3, -4, -12, -2}, {-3, 4, -4, 6}, {3, -4, -6, 4},
      {0, 5, 0, 10}, {0, -5, -10, 0},   {0, 0, 0, 0},
  };
  for (const RCase& c : cases) {
    EXPECT_EQ(RIntersect(c.a, c.b), c.intersect) << c.a << ", " << c.b;
    EXPECT_EQ(RIntersect(c.b, c.a), c.intersect) << c.b << ", " << c.a;
    EXPECT_EQ(RUnion(c.a, c.b), c.unite) << c.a << ", " << c.b;
  }
}

TEST(Kernel, RUnionKeepsItsOperandOrder) {
  EXPECT_EQ(RUnion(0.1, 0.5), 1.1099019513592787);
  EXPECT_EQ(RUnion(0.5, 0.1), 1.1099019513592785);
  EXPECT_NE(RUnion(0.1, 0.5), RUnion(0.5, 0.1));
}

TEST(Kernel, BoxValuesAndItsCornerRecordIsOnlyRead) {
  const Point3 unit{0, 0, 0};
  Point3 corner = unit;
  EXPECT_EQ(Box(0.5, 0.5, 0.5, &corner, 1, 1, 1), 0.12501994347815293);
  EXPECT_EQ(Box(0.0, 0.5, 0.5, &corner, 1, 1, 1), 0.0);
  EXPECT_EQ(Box(-1.0, 0.5, 0.5, &corner, 1, 1, 1), -4.153341338284848);
  EXPECT_EQ(Box(2.0, 0.5, 0.5, &corner, 1, 1, 1), -4.153341338284848);
  EXPECT_EQ(std::memcmp(&corner, &unit, sizeof corner), 0);

  const Point3 cube{-4, -4, -4};
  Point3 big = cube;
  EXPECT_EQ(Box(0.0, 0.0, 0.0, &big, 8, 8, 8), 1.0001595478252234);
  EXPECT_EQ(std::memcmp(&big, &cube, sizeof big), 0);
}

TEST(Kernel, RotatePlaneTurnsAndTurnsBack) {
  const double t = 0.785;
  Pair<double> unit_x{1, 0};
  RotatePlane(&unit_x, t);
  EXPECT_EQ(unit_x.first, std::cos(t));
  EXPECT_EQ(unit_x.second, -std::sin(t));

  Pair<double> pair{3, 4};
  RotatePlane(&pair, t);
  EXPECT_NEAR(pair.first, 4.94946553192, 1e-11);
  EXPECT_NEAR(pair.second, 0.709077533353, 1e-11);
  RotatePlane(&pair, -t);
  EXPECT_NEAR(pair.first, 3.0, 1e-15);
  EXPECT_NEAR(pair.second, 4.0, 1e-15);
}

TEST(Kernel, FallingStrokeTurnIsTheCorrectlyRoundedCosineAndSine) {
  // The Nihon model carries cos and sin of ±0.785 as constants; they must be
  // what a correctly rounded cos and sin give (glibc's are, for these).
  EXPECT_EQ(nihon::kFallingTurnPositive.cos, std::cos(0.785));
  EXPECT_EQ(nihon::kFallingTurnPositive.sin, std::sin(0.785));
  EXPECT_EQ(nihon::kFallingTurnNegative.cos, std::cos(-0.785));
  EXPECT_EQ(nihon::kFallingTurnNegative.sin, std::sin(-0.785));
}

}  // namespace
}  // namespace zembra
