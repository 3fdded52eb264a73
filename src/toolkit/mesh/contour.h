// The triangles of the octree's leaves. Every minimal edge the surface
// crosses (an edge of a leaf that no finer leaf splits) gets a vertex at its
// crossing; every contour piece on a face between two leaves joins the two
// edge vertices at its ends with the two leaves' sheet vertices, in two
// triangles that meet on the segment between the sheet vertices (or, where
// that segment would leave the face, in four around a face vertex on the
// surface). Each
// triangle then lies in the two cells it joins, so the mesh is closed,
// manifold and free of self-intersections by construction.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/leaf_index.h"

namespace zembra::toolkit::mesh {

/// Triangle indices at or above this refer to the brick's own face vertices.
constexpr std::uint32_t kFaceVertexTag = 0x80000000u;

/// The contouring's per-thread memory, reused from brick to brick.
struct ContourMemory {
  /// The leaf covering each brick-local cell (its index in the brick's list, −1 for none).
  std::vector<std::int32_t> cell_index = std::vector<std::int32_t>(kBrick * kBrick * kBrick);
};

/// Makes the vertices of the minimal crossed edges that the brick's leaves
/// own. `uniform` says every leaf is a finest cell.
void MakeEdgeVertices(const Grid& grid, const LeafIndex& index, bool uniform, ContourMemory& memory,
                      BrickResult& brick);

/// Makes the brick's triangles and face vertices; every brick's edge
/// vertices and vertex_offset must be set. A face vertex's error past
/// `searched_error` is measured by the distance search.
void MakeTriangles(const ClippedField& field, const Grid& grid, const LeafIndex& index,
                   bool uniform, double searched_error, ContourMemory& memory, BrickResult& brick);

}  // namespace zembra::toolkit::mesh
