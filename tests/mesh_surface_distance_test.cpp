// The distance search behind every accuracy figure: it must find the
// nearest zero-set point, and never one nearer than the true one.
#include <gtest/gtest.h>

#include <cmath>

#include "toolkit/field/field_source.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/surface_distance.h"

namespace zembra::toolkit {
namespace {

// Inside everywhere but a slab `thickness` thick around the plane y = c:
// a sliver of outside like the crevices where two solids nearly touch.
class Sliver final : public FieldSource {
 public:
  Sliver(double c, double thickness) : c_(c), half_(0.5 * thickness) {}
  double Value(double, double y, double) const override { return half_ - std::fabs(y - c_); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = Value(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval&, const Interval&, const Interval&) const override {
    return Interval::Entire();
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    return {Value(x, y, z), 0.0, y < c_ ? 1.0 : -1.0, 0.0};
  }

 private:
  double c_, half_;
};

TEST(SurfaceDistance, FindsASliverThinnerThanItsSteps) {
  // A hundredth of a unit away and a ten-thousandth thick, searched within
  // 0.04: half again the first-order distance, and the even steps of the
  // lattice rays, all pass it by.
  const Sliver field(0.0111, 1e-4);
  const mesh::Grid grid = mesh::MakeGrid({{-1, -1, -1}, {1, 1, 1}}, 200);
  const mesh::ClippedField clipped(field, grid);
  EvaluationCounts counts;
  const double found = mesh::DistanceToZeroSet(clipped, {0.0, 0.0, 0.0}, 0.04, counts);
  EXPECT_GE(found, 0.0111 - 5e-5);
  EXPECT_NEAR(found, 0.0111 - 5e-5, 1e-12);
}

}  // namespace
}  // namespace zembra::toolkit
