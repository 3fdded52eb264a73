// The search for surface a merged cell would hide: a child whose 27-point
// lattice shows it uncrossed may still hold a small part (a thin bar, a
// small ball) that the finest cells find. Branch and bound below each such
// child, a level at a time for many cells at once: only sub-cells whose
// enclosure holds zero have their children's corners sampled (a level's
// enclosures and then its lattices each in one batch), and a corner of the
// other sign ends a cell's search.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/mesh/brick_sampler.h"

namespace zembra::toolkit::mesh {

/// A cell above the finest level whose lattice (LatticeBit order) is sampled.
struct LatticeCell {
  int i, j, k;  ///< lowest brick-local indices
  std::uint32_t lattice;
};

/// A thread's memory for FindHiddenSurface, reused from call to call.
struct HiddenSearchMemory {
  struct Level {
    std::vector<CellAt> cells;
    std::vector<std::uint8_t> inside;  // whether the cell's corners are inside
    std::vector<std::uint32_t> owner;  // the searched cell it lies below
  };
  Level current, next;
  std::vector<std::uint8_t> held;
};

/// For each of the cells of `level` (≥ 1): whether a child that its lattice
/// shows uncrossed holds a finest corner of the other sign, into hidden[c].
/// A cell's answer depends on it alone: whether some sub-cell its search
/// reaches has such a corner, in whatever order they are searched.
void FindHiddenSurface(BrickSampler& sampler, int level, const std::vector<LatticeCell>& cells,
                       HiddenSearchMemory& memory, std::vector<std::uint8_t>& hidden);

}  // namespace zembra::toolkit::mesh
