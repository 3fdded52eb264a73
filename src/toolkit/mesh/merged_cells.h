// Whether a cell above the finest level may stand as one leaf with one
// vertex: its children's signs describe one disk, the QEF vertex of the
// crossings on its children's edges lies within the tolerance of all their
// tangent planes, the chords from it to its own edges' crossings keep to the
// tolerance too, and no child whose corners agree hides a finest corner of
// the other sign.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_edges.h"
#include "toolkit/mesh/brick_sampler.h"

namespace zembra::toolkit::mesh {

/// A cell above the finest level being tested for one vertex of its own.
struct CandidateCell {
  int i, j, k;  ///< lowest brick-local indices
  std::uint32_t lattice = 0;
  bool tested = false;  ///< its lattice is one disk and its crossings are searched
};

/// Samples the lattices of the candidate cells of `level` (≥ 1), all in one
/// batch; those whose lattice is one disk are `tested`, and the crossings on
/// their children's edges are registered and searched, again in one batch.
void SampleCandidates(const BuildInputs& inputs, BrickSampler& sampler, BrickEdges& edges,
                      int level, std::vector<CandidateCell>& cells, EvaluationCounts& counts);

/// Makes the tested cell a leaf of `result`, with its vertex and the
/// crossings on its edges, when one vertex fits; false when it must split.
bool MergeCell(const BuildInputs& inputs, BrickSampler& sampler, const BrickEdges& edges, int level,
               const CandidateCell& cell, BrickResult& result);

}  // namespace zembra::toolkit::mesh
