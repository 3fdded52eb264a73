// The topology of the mesher's output, and the check that it is what the
// mesher promises: closed, consistently wound, edge- and vertex-manifold,
// every vertex used and no triangle of zero area. Its Euler characteristic
// is 2 for a sphere, 2 − 2g for a closed surface of genus g, summed over the
// pieces.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

struct MeshTopology {
  std::uint64_t components = 0;
  std::int64_t euler_characteristic = 0;
};

/// The first way `mesh` falls short of a closed, oriented, manifold surface
/// without zero-area triangles, in one line; empty when it does not. The
/// triangles and vertices are checked on `threads` threads (ParallelFor's
/// count), the first defect in their order named whatever the count.
std::string MeshDefect(const TriangleMesh& mesh, int threads = 1);

/// The topology of `mesh`, which must be closed (every edge in two
/// triangles), found on `threads` threads.
MeshTopology TopologyOf(const TriangleMesh& mesh, int threads = 1);

}  // namespace zembra::toolkit::mesh
