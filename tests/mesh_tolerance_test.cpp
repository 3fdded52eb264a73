// The mesh's error over the whole mesh, not only its vertices: every
// vertex, every triangle edge's midpoint and every triangle's centroid,
// measured by the distance search on the clipped field (a sign change found
// along a ray from the point: a zero proven that near), for every model and
// two morphs, at two tolerances below a finest cell and one above, against
// what the summary reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "support/generic_field.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/field/field_source.h"
#include "toolkit/job/mesh_job.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

using mesh::TriangleMesh;

struct Shape {
  const char* name;
  std::vector<double> parameters;
  int resolution;  // Oct's box holds its detached bar far below the figure
};

const Shape kShapes[] = {{"oct", {}, 144},  {"robot", {}, 48}, {"rob_let", {}, 48},
                         {"nihon", {}, 48}, {"cr", {0.5}, 48}, {"meta4", {0.4, 0.6}, 48}};

// The largest distance, in cells, of each kind of point of the mesh.
struct Worst {
  double vertex = 0.0, midpoint = 0.0, centroid = 0.0;
  double All() const { return std::max({vertex, midpoint, centroid}); }
};

double Largest(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

Worst Measure(const mesh::ClippedField& field, const TriangleMesh& made, double cell) {
  std::vector<Vec3> midpoints, centroids;
  for (const auto& t : made.triangles) {
    const Vec3 &a = made.vertices[t[0]], &b = made.vertices[t[1]], &c = made.vertices[t[2]];
    centroids.push_back((a + b + c) * (1.0 / 3.0));
    for (int k = 0; k < 3; ++k) {
      if (t[k] < t[(k + 1) % 3]) {
        midpoints.push_back(0.5 * (made.vertices[t[k]] + made.vertices[t[(k + 1) % 3]]));
      }
    }
  }
  const double reach = 4.0 * cell;
  Worst worst;
  worst.vertex = Largest(mesh::DistancesToZeroSet(field, made.vertices, reach, cell, 4));
  worst.midpoint = Largest(mesh::DistancesToZeroSet(field, midpoints, reach, cell, 4));
  worst.centroid = Largest(mesh::DistancesToZeroSet(field, centroids, reach, cell, 4));
  return worst;
}

// What the summary says of a mesh whose points lie past the tolerance.
std::string PastToleranceText(const mesh::MeshStats& stats) {
  MeshResult result;
  result.stats = stats;
  result.shape_title = "shape";
  result.resolution = static_cast<int>(stats.cells[0]);
  const std::string summary = MeshSummary(result);
  const std::size_t at = summary.find("past the tolerance");
  return at == std::string::npos ? "" : summary.substr(at);
}

// The cell the mesh was made at: the grid's, cut 2^refined_levels a side.
double MadeCell(const mesh::MeshStats& stats) {
  return std::ldexp(stats.cell_size, -static_cast<int>(stats.refined_levels));
}

// At a tenth and three tenths of a finest cell, where the grid's finest
// cells' chords across creases and curves sag past the tolerance, and at
// one and a half cells, where merged cells set the error: the summary's
// measured error is that of the whole mesh (neither the vertices' alone,
// far below its chords' at creases, nor far above what the distance search
// finds), measured independently at the cell the mesh was made at. No
// point is counted past the tolerance, or the mesh was made at the depth
// limit and the summary says so, with the points past it; at one and a
// half cells the grid's own cells keep to it, measured independently.
TEST(MeshTolerance, EveryPointKeepsToTheToleranceOrTheSummaryNamesTheDepthLimit) {
  for (const Shape& shape : kShapes) {
    const ShapeInfo& info = LookUpShape(shape.name);
    const auto source = MakeBuiltinFieldSource(info, shape.parameters);
    const Box3 box = DefaultBox(info, shape.parameters);
    const mesh::Grid grid = mesh::MakeGrid(box, shape.resolution);
    const mesh::ClippedField field(*source, grid);
    for (const double cells : {0.1, 0.3, 1.5}) {
      SCOPED_TRACE(testing::Message() << shape.name << " at " << cells << " cells");
      mesh::MeshOptions options;
      options.resolution = shape.resolution;
      options.threads = 4;
      options.tolerance = cells * grid.cell_size;
      options.depth = mesh::kMaxDepth;
      mesh::MeshStats stats;
      const TriangleMesh made = mesh::MeshZeroSet(*source, box, options, &stats);
      const double cell = MadeCell(stats);
      const double tolerance = options.tolerance / cell;  // in the cells made at
      const Worst worst = Measure(field, made, cell);
      const double reported = stats.max_error / cell;
      EXPECT_GE(reported, 0.5 * worst.All() - 0.01);
      EXPECT_LE(reported, 2.0 * worst.All() + 0.01);
      if (cells > 1.0) {
        EXPECT_EQ(stats.refined_levels, 0u);
      }
      if (stats.past_tolerance == 0) {
        if (cells > 1.0) {
          EXPECT_LE(worst.All(), tolerance) << "vertices " << worst.vertex << ", midpoints "
                                            << worst.midpoint << ", centroids " << worst.centroid;
        }
        EXPECT_EQ(PastToleranceText(stats), "");
      } else {
        EXPECT_EQ(stats.refined_levels, stats.depth_limit);
        EXPECT_GT(stats.depth_limit, 0u);
        EXPECT_EQ(PastToleranceText(stats).find("past the tolerance on the finest cells, the "
                                                "depth limit of " +
                                                std::to_string(stats.depth_limit) + " level"),
                  0u)
            << PastToleranceText(stats);
      }
    }
  }
}

// Rob_let's creases at 64 and 128 cells: the grid's finest cells' chords
// across them sag past the default tolerance (a tenth of a cell), which no
// split of a merged cell mends. Without a depth the summary says the grid's
// own cells are the limit; with two levels the mesh is made again a level or
// two below the grid's cell, where every point of it keeps to the
// tolerance, measured independently, with the same bytes for one thread and
// four.
TEST(MeshTolerance, FinestCellsThatMissTheToleranceRefineBelowTheGridsCell) {
  const ShapeInfo& info = LookUpShape("rob_let");
  const auto source = MakeBuiltinFieldSource(info, {});
  const Box3 box = DefaultBox(info, {});
  for (const int resolution : {64, 128}) {
    SCOPED_TRACE(testing::Message() << "rob_let at " << resolution);
    const mesh::Grid grid = mesh::MakeGrid(box, resolution);
    const mesh::ClippedField field(*source, grid);
    mesh::MeshOptions options;
    options.resolution = resolution;
    options.threads = 4;
    mesh::MeshStats at_grid;
    mesh::MeshZeroSet(*source, box, options, &at_grid);
    EXPECT_GT(at_grid.past_tolerance, 0u);
    EXPECT_EQ(at_grid.refined_levels, 0u);
    EXPECT_EQ(PastToleranceText(at_grid).find("past the tolerance on the finest cells, the depth "
                                              "limit, the grid's own"),
              0u)
        << PastToleranceText(at_grid);
    options.depth = mesh::kMaxDepth;
    mesh::MeshStats stats;
    const TriangleMesh made = mesh::MeshZeroSet(*source, box, options, &stats);
    EXPECT_GE(stats.refined_levels, 1u);
    EXPECT_EQ(stats.past_tolerance, 0u);
    EXPECT_LE(stats.max_error, stats.tolerance);
    const double cell = MadeCell(stats);
    const Worst worst = Measure(field, made, cell);
    // Within the tolerance the summary measures to first order, which
    // across a curve understates by a share of the distance.
    EXPECT_LE(worst.All(), 1.1 * stats.tolerance / cell)
        << "vertices " << worst.vertex << ", midpoints " << worst.midpoint << ", centroids "
        << worst.centroid;
    options.threads = 1;
    const TriangleMesh one_thread = mesh::MeshZeroSet(*source, box, options);
    ASSERT_EQ(one_thread.vertices.size(), made.vertices.size());
    EXPECT_EQ(std::memcmp(one_thread.vertices.data(), made.vertices.data(),
                          made.vertices.size() * sizeof(Vec3)),
              0);
    EXPECT_TRUE(one_thread.triangles == made.triangles);
  }
}

// An ellipsoid x²/a² + y²/b² + z²/c² = 1, turned about z by a quarter turn's
// `turn` share so that its axes need not lie along the grid's: a smooth
// surface whose tightest curve (radius c²/a) is some seven finest cells, so
// that a finest cell's chords keep within a tenth of a cell of it, while
// the large flat-ish cells of its sides merge.
struct Ellipsoid {
  static Ellipsoid Turned(double turn) {
    return {std::cos(turn * std::acos(0.0)), std::sin(turn * std::acos(0.0))};
  }
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    const T u = x * cos_turn + y * sin_turn, v = y * cos_turn - x * sin_turn;
    return Sq(u) * (1.0 / (kA * kA)) + Sq(v) * (1.0 / (kB * kB)) + Sq(z) * (1.0 / (kC * kC)) - 1.0;
  }
  static constexpr double kA = 0.9, kB = 0.65, kC = 0.45;
  double cos_turn, sin_turn;
};

