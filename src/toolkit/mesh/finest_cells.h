// The octree's finest cells: a cell's sign pattern gives its sheets (an
// ambiguous face paired by the field at its centre), and each sheet gets
// the QEF vertex of its crossings, moved onto the surface where their planes
// meet off it, and kept apart from the cell's other sheets.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_edges.h"
#include "toolkit/mesh/brick_sampler.h"
#include "toolkit/mesh/cell_topology.h"
#include "toolkit/mesh/qef.h"
#include "toolkit/mesh/vertex_placement.h"

namespace zembra::toolkit::mesh {

/// A finest cell the surface crosses, waiting for its edges' crossings.
struct PendingCell {
  int i, j, k;  ///< brick-local indices
  unsigned mask;
  unsigned join_inside;  ///< the ambiguous faces whose inside corners it joins
  CellComponents components;
};

/// A finest cell's leaf being made: where the cell lies, its sheets'
/// crossings (their planes a run of FinestCells' list each), and its
/// vertices with their errors.
struct CellVertices {
  Leaf leaf;
  std::array<std::int64_t, 3> global;  ///< its grid indices
  Vec3 corner;                         ///< its lowest corner
  std::size_t first_sample[kMaxSheets] = {0, 0, 0, 0};
  int sample_count[kMaxSheets] = {0, 0, 0, 0};
  const EdgeCrossing* crossings[12] = {};  ///< by edge; nullptr where not crossed
  Vec3 vertices[kMaxSheets] = {};
  double errors[kMaxSheets] = {0, 0, 0, 0};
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
  /// each cell a leaf of `result` with one vertex per sheet, the vertices
  /// that must be moved onto the surface all together; then forgets the
  /// cells.
  void MakeLeaves(const BuildInputs& inputs, BrickSampler& sampler, BrickEdges& edges,
                  BrickResult& result);

  void Clear() { cells_.clear(); }

 private:
  // Adds the cell with its sheets, an ambiguous face's corners joined as
  // the field at the face's centre says.
  void AddCrossed(const BuildInputs& inputs, const BrickSampler& sampler, int i, int j, int k,
                  unsigned mask, EvaluationCounts& counts);

  // The cells' QEF vertices; those off the surface queued to settle.
  void PlaceQefVertices(const BuildInputs& inputs, const BrickSampler& sampler,
                        const BrickEdges& edges, BrickResult& result);
  // The queued vertices moved onto the surface, all together.
  void SettleVertices(const FieldProbe& probe);

  std::vector<PendingCell> cells_;
  std::vector<CellVertices> vertices_;  // by cell
  std::vector<HermiteSample> samples_;
  std::vector<SettleTask> settle_;
  std::vector<std::pair<std::size_t, int>> settled_;  // the cell and sheet of each task
  SettleMemory settle_memory_;
};

}  // namespace zembra::toolkit::mesh
