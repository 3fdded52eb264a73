// The mesher's self-check: MeshDefect accepts a closed, oriented, manifold
// surface and names the first defect of each kind of broken one, so that a
// broken mesh becomes an internal error rather than a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/mesh/mesh_topology.h"

namespace zembra::toolkit::mesh {
namespace {

// A tetrahedron wound outward, and its vertices.
TriangleMesh Tetrahedron(Vec3 offset = {0, 0, 0}) {
  TriangleMesh mesh;
  for (const Vec3& v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
    mesh.vertices.push_back(v + offset);
  }
  mesh.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return mesh;
}

// Two tetrahedra, one on top of the other, sharing one vertex: closed and
// oriented, but not a manifold there.
TriangleMesh TwoTetrahedraAtAVertex() {
  TriangleMesh mesh = Tetrahedron();
  const TriangleMesh upper = Tetrahedron({0, 0, 1});  // its vertex 0 is our vertex 3
  const std::uint32_t index[4] = {3, 4, 5, 6};
  mesh.vertices.insert(mesh.vertices.end(), upper.vertices.begin() + 1, upper.vertices.end());
  for (const auto& t : upper.triangles) {
    mesh.triangles.push_back({index[t[0]], index[t[1]], index[t[2]]});
  }
  return mesh;
}

TEST(MeshDefect, AClosedSurfaceHasNone) {
  EXPECT_EQ(MeshDefect(Tetrahedron()), "");
  EXPECT_EQ(MeshDefect(TriangleMesh{}), "");
  const MeshTopology topology = TopologyOf(TwoTetrahedraAtAVertex());
  EXPECT_EQ(topology.components, 1u);
}

TEST(MeshDefect, EachKindOfBrokenSurfaceIsNamed) {
  struct Broken {
    const char* what;
    TriangleMesh mesh;
    const char* says;
  };
  std::vector<Broken> cases;
  {
    TriangleMesh open = Tetrahedron();
    open.triangles.pop_back();
    cases.push_back({"a face missing", open, "has no opposite: the mesh is open"});
  }
  {
    TriangleMesh flipped = Tetrahedron();
    std::swap(flipped.triangles[3][0], flipped.triangles[3][1]);
    cases.push_back({"a face wound the wrong way", flipped, "more than once in one direction"});
  }
  {
    TriangleMesh doubled = Tetrahedron();
    doubled.triangles.push_back(doubled.triangles[0]);
    cases.push_back({"a face twice", doubled, "more than once in one direction"});
  }
  cases.push_back({"two solids at one vertex", TwoTetrahedraAtAVertex(), "more than one fan"});
  {
    TriangleMesh flat = Tetrahedron();
    flat.vertices[3] = {0.5, 0.5, 0.0};
    flat.vertices[0] = {0.25, 0.25, 0.0};
    cases.push_back({"a flat tetrahedron", flat, "has no area"});
  }
  {
    TriangleMesh repeated = Tetrahedron();
    repeated.triangles[0] = {0, 0, 1};
    cases.push_back({"a repeated corner", repeated, "repeats a vertex"});
  }
  {
    TriangleMesh unused = Tetrahedron();
    unused.vertices.push_back({5, 5, 5});
    cases.push_back({"a vertex in no triangle", unused, "is in no triangle"});
  }
  {
    TriangleMesh dangling = Tetrahedron();
    dangling.triangles[0][0] = 9;
    cases.push_back({"an index past the vertices", dangling, "has no vertex 9"});
  }
  for (const Broken& c : cases) {
    const std::string defect = MeshDefect(c.mesh);
    EXPECT_NE(defect.find(c.says), std::string::npos) << c.what << ": " << defect;
  }
}

}  // namespace
}  // namespace zembra::toolkit::mesh
