// Fewer triangles where a crossed edge's fan is not needed. The contouring
// puts a vertex on every minimal crossed edge and joins it to the sheet
// vertices of the cells around the edge: four triangles (three beside a
// larger cell), each inside the two cells it joins, which is what keeps the
// mesh free of self-intersections. The ring of sheet vertices split by a
// diagonal takes two triangles (one for three), but those leave the cells:
// a ring is replaced only where its triangles keep to the tolerance (measured
// as the whole mesh is), do not fold, make no edge the mesh has, and cross no
// other triangle of the mesh (a conservative test against the triangles
// nearby). Reverting a ring only brings back triangles of the construction,
// so the rounds of the last test end with a mesh free of self-intersections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh.h"
#include "toolkit/mesh/mesh_error.h"

namespace zembra::toolkit::mesh {

/// What the diagonals did.
struct DiagonalSplit {
  std::size_t replaced = 0;        ///< rings whose fan was replaced
  std::size_t past_tolerance = 0;  ///< rings kept as fans for the tolerance
  std::size_t intersecting = 0;    ///< rings kept as fans for a crossing
  std::size_t first_made = 0;      ///< the first of the triangles made, which follow the kept ones
  MeshError made;                  ///< the measurement of the triangles made
};

/// Replaces the fans around the vertices marked in `removable` (the crossed
/// edges' vertices, one flag a vertex) by their rings split by a diagonal,
/// where safe (see above). The kept triangles keep their order, the new ones
/// follow in the order of the vertices removed; the vertices left keep their
/// order. The result is the same for every number of `threads`.
DiagonalSplit SplitRingsByDiagonals(const ClippedField& field, double cell_size, double tolerance,
                                    int threads, const std::vector<std::uint8_t>& removable,
                                    TriangleMesh& mesh);

}  // namespace zembra::toolkit::mesh
