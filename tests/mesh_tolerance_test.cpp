// The mesh's error over the whole mesh, not only its vertices: every
// vertex, every triangle edge's midpoint and every triangle's centroid,
// measured by the distance search on the clipped field (a sign change found
// along a ray from the point: a zero proven that near), for every model and
// two morphs, at two tolerances below a finest cell and one above, against
// what the summary reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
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

const Shape kShapes[] = {{"oct", {}, 144},   {"robot", {}, 48},   {"rob_let", {}, 48},
                         {"nihon", {}, 48},  {"cr", {0.5}, 48},   {"meta4", {0.4, 0.6}, 48}};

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

// At a tenth and three tenths of a finest cell, where the finest cells'
// chords across creases and curves sag past the tolerance unless they are
// refined, and at one and a half cells, where merged cells set the error:
// the summary's measured error is that of the whole mesh (neither the
// vertices' alone, far below its chords' at creases, nor far above what the
// distance search finds), and where a point of the mesh lies past the
// tolerance the summary counts it. Every shape keeps to one and a half
// cells; below a cell the finest cells' chords do not yet.
TEST(MeshTolerance, TheMeasuredErrorCoversTheWholeMesh) {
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
      mesh::MeshStats stats;
      const TriangleMesh made = mesh::MeshZeroSet(*source, box, options, &stats);
      const Worst worst = Measure(field, made, grid.cell_size);
      const double reported = stats.max_error / grid.cell_size;
      EXPECT_GE(reported, 0.5 * worst.All() - 0.01);
      EXPECT_LE(reported, 2.0 * worst.All() + 0.01);
      if (cells > 1.0) {
        EXPECT_LE(worst.All(), cells) << "vertices " << worst.vertex << ", midpoints "
                                      << worst.midpoint << ", centroids " << worst.centroid;
        EXPECT_EQ(stats.past_tolerance, 0u);
      } else if (worst.All() > cells) {
        EXPECT_GT(stats.past_tolerance, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit
