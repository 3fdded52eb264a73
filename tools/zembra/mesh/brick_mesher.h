// One brick of the grid: prune it with enclosures, sample the corners of
// what survives, find the crossings and their normals, and place one QEF
// vertex per surface sheet in every cell the surface crosses.
#pragma once

#include "mesh/brick.h"

namespace zembra::tool::mesh {

/// Fills `result` (whose `brick` is set) with the brick's surface cells and
/// vertices; `prune_block` is the smallest block the enclosures test.
void MeshBrick(const ClippedField& field, const Grid& grid, int prune_block, Scratch& scratch,
               BrickResult& result);

}  // namespace zembra::tool::mesh
