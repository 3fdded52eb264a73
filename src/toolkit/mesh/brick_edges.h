// The crossed edges of one brick's octree, each registered once whichever
// cells share it, and searched in batches. An edge of level l joins two
// lattice points 2^l cells apart; it is named by its lower end, in units of
// its length, and its axis.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_sampler.h"
#include "toolkit/mesh/crossing_search.h"

namespace zembra::toolkit::mesh {

/// Per-thread memory of a brick's crossings, reused from brick to brick.
class BrickEdges {
 public:
  BrickEdges();

  /// Forgets every edge, for the next brick.
  void Clear();

  /// The edges registered so far; Search(first) finds those from `first` on.
  std::size_t Count() const { return edges_.size(); }

  /// Registers the crossed edge of `level` from lattice point (pi, pj, pk)
  /// along `axis`, once, with its ends' values.
  void Add(BrickSampler& sampler, int level, int pi, int pj, int pk, int axis) {
    const int slot = Slot(level, pi, pj, pk, axis);
    if (slots_[level][slot] < 0) Register(sampler, level, pi, pj, pk, axis, slot);
  }

  /// Finds the crossings of the edges registered from `first` on.
  void Search(const ClippedField& field, double scale, std::size_t first,
              EvaluationCounts& counts) {
    SearchCrossings(field, scale, edges_, first, buffers_, counts);
  }

  /// A registered edge, once searched.
  const EdgeCrossing& At(int level, int pi, int pj, int pk, int axis) const {
    return edges_[slots_[level][Slot(level, pi, pj, pk, axis)]];
  }

 private:
  // Adds the edge to edges_, its index to the slot.
  void Register(BrickSampler& sampler, int level, int pi, int pj, int pk, int axis, int slot);

  static int Slot(int level, int pi, int pj, int pk, int axis) {
    const int n = (kBrick >> level) + 1;
    return ((pk * n + pj) * n + pi) * 3 + axis;
  }

  // Indices into edges_ by edge level (level l has (kBrick >> l) + 1 points
  // a side), −1 where not registered.
  std::array<std::vector<std::int32_t>, kBrickLevels> slots_;
  std::vector<EdgeCrossing> edges_;
  std::vector<std::pair<int, int>> filled_;  // the level and slot of each edge, for Clear
  CrossingBuffers buffers_;
};

}  // namespace zembra::toolkit::mesh
