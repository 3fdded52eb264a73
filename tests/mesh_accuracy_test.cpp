// How far the mesh lies from the exact zero set, measured rather than
// assumed: each vertex's distance by the distance search on the clipped
// field (bracketing along the gradient and lattice rays, then refining);
// no two vertices at one position; the same bytes for any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/same_mesh.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/mesh/surface_distance.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

using mesh::TriangleMesh;

// The boxes these meshes were judged in: the whole solids' (Oct's with its
// detached bar), so that the figures above stay the ones measured.
constexpr BoxChoice kJudgedBox = BoxChoice::kSolid;

struct Shape {
  const char* name;
  std::vector<double> parameters;
};

const Shape kShapes[] = {{"oct", {}},   {"robot", {}}, {"rob_let", {}},
                         {"nihon", {}}, {"cr", {0.5}}, {"meta4", {0.4, 0.6}}};

struct Measured {
  TriangleMesh mesh;
  mesh::MeshStats stats;
  std::vector<double> distances;  ///< each vertex's, in cells
  std::vector<double> midpoints;  ///< each triangle edge's midpoint's, in cells
};

// Meshes the shape and measures each vertex's distance from the zero set,
// searched within four cells.
Measured MeshAndMeasure(const Shape& shape, const mesh::MeshOptions& options) {
  const ShapeInfo& info = LookUpShape(shape.name);
  const auto source = MakeBuiltinFieldSource(info, shape.parameters);
  const Box3 box = DefaultBox(info, shape.parameters, {}, kJudgedBox);
  Measured m;
  m.mesh = mesh::MeshZeroSet(*source, box, options, &m.stats);
  const mesh::Grid grid = mesh::MakeGrid(box, options.resolution);
  const mesh::ClippedField field(*source, grid);
  // Four cells of the grid the mesh was made at (finer than the grid's
  // where its finest cells missed the tolerance).
  const double reach = 4.0 * std::ldexp(grid.cell_size, -static_cast<int>(m.stats.refined_levels));
  m.distances = mesh::DistancesToZeroSet(field, m.mesh.vertices, reach, grid.cell_size, 2);
  // Each edge once: from the lower vertex index to the higher.
  std::vector<Vec3> midpoints;
  for (const auto& t : m.mesh.triangles) {
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t a = t[k], b = t[(k + 1) % 3];
      if (a < b) midpoints.push_back(0.5 * (m.mesh.vertices[a] + m.mesh.vertices[b]));
    }
  }
  m.midpoints = mesh::DistancesToZeroSet(field, midpoints, reach, grid.cell_size, 2);
  return m;
}

// The same at 48 cells, with a tolerance of `cells` finest cells. Oct's box
// holds its detached bar far below the figure: three times the cells give
// the figure about 48.
Measured MeshAtToleranceAndMeasure(const Shape& shape, double cells) {
  mesh::MeshOptions options;
  options.resolution = std::string(shape.name) == "oct" ? 144 : 48;
  options.threads = 2;
  const Box3 box = DefaultBox(LookUpShape(shape.name), shape.parameters, {}, kJudgedBox);
  options.tolerance = cells * mesh::MakeGrid(box, options.resolution).cell_size;
  return MeshAndMeasure(shape, options);
}

double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values.empty()
             ? 0.0
             : values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// Every vertex of a shape whose detail the grid resolves lies within the
// tolerance of the zero set, at two tolerances; of every shape, 99 % do.
// (Oct's thin arcs and the morphs' blends are finer than these cells
// resolve: a finest cell's vertex there can stand for surface that is not
// there.)
TEST(MeshAccuracy, VerticesLieWithinTheToleranceOfTheZeroSet) {
  for (const Shape& shape : kShapes) {
    const std::string name = shape.name;
    const bool resolved = name == "robot" || name == "rob_let" || name == "nihon";
    for (const double cells : {0.1, 0.02}) {
      const Measured m = MeshAtToleranceAndMeasure(shape, cells);
      ASSERT_GT(m.mesh.vertices.size(), 100u) << name;
      EXPECT_LE(Quantile(m.distances, 0.99), cells) << name << " at " << cells << " of a cell";
      if (resolved) {
        EXPECT_LE(Quantile(m.distances, 1.0), cells) << name << " at " << cells << " of a cell";
      }
    }
  }
}

