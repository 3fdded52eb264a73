// Narrow bands and dense distance grids: the values against a ball's
// distance in closed form, clamped beyond the band; work that follows the
// surface and not the volume; the same bits for any thread count; bands too
// large for memory refused before their values are allocated; cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "support/generic_field.h"
#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/distance/distance_grid.h"
#include "toolkit/distance/narrow_band.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit::distance {
namespace {

// The ball's signed distance, clamped to ±background.
double ClampedBallDistance(const Vec3& p, double background, const Ball& ball) {
  return std::clamp(ball.SignedDistance(p), -background, background);
}

Box3 Cube(double half) { return {{-half, -half, -half}, {half, half, half}}; }

// A half-width within the reach of a leaf's shared voxels, and one beyond
// it about a ball small against it (whole leaves near the band's edge).
TEST(NarrowBand, HoldsTheBallsDistanceWithinTheBandAndClampsBeyond) {
  for (const auto& [half_width, radius] : {std::pair{3, 1.0}, std::pair{10, 0.3}}) {
    SCOPED_TRACE(half_width);
    const Ball shape{{0, 0, 0}, radius};
    const GenericField<Ball> ball(shape);
    NarrowBandRequest request;
    request.field = &ball;
    request.grid = MakeSampleGrid(Cube(1.5), 40);
    request.half_width = half_width;
    request.threads = 4;
    const NarrowBand band = ComputeNarrowBand(request);
    const double background = half_width * request.grid.spacing;
    EXPECT_EQ(band.background, background);
    EXPECT_EQ(band.tolerance, kDefaultBandTolerance * request.grid.spacing);
    std::uint64_t inside_band = 0;
    for (std::int64_t k = 0; k < request.grid.counts[2]; ++k) {
      for (std::int64_t j = 0; j < request.grid.counts[1]; ++j) {
        for (std::int64_t i = 0; i < request.grid.counts[0]; ++i) {
          const Vec3 p = request.grid.Point(i, j, k);
          const double expected = ClampedBallDistance(p, background, shape);
          const float value = band.Value(i, j, k);
          // The tolerance, and the float's rounding.
          ASSERT_NEAR(value, expected, band.tolerance + 1e-6 * background)
              << i << " " << j << " " << k;
          // Beyond the band by more than the tolerance, exactly the background.
          if (std::fabs(shape.SignedDistance(p)) >= background + band.tolerance) {
            ASSERT_EQ(value, static_cast<float>(expected)) << i << " " << j << " " << k;
          }
          inside_band += std::fabs(value) < static_cast<float>(background);
        }
      }
    }
    EXPECT_EQ(inside_band, band.band_points);
  }
}

TEST(NarrowBand, WorkFollowsTheSurfaceNotTheVolume) {
  // The same ball and voxels in a box eight times the volume: the points
  // searched hardly change.
  const GenericField<Ball> ball(Ball{});
  NarrowBandRequest request;
  request.field = &ball;
  request.grid = MakeSampleGrid(Cube(1.5), 32);
  const NarrowBand small = ComputeNarrowBand(request);
  request.grid = MakeSampleGrid(Cube(3.0), 64);
  const NarrowBand large = ComputeNarrowBand(request);
  EXPECT_EQ(large.grid.spacing, small.grid.spacing);
  EXPECT_GT(large.grid.PointCount(), 7 * small.grid.PointCount());
  EXPECT_LT(large.searched, small.searched + small.searched / 5);
  EXPECT_LT(small.searched, small.grid.PointCount() / 2);
  // Leaves far from the sphere are whole tiles: outside beyond it, inside within.
  EXPECT_EQ(large.Value(0, 0, 0), static_cast<float>(large.background));
  EXPECT_EQ(large.Value(32, 32, 32), static_cast<float>(-large.background));
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Beside Robot's edges and the faces where its solids touch, most points
// end at the work limit and keep the distance to the nearest crossing
// found: it must be near the one a search a hundred times deeper finds, not
// some farther part of the surface (once up to 2 voxels off here).
TEST(NarrowBand, ValuesAtTheWorkLimitStayWithinAVoxelOfADeeperSearchs) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  const SampleGrid whole = MakeSampleGrid(DefaultBox(robot, {}), 24);
  NarrowBandRequest request;
  request.field = field.get();
  request.grid.origin = whole.Point(1, 4, 6);
  request.grid.spacing = whole.spacing;
  request.grid.counts = {4, 4, 4};
  request.threads = 4;
  const NarrowBand band = ComputeNarrowBand(request);
  request.work_limit = 100 * kDefaultBandWorkLimit;
  const NarrowBand deeper = ComputeNarrowBand(request);
  ASSERT_GT(band.work_limited, band.searched / 2);
  for (std::int64_t k = 0; k < 4; ++k) {
    for (std::int64_t j = 0; j < 4; ++j) {
      for (std::int64_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(band.Value(i, j, k), deeper.Value(i, j, k), whole.spacing)
            << "at " << i << " " << j << " " << k;
      }
    }
  }
}

TEST(NarrowBand, TheSameBitsForAnyThreadCount) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  NarrowBandRequest request;
  request.field = field.get();
  request.grid = MakeSampleGrid(DefaultBox(robot, {}), 20);
  request.work_limit = 300;
  request.threads = 1;
  const NarrowBand one = ComputeNarrowBand(request);
  request.threads = 5;
  const NarrowBand five = ComputeNarrowBand(request);
  ASSERT_EQ(one.leaf_slot, five.leaf_slot);
  ASSERT_EQ(one.values.size(), five.values.size());
  for (std::size_t n = 0; n < one.values.size(); ++n) {
    ASSERT_TRUE(SameBits(one.values[n], five.values[n])) << n;
  }
  EXPECT_EQ(one.band_points, five.band_points);
  EXPECT_GT(one.band_points, 0u);
}

