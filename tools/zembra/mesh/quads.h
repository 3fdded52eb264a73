// The triangles of the bricks' surface cells: a quad for each crossed edge,
// joining the vertices of the four cells around it, split in two.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "mesh/brick.h"

namespace zembra::tool::mesh {

/// Appends to `brick.triangles` the quads of the crossed edges its cells own
/// (global vertex indices: every brick's vertex_offset must be set).
/// `brick_index` maps each brick's key to its place in `bricks`.
void TriangulateBrick(const ClippedField& field, const Grid& grid, std::vector<BrickResult>& bricks,
                      const std::unordered_map<Key, std::uint32_t>& brick_index, Scratch& scratch,
                      BrickResult& brick);

}  // namespace zembra::tool::mesh
