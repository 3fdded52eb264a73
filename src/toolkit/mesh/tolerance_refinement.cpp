#include "toolkit/mesh/tolerance_refinement.h"

#include <algorithm>
#include <utility>

#include "toolkit/core/parallel.h"
#include "toolkit/mesh/octree_builder.h"

namespace zembra::toolkit::mesh {

namespace {

// The brick and leaf whose sheet vertex is mesh vertex `v`, or false for an
// edge or face vertex. The bricks' sheet vertices come first in each
// brick's run of the mesh (from vertex_offset), in leaf order.
bool SheetVertexLeaf(const std::vector<BrickResult>& bricks, std::uint32_t v, std::uint32_t& brick,
                     std::uint32_t& leaf) {
  const auto after = std::upper_bound(
      bricks.begin(), bricks.end(), v,
      [](std::uint32_t wanted, const BrickResult& b) { return wanted < b.vertex_offset; });
  if (after == bricks.begin()) return false;
  const BrickResult& b = *(after - 1);
  const std::uint32_t local = v - b.vertex_offset;
  if (local >= b.vertices.size()) return false;
  const auto at =
      std::upper_bound(b.leaves.begin(), b.leaves.end(), local,
                       [](std::uint32_t wanted, const Leaf& l) { return wanted < l.first_vertex; });
  brick = static_cast<std::uint32_t>(after - 1 - bricks.begin());
  leaf = static_cast<std::uint32_t>(at - 1 - b.leaves.begin());
  return true;
}

// The leaves the missed points lie on, by brick (each list ascending, once).
std::vector<std::vector<std::uint32_t>> LeavesOfMissedPoints(const std::vector<BrickResult>& bricks,
                                                             const TriangleMesh& mesh,
                                                             const MeshError& error,
                                                             MissedLeaves& missed) {
  std::vector<std::vector<std::uint32_t>> leaves(bricks.size());
  const auto note = [&](std::uint32_t v) {
    std::uint32_t brick = 0, leaf = 0;
    if (SheetVertexLeaf(bricks, v, brick, leaf)) leaves[brick].push_back(leaf);
  };
  for (const std::uint32_t v : error.missed_vertices) note(v);
  for (const std::uint32_t t : error.missed_triangles) {
    // A triangle with a finest cell's vertex is that cell's chord across a
    // crease or a tight curve, which no split of the other cell mends.
    bool finest = false;
    for (const std::uint32_t v : mesh.triangles[t]) {
      std::uint32_t brick = 0, leaf = 0;
      if (SheetVertexLeaf(bricks, v, brick, leaf) && bricks[brick].leaves[leaf].level == 0) {
        finest = true;
      }
    }
    for (const std::uint32_t v : mesh.triangles[t]) {
      if (!finest) note(v);
    }
    if (finest) ++missed.finest_triangles;
  }
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    std::vector<std::uint32_t>& list = leaves[b];
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](std::uint32_t n) { return bricks[b].leaves[n].level == 0; }),
               list.end());
    missed.merged += list.size();
  }
  return leaves;
}

// The Morton codes of the brick's leaves inside the code ranges (ascending, apart).
std::vector<Morton> LeavesIn(const BrickResult& brick,
                             const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
  std::vector<Morton> codes;
  std::size_t c = 0;
  for (const Leaf& leaf : brick.leaves) {
    while (c < ranges.size() && leaf.morton >= ranges[c].second) ++c;
    if (c == ranges.size()) break;
    if (leaf.morton >= ranges[c].first) codes.push_back(leaf.morton);
  }
  return codes;
}

// Splits the brick's leaves at `split` (ascending, levels ≥ 1) one level,
// or (`to_finest`) down to the finest cells: what their children merged
// into is split again. Returns the codes of the leaves the splits made.
std::vector<Morton> SplitBrickLeaves(const ClippedField& field, const Grid& grid,
                                     const BuildSettings& settings,
                                     std::vector<std::uint32_t> split, bool to_finest,
                                     Scratch& scratch, BrickResult& brick) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> first_codes;
  for (const std::uint32_t n : split) {
    const Leaf& leaf = brick.leaves[n];
    first_codes.emplace_back(leaf.morton, leaf.morton + (1u << (3 * leaf.level)));
  }
  while (!split.empty()) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> codes;  // [first, end) of each
    for (const std::uint32_t n : split) {
      const Leaf& leaf = brick.leaves[n];
      codes.emplace_back(leaf.morton, leaf.morton + (1u << (3 * leaf.level)));
    }
    SplitLeaves(field, grid, settings, split, scratch, brick);
    split.clear();
    if (!to_finest) break;
    std::size_t c = 0;
    for (std::uint32_t n = 0; n < brick.leaves.size() && c < codes.size(); ++n) {
      const Leaf& leaf = brick.leaves[n];
      while (c < codes.size() && leaf.morton >= codes[c].second) ++c;
      if (c < codes.size() && leaf.morton >= codes[c].first && leaf.level > 0) split.push_back(n);
    }
  }
  return LeavesIn(brick, first_codes);
}

}  // namespace

MissedLeaves SplitMissedLeaves(const ClippedField& field, const Grid& grid,
                               const BuildSettings& settings, const TriangleMesh& mesh,
                               const MeshError& error, bool to_finest, int threads,
                               WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                               const WorkTracker& tracker) {
  MissedLeaves missed;
  const std::vector<std::vector<std::uint32_t>> split =
      LeavesOfMissedPoints(bricks, mesh, error, missed);
  std::vector<std::uint32_t> splitting;
  for (std::uint32_t b = 0; b < split.size(); ++b) {
    if (!split[b].empty()) splitting.push_back(b);
  }
  // The bricks with the most leaves to split first, so that the threads end
  // together; each brick's splits depend on it alone.
  std::stable_sort(splitting.begin(), splitting.end(), [&](std::uint32_t a, std::uint32_t b) {
    return split[a].size() > split[b].size();
  });
  missed.made.resize(bricks.size());
  missed.split.assign(bricks.size(), 0);
  for (const std::uint32_t b : splitting) missed.split[b] = 1;
  ParallelFor(static_cast<std::int64_t>(splitting.size()), threads,
              [&](std::int64_t n, int worker) {
                tracker.CheckCancelled();
                const std::uint32_t b = splitting[static_cast<std::size_t>(n)];
                missed.made[b] = SplitBrickLeaves(field, grid, settings, split[b], to_finest,
                                                  scratch[worker], bricks[b]);
              });
  return missed;
}

}  // namespace zembra::toolkit::mesh
