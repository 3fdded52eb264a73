// The octree's finest cells: a cell's sign pattern gives its sheets (an
// ambiguous face paired by the field at its centre), and each sheet gets
// the QEF vertex of its crossings, moved onto the surface where their planes
// meet off it, and kept apart from the cell's other sheets.
#pragma once

#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_edges.h"
#include "toolkit/mesh/brick_sampler.h"
#include "toolkit/mesh/cell_topology.h"

namespace zembra::toolkit::mesh {

/// A finest cell the surface crosses, waiting for its edges' crossings.
struct PendingCell {
  int i, j, k;  ///< brick-local indices
  unsigned mask;
  unsigned join_inside;  ///< the ambiguous faces whose inside corners it joins
  CellComponents components;
};

/// A brick's finest cells that the surface crosses, gathered and then made
/// leaves; per-thread memory, reused from brick to brick.
class FinestCells {
 public:
  /// Adds the cell at (i, j, k), whose corners are all sampled, when the
  /// surface crosses it.
  void Add(const BuildInputs& inputs, const BrickSampler& sampler, int i, int j, int k,
           EvaluationCounts& counts) {
    const unsigned mask = sampler.SampledMask(i, j, k);
    if (mask != 0 && mask != 0xFF) AddCrossed(inputs, sampler, i, j, k, mask, counts);
  }

  /// Searches the crossings on the added cells' edges in one batch and makes
  /// each cell a leaf of `result` with one vertex per sheet; then forgets
  /// the cells.
  void MakeLeaves(const BuildInputs& inputs, BrickSampler& sampler, BrickEdges& edges,
                  BrickResult& result);

  void Clear() { cells_.clear(); }

 private:
  // Adds the cell with its sheets, an ambiguous face's corners joined as
  // the field at the face's centre says.
  void AddCrossed(const BuildInputs& inputs, const BrickSampler& sampler, int i, int j, int k,
                  unsigned mask, EvaluationCounts& counts);

  std::vector<PendingCell> cells_;
};

}  // namespace zembra::toolkit::mesh
