// The meshes as an independent geometry library sees them: no triangle
// meets another except along their shared edges and vertices, closed, and
// bounding the solid with outward normals; adaptive and uniform, every
// model and two morphs.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/helpers.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/generic_field.h"
#include "support/torus.h"
#include "toolkit/core/box.h"
#include "toolkit/field/default_box.h"
#include "toolkit/field/field_factory.h"
#include "toolkit/mesh/mesher.h"
#include "toolkit/shapes/shape_registry.h"

namespace zembra::toolkit {
namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

struct Case {
  const char* shape;
  std::vector<double> parameters;
  bool uniform = false;
  double tolerance = 0.0;  // 0: the default
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << c.shape << (c.uniform ? " uniform" : " adaptive") << " tolerance " << c.tolerance;
}

std::string CaseName(const Case& c) {
  return std::string(c.shape) + (c.uniform         ? "_uniform"
                                 : c.tolerance > 0 ? "_coarse"
                                                   : "_adaptive");
}

// The mesh as CGAL's surface mesh; false when a triangle cannot be added
// (it would make an edge or a vertex non-manifold).
bool ToSurfaceMesh(const mesh::TriangleMesh& mesh, SurfaceMesh& out) {
  std::vector<SurfaceMesh::Vertex_index> vertices;
  vertices.reserve(mesh.vertices.size());
  for (const Vec3& v : mesh.vertices) vertices.push_back(out.add_vertex({v[0], v[1], v[2]}));
  for (const auto& t : mesh.triangles) {
    if (out.add_face(vertices[t[0]], vertices[t[1]], vertices[t[2]]) == SurfaceMesh::null_face()) {
      return false;
    }
  }
  return true;
}

// The mesh is closed and manifold, faces outward and no two of its
// triangles intersect, as CGAL reads it; `what` names it in failures.
void ExpectSoundSurface(const mesh::TriangleMesh& made, const std::string& what) {
  SurfaceMesh surface;
  const bool manifold = ToSurfaceMesh(made, surface);
  ASSERT_TRUE(manifold && CGAL::is_closed(surface)) << what;
  EXPECT_TRUE(PMP::is_outward_oriented(surface)) << what;
  std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> pairs;
  PMP::self_intersections(surface, std::back_inserter(pairs));
  EXPECT_TRUE(pairs.empty()) << what << ": " << pairs.size() << " pairs of triangles intersect";
}

class EveryMesh : public ::testing::TestWithParam<Case> {};

TEST_P(EveryMesh, HasNoSelfIntersectionsAndIsClosedAndOutward) {
  const Case& c = GetParam();
  const ShapeInfo& shape = LookUpShape(c.shape);
  const auto field = MakeBuiltinFieldSource(shape, c.parameters);
  mesh::MeshOptions options;
  options.resolution = 48;
  options.threads = 2;
  options.uniform = c.uniform;
  options.tolerance = c.tolerance;
  const mesh::TriangleMesh made =
      mesh::MeshZeroSet(*field, DefaultBox(shape, c.parameters), options);
  ASSERT_GT(made.triangles.size(), 100u);
  SurfaceMesh surface;
  ASSERT_TRUE(ToSurfaceMesh(made, surface)) << "a triangle makes the mesh non-manifold";
  EXPECT_TRUE(CGAL::is_closed(surface));
  EXPECT_TRUE(PMP::is_outward_oriented(surface));
  std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> pairs;
  PMP::self_intersections(surface, std::back_inserter(pairs));
  EXPECT_TRUE(pairs.empty()) << pairs.size() << " pairs of triangles intersect";
}

// Every shape, morphs at parameters where both models count, at low and
// middle resolutions where cells hold several sheets and faces two contour
// pieces: each mesh adaptive (default and half-cell tolerance) and uniform
// is closed, manifold and free of self-intersections.
TEST(ManyMeshes, HaveNoSelfIntersections) {
  const Case shapes[] = {{"oct", {}},      {"robot", {}},          {"rob_let", {}},
                         {"nihon", {}},    {"cn", {0.73}},         {"cr", {0.73}},
                         {"nl", {0.5248}}, {"cl", {0.3}},          {"nr", {0.6}},
                         {"rl", {0.45}},   {"meta4", {0.25, 0.7}}, {"meta4", {0.6, 0.35}}};
  for (const Case& c : shapes) {
    const ShapeInfo& shape = LookUpShape(c.shape);
    const auto field = MakeBuiltinFieldSource(shape, c.parameters);
    const Box3 box = DefaultBox(shape, c.parameters);
    for (const int resolution : {15, 17, 24, 33, 64, 100}) {
      for (const char* mode : {"adaptive", "coarse", "uniform"}) {
        mesh::MeshOptions options;
        options.resolution = resolution;
        options.threads = 2;
        options.uniform = std::string(mode) == "uniform";
        options.tolerance =
            std::string(mode) == "coarse" ? 0.5 * LongestSide(box) / resolution : 0.0;
        const mesh::TriangleMesh made = mesh::MeshZeroSet(*field, box, options);
        SurfaceMesh surface;
        const bool manifold = ToSurfaceMesh(made, surface);
        EXPECT_TRUE(manifold && CGAL::is_closed(surface))
            << c.shape << " at " << resolution << " cells, " << mode;
        std::vector<std::pair<SurfaceMesh::Face_index, SurfaceMesh::Face_index>> pairs;
        if (manifold) PMP::self_intersections(surface, std::back_inserter(pairs));
        EXPECT_TRUE(pairs.empty()) << c.shape << " at " << resolution << " cells, " << mode << ": "
                                   << pairs.size() << " pairs of triangles intersect";
      }
    }
  }
}

// Tubes under two cells thick lying along a grid plane, where both pieces
// of a face's contour belong to the same two sheets (the tube's upper and
// lower halves): still closed, manifold and free of self-intersections.
TEST(ThinTubes, HaveNoSelfIntersections) {
  const double cell = 2.0 / 64;
  for (const double tube_cells : {0.6, 0.95}) {
    for (const double offset_cells : {0.0, 0.2, -0.33}) {
      const GenericField<Torus> torus(Torus{0.6, tube_cells * cell, offset_cells * cell});
      for (const bool uniform : {true, false}) {
        mesh::MeshOptions options;
        options.resolution = 64;
        options.threads = 2;
        options.uniform = uniform;
        const mesh::TriangleMesh made =
            mesh::MeshZeroSet(torus, {{-1, -1, -1}, {1, 1, 1}}, options);
        const std::string what = "tube " + std::to_string(tube_cells) + " cells, offset " +
                                 std::to_string(offset_cells) +
                                 (uniform ? ", uniform" : ", adaptive");
        ExpectSoundSurface(made, what);
      }
    }
  }
}

// Two close sheets: a spherical shell and a tilted plate under a cell
// thick, where a ring's diagonal would cut across to the other sheet (the
// fans between the two stay in their cells): closed, outward and free of
// self-intersections with the rings that are split.
struct Shell {
  double radius, half;  // the sheets at |p|² = radius² ± half
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    return Sq(Sq(x) + Sq(y) + Sq(z) - radius * radius) - half * half;
  }
};
struct TiltedPlate {
  double half;  // the sheets at n·p = ±half
  template <class T>
  T operator()(const T& x, const T& y, const T& z) const {
    return Sq(0.48 * x + 0.6 * y + 0.64 * z) - half * half;
  }
};

