// A crossed edge's fan replaced by its ring split by a diagonal only where
// that is safe: the new triangles keep to the tolerance, take the diagonal
// that deviates less, do not fold, and cross no other triangle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "support/generic_field.h"
#include "toolkit/core/box.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh_error.h"
#include "toolkit/mesh/quad_diagonals.h"

namespace zembra::toolkit {
namespace {

using mesh::TriangleMesh;

// The plane z = 0, negative below.
struct PlaneZ {
  template <class T>
  T operator()(const T&, const T&, const T& z) const {
    return z;
  }
};

constexpr double kHalf = 0.1;    // half the ring's side
constexpr double kRaise = 0.02;  // the fan's centre above the ring's plane

// A fan of four triangles facing +z around a centre raised above the ring
// (-h, -h), (h, -h), (h, h), (-h, h) at the heights given; the centre last,
// and the only vertex that may be removed.
TriangleMesh Fan(const std::array<Vec3, 4>& ring) {
  TriangleMesh fan;
  fan.vertices.assign(ring.begin(), ring.end());
  fan.vertices.push_back({0.0, 0.0, kRaise});
  for (std::uint32_t i = 0; i < 4; ++i) fan.triangles.push_back({4, i, (i + 1) % 4});
  return fan;
}

std::array<Vec3, 4> Square(double z0, double z1, double z2, double z3) {
  return {Vec3{-kHalf, -kHalf, z0}, Vec3{kHalf, -kHalf, z1}, Vec3{kHalf, kHalf, z2},
          Vec3{-kHalf, kHalf, z3}};
}

struct Split {
  TriangleMesh mesh;
  mesh::DiagonalSplit split;
};

Split SplitFan(TriangleMesh fan, double tolerance) {
  const GenericField<PlaneZ> source(PlaneZ{});
  const mesh::Grid grid = mesh::MakeGrid(Box3{{-1, -1, -1}, {1, 1, 1}}, 16);
  const mesh::ClippedField field(source, grid);
  std::vector<std::uint8_t> removable(fan.vertices.size(), 0);
  removable[4] = 1;
  Split out;
  out.split = mesh::SplitRingsByDiagonals(field, grid.cell_size, tolerance, 2, removable, fan);
  out.mesh = std::move(fan);
  return out;
}

bool HasEdge(const TriangleMesh& mesh, std::uint32_t a, std::uint32_t b) {
  for (const auto& t : mesh.triangles) {
    for (int c = 0; c < 3; ++c) {
      if ((t[c] == a && t[(c + 1) % 3] == b) || (t[c] == b && t[(c + 1) % 3] == a)) return true;
    }
  }
  return false;
}

TEST(QuadDiagonals, ARingOnTheSurfaceTakesTwoTrianglesWithinTheTolerance) {
  const Split out = SplitFan(Fan(Square(0, 0, 0, 0)), 1e-3);
  EXPECT_EQ(out.split.replaced, 1u);
  EXPECT_EQ(out.mesh.vertices.size(), 4u);  // the centre dropped
  ASSERT_EQ(out.mesh.triangles.size(), 2u);
  for (const auto& t : out.mesh.triangles) {
    const Vec3 n = Cross(out.mesh.vertices[t[1]] - out.mesh.vertices[t[0]],
                         out.mesh.vertices[t[2]] - out.mesh.vertices[t[0]]);
    EXPECT_GT(n.z, 0.0) << "the winding kept outward";
  }
  EXPECT_EQ(out.split.made.past_tolerance, 0u);
}

// Ring corners 0 and 2 raised by s: the diagonal 0–2 lies s off the plane,
// the diagonal 1–3 on it, and the square's halves are alike either way.
TEST(QuadDiagonals, TheDiagonalIsTheOneNearerTheSurface) {
  const double s = 0.03;
  const Split out = SplitFan(Fan(Square(s, 0, s, 0)), 0.04);
  ASSERT_EQ(out.split.replaced, 1u);
  EXPECT_TRUE(HasEdge(out.mesh, 1, 3));
  EXPECT_FALSE(HasEdge(out.mesh, 0, 2));
}

// Corners alternately s above and below the plane: either diagonal joins
// two corners on one side, its midpoint s off the plane, past a tolerance
// of s/2 (the first-order figure is exact for a plane), within one of 2s.
TEST(QuadDiagonals, ARingWhoseTrianglesMissTheToleranceStaysAFan) {
  const double s = 0.03;
  struct Case {
    double tolerance;
    std::size_t replaced;
  };
  for (const Case c : {Case{s / 2, 0}, Case{2 * s, 1}}) {
    const Split out = SplitFan(Fan(Square(s, -s, s, -s)), c.tolerance);
    EXPECT_EQ(out.split.replaced, c.replaced) << c.tolerance;
    EXPECT_EQ(out.mesh.triangles.size(), c.replaced ? 2u : 4u) << c.tolerance;
  }
}

// A dart (corner 2 pulled in past the diagonal 1–3): that diagonal runs
// outside the ring and its triangles fold; only 0–2 is safe.
TEST(QuadDiagonals, ADiagonalOutsideTheRingIsNotTaken) {
  std::array<Vec3, 4> dart = Square(0, 0, 0, 0);
  dart[2] = {-0.5 * kHalf, -0.5 * kHalf, 0.0};
  TriangleMesh fan = Fan(dart);
  fan.vertices[4] = {-0.6 * kHalf, -0.6 * kHalf, kRaise};  // above the dart's inside
  const Split out = SplitFan(fan, 1e-3);
  ASSERT_EQ(out.split.replaced, 1u);
  EXPECT_TRUE(HasEdge(out.mesh, 0, 2));
  EXPECT_FALSE(HasEdge(out.mesh, 1, 3));
}

// A small upright triangle under the fan's centre, through the ring's plane:
// it misses the fan but would cross the diagonal's triangles, so the fan
// stays; without it the ring is split.
TEST(QuadDiagonals, ARingWhoseTrianglesWouldCrossAnotherStaysAFan) {
  for (const bool blocker : {false, true}) {
    TriangleMesh fan = Fan(Square(0, 0, 0, 0));
    if (blocker) {
      fan.vertices.push_back({-0.01, 0.0, -0.005});
      fan.vertices.push_back({0.01, 0.0, -0.005});
      fan.vertices.push_back({0.0, 0.0, 0.005});
      fan.triangles.push_back({5, 6, 7});
    }
    const Split out = SplitFan(fan, 1e-3);
    EXPECT_EQ(out.split.replaced, blocker ? 0u : 1u) << blocker;
    EXPECT_EQ(out.split.intersecting, blocker ? 1u : 0u) << blocker;
    EXPECT_EQ(out.mesh.triangles.size(), blocker ? 5u : 2u) << blocker;
  }
}

}  // namespace
}  // namespace zembra::toolkit
