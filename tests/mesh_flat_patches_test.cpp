// Flat faces at the cost of their outline: a vertex whose triangles all lie
// in one plane is dropped and its neighbours' polygon triangulated in that
// plane. The surface must stay the same point set, closed and manifold;
// curved surfaces keep every vertex; and a box whose faces span several
// bricks becomes a few triangles per cell of its outline, not of its area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "primitives/box.h"
#include "support/generic_field.h"
#include "support/mesh_checks.h"
#include "support/same_mesh.h"
#include "toolkit/mesh/flat_patches.h"
#include "toolkit/mesh/mesh_topology.h"
#include "toolkit/mesh/mesher.h"

namespace zembra::toolkit {
namespace {

using mesh::TriangleMesh;

constexpr double kPi = 3.14159265358979323846;

// The surface of the cube [-1, 1]³, each face a k × k grid of squares cut
// in two, wound outward.
TriangleMesh GriddedCube(int k) {
  TriangleMesh cube;
  std::vector<std::uint32_t> index;
  const auto vertex = [&](const Vec3& p) {
    for (std::uint32_t v = 0; v < cube.vertices.size(); ++v) {
      if (cube.vertices[v] == p) return v;
    }
    cube.vertices.push_back(p);
    return static_cast<std::uint32_t>(cube.vertices.size() - 1);
  };
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      const int u = (axis + 1) % 3, w = (axis + 2) % 3;
      const auto at = [&](int a, int b) {
        Vec3 p = {0, 0, 0};
        p[axis] = side ? 1.0 : -1.0;
        p[u] = -1.0 + 2.0 * a / k;
        p[w] = -1.0 + 2.0 * b / k;
        return vertex(p);
      };
      for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) {
          const std::uint32_t p00 = at(a, b), p10 = at(a + 1, b), p11 = at(a + 1, b + 1),
                              p01 = at(a, b + 1);
          // (u, w, axis) is right-handed: counter-clockwise in (u, w) faces +axis.
          if (side) {
            cube.triangles.push_back({p00, p10, p11});
            cube.triangles.push_back({p00, p11, p01});
          } else {
            cube.triangles.push_back({p00, p11, p10});
            cube.triangles.push_back({p00, p01, p11});
          }
        }
      }
    }
  }
  return cube;
}

double Volume(const TriangleMesh& m) {
  double volume = 0.0;
  for (const auto& t : m.triangles) {
    volume += Dot(m.vertices[t[0]], Cross(m.vertices[t[1]], m.vertices[t[2]])) / 6.0;
  }
  return volume;
}

double SmallestAngle(const TriangleMesh& m) {
  double smallest = kPi;
  for (const auto& t : m.triangles) {
    for (int c = 0; c < 3; ++c) {
      const Vec3 a = m.vertices[t[(c + 1) % 3]] - m.vertices[t[c]];
      const Vec3 b = m.vertices[t[(c + 2) % 3]] - m.vertices[t[c]];
      smallest = std::min(smallest, std::atan2(Length(Cross(a, b)), Dot(a, b)));
    }
  }
  return smallest;
}

// Every point of the triangle's plane region lies on the cube's surface
// when its corners and centroid do (the faces are planes).
bool OnTheCube(const TriangleMesh& m) {
  for (const auto& t : m.triangles) {
    const Vec3 c = (m.vertices[t[0]] + m.vertices[t[1]] + m.vertices[t[2]]) * (1.0 / 3.0);
    if (std::fabs(std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)}) - 1.0) > 1e-12)
      return false;
  }
  return true;
}

// With no angle kept, the vertices inside the faces go, and those on the
// cube's edges (each between two flat sides, on a straight crease) too:
// the eight corners, where three planes meet, are all that stay, in twelve
// triangles. With the thin-angle floor, what is made is no thinner than
// 10° (the grid's own triangles are 45°).
TEST(FlatPatches, AGriddedCubeKeepsItsCornersAndItsSurface) {
  for (const int k : {2, 3, 5, 12}) {
    SCOPED_TRACE(k);
    const TriangleMesh cube = GriddedCube(k);
    TriangleMesh bare = cube;
    EXPECT_EQ(mesh::MergeFlatPatches(bare, 1e-12, 0.0).dropped, cube.vertices.size() - 8);
    EXPECT_EQ(bare.triangles.size(), 12u);
    for (const Vec3& corner : bare.vertices) {
      EXPECT_TRUE(std::fabs(corner.x) == 1 && std::fabs(corner.y) == 1 && std::fabs(corner.z) == 1);
    }
    EXPECT_EQ(mesh::MeshDefect(bare), "");
    EXPECT_TRUE(ClosedAndOriented(bare));
    EXPECT_TRUE(ManifoldVertices(bare));
    EXPECT_NEAR(Volume(bare), 8.0, 1e-12);
    EXPECT_TRUE(OnTheCube(bare));

    TriangleMesh kept = cube;
    mesh::MergeFlatPatches(kept, 1e-12, mesh::kThinAngleSine);
    EXPECT_LE(kept.triangles.size(), cube.triangles.size() / 2 + 12);
    EXPECT_EQ(mesh::MeshDefect(kept), "");
    EXPECT_NEAR(Volume(kept), 8.0, 1e-12);
    EXPECT_TRUE(OnTheCube(kept));
    EXPECT_GE(SmallestAngle(kept), mesh::kThinAngle * (1.0 - 1e-12));
  }
}

