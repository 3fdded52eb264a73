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
#include "toolkit/mesh/hidden_surface.h"
#include "toolkit/mesh/vertex_placement.h"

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

/// A tested cell through the phases of MergeCells: its planes, vertex and
/// error, and the crossings on its own edges.
struct MergeTrial {
  std::size_t cell;  ///< its index among the level's candidates
  Vec3 corner;
  double size;
  std::size_t first_sample;
  int sample_count;
  Vec3 vertex;
  double error;
  unsigned corner_mask;
  Vec3 points[12];  ///< by crossed edge
  int chords;       ///< its crossed edges
  std::uint8_t crossed[12];
  bool fits;
};

/// A thread's memory for MergeCells, reused from level to level.
struct MergeMemory {
  std::vector<MergeTrial> trials;
  std::vector<HermiteSample> samples;  ///< the trials' planes
  std::vector<SettleTask> settle;
  std::vector<std::size_t> settled;  ///< the trial of each settle task
  SettleMemory settle_memory;
  GradientBatch chords;
  std::vector<std::size_t> chord_trials;
  std::vector<LatticeCell> searched;
  std::vector<std::uint8_t> hidden;
  HiddenSearchMemory hidden_memory;
  std::vector<std::uint8_t> merged;  ///< by candidate: it became a leaf
};

/// Makes each tested cell of `cells` (of `level`) a leaf of `result`, with
/// its vertex and the crossings on its edges, where one vertex fits, in the
/// cells' order; memory.merged[c] says which did. Each phase's evaluations
/// for all the cells go in one batch, and each cell's outcome depends on it
/// alone.
void MergeCells(const BuildInputs& inputs, BrickSampler& sampler, const BrickEdges& edges,
                int level, const std::vector<CandidateCell>& cells, MergeMemory& memory,
                BrickResult& result);

}  // namespace zembra::toolkit::mesh
