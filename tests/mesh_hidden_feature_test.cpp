// A small part of the solid that no corner of a merged cell's children
// touches: the uniform mesh finds it through its finest corners, so the
// adaptive mesh must keep it too rather than merge it away.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "numeric/dual.h"
#include "numeric/interval.h"
#include "toolkit/field/field_source.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit {
namespace {

// The grid of the tests: [-1, 1]³ at 64 cells, so grid index n sits at
// −1 + n / 32 and the bricks' children corners lie on multiples of 4, 8 and 16.
constexpr int kResolution = 64;
constexpr double kCell = 2.0 / kResolution;
double At(double index) { return -1.0 + index * kCell; }

// A ball so large that its top is nearly flat (large cells merge there)
// joined with a small ball of radius `small_radius` above it, or with a
// small cavity cut out of it.
class TwoBalls final : public FieldSource {
 public:
  TwoBalls(double top, Vec3 small_centre, double small_radius, bool cavity)
      : big_z_(top - kBigRadius),
        small_(small_centre),
        small_sq_(Sq(small_radius)),
        cavity_(cavity) {}

  double Value(double x, double y, double z) const override { return Union(x, y, z); }
  void Values(const double* x, const double* y, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = Union(x[i], y[i], z[i]);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval& x, const Interval& y, const Interval& z) const override {
    const Interval a = Big(x, y, z), b = Small(x, y, z);
    if (cavity_) return {std::max(a.lo, -b.hi), std::max(a.hi, -b.lo)};
    return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)};
  }
  Dual ValueAndGradient(double x, double y, double z) const override {
    const Dual a = Big(Dual::X(x), Dual::Y(y), Dual::Z(z));
    const Dual b = Small(Dual::X(x), Dual::Y(y), Dual::Z(z));
    if (cavity_) return -b.value > a.value ? -b : a;
    return b.value < a.value ? b : a;
  }

 private:
  static constexpr double kBigRadius = 20.0;
  template <class T>
  T Big(const T& x, const T& y, const T& z) const {
    return Sq(x) + Sq(y) + Sq(z - big_z_) - kBigRadius * kBigRadius;
  }
  template <class T>
  T Small(const T& x, const T& y, const T& z) const {
    return Sq(x - small_[0]) + Sq(y - small_[1]) + Sq(z - small_[2]) - small_sq_;
  }
  double Union(double x, double y, double z) const {
    if (cavity_) return std::max(Big(x, y, z), -Small(x, y, z));
    return std::min(Big(x, y, z), Small(x, y, z));
  }
  double big_z_;
  Vec3 small_;
  double small_sq_;
  bool cavity_;
};

// Triangles whose vertices all lie within `reach` of `centre`.
std::uint64_t TrianglesNear(const mesh::TriangleMesh& mesh, const Vec3& centre, double reach) {
  std::uint64_t n = 0;
  for (const auto& t : mesh.triangles) {
    bool near = true;
    for (const std::uint32_t v : t) near = near && Length(mesh.vertices[v] - centre) < reach;
    n += near;
  }
  return n;
}

struct Placement {
  const char* what;
  double top;     // grid index of the big ball's top
  Vec3 small;     // grid indices of the small ball's centre
  double radius;  // in cells
  bool cavity;
};

// Each small ball lies inside an uncrossed 8-cell child of a 16-cell cell
// that the big ball's top crosses, clear of that child's corners and of
// every coarser corner, but holding finest corners.
const Placement kPlacements[] = {
    {"a ball above the face", 21.3, {34, 34, 26}, 1.75, false},
    {"a ball above the face, off the axes", 21.3, {22, 38, 27}, 2.0, false},
    {"a cavity below the face", 26.7, {34, 34, 18}, 1.75, true},
};

TEST(MeshHiddenFeature, SmallBallNoCoarseCornerTouchesIsKept) {
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.what);
    const Vec3 centre = {At(p.small[0]), At(p.small[1]), At(p.small[2])};
    const TwoBalls field(At(p.top), centre, p.radius * kCell, p.cavity);
    const Box3 box = {{-1, -1, -1}, {1, 1, 1}};
    mesh::MeshOptions options;
    options.resolution = kResolution;
    mesh::MeshStats uniform_stats, adaptive_stats;
    options.uniform = true;
    const mesh::TriangleMesh uniform = mesh::MeshZeroSet(field, box, options, &uniform_stats);
    options.uniform = false;
    const mesh::TriangleMesh adaptive = mesh::MeshZeroSet(field, box, options, &adaptive_stats);
    const double reach = (p.radius + 1.0) * kCell;
    ASSERT_EQ(uniform_stats.components, 2u);
    ASSERT_GT(TrianglesNear(uniform, centre, reach), 0u);
    // The fault this guards against needs merged cells around the ball.
    EXPECT_GT(adaptive_stats.leaves_by_size[3] + adaptive_stats.leaves_by_size[4], 0u);
    EXPECT_EQ(adaptive_stats.components, 2u);
    EXPECT_GT(TrianglesNear(adaptive, centre, reach), 0u);
  }
}

}  // namespace
}  // namespace zembra::toolkit
