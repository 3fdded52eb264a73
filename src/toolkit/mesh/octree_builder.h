// One brick's octree, top down: enclosures prune what holds no surface;
// what may hold surface is tested for one vertex of its own (its children's
// signs describe one disk, and the QEF vertex of the crossings on its
// children's edges lies within the tolerance of every one of their tangent
// planes, and no child whose corners agree hides a finest corner of the
// other sign); what fails is split, down to the finest cells, which get one
// QEF vertex per surface sheet. So a flat face is sampled at a few points per
// large cell, and only detail is sampled finely.
#pragma once

#include <vector>

#include "toolkit/mesh/brick.h"

namespace zembra::toolkit::mesh {

/// How the octree is built.
struct BuildSettings {
  bool adaptive = true;    ///< test cells above the finest level for a vertex of their own
  double tolerance = 0.0;  ///< the largest plane distance a large cell's vertex may have
  int prune_block = 4;     ///< uniform: enclosures stop at blocks of this many cells
  double scale = 1.0;      ///< the box's extent, for the crossing search
  /// A vertex error up to this is reported to first order; past it, as searched.
  double searched_error = 0.0;
};

/// Fills `result` (whose `brick` is set and which passed an enclosure) with
/// the brick's leaves and their vertices.
void BuildBrick(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                Scratch& scratch, BrickResult& result);

/// Replaces the brick's leaves at `split` (ascending indices, levels ≥ 1)
/// by what their children's subtrees give.
void SplitLeaves(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                 const std::vector<std::uint32_t>& split, Scratch& scratch, BrickResult& result);

}  // namespace zembra::toolkit::mesh
