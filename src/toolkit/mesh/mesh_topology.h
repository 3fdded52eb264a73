// The topology of a closed triangle mesh: how many connected pieces it has
// and its Euler characteristic (2 for a sphere, 2 − 2g for a closed surface
// of genus g, summed over the pieces).
#pragma once

#include <cstdint>

#include "toolkit/mesh/mesh.h"

namespace zembra::toolkit::mesh {

struct MeshTopology {
  std::uint64_t components = 0;
  std::int64_t euler_characteristic = 0;
};

/// The topology of `mesh`, which must be closed (every edge in two triangles).
MeshTopology TopologyOf(const TriangleMesh& mesh);

}  // namespace zembra::toolkit::mesh
