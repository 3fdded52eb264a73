// The mesher's output at low resolution: closed, outward, manifold meshes of
// every model and several morphs with the solid's volume; sharp corners where
// the solid has them; the same bytes whatever the thread count, and the same
// bytes from the values-only method built in and through a loaded library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/mesh_checks.h"
#include "support/same_mesh.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

using mesh::TriangleMesh;

struct MeshCase {
  const char* shape;
  std::vector<double> parameters;
};

void PrintTo(const MeshCase& c, std::ostream* out) {
  *out << c.shape;
  for (double p : c.parameters) *out << " " << p;
}

TriangleMesh MeshOf(const FieldSource& field, const Box3& box, int resolution, int threads,
                    mesh::MeshStats* stats = nullptr) {
  mesh::MeshOptions options;
  options.resolution = resolution;
  options.threads = threads;
  return mesh::MeshZeroSet(field, box, options, stats);
}

double MonteCarloVolume(const FieldSource& field, const Box3& box, int samples) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> x(samples), y(samples), z(samples), values(samples);
  for (int i = 0; i < samples; ++i) {
    x[i] = box.min[0] + (box.max[0] - box.min[0]) * unit(random);
    y[i] = box.min[1] + (box.max[1] - box.min[1]) * unit(random);
    z[i] = box.min[2] + (box.max[2] - box.min[2]) * unit(random);
  }
  field.Values(x.data(), y.data(), z.data(), samples, values.data());
  const auto inside = std::count_if(values.begin(), values.end(), [](double v) { return v < 0.0; });
  double box_volume = 1.0;
  for (int a = 0; a < 3; ++a) box_volume *= box.max[a] - box.min[a];
  return box_volume * static_cast<double>(inside) / samples;
}

class EveryShapeMeshes : public ::testing::TestWithParam<MeshCase> {};

TEST_P(EveryShapeMeshes, ClosedOutwardManifoldWithTheSolidsVolume) {
  const ShapeInfo& shape = LookUpShape(GetParam().shape);
  const auto field = MakeBuiltinFieldSource(shape, GetParam().parameters);
  const Box3 box = DefaultBox(shape, GetParam().parameters);
  const TriangleMesh mesh = MeshOf(*field, box, 48, 2);
  ASSERT_GT(mesh.triangles.size(), 100u);
  EXPECT_TRUE(ClosedAndOriented(mesh));
  EXPECT_TRUE(ManifoldVertices(mesh));
  EXPECT_EQ(DegenerateTriangles(mesh), 0u);
  const double volume = SignedVolume(mesh);
  const double expected = MonteCarloVolume(*field, box, 200000);
  EXPECT_GT(volume, 0.0) << "normals point inwards";
  EXPECT_NEAR(volume, expected, 0.05 * expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryShapeMeshes,
                         ::testing::Values(MeshCase{"oct", {}}, MeshCase{"robot", {}},
                                           MeshCase{"rob_let", {}}, MeshCase{"nihon", {}},
                                           MeshCase{"cr", {0.5}}, MeshCase{"nl", {0.3}},
                                           MeshCase{"rl", {0.7}}, MeshCase{"meta4", {0.4, 0.6}}),
                         [](const ::testing::TestParamInfo<MeshCase>& param_info) {
                           return std::string(param_info.param.shape) + "_" +
                                  std::to_string(param_info.index);
                         });

// The Robot body's free corners (back top, back bottom, front bottom) are
// sharp: the QEF puts a vertex on each, to within a tenth of the finest
// cell, in the adaptive mesh (default and coarse tolerance) and the uniform one.
TEST(Mesher, RobotBodyCornersAreSharp) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  const Box3 box = DefaultBox(robot, {});
  for (const auto& [uniform, tolerance] :
       {std::pair{false, 0.0}, std::pair{false, 0.01}, std::pair{true, 0.0}}) {
    mesh::MeshOptions options;
    options.resolution = 64;
    options.threads = 2;
    options.uniform = uniform;
    options.tolerance = tolerance;
    mesh::MeshStats stats;
    const TriangleMesh mesh = mesh::MeshZeroSet(*field, box, options, &stats);
    for (double x : {-0.375, 0.375}) {
      for (const Vec3& corner :
           {Vec3{x, 0.25, -0.375}, Vec3{x, -0.5, -0.375}, Vec3{x, -0.5, 0.375}}) {
        double nearest = INFINITY;
        for (const auto& v : mesh.vertices) nearest = std::min(nearest, Length(v - corner));
        EXPECT_LT(nearest, 0.1 * stats.cell_size)
            << "corner (" << corner[0] << ", " << corner[1] << ", " << corner[2] << "), uniform "
            << uniform << ", tolerance " << tolerance;
      }
    }
  }
}

