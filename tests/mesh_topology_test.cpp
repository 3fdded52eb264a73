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

// Many tetrahedra side by side: more triangles and vertices than one
// thread's share of the check.
TriangleMesh ManyTetrahedra(int count) {
  TriangleMesh mesh;
  for (int n = 0; n < count; ++n) {
    const TriangleMesh one = Tetrahedron({2.0 * n, 0, 0});
    const std::uint32_t first = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), one.vertices.begin(), one.vertices.end());
    for (const auto& t : one.triangles) {
      mesh.triangles.push_back({first + t[0], first + t[1], first + t[2]});
    }
  }
  return mesh;
}

// Checked on many threads, the defect named is the first in the mesh's
// order, as on one: the earlier of two far apart, each kind in its turn.
TEST(MeshDefect, ManyThreadsNameTheFirstDefect) {
  constexpr int kTetrahedra = 20000;
  TriangleMesh open = ManyTetrahedra(kTetrahedra);
  open.triangles.erase(open.triangles.begin() + 4 * 17000 + 1);  // a face missing late on
  open.triangles.erase(open.triangles.begin() + 4 * 3000 + 2);   // and one early
  TriangleMesh flat = ManyTetrahedra(kTetrahedra);
  flat.vertices[4 * 15000 + 3] = flat.vertices[4 * 15000 + 1];  // no area there, named
  flat.triangles.erase(flat.triangles.begin() + 5);             // before an open vertex earlier on
  for (const int threads : {1, 3, 15}) {
    EXPECT_EQ(MeshDefect(ManyTetrahedra(kTetrahedra), threads), "") << threads;
    EXPECT_EQ(MeshDefect(open, threads), MeshDefect(open, 1)) << threads;
    EXPECT_NE(MeshDefect(open, threads).find("edge 12000-"), std::string::npos) << threads;
    EXPECT_EQ(MeshDefect(flat, threads), "triangle 60000 has no area") << threads;
  }
}

}  // namespace
}  // namespace zembra::toolkit::mesh

namespace zembra::toolkit::mesh {
namespace {

// Chains of tetrahedra, each sharing a vertex with the next, their
// triangles interleaved chain by chain: every chain's sets are joined in
// many threads' runs at once, and must end as one component each.
TEST(MeshTopology, ManyThreadsJoinEachChainIntoOneComponent) {
  constexpr int kChains = 3, kLinks = 5000;
  TriangleMesh chains;
  std::vector<std::vector<std::uint32_t>> corner(kChains);  // each chain's vertices in turn
  for (int c = 0; c < kChains; ++c) {
    for (int n = 0; n <= 3 * kLinks; ++n) {
      corner[c].push_back(static_cast<std::uint32_t>(chains.vertices.size()));
      chains.vertices.push_back({1.0 * n, 3.0 * c, 0.0});
    }
  }
  const TriangleMesh one = Tetrahedron();
  for (int n = 0; n < kLinks; ++n) {
    for (int c = 0; c < kChains; ++c) {
      // Link n's corners 0 to 3 are the chain's vertices 3n to 3n + 3.
      for (const auto& t : one.triangles) {
        chains.triangles.push_back(
            {corner[c][3 * n + t[0]], corner[c][3 * n + t[1]], corner[c][3 * n + t[2]]});
      }
    }
  }
  for (const int threads : {1, 3, 15}) {
    const MeshTopology topology = TopologyOf(chains, threads);
    EXPECT_EQ(topology.components, std::uint64_t{kChains}) << threads;
    EXPECT_EQ(topology.euler_characteristic, kChains * (kLinks + 1)) << threads;
  }
}

}  // namespace
}  // namespace zembra::toolkit::mesh
