// Certified distances through the toolkit's call: against a ball's distance
// in closed form, the region's part in what counts, points that are not
// finite, the same bits whatever the threads or the order, bad requests,
// cancellation and progress.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/generic_field.h"
#include "toolkit/core/error.h"
#include "toolkit/distance/certified_distance.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::distance {
namespace {

// The edge is twice `half`: `Cube(2.0)` runs from -2 to 2 on each axis, so its edge is 4.
Box3 Cube(double half) { return {{-half, -half, -half}, {half, half, half}}; }

// The reference value, from the closed form with the sign dropped, since the bounds under test are
// unsigned. The tests below take the ball as the unit one about the origin: a point is inside when
// its length is under 1.
double BallDistance(const Vec3& p) { return std::fabs(Ball{}.SignedDistance(p)); }

TEST(CertifiedDistance, HoldsTheBallsDistanceToTheTolerance) {
  const GenericField<Ball> ball(Ball{});
  DistanceRequest request;
  request.field = &ball;
  request.region = Cube(2.0);
  // Besides plain inside and outside points, two lie on the sphere, (1, 0, 0) and (0, 0.6, 0.8),
  // where the distance is about 0. Two more are close to it on either side: 0.001 outside, and
  // (0.577, 0.577, 0.577) at length 0.9994, just inside.
  request.points = {{0.3, -0.2, 0.1},  {1.0, 0.0, 0.0},  {0.0, 0.6, 0.8},   {1.2, 0.9, -0.4},
                    {-0.1, 0.05, 0.9}, {1.5, -1.5, 1.5}, {0.0, 0.0, 1.001}, {0.577, 0.577, 0.577}};
  const Distances result = ComputeDistances(request);
  // No tolerance was set in the request, so the default applies, scaled by the region's edge of 4.
  EXPECT_EQ(result.tolerance, kDefaultRelativeTolerance * 4.0);
  for (std::size_t n = 0; n < request.points.size(); ++n) {
    const Vec3& p = request.points[n];
    const CertifiedDistance& d = result.points[n];
    const double exact = BallDistance(p);
    EXPECT_EQ(d.status, DistanceStatus::kConverged) << n;
    // The slack of 1e-15 is for rounding in `exact`, which is itself computed in doubles; the
    // bounds get no other allowance.
    EXPECT_LE(d.lower, exact + 1e-15) << n;
    EXPECT_GE(d.upper, exact - 1e-15) << n;
    EXPECT_LE(d.upper - d.lower, result.tolerance) << n;
    EXPECT_EQ(d.inside, Length(p) < 1.0) << n;
    EXPECT_NEAR(d.Signed(), Length(p) < 1.0 ? -exact : exact, result.tolerance) << n;
    EXPECT_NEAR(Length(d.nearest), 1.0, 1e-6) << n;
  }
}

TEST(CertifiedDistance, TheBallsCentreKeepsSoundBoundsAtTheWorkLimit) {
  // Every point of the sphere is nearest: no cell there can be ruled out
  // before the sphere is resolved to the tolerance all round.
  const GenericField<Ball> ball(Ball{});
  DistanceRequest request;
  request.field = &ball;
  request.region = Cube(2.0);
  request.points = {{0.0, 0.0, 0.0}};
  request.work_limit = 2000;
  const CertifiedDistance d = ComputeDistances(request).points[0];
  // Running out of work is reported by the status, not by an exception, and the bounds reached so
  // far must still enclose the true distance of 1.
  EXPECT_EQ(d.status, DistanceStatus::kWorkLimit);
  EXPECT_LE(d.lower, 1.0);
  EXPECT_GE(d.upper, 1.0);
  EXPECT_LT(d.upper - d.lower, 0.1);
}

TEST(CertifiedDistance, OnlyZerosInTheRegionCount) {
  const GenericField<Ball> ball(Ball{});
  DistanceRequest request;
  request.field = &ball;
  // The lower half space only: from (0.5, 0, 1.5) the nearest zero left is
  // (1, 0, 0) on the equator, sqrt(0.5² + 1.5²) away; the whole sphere's
  // is (1/sqrt(11))·(1, 0, 3), sqrt(2.5) − 1 away.
  request.region = {{-2, -2, -2}, {2, 2, 0}};
  request.points = {{0.5, 0.0, 1.5}};
  request.tolerance = 1e-5;
  CertifiedDistance d = ComputeDistances(request).points[0];
  EXPECT_LE(d.lower, std::sqrt(2.5));
  // This check tells the two answers apart: counting the upper half would bring the upper bound
  // down to about 0.581, well under sqrt(2.5) = 1.581.
  EXPECT_GE(d.upper, std::sqrt(2.5));
  EXPECT_EQ(d.status, DistanceStatus::kConverged);
  // A region without zeros: both bounds infinite.
  request.region = {{2, 2, 2}, {3, 3, 3}};
  // Point and tolerance are kept from the first call; only the region differs. Its corner nearest
  // the origin is at sqrt(12) = 3.46, far outside the sphere.
  d = ComputeDistances(request).points[0];
  EXPECT_EQ(d.status, DistanceStatus::kNoZero);
  EXPECT_EQ(d.lower, INFINITY);
  EXPECT_EQ(d.upper, INFINITY);
  EXPECT_EQ(d.Signed(), INFINITY);
}

TEST(CertifiedDistance, PointsThatAreNotFiniteGiveNotANumber) {
  const GenericField<Ball> ball(Ball{});
  DistanceRequest request;
  request.field = &ball;
  request.region = Cube(2.0);
  request.points = {{NAN, 0, 0}, {0, INFINITY, 0}, {0, 0, -INFINITY}, {0.5, 0, 0}};
  const Distances result = ComputeDistances(request);
  EXPECT_EQ(result.not_a_number, 3u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(result.points[n].status, DistanceStatus::kNotANumber);
    EXPECT_TRUE(std::isnan(result.points[n].lower) && std::isnan(result.points[n].upper));
    EXPECT_TRUE(std::isnan(result.points[n].Signed()));
  }
  // The finite point after the three bad ones still gets its own answer in its own place: 0.5 from
  // the sphere, negative because it is inside.
  EXPECT_NEAR(result.points[3].Signed(), -0.5, result.tolerance);
}

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN equals another of the same bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(CertifiedDistance, TheSameBitsForAnyThreadCountAndOrder) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  DistanceRequest request;
  request.field = field.get();
  request.region = DefaultBox(robot, {});
  request.tolerance = 1e-6;
  // If a point stops at this limit, it must stop with the same bounds and status in each run, so
  // the comparison covers unfinished searches too.
  request.work_limit = 3000;
  for (int n = 0; n < 40; ++n) {
    request.points.push_back({-0.7 + 0.035 * n, -1.0 + 0.05 * n, 0.5 - 0.024 * n});
  }
  request.threads = 1;
  const Distances one = ComputeDistances(request);
  request.threads = 4;
  const Distances four = ComputeDistances(request);
  std::vector<Vec3> reversed(request.points.rbegin(), request.points.rend());
  request.points = reversed;
  // Still on 4 threads, so this run changes the order alone compared with `four`.
  const Distances backwards = ComputeDistances(request);
  for (std::size_t n = 0; n < 40; ++n) {
    const CertifiedDistance& a = one.points[n];
    // Point n of the first run is at 39 - n in the reversed one: point 0 is matched with result
    // 39.
    for (const CertifiedDistance* b : {&four.points[n], &backwards.points[39 - n]}) {
      EXPECT_TRUE(SameBits(a.lower, b->lower) && SameBits(a.upper, b->upper)) << n;
      EXPECT_EQ(a.status, b->status) << n;
    }
  }
}