// A quick mesh skips the passes that take triangles out (diagonals, flat
// faces): for every model, more triangles than the default's, the same
// surface's topology, and every point within the tolerance in both.
TEST(Mesher, QuickMeshesKeepTheirFansAndFlatFaces) {
  for (const char* name : {"oct", "robot", "rob_let", "nihon"}) {
    SCOPED_TRACE(name);
    const ShapeInfo& shape = LookUpShape(name);
    const auto field = MakeBuiltinFieldSource(shape, {});
    const Box3 box = DefaultBox(shape, {});
    mesh::MeshOptions options;
    options.resolution = 64;
    options.threads = 2;
    options.tolerance = 0.02 * LongestSide(box);  // merged cells, where both passes act
    mesh::MeshStats fewest, quick;
    mesh::MeshZeroSet(*field, box, options, &fewest);
    options.quick = true;
    mesh::MeshZeroSet(*field, box, options, &quick);
    EXPECT_GT(quick.triangles, fewest.triangles);
    EXPECT_EQ(quick.euler_characteristic, fewest.euler_characteristic);
    EXPECT_EQ(quick.components, fewest.components);
    EXPECT_EQ(quick.past_tolerance == 0, fewest.past_tolerance == 0);
  }
}

TEST(Mesher, SameOutputForAnyThreadCount) {
  const ShapeInfo& shape = LookUpShape("meta4");
  const auto field = MakeBuiltinFieldSource(shape, {0.3, 0.8});
  const Box3 box = DefaultBox(shape, {0.3, 0.8});
  const TriangleMesh one = MeshOf(*field, box, 40, 1);
  for (int threads : {2, 3, 8}) {
    EXPECT_TRUE(SameMesh(one, MeshOf(*field, box, 40, threads))) << threads << " threads";
  }
}

TEST(Mesher, ValuesOnlyMeshIsTheSameThroughTheLibraryAndBuiltIn) {
  for (const MeshCase& c : {MeshCase{"nihon", {}}, MeshCase{"cn", {0.5}}}) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    const Box3 box = DefaultBox(shape, c.parameters);
    const auto built_in = MakeValuesOnlyFieldSource(MakeBuiltinFieldSource(shape, c.parameters));
    const auto library = MakeLibraryFieldSource(ZEMBRA_LIBRARY_PATH, shape, c.parameters);
    ASSERT_FALSE(library->HasEnclosures());
    const TriangleMesh from_built_in = MeshOf(*built_in, box, 20, 2);
    const TriangleMesh from_library = MeshOf(*library, box, 20, 3);
    ASSERT_GT(from_library.triangles.size(), 100u);
    EXPECT_TRUE(SameMesh(from_built_in, from_library)) << c.shape;
    EXPECT_TRUE(ClosedAndOriented(from_library)) << c.shape;
  }
}

