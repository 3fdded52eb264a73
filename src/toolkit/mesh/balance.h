// The octree's 2:1 balance: no leaf shares a face or an edge with a leaf
// more than one level finer. Then every crossing and sign on a leaf's
// boundary lies on the lattice of its children that its own test examined,
// so the pieces of the surface around a large leaf fit it exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/core/work.h"
#include "toolkit/mesh/brick_scratch.h"
#include "toolkit/mesh/leaf_index.h"

namespace zembra::toolkit::mesh {

/// A leaf by its brick's place in the brick list and its own in the brick.
struct LeafSlot {
  std::uint32_t brick;
  std::uint32_t leaf;
};

/// Appends to `coarse` the leaves, in any brick of `bricks` (which `index`
/// indexes), that share a face or an edge with `leaf` of `brick` and are two
/// or more levels coarser than it: the leaves it makes unbalanced, each once
/// for every face or edge it is found across. True when there are any.
bool CoarseNeighbours(const LeafIndex& index, const std::vector<BrickResult>& bricks,
                      const BrickResult& brick, const Leaf& leaf, std::vector<LeafSlot>& coarse);

/// Where a balance starts and what it changed.
struct BalanceScope {
  /// For each brick, the Morton codes (ascending) of the leaves to look from
  /// first; empty as a whole: every leaf of every brick. When the octrees
  /// were balanced before some leaves split, the leaves the splits made are
  /// the only ones that can have a coarser neighbour.
  std::vector<std::vector<Morton>> sources;
  /// Set to 1 for each brick the balance split a leaf of (sized by it).
  std::vector<std::uint8_t> split;
};

/// Splits leaves of the bricks' octrees until none is unbalanced: rounds of
/// searches and splits, each the same for any thread count. The first round
/// looks from every leaf for coarser neighbours (or from `scope`'s
/// sources); a later one only from the leaves the splits before made and
/// from those that marked a leaf split, which are the only ones a split can
/// leave with a coarser neighbour.
void BalanceOctrees(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                    int threads, WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                    const WorkTracker& tracker, BalanceScope* scope = nullptr);

}  // namespace zembra::toolkit::mesh