TEST(CertifiedDistance, BadRequestsAreUsageErrors) {
  const GenericField<Ball> ball(Ball{});
  const ShapeInfo& robot = LookUpShape("robot");
  const auto values_only = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(robot, {}));
  // Starts from a request that lacks only a field and applies one change. A case about anything
  // else must therefore set a usable field as well, or the missing field alone would explain the
  // exception and the case would prove nothing.
  const auto refused = [](const auto& change) {
    DistanceRequest request;
    request.region = Cube(2.0);
    request.points = {{0, 0, 0}};
    change(request);
    EXPECT_THROW(ComputeDistances(request), UsageError);
  };
  refused([](DistanceRequest&) {});  // no field
  refused([&](DistanceRequest& r) { r.field = values_only.get(); });
  // The region has no extent in x, with both ends at 0; the comma lets one expression set field
  // and region.
  refused([&](DistanceRequest& r) { r.field = &ball, r.region = {{0, 0, 0}, {0, 1, 1}}; });
  refused([&](DistanceRequest& r) { r.field = &ball, r.region.max[1] = NAN; });
  refused([&](DistanceRequest& r) { r.field = &ball, r.tolerance = -1e-9; });
  // NaN needs its own case because each ordered comparison with it is false, so a test for a
  // negative value does not catch it.
  refused([&](DistanceRequest& r) { r.field = &ball, r.tolerance = NAN; });
}

TEST(CertifiedDistance, CancellationStopsTheWorkAndProgressRisesToTheEnd) {
  const GenericField<Ball> ball(Ball{});
  DistanceRequest request;
  request.field = &ball;
  request.region = Cube(2.0);
  request.tolerance = 1e-4;
  for (int n = 0; n < 300; ++n) request.points.push_back({0.001 * n, 0.5, 0.2});
  std::vector<double> reports;
  WorkControl work;
  work.progress = [&](double fraction) { reports.push_back(fraction); };
  ComputeDistances(request, work);
  // Fatal on failure, because `back()` on an empty vector is undefined.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 1.0);
  for (std::size_t n = 1; n < reports.size(); ++n) EXPECT_GE(reports[n], reports[n - 1]);
  // Set before the call starts, so the outcome does not depend on timing.
  std::atomic<bool> cancel{true};
  work.cancel = &cancel;
  EXPECT_THROW(ComputeDistances(request, work), Cancelled);
}

}  // namespace
}  // namespace zembra::toolkit::distance
