// A triangle mesh as the mesher makes it and the writers read it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/core/vec3.h"

namespace zembra::toolkit::mesh {

/// Vertices and triangles; triangles wind counter-clockwise seen from
/// outside (normals point out of the solid).
struct TriangleMesh {
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  /// The unit outward normal at each vertex, or none (empty): what PLY and
  /// OBJ store with the vertices when present.
  std::vector<Vec3> normals;
};

}  // namespace zembra::toolkit::mesh
