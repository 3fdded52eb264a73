/*
 * Keeps a frontier of uncrossed sub-cells, each tagged with the input cell it came from, and takes
 * it one level down per round. A round drops sub-cells whose enclosure excludes zero, samples the
 * lattices of the rest, marks owners that show a corner of the other sign, and queues children
 * only for owners still unmarked.
 */
#include "toolkit/mesh/hidden_surface.h"

#include <utility>

#include "toolkit/mesh/cell_topology.h"

namespace zembra::toolkit::mesh {

namespace {

using Level = HiddenSearchMemory::Level;

void Add(const BrickSampler& sampler, const CellAt& at, bool inside, std::uint32_t owner,
         Level& level) {
  // Stopping at level 0 ends the descent and keeps the shift by at.level - 1 in SearchLevel valid.
  if (at.level == 0 || sampler.BeyondGrid(at.i, at.j, at.k)) return;
  level.cells.push_back(at);
  level.inside.push_back(inside);
  level.owner.push_back(owner);
}

void Clear(Level& level) { level.cells.clear(), level.inside.clear(), level.owner.clear(); }

// Keeps the level's cells whose enclosure holds zero and samples their
// lattices, each in one batch; an owner with a corner of the other sign
// there is `hidden`.
void SearchLevel(BrickSampler& sampler, Level& level, std::vector<std::uint8_t>& held,
                 std::vector<std::uint8_t>& hidden) {
  held.resize(level.cells.size());
  sampler.MayHoldSurface(level.cells.data(), level.cells.size(), held.data());
  std::size_t kept = 0;
  for (std::size_t n = 0; n < level.cells.size(); ++n) {
    if (!held[n]) continue;
    // Compacts in place: kept never passes n, so no entry is overwritten before it is read. The
    // three arrays share one index and must move together.
    level.cells[kept] = level.cells[n], level.inside[kept] = level.inside[n];
    level.owner[kept++] = level.owner[n];
  }
  level.cells.resize(kept), level.inside.resize(kept), level.owner.resize(kept);
  sampler.SampleLattices(level.cells.data(), kept);
  for (std::size_t n = 0; n < kept; ++n) {
    const CellAt& at = level.cells[n];
    // Lattice points lie half a cell apart. At level 3 the step is 4, so p = 14, lattice point (2,
    // 1, 1), samples the offset (8, 4, 4).
    const int step = 1 << (at.level - 1);
    for (int p = 0; p < 27 && !hidden[level.owner[n]]; ++p) {
      if (sampler.Inside(at.i + p % 3 * step, at.j + p / 3 % 3 * step, at.k + p / 9 * step) !=
          (level.inside[n] != 0)) {
        hidden[level.owner[n]] = 1;
      }
    }
  }
}

}  // namespace

void FindHiddenSurface(BrickSampler& sampler, int level, const std::vector<LatticeCell>& cells,
                       HiddenSearchMemory& memory, std::vector<std::uint8_t>& hidden) {
  hidden.assign(cells.size(), 0);
  Clear(memory.next);
  const int half = 1 << (level - 1);
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const LatticeCell& cell = cells[n];
    for (int c = 0; c < 8; ++c) {
      const int cx = c & 1, cy = (c >> 1) & 1, cz = (c >> 2) & 1;
      const unsigned mask = ChildMask(cell.lattice, cx, cy, cz);
      // A mixed mask is a crossing the lattice already shows; only children with all corners alike
      // can hide one.
      if (mask != 0 && mask != 0xFF) continue;
      Add(sampler, {level - 1, cell.i + cx * half, cell.j + cy * half, cell.k + cz * half},
          mask == 0xFF, static_cast<std::uint32_t>(n), memory.next);
    }
  }
  while (!memory.next.cells.empty()) {
    std::swap(memory.current, memory.next);
    Clear(memory.next);
    SearchLevel(sampler, memory.current, memory.held, hidden);
    const Level& current = memory.current;
    for (std::size_t n = 0; n < current.cells.size(); ++n) {
      // Checked after the whole level is searched, so a mark set by any sub-cell stops all its
      // siblings under that owner.
      if (hidden[current.owner[n]]) continue;
      const CellAt& at = current.cells[n];
      const int step = 1 << (at.level - 1);
      for (int c = 0; c < 8; ++c) {
        Add(sampler,
            {at.level - 1, at.i + (c & 1) * step, at.j + ((c >> 1) & 1) * step,
             at.k + ((c >> 2) & 1) * step},
            current.inside[n] != 0, current.owner[n], memory.next);
      }
    }
  }
}

}  // namespace zembra::toolkit::mesh
