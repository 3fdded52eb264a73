// The mesher's clipped field: its batch forms, which carry the clip as the
// scalar forms do, bit for bit, inside the box and past it, where the box's
// own field is the larger.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Robot clipped to a box that cuts it, so that the box's faces win over
// part of the solid and all around it.
struct ClippedRobot {
  std::unique_ptr<FieldSource> source = MakeBuiltinFieldSource(LookUpShape("robot"), {});
  mesh::Grid grid = mesh::MakeGrid({{-0.3, -0.5, -0.2}, {0.4, 0.3, 0.5}}, 64);
  mesh::ClippedField field{*source, grid};
};

TEST(ClippedField, BatchEnclosuresAreTheScalarOnesBits) {
  const ClippedRobot robot;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> at(-0.7, 0.7), side(0.0, 0.4);
  constexpr std::size_t kCount = 200;
  std::vector<Interval> x, y, z;
  std::vector<Vec3> low, high;
  for (std::size_t i = 0; i < kCount; ++i) {
    Vec3 lo, hi;
    for (int a = 0; a < 3; ++a) lo[a] = at(random), hi[a] = lo[a] + side(random);
    low.push_back(lo), high.push_back(hi);
    x.emplace_back(lo[0], hi[0]), y.emplace_back(lo[1], hi[1]), z.emplace_back(lo[2], hi[2]);
  }
  std::vector<Interval> batch(kCount);
  EvaluationCounts batch_counts, scalar_counts;
  robot.field.EncloseBoxes(kCount, x.data(), y.data(), z.data(), batch.data(), batch_counts);
  for (std::size_t i = 0; i < kCount; ++i) {
    const Interval scalar = robot.field.Enclose(low[i], high[i], scalar_counts);
    EXPECT_TRUE(SameBits(batch[i].lo, scalar.lo) && SameBits(batch[i].hi, scalar.hi)) << i;
  }
  EXPECT_EQ(batch_counts.enclosures, kCount);
  EXPECT_EQ(scalar_counts.enclosures, kCount);
}

TEST(ClippedField, BatchGradientsAreTheScalarOnesBitsAndTheBoxsPastIt) {
  const ClippedRobot robot;
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> at(-0.8, 0.8);
  constexpr std::size_t kCount = 200;
  std::vector<double> x, y, z;
  for (std::size_t i = 0; i < kCount; ++i)
    x.push_back(at(random)), y.push_back(at(random)), z.push_back(at(random));
  std::vector<Dual> batch(kCount);
  EvaluationCounts counts;
  ASSERT_TRUE(
      robot.field.ValuesAndGradients(kCount, x.data(), y.data(), z.data(), batch.data(), counts));
  int box_wins = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    double value;
    Vec3 gradient;
    ASSERT_TRUE(robot.field.ValueAndGradient({x[i], y[i], z[i]}, value, gradient, counts));
    EXPECT_TRUE(SameBits(batch[i].value, value) && SameBits(batch[i].dx, gradient[0]) &&
                SameBits(batch[i].dy, gradient[1]) && SameBits(batch[i].dz, gradient[2]))
        << i;
    box_wins += Length(gradient) == 1.0 &&
                (gradient[0] == 0.0) + (gradient[1] == 0.0) + (gradient[2] == 0.0) == 2;
  }
  EXPECT_GT(box_wins, 20);  // points past the box take its faces' normals
  EXPECT_EQ(counts.gradients, 2 * kCount);
}

TEST(ClippedField, ValuesOnlyHaveNoBatchGradients) {
  const auto source = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(LookUpShape("robot"), {}));
  const mesh::Grid grid = mesh::MakeGrid({{-1, -1, -1}, {1, 1, 1}}, 16);
  const mesh::ClippedField field(*source, grid);
  const double x[1] = {0.1}, y[1] = {0.2}, z[1] = {0.3};
  Dual out[1];
  EvaluationCounts counts;
  EXPECT_FALSE(field.ValuesAndGradients(1, x, y, z, out, counts));
  EXPECT_EQ(counts.gradients, 0u);
}

}  // namespace
}  // namespace zembra::toolkit
