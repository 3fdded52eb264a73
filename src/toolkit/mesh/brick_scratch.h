// Per-thread working memory for one brick, reused from brick to brick: each
// pass's and phase's own, held together so that a thread allocates it once.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_edges.h"
#include "toolkit/mesh/brick_sampler.h"
#include "toolkit/mesh/contour.h"
#include "toolkit/mesh/finest_cells.h"
#include "toolkit/mesh/merged_cells.h"

namespace zembra::toolkit::mesh {

struct Scratch {
  SampleMemory samples;
  BrickEdges edges;
  FinestCells finest;
  /// Uniform: the finest cells the pruning leaves, by brick-local index.
  std::vector<std::uint8_t> candidate = std::vector<std::uint8_t>(kBrick * kBrick * kBrick);
  std::array<std::vector<CandidateCell>, kBrickLevels + 1> levels;  ///< candidates by level
  /// Children waiting for their enclosures, whether each is known crossed,
  /// and the batch of those enclosed with what it found.
  std::vector<CellAt> children, enclosed;
  std::vector<std::uint8_t> crossed, held;
  MergeMemory merge;
  ContourMemory contour;

  /// The bytes of the fixed-size arrays above, which every thread holds.
  static constexpr std::uint64_t kFixedBytes =
      std::uint64_t(SampleMemory::kSpan) * SampleMemory::kSpan * SampleMemory::kSpan *
          (sizeof(double) + 1) +
      std::uint64_t(kBrick) * kBrick * kBrick * (1 + sizeof(std::int32_t)) +
      std::uint64_t(kBrick + 1) * (kBrick + 1) * (kBrick + 1) * 3 * sizeof(std::int32_t) * 8 / 7;
};

/// Each worker's Scratch, made by the worker itself on its first use: the
/// threads fill their own memory at once, where the caller would fill all
/// of it first. A worker index is used by one thread at a time.
class WorkerScratch {
 public:
  explicit WorkerScratch(int workers) : slots_(static_cast<std::size_t>(workers)) {}

  Scratch& operator[](int worker) {
    std::unique_ptr<Scratch>& slot = slots_[static_cast<std::size_t>(worker)];
    if (!slot) slot = std::make_unique<Scratch>();
    return *slot;
  }

 private:
  std::vector<std::unique_ptr<Scratch>> slots_;
};

}  // namespace zembra::toolkit::mesh