// A field whose enclosures hold zero everywhere: every leaf may meet the
// surface.
class ZeroEverywhere final : public FieldSource {
 public:
  double Value(double, double, double) const override { return 1.0; }
  void Values(const double*, const double*, const double*, std::size_t n,
              double* out) const override {
    std::fill(out, out + n, 1.0);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval&, const Interval&, const Interval&) const override {
    return {-1.0, 1.0};
  }
  Dual ValueAndGradient(double, double, double) const override { return Dual(1.0); }
};

TEST(NarrowBand, BandsBeyondTheMemoryAreRefusedBeforeTheirValuesAreAllocated) {
  const ZeroEverywhere field;
  NarrowBandRequest request;
  request.field = &field;
  request.grid.spacing = 1e-3;
  // More leaves than a table can index.
  request.grid.counts = {std::int64_t{1} << 30, std::int64_t{1} << 30, 8};
  EXPECT_THROW(ComputeNarrowBand(request), UsageError);
  // A table that fits, whose leaves' values would not: each leaf's 8³
  // floats are 2 KiB.
  const std::uint64_t leaves = AvailableMemory().bytes / 2048 + 1024;
  request.grid.counts = {static_cast<std::int64_t>(8 * (leaves / 1024 + 1)), 8 * 1024, 8};
  try {
    ComputeNarrowBand(request);
    ADD_FAILURE() << "a band larger than the memory was computed";
  } catch (const UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("narrow band"), std::string::npos) << error.what();
  }
}

TEST(NarrowBand, BadRequestsAreUsageErrorsAndCancellationStopsTheWork) {
  const GenericField<Ball> ball(Ball{});
  const ShapeInfo& robot = LookUpShape("robot");
  const auto values_only = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(robot, {}));
  NarrowBandRequest request;
  request.field = &ball;
  request.grid = MakeSampleGrid(Cube(1.5), 24);
  NarrowBandRequest bad = request;
  bad.half_width = 0;
  EXPECT_THROW(ComputeNarrowBand(bad), UsageError);
  bad = request;
  bad.tolerance = NAN;
  EXPECT_THROW(ComputeNarrowBand(bad), UsageError);
  bad = request;
  bad.grid.spacing = 0.0;
  EXPECT_THROW(ComputeNarrowBand(bad), UsageError);
  bad = request;
  bad.field = values_only.get();
  EXPECT_THROW(ComputeNarrowBand(bad), UsageError);
  EXPECT_THROW(MakeSampleGrid(Cube(1.0), 0), UsageError);
  std::atomic<bool> cancel{true};
  WorkControl work;
  work.cancel = &cancel;
  EXPECT_THROW(ComputeNarrowBand(request, work), Cancelled);
}

TEST(DistanceGrid, HoldsTheBallsDistanceAtEveryPointForAnyThreadCount) {
  const GenericField<Ball> ball(Ball{});
  DistanceGridRequest request;
  request.field = &ball;
  request.grid = MakeSampleGrid(Cube(1.5), 12);
  request.region = Cube(1.5);
  request.threads = 1;
  const DistanceGrid one = ComputeDistanceGrid(request);
  request.threads = 3;
  const DistanceGrid three = ComputeDistanceGrid(request);
  ASSERT_EQ(one.values.size(), request.grid.PointCount());
  for (std::int64_t k = 0; k < request.grid.counts[2]; ++k) {
    for (std::int64_t j = 0; j < request.grid.counts[1]; ++j) {
      for (std::int64_t i = 0; i < request.grid.counts[0]; ++i) {
        const std::size_t n =
            static_cast<std::size_t>(i + request.grid.counts[0] * (j + request.grid.counts[1] * k));
        const Vec3 p = request.grid.Point(i, j, k);
        // The centre sees the whole sphere at once and may end at the work limit.
        const double allowed = Length(p) < 1e-9 ? 0.01 : one.tolerance;
        EXPECT_NEAR(one.values[n], Length(p) - 1.0, allowed) << i << " " << j << " " << k;
        EXPECT_EQ(std::memcmp(&one.values[n], &three.values[n], sizeof(double)), 0) << n;
      }
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit::distance