// Pruning only skips blocks without surface: any pruning depth gives the same
// uniform mesh, and finer pruning evaluates less.
TEST(Mesher, PruningDepthChangesTheWorkNotTheMesh) {
  const ShapeInfo& shape = LookUpShape("nr");
  const auto field = MakeBuiltinFieldSource(shape, {0.5});
  const Box3 box = DefaultBox(shape, {0.5});
  mesh::MeshOptions options;
  options.uniform = true;
  options.resolution = 48;
  options.threads = 2;
  mesh::MeshStats coarse_stats, fine_stats;
  options.prune_block = 16;
  const TriangleMesh coarse = mesh::MeshZeroSet(*field, box, options, &coarse_stats);
  options.prune_block = 1;
  const TriangleMesh fine = mesh::MeshZeroSet(*field, box, options, &fine_stats);
  EXPECT_TRUE(SameMesh(coarse, fine));
  EXPECT_LT(fine_stats.evaluations.values, coarse_stats.evaluations.values);
}

// A box that cuts the solid closes the mesh with a flat cap on the cut.
TEST(Mesher, BoxCuttingTheSolidGivesAClosedMesh) {
  const ShapeInfo& nihon = LookUpShape("nihon");
  const auto field = MakeBuiltinFieldSource(nihon, {});
  const Box3 half = {{-0.8, -0.9, 0.0}, {0.8, 0.9, 0.8}};
  const TriangleMesh mesh = MeshOf(*field, half, 40, 2);
  EXPECT_TRUE(ClosedAndOriented(mesh));
  EXPECT_TRUE(ManifoldVertices(mesh));
  EXPECT_NEAR(SignedVolume(mesh), MonteCarloVolume(*field, half, 100000),
              0.05 * SignedVolume(mesh));
}

// The smallest box the mesher takes, of cells of the smallest size, inside
// the robot: the box's own surface, closed, every vertex a finite point of
// the box (the subnormal cells now refused gave NaN vertices and open meshes).
TEST(Mesher, CellsOfTheSmallestSizeGiveAClosedMeshOfFiniteVertices) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  const double side = 16 * kSmallestCell;
  const Box3 box = {{0, 0, 0}, {side, side, side}};
  mesh::MeshOptions options;
  options.resolution = 16;
  ASSERT_NO_THROW(mesh::CheckMeshOptions(box, options));
  mesh::MeshStats stats;
  const TriangleMesh mesh = mesh::MeshZeroSet(*field, box, options, &stats);
  EXPECT_EQ(stats.cell_size, kSmallestCell);
  EXPECT_GT(mesh.triangles.size(), 0u);
  EXPECT_TRUE(ClosedAndOriented(mesh));
  for (const Vec3& v : mesh.vertices) {
    for (int a = 0; a < 3; ++a) {
      ASSERT_TRUE(v[a] >= 0 && v[a] <= side) << v[a];
    }
  }
  EXPECT_EQ(stats.components, 1u);
  EXPECT_EQ(stats.euler_characteristic, 2);
}

// Work grows with the surface, not the volume: doubling the resolution
// takes about four times the evaluations (a dense grid would take eight).
TEST(Mesher, EvaluationsGrowWithTheSurfaceArea) {
  const ShapeInfo& robot = LookUpShape("robot");
  const auto field = MakeBuiltinFieldSource(robot, {});
  mesh::MeshStats coarse, fine;
  // From 96 cells up, where the octree has levels to prune: below that the
  // bricks' samples, the crossings' searches and the measured error of every
  // triangle cost about a dense grid whatever the surface.
  MeshOf(*field, DefaultBox(robot, {}), 96, 2, &coarse);
  MeshOf(*field, DefaultBox(robot, {}), 192, 2, &fine);
  const double growth = static_cast<double>(fine.evaluations.Total()) /
                        static_cast<double>(coarse.evaluations.Total());
  EXPECT_LT(growth, 5.0);  // the surface's cells grow 4 times, the volume's 8
  EXPECT_LT(fine.evaluations.Total(), fine.dense_grid_points / 2);
}

}  // namespace
}  // namespace zembra::toolkit
