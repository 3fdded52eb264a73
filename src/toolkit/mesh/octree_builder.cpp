#include "toolkit/mesh/octree_builder.h"

#include <algorithm>
#include <optional>

#include "toolkit/mesh/brick_sampler.h"
#include "toolkit/mesh/cell_topology.h"
#include "toolkit/mesh/finest_cells.h"
#include "toolkit/mesh/merged_cells.h"

namespace zembra::toolkit::mesh {

namespace {

// The top-down walk over one brick: level by level from the brick down,
// each level's candidates are tested for a vertex of their own (adaptive)
// or pruned by enclosures (uniform), and what may hold surface goes a level
// down, to the finest cells.
class OctreeBuilder {
 public:
  OctreeBuilder(const BuildInputs& inputs, Scratch& scratch, BrickResult& result)
      : inputs_(inputs),
        scratch_(scratch),
        result_(result),
        sampler_(inputs.field, inputs.grid, result.brick, scratch.samples, result.counts,
                 result.cells_visited) {
    // Only uniform octrees mark candidates (MarkBlock).
    if (!inputs.settings.adaptive) {
      std::fill(scratch_.candidate.begin(), scratch_.candidate.end(), 0);
    }
    scratch_.children.clear();
    scratch_.crossed.clear();
    scratch_.edges.Clear();
    scratch_.finest.Clear();
    for (auto& level : scratch_.levels) level.clear();
  }

  /// A cell whose enclosure holds zero, to be processed at `level`.
  void AddCandidate(int level, int i, int j, int k) {
    scratch_.levels[level].push_back({i, j, k, 0, false});
  }

  /// The children of the cell at `level` that may hold surface. Where the
  /// children's corners were sampled as `lattice`, a child whose corners
  /// differ in sign holds surface, and needs no enclosure to say so. The
  /// others wait for one batch of enclosures (FlushChildren), taken before
  /// the next level is processed, in the order they were added.
  void AddChildren(int level, int i, int j, int k,
                   std::optional<std::uint32_t> lattice = std::nullopt) {
    const int half = 1 << (level - 1);
    for (int child = 0; child < 8; ++child) {
      const int cx = child & 1, cy = (child >> 1) & 1, cz = (child >> 2) & 1;
      const int ci = i + cx * half, cj = j + cy * half, ck = k + cz * half;
      if (sampler_.BeyondGrid(ci, cj, ck)) continue;
      if (level - 1 == 0 && inputs_.settings.adaptive) {
        const unsigned mask = sampler_.CornerMask(ci, cj, ck);
        if (mask != 0 && mask != 0xFF) AddCandidate(0, ci, cj, ck);
        continue;
      }
      const unsigned mask = lattice ? ChildMask(*lattice, cx, cy, cz) : 0;
      const bool crossed = mask != 0 && mask != 0xFF;
      if (crossed) ++result_.cells_visited;
      children_.push_back({level - 1, ci, cj, ck});
      crossed_.push_back(crossed);
    }
  }

  void Run() {
    for (int level = kBrickLevels; level >= 1; --level) {
      FlushChildren();
      if (scratch_.levels[level].empty()) continue;
      if (inputs_.settings.adaptive) {
        TestLevel(level);
      } else {
        PruneLevel(level);
      }
      scratch_.levels[level].clear();
    }
    FlushChildren();
    FinestLevel();
  }

 private:
  // The children added since the last flush that may hold surface become
  // candidates of their level (uniform, at the finest level: marked cells),
  // those not known to be crossed after one batch of enclosures.
  void FlushChildren() {
    std::vector<CellAt>& enclosed = scratch_.enclosed;
    enclosed.clear();
    for (std::size_t c = 0; c < children_.size(); ++c) {
      if (!crossed_[c]) enclosed.push_back(children_[c]);
    }
    scratch_.held.resize(enclosed.size());
    sampler_.MayHoldSurface(enclosed.data(), enclosed.size(), scratch_.held.data());
    std::size_t e = 0;
    for (std::size_t c = 0; c < children_.size(); ++c) {
      if (!crossed_[c] && !scratch_.held[e++]) continue;
      const CellAt& cell = children_[c];
      if (cell.level == 0) {
        MarkBlock(0, cell.i, cell.j, cell.k);  // uniform
      } else {
        AddCandidate(cell.level, cell.i, cell.j, cell.k);
      }
    }
    children_.clear();
    crossed_.clear();
  }