// A vertex a little off its neighbours' plane, or off the straight line of
// its crease (by more than the flatness), is a curve or a bend to keep,
// however slight.
TEST(FlatPatches, AVertexOffThePlaneOrOffTheCreaseStays) {
  struct Moved {
    const char* what;
    Vec3 at, by;
  };
  const Moved moves[] = {{"face centre lifted", {0, 0, 1}, {0, 0, 1e-9}},
                         {"crease midpoint pushed out", {1, 0, 1}, {1e-9, 0, 1e-9}},
                         {"crease midpoint pushed in", {1, 0, 1}, {-1e-9, 0, -1e-9}}};
  for (const Moved& m : moves) {
    SCOPED_TRACE(m.what);
    TriangleMesh cube = GriddedCube(2);
    for (Vec3& v : cube.vertices) {
      if (v == m.at) v = v + m.by;
    }
    EXPECT_GT(mesh::MergeFlatPatches(cube, 1e-10, 0.0).dropped, 0u);
    bool kept = false;
    for (const Vec3& v : cube.vertices) kept = kept || v == m.at + m.by;
    EXPECT_TRUE(kept);
    EXPECT_EQ(mesh::MeshDefect(cube), "");
    EXPECT_TRUE(ClosedAndOriented(cube));
    EXPECT_TRUE(ManifoldVertices(cube));
  }
}

// The library's box, an R-function whose level sets curve near its edges
// while its zero set is flat, turned about an axis when `turned` (faces
// then lie oblique to the cells), negative inside.
struct BoxShape {
  bool turned;
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    static const Point3 corner = {-0.7, -0.55, -0.6};
    if (!turned) return -zembra::Box(x, y, z, &corner, 1.4, 1.1, 1.2);
    const double c = 0.8, s = 0.6;  // about z, by about 37°
    const T u = c * x + s * y, v = c * y - s * x;
    return -zembra::Box(u, v, z, &corner, 1.4, 1.1, 1.2);
  }
};

struct BoxCase {
  const char* what;
  bool turned;
  double most_triangles;
};

// At 128 cells over [-1, 1]³ the box's faces are 70 to 90 cells wide,
// across three bricks or more, and its outline (its twelve edges) about
// 950 cells long. Merged cells stop at a brick, and each cell's triangles
// are their own: before flat faces were merged the box aligned with the
// cells took 36 triangles a face (3 × 3 brick-sized leaves, four each) and
// the turned box 4,540, more than its outline's cells four times over. Now
// the aligned box is its twelve triangles, and the turned one under two
// per cell of its outline (vertices a rounding off its edges' lines stay).
// Closed, manifold, within a tenth of a cell, the same for any thread count.
TEST(FlatPatches, ABoxAcrossBricksCostsItsOutline) {
  const double outline_cells = 4.0 * (1.4 + 1.1 + 1.2) * 64.0;
  const BoxCase cases[] = {{"aligned", false, 12}, {"turned", true, 2.0 * outline_cells}};
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.what);
    const GenericField<BoxShape> field(BoxShape{c.turned});
    const Box3 box = {{-1, -1, -1}, {1, 1, 1}};
    mesh::MeshOptions options;
    options.resolution = 128;
    options.tolerance = 1e-4 * 2.0;
    options.threads = 1;
    mesh::MeshStats stats;
    const TriangleMesh one = mesh::MeshZeroSet(field, box, options, &stats);
    EXPECT_LE(static_cast<double>(one.triangles.size()), c.most_triangles);
    EXPECT_TRUE(ClosedAndOriented(one));
    EXPECT_TRUE(ManifoldVertices(one));
    EXPECT_LT(stats.max_error, 0.1 * stats.cell_size);
    for (const int threads : {2, 5}) {
      options.threads = threads;
      EXPECT_TRUE(SameMesh(one, mesh::MeshZeroSet(field, box, options))) << threads;
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit
