// The distance search behind every accuracy figure: it must find the
// nearest zero-set point, and never one nearer than the true one.
#include <gtest/gtest.h>

#include "support/generic_field.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit {
namespace {

// Inside everywhere but a slab 2·half thick around the plane y = c:
// a sliver of outside like the crevices where two solids nearly touch.
// (The root of a square is |y − c| to the last bit.)
struct Sliver {
  double c, half;
  template <class T>
  T operator()(const T&, const T& y, const T&) const {
    return half - Sqrt(Sq(y - c));
  }
};

TEST(SurfaceDistance, FindsASliverThinnerThanItsSteps) {
  // A hundredth of a unit away and a ten-thousandth thick, searched within
  // 0.04: half again the first-order distance, and the even steps of the
  // lattice rays, all pass it by.
  const GenericField<Sliver> field(Sliver{0.0111, 0.5e-4});
  const mesh::Grid grid = mesh::MakeGrid({{-1, -1, -1}, {1, 1, 1}}, 200);
  const mesh::ClippedField clipped(field, grid);
  EvaluationCounts counts;
  const double found = mesh::DistanceToZeroSet(clipped, {0.0, 0.0, 0.0}, 0.04, counts);
  EXPECT_GE(found, 0.0111 - 5e-5);
  EXPECT_NEAR(found, 0.0111 - 5e-5, 1e-12);
}

}  // namespace
}  // namespace zembra::toolkit