  // Marks the block's cells inside the grid as finest candidates and queues their corners.
  void MarkBlock(int level, int i, int j, int k) {
    const int size = 1 << level;
    const int end[3] = {std::min(i + size, sampler_.Size(0)), std::min(j + size, sampler_.Size(1)),
                        std::min(k + size, sampler_.Size(2))};
    if (end[0] <= i || end[1] <= j || end[2] <= k) return;
    for (int z = k; z < end[2]; ++z) {
      for (int y = j; y < end[1]; ++y) {
        std::fill_n(&scratch_.candidate[(z * kBrick + y) * kBrick + i], end[0] - i, 1);
      }
    }
    for (int z = k; z <= end[2]; ++z) {
      for (int y = j; y <= end[1]; ++y) {
        for (int x = i; x <= end[0]; ++x) sampler_.Queue(x, y, z);
      }
    }
  }

  // Uniform: enclosures prune down to the pruning block, whose cells are then all candidates.
  void PruneLevel(int level) {
    for (const CandidateCell& cell : scratch_.levels[level]) {
      if ((1 << level) <= inputs_.settings.prune_block) {
        MarkBlock(level, cell.i, cell.j, cell.k);
      } else {
        AddChildren(level, cell.i, cell.j, cell.k);
      }
    }
  }

  // Adaptive: every candidate of the level samples its lattice; those whose
  // lattice is one disk search the crossings on their children's edges and
  // keep one vertex if it fits them all, the others split.
  void TestLevel(int level) {
    std::vector<CandidateCell>& cells = scratch_.levels[level];
    SampleCandidates(inputs_, sampler_, scratch_.edges, level, cells, result_.counts);
    MergeCells(inputs_, sampler_, scratch_.edges, level, cells, scratch_.merge, result_);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (!scratch_.merge.merged[c])
        AddChildren(level, cells[c].i, cells[c].j, cells[c].k, cells[c].lattice);
    }
  }

  // The finest level: the candidates that the surface crosses become leaves
  // (uniform: every cell the pruning left, its corners sampled in one batch).
  void FinestLevel() {
    FinestCells& finest = scratch_.finest;
    if (!inputs_.settings.adaptive) {
      sampler_.SampleQueued();
      for (int k = 0; k < sampler_.Size(2); ++k) {
        for (int j = 0; j < sampler_.Size(1); ++j) {
          for (int i = 0; i < sampler_.Size(0); ++i) {
            if (scratch_.candidate[(k * kBrick + j) * kBrick + i]) {
              finest.Add(inputs_, sampler_, i, j, k, result_.counts);
            }
          }
        }
      }
    } else {
      for (const CandidateCell& cell : scratch_.levels[0]) {
        finest.Add(inputs_, sampler_, cell.i, cell.j, cell.k, result_.counts);
      }
      scratch_.levels[0].clear();
    }
    finest.MakeLeaves(inputs_, sampler_, scratch_.edges, result_);
  }

  const BuildInputs& inputs_;
  Scratch& scratch_;
  BrickResult& result_;
  BrickSampler sampler_;
  std::vector<CellAt>& children_ = scratch_.children;  // added, waiting for FlushChildren
  std::vector<std::uint8_t>& crossed_ = scratch_.crossed;
};

void SortLeaves(BrickResult& result) {
  std::sort(result.leaves.begin(), result.leaves.end(),
            [](const Leaf& a, const Leaf& b) { return a.morton < b.morton; });
  result.IndexLeaves();
}

}  // namespace

void BuildBrick(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                Scratch& scratch, BrickResult& result) {
  const BuildInputs inputs{field, grid, settings};
  OctreeBuilder builder(inputs, scratch, result);
  builder.AddCandidate(kBrickLevels, 0, 0, 0);
  builder.Run();
  SortLeaves(result);
}

void SplitLeaves(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                 const std::vector<std::uint32_t>& split, Scratch& scratch, BrickResult& result) {
  const BuildInputs inputs{field, grid, settings};
  OctreeBuilder builder(inputs, scratch, result);
  std::vector<Leaf> kept;
  kept.reserve(result.leaves.size());
  std::size_t next = 0;
  for (std::uint32_t n = 0; n < result.leaves.size(); ++n) {
    const Leaf& leaf = result.leaves[n];
    if (next < split.size() && split[next] == n) {
      ++next;
      const std::array<std::int64_t, 3> cell = KeyCell(leaf.key);
      builder.AddChildren(leaf.level, static_cast<int>(cell[0] - result.brick[0] * kBrick),
                          static_cast<int>(cell[1] - result.brick[1] * kBrick),
                          static_cast<int>(cell[2] - result.brick[2] * kBrick), leaf.lattice);
    } else {
      kept.push_back(leaf);
    }
  }
  result.leaves = std::move(kept);
  builder.Run();
  SortLeaves(result);
}

}  // namespace zembra::toolkit::mesh
