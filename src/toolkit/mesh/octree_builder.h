// One brick's octree, top down: enclosures prune what holds no surface;
// what may hold surface is tested for one vertex of its own (merged_cells);
// what fails is split, down to the finest cells, which get one QEF vertex
// per surface sheet (finest_cells). So a flat face is sampled at a few
// points per large cell, and only detail is sampled finely.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_scratch.h"

namespace zembra::toolkit::mesh {

/// Fills `result` (whose `brick` is set and which passed an enclosure) with
/// the brick's leaves and their vertices.
void BuildBrick(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                Scratch& scratch, BrickResult& result);

/// Replaces the brick's leaves at `split` (ascending indices, levels ≥ 1)
/// by what their children's subtrees give.
void SplitLeaves(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                 const std::vector<std::uint32_t>& split, Scratch& scratch, BrickResult& result);

}  // namespace zembra::toolkit::mesh