// At tolerances of a finest cell and more, where merged cells rather than
// the grid set the error: every vertex and the midpoint of every triangle
// edge lie within the tolerance of the zero set, for every model and two
// morphs. (Below a cell, a finest cell's chords across a crease or a thin
// part the grid does not resolve sag by up to about a cell.)
TEST(MeshAccuracy, VerticesAndEdgeMidpointsLieWithinCoarseTolerances) {
  for (const Shape& shape : kShapes) {
    const std::string name = shape.name;
    for (const double cells : {1.5, 4.0}) {
      const Measured m = MeshAtToleranceAndMeasure(shape, cells);
      EXPECT_LE(Quantile(m.distances, 1.0), cells) << name << " at " << cells << " cells";
      EXPECT_LE(Quantile(m.midpoints, 1.0), cells) << name << " at " << cells << " cells";
    }
  }
}

// The summary's measured error is the mesh's own: neither the first-order
// figure where the gradient is small, which overstates it many times over
// at Oct's thin arcs, nor far below what the distance search finds. It is
// the vertices' for a uniform mesh; an adaptive mesh's covers its edges'
// midpoints too (and its centroids, which mesh_tolerance_test measures).
TEST(MeshAccuracy, ReportedErrorIsTheLargestVertexDistance) {
  for (const Shape& shape : kShapes) {
    for (const bool uniform : {false, true}) {
      mesh::MeshOptions options;
      options.resolution = std::string(shape.name) == "oct" ? 200 : 48;
      options.threads = 2;
      options.uniform = uniform;
      const Measured m = MeshAndMeasure(shape, options);
      const double worst = uniform ? Quantile(m.distances, 1.0)
                                   : std::max(Quantile(m.distances, 1.0),
                                              Quantile(m.midpoints, 1.0));
      const double reported = m.stats.max_error / m.stats.cell_size;
      const char* kind = uniform ? " uniform" : " adaptive";
      EXPECT_LE(reported, 2.0 * worst + 0.01) << shape.name << kind;
      EXPECT_GE(reported, 0.5 * worst - 0.01) << shape.name << kind;
    }
  }
}

// At 256 cells, adaptive and uniform: 99 % of Nihon's vertices within a
// thousandth of a cell, and the worst vertex of every model within a
// quarter of a cell.
TEST(MeshAccuracy, VerticesAt256CellsAreOnTheSurface) {
  for (const char* name : {"robot", "rob_let", "nihon", "oct"}) {
    for (const bool uniform : {false, true}) {
#ifdef ZEMBRA_SANITIZED
      if (uniform) continue;  // a million distance searches: too slow under the sanitizers
#endif
      mesh::MeshOptions options;
      options.resolution = 256;
      options.threads = 2;
      options.uniform = uniform;
      const Measured m = MeshAndMeasure({name, {}}, options);
      const char* kind = uniform ? " uniform" : " adaptive";
      EXPECT_LE(Quantile(m.distances, 1.0), 0.25) << name << kind;
      if (std::string(name) == "nihon") {
        EXPECT_LT(Quantile(m.distances, 0.99), 0.001) << kind;
      }
    }
  }
}

