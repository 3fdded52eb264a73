/*
 * Keeps each crossed edge once: a slot table per level leads to the edge's index in one list,
 * which stays in registration order so that a search can start at the first new edge.
 */
#include "toolkit/mesh/brick_edges.h"

#include <algorithm>

namespace zembra::toolkit::mesh {

BrickEdges::BrickEdges() {
  for (int l = 0; l < kBrickLevels; ++l) {
    const int n = (kBrick >> l) + 1;
    slots_[l].assign(static_cast<std::size_t>(n) * n * n * 3, -1);
  }
}

void BrickEdges::Clear() {
  // Only the slots filled: a brick crosses few of the edges it could.
  for (const auto& [level, slot] : filled_) slots_[level][slot] = -1;
  filled_.clear();
  edges_.clear();
}

void BrickEdges::Register(BrickSampler& sampler, int level, int pi, int pj, int pk, int axis,
                          int slot) {
  // Taken before the push_back below, so the size is the index the new edge will get.
  slots_[level][slot] = static_cast<std::int32_t>(edges_.size());
  filled_.emplace_back(level, slot);
  // At level 1, point (1, 0, 2) is grid point (2, 0, 4), and its edge along axis 0 ends at (4, 0,
  // 4).
  const int i = pi << level, j = pj << level, k = pk << level, size = 1 << level;
  const int ei = i + (axis == 0) * size, ej = j + (axis == 1) * size, ek = k + (axis == 2) * size;
  const Vec3 start = sampler.PointAt(i, j, k);
  const Vec3 end = sampler.PointAt(ei, ej, ek);
  edges_.push_back(MakeEdgeCrossing(start, axis, end[axis] - start[axis],
                                    sampler.CornerValue(i, j, k), sampler.CornerValue(ei, ej, ek)));
}

}  // namespace zembra::toolkit::mesh