TEST(CloseSheets, HaveNoSelfIntersections) {
  const double cell = 2.0 / 64;
  for (const double gap_cells : {0.1, 0.15, 0.3, 0.7}) {
    const double gap = gap_cells * cell;
    const GenericField<Shell> shell(Shell{0.6, 0.6 * gap});  // Δ(r²) ≈ 2r·Δr
    const GenericField<TiltedPlate> plate(TiltedPlate{0.5 * gap});
    for (const FieldSource* field :
         {static_cast<const FieldSource*>(&shell), static_cast<const FieldSource*>(&plate)}) {
      mesh::MeshOptions options;
      options.resolution = 64;
      options.threads = 2;
      const mesh::TriangleMesh made = mesh::MeshZeroSet(*field, {{-1, -1, -1}, {1, 1, 1}}, options);
      const std::string what = std::string(field == &shell ? "shell" : "plate") + ", sheets " +
                               std::to_string(gap_cells) + " cells apart";
      ExpectSoundSurface(made, what);
    }
  }
}

// The four models at the setting the mesher's economy is judged at (256
// cells, a tolerance of 10⁻⁴ of the box's side), where flat faces merge
// into large triangles across many cells and bricks: closed, outward and
// free of self-intersections as the cells' own triangles were.
TEST(MeshesAt256Cells, WithFlatFacesMergedHaveNoSelfIntersections) {
  for (const char* name : {"oct", "robot", "rob_let", "nihon"}) {
    const ShapeInfo& shape = LookUpShape(name);
    const auto field = MakeBuiltinFieldSource(shape, {});
    const Box3 box = DefaultBox(shape, {});
    mesh::MeshOptions options;
    options.resolution = 256;
    options.tolerance = 1e-4 * LongestSide(box);
    const mesh::TriangleMesh made = mesh::MeshZeroSet(*field, box, options);
    ExpectSoundSurface(made, name);
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  // The default tolerance, a coarse one (half a cell at 48 cells: the
  // largest merged cells) and none.
  for (const Case& c : {Case{"oct", {}}, Case{"robot", {}}, Case{"rob_let", {}}, Case{"nihon", {}},
                        Case{"cr", {0.5}}, Case{"meta4", {0.4, 0.6}}}) {
    cases.push_back({c.shape, c.parameters, false, 0.0});
    cases.push_back({c.shape, c.parameters, false, 0.02});
    cases.push_back({c.shape, c.parameters, true, 0.0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryMesh, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& param_info) {
                           return CaseName(param_info.param);
                         });

}  // namespace
}  // namespace zembra::toolkit