// Merging keeps the surface's topology: the adaptive mesh has the uniform
// mesh's components and Euler characteristic (on the grid it was made at),
// for every model and two morphs at two resolutions, at the default
// tolerance and at four cells,
// where large cells merge (merges that the children's sign lattice does
// not allow, or that hide a part, join or drop pieces there).
TEST(MeshAccuracy, AdaptiveMeshesKeepTheUniformMeshesTopology) {
  for (const Shape& shape : kShapes) {
    const ShapeInfo& info = LookUpShape(shape.name);
    const auto field = MakeBuiltinFieldSource(info, shape.parameters);
    for (const int resolution : {64, 128}) {
      // The grid's own extent, so that the finer grids the adaptive mesh
      // may be made at are the grids of finer resolutions over it.
      const mesh::Grid cells_of =
          mesh::MakeGrid(DefaultBox(info, shape.parameters, {}, kJudgedBox), resolution);
      Box3 box;
      for (int a = 0; a < 3; ++a) {
        box.min[a] = cells_of.Coordinate(a, 0);
        box.max[a] = cells_of.Coordinate(a, cells_of.cells[a]);
      }
      for (const double cells : {0.0, 4.0}) {
        SCOPED_TRACE(testing::Message() << shape.name << " at " << resolution << ", tolerance "
                                        << cells << " cells (0: the default)");
        mesh::MeshOptions options;
        options.resolution = resolution;
        options.threads = 2;
        options.tolerance = cells * mesh::MakeGrid(box, resolution).cell_size;
        mesh::MeshStats adaptive;
        mesh::MeshZeroSet(*field, box, options, &adaptive);
        // Against the uniform mesh of the grid the adaptive one was made at
        // (finer where the grid's finest cells missed the tolerance).
        options.resolution = resolution << adaptive.refined_levels;
        options.tolerance = 0.0;
        options.uniform = true;
        mesh::MeshStats uniform;
        mesh::MeshZeroSet(*field, box, options, &uniform);
        EXPECT_EQ(adaptive.components, uniform.components);
        EXPECT_EQ(adaptive.euler_characteristic, uniform.euler_characteristic);
      }
    }
  }
}

// Distinct vertices have distinct positions: the mesh needs no welding, so
// its manifold and closed checks see it as it is.
TEST(MeshAccuracy, NoTwoVerticesShareAPosition) {
  for (const Shape& shape : kShapes) {
    for (const bool uniform : {false, true}) {
      const ShapeInfo& info = LookUpShape(shape.name);
      const auto field = MakeBuiltinFieldSource(info, shape.parameters);
      mesh::MeshOptions options;
      options.resolution = 48;
      options.threads = 2;
      options.uniform = uniform;
      TriangleMesh made =
          mesh::MeshZeroSet(*field, DefaultBox(info, shape.parameters, {}, kJudgedBox), options);
      std::vector<std::array<double, 3>> positions;
      for (const Vec3& v : made.vertices) positions.push_back({v[0], v[1], v[2]});
      std::sort(positions.begin(), positions.end());
      EXPECT_EQ(std::adjacent_find(positions.begin(), positions.end()), positions.end())
          << shape.name << (uniform ? " uniform" : " adaptive");
    }
  }
}

// Adaptive (default and coarse tolerance) and uniform: the same bytes for
// any thread count, on a shape whose cells merge at every level.
TEST(MeshAccuracy, SameBytesForAnyThreadCount) {
  const ShapeInfo& shape = LookUpShape("nr");
  const auto field = MakeBuiltinFieldSource(shape, {0.4});
  const Box3 box = DefaultBox(shape, {0.4});
  for (const auto& [uniform, tolerance] :
       {std::pair{false, 0.0}, std::pair{false, 0.02}, std::pair{true, 0.0}}) {
    mesh::MeshOptions options;
    options.resolution = 72;
    options.uniform = uniform;
    options.tolerance = tolerance;
    options.threads = 1;
    const TriangleMesh one = mesh::MeshZeroSet(*field, box, options);
    for (const int threads : {2, 5, 8}) {
      options.threads = threads;
      EXPECT_TRUE(SameMesh(one, mesh::MeshZeroSet(*field, box, options)))
          << threads << " threads, uniform " << uniform << ", tolerance " << tolerance;
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit
