// The whole-mesh measurement carries distances from one mesh to the next:
// what it reports of a mesh must not depend on what it measured before,
// and what it measures again must be only the points the earlier mesh did
// not have.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "numeric/dual.h"
#include "numeric/interval.h"
#include "toolkit/field/field_source.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh_error.h"

namespace zembra::toolkit::mesh {
namespace {

// The plane z = 0: a point's distance is |z|, to first order and searched.
class Plane final : public FieldSource {
 public:
  double Value(double, double, double z) const override { return z; }
  void Values(const double*, const double*, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = z[i];
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval&, const Interval&, const Interval& z) const override { return z; }
  Dual ValueAndGradient(double, double, double z) const override { return Dual::Z(z); }
};

// z·|z|: the plane z = 0 again, but a field that falls off as the square
// of the distance, so that |f| / |∇f| reads half of it.
class SquaredPlane final : public FieldSource {
 public:
  double Value(double, double, double z) const override { return z * std::fabs(z); }
  void Values(const double*, const double*, const double* z, std::size_t n,
              double* out) const override {
    for (std::size_t i = 0; i < n; ++i) out[i] = z[i] * std::fabs(z[i]);
  }
  bool HasEnclosures() const override { return true; }
  Interval Enclose(const Interval&, const Interval&, const Interval& z) const override {
    // Increasing in z; widened by an ulp each way for the rounding.
    Interval out;
    out.lo = std::nextafter(z.lo * std::fabs(z.lo), -INFINITY);
    out.hi = std::nextafter(z.hi * std::fabs(z.hi), INFINITY);
    return out;
  }
  Dual ValueAndGradient(double, double, double z) const override {
    return Dual(z * std::fabs(z), 0.0, 0.0, 2.0 * std::fabs(z));
  }
};

constexpr double kTolerance = 0.01;
constexpr int kQuads = 24;

// A strip of quads along x above the plane, each vertex at its height.
TriangleMesh Strip(const std::vector<double>& heights) {
  TriangleMesh strip;
  for (int i = 0; i <= kQuads; ++i) {
    const double x = -0.9 + 0.07 * i;
    strip.vertices.push_back({x, 0.0, heights[static_cast<std::size_t>(2 * i)]});
    strip.vertices.push_back({x, 0.1, heights[static_cast<std::size_t>(2 * i + 1)]});
  }
  for (std::uint32_t i = 0; i < kQuads; ++i) {
    strip.triangles.push_back({2 * i, 2 * i + 1, 2 * i + 2});
    strip.triangles.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
  }
  return strip;
}

// Every point the measurement takes: vertices, each edge's midpoint once,
// centroids.
std::set<std::tuple<double, double, double>> PointsOf(const TriangleMesh& mesh) {
  std::set<std::tuple<double, double, double>> points;
  for (const Vec3& v : mesh.vertices) points.insert({v.x, v.y, v.z});
  for (const auto& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) {
      if (t[k] < t[(k + 1) % 3]) {
        const Vec3 m = 0.5 * (mesh.vertices[t[k]] + mesh.vertices[t[(k + 1) % 3]]);
        points.insert({m.x, m.y, m.z});
      }
    }
    const Vec3 c = (mesh.vertices[t[0]] + mesh.vertices[t[1]] + mesh.vertices[t[2]]) * (1.0 / 3.0);
    points.insert({c.x, c.y, c.z});
  }
  return points;
}

void ExpectSameError(const MeshError& got, const MeshError& want) {
  EXPECT_EQ(got.max_error, want.max_error);
  EXPECT_TRUE(got.worst_at == want.worst_at);
  EXPECT_EQ(got.past_tolerance, want.past_tolerance);
  EXPECT_EQ(got.missed_vertices, want.missed_vertices);
  EXPECT_EQ(got.missed_triangles, want.missed_triangles);
}

// The second mesh keeps the first's run of vertices 0 to 7 (one of them
// past the tolerance, searched), lowers the vertices past it in run 16 to
// 23 within it (the same count of points, others), adds a vertex to run 8
// to 15 (the vertices past it, and the triangles of run 20 to 29, keep
// their places but not their numbers), hands a triangle from the second
// run of triangles to the first and cuts the last in two. Measured after
// the first, it reports what it reports alone, and measures only the
// points the first did not have.
TEST(MeshError, TheLastMeshsDistancesChangeNothingButTheWork) {
  const Box3 box{{-1, -1, -1}, {1, 1, 1}};
  const Grid grid = MakeGrid(box, 32);
  const Plane plane;
  const ClippedField field(plane, grid);
  std::vector<double> heights(2 * (kQuads + 1));
  for (std::size_t v = 0; v < heights.size(); ++v) heights[v] = 0.0005 * static_cast<double>(v % 7);
  heights[3] = heights[18] = heights[21] = 0.05;
  const TriangleMesh first = Strip(heights);
  const MeshRuns first_runs{{8, 16, 24, 50}, {10, 20, 30, 48}};

  heights[18] = heights[21] = 0.004;
  TriangleMesh second = Strip(heights);
  second.vertices.insert(second.vertices.begin() + 16, Vec3{0.5, 0.5, 0.002});
  for (auto& t : second.triangles) {
    for (std::uint32_t& v : t) v += v >= 16 ? 1 : 0;
  }
  const MeshRuns second_runs{{8, 17, 25, 51}, {11, 20, 30, 40, 48}};

  for (const bool given_runs : {true, false}) {
    SCOPED_TRACE(given_runs ? "the mesher's runs" : "runs of its own");
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << threads << " threads");
      const MeshError alone = MeasureMeshError(field, grid.cell_size, kTolerance, threads, second);
      MeasuredPoints memory;
      const MeshError before = MeasureMeshError(field, grid.cell_size, kTolerance, threads, first,
                                                &memory, given_runs ? &first_runs : nullptr);
      ASSERT_GT(before.past_tolerance, 0u);
      const MeshError after = MeasureMeshError(field, grid.cell_size, kTolerance, threads, second,
                                               &memory, given_runs ? &second_runs : nullptr);
      ExpectSameError(after, alone);
      EXPECT_EQ(after.missed_vertices, std::vector<std::uint32_t>{3});

      // No new point lies past the tolerance, so none is searched: each
      // costs one value and gradient, and one value more at the step that
      // proves it within the tolerance.
      const auto had = PointsOf(first);
      std::uint64_t fresh = 0;
      for (const auto& p : PointsOf(second)) fresh += had.count(p) == 0;
      EXPECT_EQ(after.counts.gradients, fresh);
      EXPECT_EQ(after.counts.values, fresh);
      EXPECT_GE(alone.counts.gradients, PointsOf(second).size());
      EXPECT_GT(alone.counts.values, 0u);  // the searched point
    }
  }
}