// Where the finest cells can keep to the tolerance, merged cells must too:
// a merged cell's vertex keeps to its planes, but its triangles are chords
// as long as the cell, and across a curve they sag past the tolerance
// unless the cell is split. No point of the mesh lies past it, measured
// independently; cells still merge, so the mesh stays adaptive.
TEST(MeshTolerance, MergedCellsKeepEveryPointOfTheMeshWithinTheTolerance) {
  constexpr int kResolution = 64;
  const Box3 box{{-1, -1, -1}, {1, 1, 1}};
  const double cell = 2.0 / kResolution;
  for (const double turn : {0.0, 0.17}) {
    const GenericField<Ellipsoid> source(Ellipsoid::Turned(turn));
    const mesh::Grid grid = mesh::MakeGrid(box, kResolution);
    const mesh::ClippedField field(source, grid);
    for (const double cells : {0.1, 0.3}) {
      SCOPED_TRACE(testing::Message() << "turned " << turn << ", at " << cells << " cells");
      mesh::MeshOptions options;
      options.resolution = kResolution;
      options.threads = 3;
      options.tolerance = cells * cell;
      mesh::MeshStats stats;
      const TriangleMesh made = mesh::MeshZeroSet(source, box, options, &stats);
      EXPECT_EQ(stats.past_tolerance, 0u);
      EXPECT_LE(stats.max_error, options.tolerance);
      const Worst worst = Measure(field, made, cell);
      // The summary measures to first order within the tolerance, which
      // inside a convex surface understates by a share of the distance
      // over the curve's radius.
      EXPECT_LE(worst.All(), 1.05 * cells) << "vertices " << worst.vertex << ", midpoints "
                                           << worst.midpoint << ", centroids " << worst.centroid;
      const std::uint64_t merged = std::accumulate(stats.leaves_by_size.begin() + 1,
                                                   stats.leaves_by_size.end(), std::uint64_t{0});
      EXPECT_GT(merged, stats.leaves_by_size[0] / 4);
    }
  }
}

}  // namespace
// A refinement round contours again only the bricks its splits and
// balance changed and their neighbours, and renumbers the others'
// triangles: the mesh must be, to the bit, the one that contouring every
// brick gives. Oct and Robot at these sizes split leaves whose neighbours
// across a brick's side then own other edge vertices.
TEST(MeshTolerance, RefinementContoursAgainWhatEveryBrickWouldGive) {
  const struct {
    const char* name;
    int resolution;
  } cases[] = {{"oct", 384}, {"robot", 640}, {"rob_let", 256}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ShapeInfo& info = LookUpShape(c.name);
    const auto source = MakeBuiltinFieldSource(info, {});
    const Box3 box = DefaultBox(info, {});
    mesh::MeshOptions options;
    options.resolution = c.resolution;
    options.threads = 4;
    const TriangleMesh changed_only = mesh::MeshZeroSet(*source, box, options);
    options.contour_every_brick = true;
    const TriangleMesh every_brick = mesh::MeshZeroSet(*source, box, options);
    ASSERT_EQ(changed_only.vertices.size(), every_brick.vertices.size());
    ASSERT_EQ(changed_only.triangles.size(), every_brick.triangles.size());
    EXPECT_EQ(std::memcmp(changed_only.vertices.data(), every_brick.vertices.data(),
                          every_brick.vertices.size() * sizeof(Vec3)),
              0);
    EXPECT_TRUE(changed_only.triangles == every_brick.triangles);
  }
}

}  // namespace zembra::toolkit
