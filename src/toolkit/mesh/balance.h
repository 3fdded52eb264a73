// The octree's 2:1 balance: no leaf shares a face or an edge with a leaf
// more than one level finer. Then every crossing and sign on a leaf's
// boundary lies on the lattice of its children that its own test examined,
// so the pieces of the surface around a large leaf fit it exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/leaf_index.h"

namespace zembra::toolkit::mesh {

/// The leaves of `brick` (ascending indices) that touch, along a face or an
/// edge, a leaf more than one level finer.
std::vector<std::uint32_t> LeavesToSplit(const LeafIndex& index, const BrickResult& brick);

}  // namespace zembra::toolkit::mesh