// A point within the tolerance to first order is counted within it only
// where a step to the surface proves it: above a field that falls off as
// the square of the distance, a strip half again the tolerance off reads
// three quarters of it to first order, and every point of it is past; one
// at half the tolerance is within, proven without a search.
TEST(MeshError, TheFirstOrderFigureAloneProvesNoPointWithinTheTolerance) {
  const SquaredPlane field_source;
  const Grid grid = MakeGrid(Box3{{-1, -1, -1}, {1, 1, 1}}, 64);
  const ClippedField field(field_source, grid);
  const struct {
    double height;  // in tolerances
    bool past;
  } cases[] = {{1.5, true}, {0.5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a strip " << c.height << " tolerances off");
    const TriangleMesh strip =
        Strip(std::vector<double>(2 * (kQuads + 1), c.height * kTolerance));
    const std::uint64_t points = PointsOf(strip).size();
    const MeshError measured = MeasureMeshError(field, grid.cell_size, kTolerance, 2, strip);
    EXPECT_EQ(measured.past_tolerance, c.past ? points : 0u);
    if (c.past) {
      EXPECT_NEAR(measured.max_error, c.height * kTolerance, 1e-9);
    } else {
      EXPECT_EQ(measured.counts.values, points);  // the steps alone: nothing searched
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit::mesh
