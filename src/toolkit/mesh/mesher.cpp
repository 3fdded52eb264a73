#include "toolkit/mesh/mesher.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "toolkit/core/error.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/parallel.h"
#include "toolkit/field/nan_scan.h"
#include "toolkit/mesh/balance.h"
#include "toolkit/mesh/brick.h"
#include "toolkit/mesh/brick_scratch.h"
#include "toolkit/mesh/contour.h"
#include "toolkit/mesh/flat_patches.h"
#include "toolkit/mesh/quad_diagonals.h"
#include "toolkit/mesh/leaf_index.h"
#include "toolkit/mesh/mesh_error.h"
#include "toolkit/mesh/mesh_topology.h"
#include "toolkit/mesh/octree_builder.h"
#include "toolkit/mesh/tolerance_refinement.h"

namespace zembra::toolkit::mesh {

namespace {

using BrickIndex = std::array<std::int64_t, 3>;

// The octree child `child` of the node at `at` whose children span `half` bricks.
BrickIndex ChildAt(const BrickIndex& at, int child, std::int64_t half) {
  const std::array<int, 3> upper = OctantBits(child);
  return {at[0] + upper[0] * half, at[1] + upper[1] * half, at[2] + upper[2] * half};
}

// The box of the node at `at` spanning `span` bricks; false when it starts
// past the grid.
bool NodeBox(const Grid& grid, const BrickIndex& at, std::int64_t span, Interval (&box)[3]) {
  for (int a = 0; a < 3; ++a) {
    const std::int64_t first = at[a] * kBrick;
    if (first >= grid.cells[a]) return false;
    box[a] = Interval(grid.Coordinate(a, first), grid.Coordinate(a, (at[a] + span) * kBrick));
  }
  return true;
}

// What the octree search found: the bricks that may hold surface, in octree
// order, with the weight of each (how far its enclosure reaches to either
// side of zero, which says roughly how much surface it holds), and what the
// search cost.
struct BrickSearch {
  std::vector<BrickIndex> bricks;
  std::vector<double> weights;
  EvaluationCounts counts;
  std::uint64_t visited = 0;
};

// The bricks below the node at `at`, whose enclosure `range` holds zero,
// that may hold surface, in octree (Morton) order: the children's
// enclosures in one batch.
void FindBricks(const ClippedField& field, const Grid& grid, BrickIndex at, std::int64_t span,
                const Interval& range, BrickSearch& search) {
  if (span == 1) {
    search.bricks.push_back(at);
    const double reach = std::min(-range.lo, range.hi);
    search.weights.push_back(reach > 0.0 ? reach : 0.0);
    return;
  }
  const std::int64_t half = span / 2;
  BrickIndex children[8];
  Interval x[8], y[8], z[8], ranges[8];
  int n = 0;
  for (int child = 0; child < 8; ++child) {
    Interval box[3];
    if (!NodeBox(grid, ChildAt(at, child, half), half, box)) continue;
    children[n] = ChildAt(at, child, half);
    x[n] = box[0], y[n] = box[1], z[n] = box[2];
    ranges[n] = Interval::Entire();  // with values only, nothing is known
    ++n;
  }
  if (field.HasEnclosures()) {
    search.visited += static_cast<std::uint64_t>(n);
    field.EncloseBoxes(static_cast<std::size_t>(n), x, y, z, ranges, search.counts);
  }
  for (int c = 0; c < n; ++c) {
    if (ranges[c].AllPositive() || ranges[c].AllNegative()) continue;
    FindBricks(field, grid, children[c], half, ranges[c], search);
  }
}

// FindBricks from the node at `at`, its own box enclosed first.
void FindBricksFrom(const ClippedField& field, const Grid& grid, BrickIndex at, std::int64_t span,
                    BrickSearch& search) {
  Interval box[3];
  if (!NodeBox(grid, at, span, box)) return;
  Interval range = Interval::Entire();
  if (field.HasEnclosures()) {
    ++search.visited;
    range = field.Enclose({box[0].lo, box[1].lo, box[2].lo}, {box[0].hi, box[1].hi, box[2].hi},
                          search.counts);
    if (range.AllPositive() || range.AllNegative()) return;
  }
  FindBricks(field, grid, at, span, range, search);
}

// The pruning block for the options: a power of two up to a brick.
int PruneBlock(const MeshOptions& options) {
  const int asked =
      options.prune_block > 0 ? options.prune_block : DefaultPruneBlock(options.resolution);
  int block = 1;
  while (block * 2 <= std::clamp(asked, 1, kBrick)) block *= 2;
  return block;
}

// Searches the octree of bricks. Its top levels are split into a fixed
// frontier of subtrees (the same for any thread count), searched in
// parallel and joined in order.
BrickSearch FindSurfaceBricks(const ClippedField& field, const Grid& grid, int threads,
                              const WorkTracker& tracker) {
  std::int64_t span = 1;
  for (int a = 0; a < 3; ++a) {
    while (span * kBrick < grid.cells[a]) span *= 2;
  }
  std::vector<BrickIndex> frontier = {{0, 0, 0}};
  std::int64_t frontier_span = span;
  for (int level = 0; level < 3 && frontier_span > 1; ++level) {
    std::vector<BrickIndex> children;
    frontier_span /= 2;
    for (const BrickIndex& at : frontier) {
      for (int child = 0; child < 8; ++child) children.push_back(ChildAt(at, child, frontier_span));
    }
    frontier = std::move(children);
  }
  std::vector<BrickSearch> subtrees(frontier.size());
  ParallelFor(static_cast<std::int64_t>(frontier.size()), threads, [&](std::int64_t n, int) {
    tracker.CheckCancelled();
    BrickSearch& subtree = subtrees[static_cast<std::size_t>(n)];
    FindBricksFrom(field, grid, frontier[static_cast<std::size_t>(n)], frontier_span, subtree);
  });
  BrickSearch all;
  for (const BrickSearch& subtree : subtrees) {
    all.bricks.insert(all.bricks.end(), subtree.bricks.begin(), subtree.bricks.end());
    all.weights.insert(all.weights.end(), subtree.weights.begin(), subtree.weights.end());
    all.counts += subtree.counts;
    all.visited += subtree.visited;
  }
  return all;
}

// Rewrites the brick's vertices and kept crossings in leaf order, dropping
// those of leaves that balance split.
void Compact(BrickResult& brick) {
  std::vector<Vec3> vertices, points;
  vertices.reserve(brick.vertices.size());
  points.reserve(brick.edge_points.size());
  for (Leaf& leaf : brick.leaves) {
    const std::uint32_t first_vertex = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), brick.vertices.begin() + leaf.first_vertex,
                    brick.vertices.begin() + leaf.first_vertex + leaf.sheets);
    leaf.first_vertex = first_vertex;
    const int stored = std::popcount(static_cast<unsigned>(leaf.stored_edges));
    const std::uint32_t first_point = static_cast<std::uint32_t>(points.size());
    points.insert(points.end(), brick.edge_points.begin() + leaf.first_edge_point,
                  brick.edge_points.begin() + leaf.first_edge_point + stored);
    leaf.first_edge_point = first_point;
  }
  brick.vertices = std::move(vertices);
  brick.edge_points = std::move(points);
}

// How the octrees are built for the options.
BuildSettings SettingsFor(const MeshOptions& options, const Grid& grid, const Box3& box) {
  BuildSettings settings;
  settings.adaptive = !options.uniform;
  settings.tolerance = options.uniform           ? 0.0
                       : options.tolerance > 0.0 ? options.tolerance
                                                 : DefaultTolerance(grid.cell_size);
  settings.prune_block = PruneBlock(options);
  settings.searched_error =
      settings.adaptive ? settings.tolerance : DefaultTolerance(grid.cell_size);
  for (int a = 0; a < 3; ++a) {
    settings.scale = std::max({settings.scale, std::fabs(box.min[a]), std::fabs(box.max[a])});
  }
  return settings;
}

// The bricks' indices from the largest weight down (ties in brick order):
// the order to hand them to the threads in, the heaviest first, so that the
// threads end together. Each brick's result depends on it alone.
std::vector<std::size_t> HeaviestFirst(const std::vector<double>& weights) {
  std::vector<std::size_t> order(weights.size());
  for (std::size_t b = 0; b < order.size(); ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return weights[a] > weights[b]; });
  return order;
}

// The 2:1 balance across bricks, and the bricks' lists rewritten in leaf order.
void Rebalance(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
               int threads, WorkerScratch& scratch, std::vector<BrickResult>& bricks,
               const WorkTracker& tracker) {
  BalanceOctrees(field, grid, settings, threads, scratch, bricks, tracker);
  ParallelForRuns(static_cast<std::int64_t>(bricks.size()), threads,
                  [&](std::int64_t b, int) { Compact(bricks[static_cast<std::size_t>(b)]); });
}

// Passes 1 and 2: each brick's octree, then (adaptive) the 2:1 balance
// across bricks, and the bricks' lists rewritten in leaf order.
void BuildOctrees(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                  int threads, const std::vector<std::size_t>& order, WorkerScratch& scratch,
                  std::vector<BrickResult>& bricks, WorkTracker& tracker) {
  const std::int64_t count = static_cast<std::int64_t>(bricks.size());
  ParallelFor(count, threads, [&](std::int64_t n, int worker) {
    tracker.CheckCancelled();
    BuildBrick(field, grid, settings, scratch[worker], bricks[order[static_cast<std::size_t>(n)]]);
    tracker.Advance();
  });
  if (settings.adaptive) Rebalance(field, grid, settings, threads, scratch, bricks, tracker);
}

// The bricks' sheet and edge vertices numbered in brick order.
void NumberVertices(std::vector<BrickResult>& bricks) {
  std::uint32_t vertex_count = 0;
  for (BrickResult& brick : bricks) {
    brick.vertex_offset = vertex_count;
    vertex_count += static_cast<std::uint32_t>(brick.vertices.size() + brick.edge_vertices.size());
  }
}

// The bricks at `chosen` (all when empty), the most leaves first.
std::vector<std::size_t> ChosenHeaviestFirst(const std::vector<BrickResult>& bricks,
                                             const std::vector<std::uint8_t>& chosen) {
  std::vector<double> leaves(bricks.size());
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    leaves[b] = static_cast<double>(bricks[b].leaves.size());
  }
  std::vector<std::size_t> order = HeaviestFirst(leaves);
  if (!chosen.empty()) {
    order.erase(
        std::remove_if(order.begin(), order.end(), [&](std::size_t b) { return chosen[b] == 0; }),
        order.end());
  }
  return order;
}

// Passes 3 and 4: the edge vertices, numbered in brick order, then the
// triangles, each brick looking up its neighbours' leaves.
void ContourBricks(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                   int threads, WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                   WorkTracker& tracker) {
  const std::int64_t count = static_cast<std::int64_t>(bricks.size());
  const LeafIndex index(bricks);
  const std::vector<std::size_t> order = ChosenHeaviestFirst(bricks, {});
  ParallelForRuns(
      count, threads,
      [&](std::int64_t n, int worker) {
        tracker.CheckCancelled();
        MakeEdgeVertices(grid, index, !settings.adaptive, scratch[worker].contour,
                         bricks[order[static_cast<std::size_t>(n)]]);
        tracker.Advance();
      },
      Runs::kDealt);
  NumberVertices(bricks);
  ParallelForRuns(
      count, threads,
      [&](std::int64_t n, int worker) {
        tracker.CheckCancelled();
        MakeTriangles(field, grid, index, !settings.adaptive, settings.searched_error,
                      scratch[worker].contour, bricks[order[static_cast<std::size_t>(n)]]);
        tracker.Advance();
      },
      Runs::kDealt);
}

// The marked bricks and every brick next to one across a face, an edge or
// a corner: those whose lookups reach into a marked one.
std::vector<std::uint8_t> WithNeighbours(const LeafIndex& index,
                                         const std::vector<BrickResult>& bricks,
                                         const std::vector<std::uint8_t>& marked) {
  std::vector<std::uint8_t> near = marked;
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    if (marked[b] == 0) continue;
    const BrickIndex& at = bricks[b].brick;
    for (int d = 0; d < 27; ++d) {
      const BrickResult* next =
          index.Brick(at[0] + d % 3 - 1, at[1] + d / 3 % 3 - 1, at[2] + d / 9 - 1);
      if (next != nullptr) near[static_cast<std::size_t>(next - bricks.data())] = 1;
    }
  }
  return near;
}

// Makes the brick's edge vertices again (its neighbours' leaves changed);
// true when they differ from what it had.
bool EdgeVerticesChanged(const Grid& grid, const LeafIndex& index, ContourMemory& memory,
                         BrickResult& brick) {
  const std::vector<Vec3> before = brick.edge_vertices;
  std::vector<std::uint16_t> emitted(brick.leaves.size());
  for (std::size_t n = 0; n < emitted.size(); ++n) emitted[n] = brick.leaves[n].emitted_edges;
  MakeEdgeVertices(grid, index, false, memory, brick);
  for (std::size_t n = 0; n < emitted.size(); ++n) {
    if (emitted[n] != brick.leaves[n].emitted_edges) return true;
  }
  if (before.size() != brick.edge_vertices.size()) return true;
  return !before.empty() &&
         std::memcmp(before.data(), brick.edge_vertices.data(), before.size() * sizeof(Vec3)) != 0;
}

// The brick's triangles, made when the vertices were numbered from
// `old_offsets`, renumbered for the bricks' offsets now. Every vertex they
// name lies in a brick whose vertices are as they were.
void Renumber(const std::vector<std::uint32_t>& old_offsets, const std::vector<BrickResult>& bricks,
              BrickResult& brick) {
  for (std::array<std::uint32_t, 3>& t : brick.triangles) {
    for (std::uint32_t& v : t) {
      if (v >= kFaceVertexTag) continue;
      const std::size_t owner = static_cast<std::size_t>(
          std::upper_bound(old_offsets.begin(), old_offsets.end(), v) - old_offsets.begin() - 1);
      v = bricks[owner].vertex_offset + (v - old_offsets[owner]);
    }
  }
}

// Passes 3 and 4 after the refinement changed the leaves of the `changed`
// bricks. A brick's edge vertices depend on its own leaves and its
// neighbours'; its triangles on those and on its neighbours' vertices.
// Only the bricks those changed are contoured again; the others keep their
// triangles, renumbered: the same mesh as contouring every brick.
void RecontourChanged(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                      int threads, WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                      const std::vector<std::uint8_t>& changed, WorkTracker& tracker) {
  const LeafIndex index(bricks);
  const std::vector<std::uint8_t> near = WithNeighbours(index, bricks, changed);
  std::vector<std::uint8_t> edges_changed = changed;
  const std::vector<std::size_t> edge_order = ChosenHeaviestFirst(bricks, near);
  ParallelForRuns(
      static_cast<std::int64_t>(edge_order.size()), threads,
      [&](std::int64_t n, int worker) {
        tracker.CheckCancelled();
        const std::size_t b = edge_order[static_cast<std::size_t>(n)];
        if (changed[b] != 0) {
          MakeEdgeVertices(grid, index, false, scratch[worker].contour, bricks[b]);
        } else if (EdgeVerticesChanged(grid, index, scratch[worker].contour, bricks[b])) {
          edges_changed[b] = 1;
        }
      },
      Runs::kDealt);
  std::vector<std::uint32_t> old_offsets(bricks.size());
  for (std::size_t b = 0; b < bricks.size(); ++b) old_offsets[b] = bricks[b].vertex_offset;
  NumberVertices(bricks);
  std::vector<std::uint8_t> again = WithNeighbours(index, bricks, edges_changed);
  for (std::size_t b = 0; b < bricks.size(); ++b) again[b] |= near[b];
  const std::vector<std::size_t> order = ChosenHeaviestFirst(bricks, again);
  ParallelForRuns(
      static_cast<std::int64_t>(order.size()), threads,
      [&](std::int64_t n, int worker) {
        tracker.CheckCancelled();
        MakeTriangles(field, grid, index, false, settings.searched_error, scratch[worker].contour,
                      bricks[order[static_cast<std::size_t>(n)]]);
        tracker.Advance();
      },
      Runs::kDealt);
  ParallelForRuns(static_cast<std::int64_t>(bricks.size()), threads, [&](std::int64_t b, int) {
    if (again[static_cast<std::size_t>(b)] == 0) {
      Renumber(old_offsets, bricks, bricks[static_cast<std::size_t>(b)]);
    }
  });
}

// What the search and the bricks cost and made, summed.
struct MeshTally {
  EvaluationCounts counts;
  std::uint64_t visited = 0;
  double max_error = 0.0;
  std::array<std::uint64_t, kLeafSizes> by_size = {};
};

MeshTally Tally(const BrickSearch& search, const std::vector<BrickResult>& bricks) {
  MeshTally tally;
  tally.counts = search.counts;
  tally.visited = search.visited;
  for (const BrickResult& brick : bricks) {
    tally.counts += brick.counts;
    tally.visited += brick.cells_visited;
    tally.max_error = std::max(tally.max_error, brick.max_error);
    for (const Leaf& leaf : brick.leaves) ++tally.by_size[leaf.level];
  }
  return tally;
}

void FillStats(const TriangleMesh& mesh, const Grid& grid, double tolerance, const MeshTally& tally,
               const MeshError& measured, int threads, std::chrono::steady_clock::time_point start,
               MeshStats& stats) {
  const MeshTopology topology = TopologyOf(mesh, threads);
  stats.cells_visited = tally.visited;
  stats.evaluations = tally.counts;
  stats.dense_grid_points = grid.PointCount();
  stats.vertices = mesh.vertices.size();
  stats.triangles = mesh.triangles.size();
  stats.cells = grid.cells;
  stats.cell_size = grid.cell_size;
  stats.tolerance = tolerance;
  stats.max_error = tally.max_error;
  if (tolerance > 0.0 && measured.counts.Total() > 0) {
    // Every vertex, midpoint and centroid was measured.
    stats.max_error = measured.max_error;
    stats.max_error_at = {measured.worst_at[0], measured.worst_at[1], measured.worst_at[2]};
    stats.past_tolerance = measured.past_tolerance;
  }
  stats.leaves_by_size = tally.by_size;
  stats.components = topology.components;
  stats.euler_characteristic = topology.euler_characteristic;
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bricks' vertices (sheet and edge vertices in brick order, then every
// brick's face vertices) and triangles, joined in brick order into `mesh`
// (whose storage serves again); `runs` gets where each brick's lie.
void JoinBricks(std::vector<BrickResult>& bricks, int threads, MeshRuns& runs, TriangleMesh& mesh) {
  std::vector<std::size_t> triangle_offsets(bricks.size() + 1, 0);
  std::uint32_t face_vertex_count = 0;
  const std::uint32_t edge_end =
      bricks.empty() ? 0
                     : bricks.back().vertex_offset +
                           static_cast<std::uint32_t>(bricks.back().vertices.size() +
                                                      bricks.back().edge_vertices.size());
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    triangle_offsets[b + 1] = triangle_offsets[b] + bricks[b].triangles.size();
    bricks[b].face_vertex_offset = edge_end + face_vertex_count;
    face_vertex_count += static_cast<std::uint32_t>(bricks[b].face_vertices.size());
  }
  runs.vertex_ends.clear();
  for (const BrickResult& brick : bricks) {
    runs.vertex_ends.push_back(
        brick.vertex_offset +
        static_cast<std::uint32_t>(brick.vertices.size() + brick.edge_vertices.size()));
  }
  for (const BrickResult& brick : bricks) {
    runs.vertex_ends.push_back(brick.face_vertex_offset +
                               static_cast<std::uint32_t>(brick.face_vertices.size()));
  }
  runs.triangle_ends.assign(triangle_offsets.begin() + 1, triangle_offsets.end());
  mesh.vertices.resize(edge_end + face_vertex_count);
  mesh.triangles.resize(triangle_offsets.back());
  ParallelForRuns(static_cast<std::int64_t>(bricks.size()), threads, [&](std::int64_t n, int) {
    const std::size_t b = static_cast<std::size_t>(n);
    BrickResult& brick = bricks[b];
    auto out = mesh.vertices.begin() + static_cast<std::ptrdiff_t>(brick.vertex_offset);
    out = std::copy(brick.vertices.begin(), brick.vertices.end(), out);
    std::copy(brick.edge_vertices.begin(), brick.edge_vertices.end(), out);
    std::copy(brick.face_vertices.begin(), brick.face_vertices.end(),
              mesh.vertices.begin() + static_cast<std::ptrdiff_t>(brick.face_vertex_offset));
    auto triangle = mesh.triangles.begin() + static_cast<std::ptrdiff_t>(triangle_offsets[b]);
    for (std::array<std::uint32_t, 3> t : brick.triangles) {
      for (std::uint32_t& v : t) {
        if (v >= kFaceVertexTag) v = brick.face_vertex_offset + (v - kFaceVertexTag);
      }
      *triangle++ = t;
    }
  });
}

// Flags the vertices of the crossed edges in the mesh joined from the bricks.
void MarkEdgeVertices(const std::vector<BrickResult>& bricks, const TriangleMesh& mesh,
                      std::vector<std::uint8_t>& flags) {
  flags.assign(mesh.vertices.size(), 0);
  for (const BrickResult& brick : bricks) {
    const std::size_t first = brick.vertex_offset + brick.vertices.size();
    std::fill_n(flags.begin() + static_cast<std::ptrdiff_t>(first), brick.edge_vertices.size(), 1);
  }
}

// Rounds of refinement past the first contouring. The first splits the
// merged leaves that miss one level, which mostly suffices; the few that
// still miss then split down to the finest cells, though the leaves that
// the balance splits after them may merge into cells that miss again.
constexpr int kRefinementRounds = 8;

// The balance after the refinement's splits, looking only from the leaves
// they made (the octrees were balanced before); the bricks' lists that
// changed rewritten in leaf order. Returns the bricks that either split.
std::vector<std::uint8_t> RebalanceSplits(const ClippedField& field, const Grid& grid,
                                          const BuildSettings& settings, int threads,
                                          WorkerScratch& scratch, std::vector<BrickResult>& bricks,
                                          MissedLeaves& missed, const WorkTracker& tracker) {
  BalanceScope scope;
  scope.sources = std::move(missed.made);
  BalanceOctrees(field, grid, settings, threads, scratch, bricks, tracker, &scope);
  std::vector<std::uint8_t> changed = std::move(missed.split);
  std::vector<std::size_t> compacted;
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    changed[b] |= scope.split[b];
    if (changed[b] != 0) compacted.push_back(b);
  }
  ParallelForRuns(static_cast<std::int64_t>(compacted.size()), threads, [&](std::int64_t n, int) {
    Compact(bricks[compacted[static_cast<std::size_t>(n)]]);
  });
  return changed;
}

// Passes 3 to 5: contours the octrees and measures the mesh (adaptive); while
// points past the tolerance lie on merged leaves, splits those leaves,
// balances and contours again what that changed (`every_brick`: every
// brick). `measured` sums every round's evaluations and holds the last
// mesh's errors. With `finer_follows`, stops as soon as points past the
// tolerance lie on the finest cells, which only a finer grid mends, and
// sets `finest_missed`.
TriangleMesh ContourToTolerance(const ClippedField& field, const Grid& grid,
                                const BuildSettings& settings, int threads, WorkerScratch& scratch,
                                std::vector<BrickResult>& bricks, bool every_brick,
                                bool finer_follows, MeshError& measured, bool& finest_missed,
                                std::vector<std::uint8_t>& edge_vertices, WorkTracker& tracker) {
  EvaluationCounts counts;
  // This round's mesh and the last's, which the measurement's memory
  // refers to; each round's storage serves the round after next.
  TriangleMesh meshes[2];
  MeasuredPoints memory;
  std::vector<std::uint8_t> changed;  // by the last round's splits and balance
  for (int round = 0;; ++round) {
    if (round == 0 || every_brick) {
      ContourBricks(field, grid, settings, threads, scratch, bricks, tracker);
    } else {
      RecontourChanged(field, grid, settings, threads, scratch, bricks, changed, tracker);
    }
    MeshRuns runs;
    TriangleMesh& mesh = meshes[round % 2];
    JoinBricks(bricks, threads, runs, mesh);
    if (!settings.adaptive) return std::move(mesh);
    MarkEdgeVertices(bricks, mesh, edge_vertices);
    measured =
        MeasureMeshError(field, grid.cell_size, settings.tolerance, threads, mesh, &memory, &runs);
    counts += measured.counts;
    measured.counts = counts;
    if (measured.past_tolerance == 0 || round == kRefinementRounds) return std::move(mesh);
    MissedLeaves missed = SplitMissedLeaves(field, grid, settings, mesh, measured, round > 0,
                                            threads, scratch, bricks, tracker);
    if (finer_follows && missed.finest_triangles > 0) {
      finest_missed = true;
      return std::move(mesh);
    }
    if (missed.merged == 0) return std::move(mesh);
    changed = RebalanceSplits(field, grid, settings, threads, scratch, bricks, missed, tracker);
  }
}

// The mesh's triangles from `first` on, with the vertices they use.
TriangleMesh TrianglesFrom(const TriangleMesh& mesh, std::size_t first) {
  TriangleMesh part;
  std::vector<std::uint32_t> index(mesh.vertices.size(), UINT32_MAX);
  for (std::size_t t = first; t < mesh.triangles.size(); ++t) {
    std::array<std::uint32_t, 3> triangle;
    for (int c = 0; c < 3; ++c) {
      std::uint32_t& at = index[mesh.triangles[t][c]];
      if (at == UINT32_MAX) {
        at = static_cast<std::uint32_t>(part.vertices.size());
        part.vertices.push_back(mesh.vertices[mesh.triangles[t][c]]);
      }
      triangle[c] = at;
    }
    part.triangles.push_back(triangle);
  }
  return part;
}

// The flat faces of the mesh at the cost of their outline (MergeFlatPatches).
// The triangles made are measured as the mesh was, so that the measured
// error covers every point of the mesh made; the points past the tolerance
// are then those of the mesh before and those of the triangles made.
void MergeFlatFaces(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                    int threads, TriangleMesh& mesh, MeshError& measured) {
  const FlatMerge merge =
      MergeFlatPatches(mesh, kFlatness * grid.cell_size, kThinAngleSine, threads);
  if (merge.dropped == 0) return;
  const MeshError made = MeasureMeshError(field, grid.cell_size, settings.tolerance, threads,
                                          TrianglesFrom(mesh, merge.first_made));
  measured.counts += made.counts;
  measured.past_tolerance += made.past_tolerance;
  if (made.max_error > measured.max_error) {
    measured.max_error = made.max_error;
    measured.worst_at = made.worst_at;
  }
  measured.missed_vertices.clear();  // they named the mesh before
  measured.missed_triangles.clear();
}

// The crossed edges' fans replaced by their rings' diagonals where safe
// (SplitRingsByDiagonals), measured as the flat faces' triangles are.
void SplitByDiagonals(const ClippedField& field, const Grid& grid, const BuildSettings& settings,
                      int threads, const std::vector<std::uint8_t>& edge_vertices,
                      TriangleMesh& mesh, MeshError& measured) {
  const DiagonalSplit split = SplitRingsByDiagonals(field, grid.cell_size, settings.tolerance,
                                                    threads, edge_vertices, mesh);
  measured.counts += split.made.counts;
  if (split.replaced == 0) return;
  // The count stays the mesh's: a ring with a new point past the tolerance
  // stays a fan, so what the made triangles find past it are the mesh's own
  // points (vertices, the rings' outer edges' midpoints), counted already.
  if (split.made.max_error > measured.max_error) {
    measured.max_error = split.made.max_error;
    measured.worst_at = split.made.worst_at;
  }
  measured.missed_vertices.clear();  // they named the mesh before
  measured.missed_triangles.clear();
}

// One mesh of the zero set on one grid, what it cost and what was measured.
struct GridMesh {
  TriangleMesh mesh;
  MeshTally tally;
  MeshError measured;
  bool finest_missed = false;  ///< points past the tolerance on the finest cells
};

// The passes on `grid`: the octree search, the bricks' octrees, and the
// contouring to the tolerance. `finer_follows`: stop where only a finer
// grid could meet the tolerance (GridMesh::finest_missed).
GridMesh MeshOnGrid(const FieldSource& source, const Grid& grid, const MeshOptions& options,
                    const BuildSettings& settings, int threads, bool finer_follows,
                    const WorkControl& work) {
  const ClippedField field(source, grid);
  const WorkTracker search_tracker(work, 1);
  BrickSearch search = FindSurfaceBricks(field, grid, threads, search_tracker);
  std::vector<BrickResult> bricks(search.bricks.size());
  for (std::size_t b = 0; b < bricks.size(); ++b) bricks[b].brick = search.bricks[b];
  WorkTracker tracker(work, 3 * bricks.size());
  WorkerScratch scratch(threads);
  BuildOctrees(field, grid, settings, threads, HeaviestFirst(search.weights), scratch, bricks,
               tracker);
  GridMesh result;
  std::vector<std::uint8_t> edge_vertices;
  result.mesh = ContourToTolerance(field, grid, settings, threads, scratch, bricks,
                                   options.contour_every_brick, finer_follows, result.measured,
                                   result.finest_missed, edge_vertices, tracker);
  if (finer_follows && result.measured.past_tolerance > 0) result.finest_missed = true;
  // Only the mesh kept: one a finer grid replaces is not worth the merge.
  if (settings.adaptive && !options.quick && !(finer_follows && result.finest_missed)) {
    SplitByDiagonals(field, grid, settings, threads, edge_vertices, result.mesh, result.measured);
    MergeFlatFaces(field, grid, settings, threads, result.mesh, result.measured);
  }
  tracker.Finish();
  result.tally = Tally(search, bricks);
  result.tally.counts += result.measured.counts;
  return result;
}

// Cells must be large enough for doubles (CheckCellSize), and neighbouring
// grid points distinct coordinates (a tiny box far from the origin would
// give them the same).
void CheckGridCells(const Grid& grid, const std::string& division) {
  CheckCellSize(grid.cell_size, division, "cell");
  for (int a = 0; a < 3; ++a) {
    const std::int64_t last = grid.cells[a];
    if (!(grid.Coordinate(a, 1) > grid.Coordinate(a, 0)) ||
        !(grid.Coordinate(a, last) > grid.Coordinate(a, last - 1))) {
      throw BoxTooSmallFor(grid.cell_size, division, "cell");
    }
  }
}

// Throws UsageError when meshing on the grid could need more memory than
// the process may have. Surface cells grow with the area; allow for twice
// the box's own surface, each cell with its leaf, vertices, crossings and
// four triangles (about 250 bytes), and every thread's scratch and stack.
void CheckGridMemory(const Grid& grid, int threads, const std::string& what) {
  const double nx = static_cast<double>(grid.cells[0]), ny = static_cast<double>(grid.cells[1]),
               nz = static_cast<double>(grid.cells[2]);
  const double surface_cells = std::min(4.0 * (nx * ny + ny * nz + nz * nx), nx * ny * nz);
  const double bytes =
      250.0 * surface_cells +
      static_cast<double>(Scratch::kFixedBytes + ThreadStackBytes()) * ResolveThreads(threads);
  CheckMemory(static_cast<std::uint64_t>(bytes), what);
}

// The levels below the grid's cell, up to the depth asked for, whose grids an
// adaptive mesh may go to: each must be addressable by the keys, and its
// neighbouring points distinct coordinates. Only the box and the options
// set it, never the machine, so that a mesh's bytes do not depend on where
// it was made.
int DepthLimit(const Grid& grid, const MeshOptions& options) {
  if (options.uniform) return 0;
  int levels = 0;
  for (; levels < options.depth; ++levels) {
    if (static_cast<std::int64_t>(options.resolution) << (levels + 1) >= kMaxCoordinate) break;
    try {
      CheckGridCells(FinerGrid(grid, levels + 1), "a finer grid");
    } catch (const UsageError&) {
      break;
    }
  }
  return levels;
}

// Throws UsageError when the mesh a level finer than `made` could need more
// memory than the process may have: its surface takes four times the
// cells, each with its leaf, vertices, crossings and four triangles (about
// 250 bytes, as CheckGridMemory counts them).
void CheckFinerMemory(const GridMesh& made, int threads) {
  std::uint64_t leaves = 0;
  for (const std::uint64_t n : made.tally.by_size) leaves += n;
  const double bytes =
      4.0 * 250.0 * static_cast<double>(leaves) +
      static_cast<double>(Scratch::kFixedBytes + ThreadStackBytes()) * ResolveThreads(threads);
  CheckMemory(static_cast<std::uint64_t>(bytes), "refining the mesh below the grid's cell");
}

}  // namespace

void CheckTolerance(double tolerance) {
  // A distance compared with others, never squared: any normal double will
  // do, while a subnormal one has lost bits.
  if (!(tolerance >= DBL_MIN) || !std::isfinite(tolerance)) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "tolerance %.6g is not a distance: give a positive number of at least %.3g",
                  tolerance, DBL_MIN);
    throw UsageError(text);
  }
}

void CheckMeshOptions(const Box3& box, const MeshOptions& options) {
  const int resolution = options.resolution;
  if (resolution < 2) {
    throw UsageError("resolution " + std::to_string(resolution) +
                     " is too coarse: give at least 2");
  }
  if (resolution >= kMaxCoordinate) {
    throw UsageError("resolution " + std::to_string(resolution) + " is too fine: at most " +
                     std::to_string(kMaxCoordinate - 1));
  }
  CheckBox(box);
  const std::string division = std::to_string(resolution) + " cells";
  CheckCellSize(LongestSide(box) / resolution, division, "cell");
  const Grid grid = MakeGrid(box, resolution);
  CheckGridCells(grid, division);
  if (options.tolerance != 0.0) CheckTolerance(options.tolerance);
  if (options.uniform && options.tolerance != 0.0) {
    throw UsageError("a uniform mesh merges no cells: give a tolerance or uniform, not both");
  }
  if (options.depth < 0 || options.depth > kMaxDepth) {
    throw UsageError("depth must be 0 to " + std::to_string(kMaxDepth) +
                     " levels below the grid's cell, got " + std::to_string(options.depth));
  }
  if (options.uniform && options.depth != 0) {
    throw UsageError("a uniform mesh keeps the grid's cells: give a depth or uniform, not both");
  }
  const int block = options.prune_block;
  if (block != 0 && block != 1 && block != 2 && block != 4 && block != 8 && block != 16) {
    throw UsageError("the pruning block must be 1, 2, 4, 8 or 16 cells, got " +
                     std::to_string(block));
  }
  if (options.threads < 0) {
    throw UsageError("threads must be 0 (every CPU) or more, got " +
                     std::to_string(options.threads));
  }
  CheckGridMemory(grid, options.threads, "resolution " + std::to_string(resolution));
}

TriangleMesh MeshZeroSet(const FieldSource& source, const Box3& box, const MeshOptions& options,
                         MeshStats* stats, const WorkControl& work) {
  const auto start = std::chrono::steady_clock::now();
  CheckMeshOptions(box, options);
  const NanScan scan = RequireNumbers(source, box);
  const Grid grid = MakeGrid(box, options.resolution);
  const int threads = ResolveThreads(options.threads);
  const BuildSettings settings = SettingsFor(options, grid, box);
  const int depth_limit = DepthLimit(grid, options);
  // Where the grid's finest cells miss the tolerance, the whole mesh is made
  // again on a grid a level finer, up to the depth limit. The finer grids
  // keep the coarser ones' points, bit for bit.
  // Each level's progress takes a share of the whole as if it cost twice
  // the level above's.
  const double shares = static_cast<double>((2 << depth_limit) - 1);
  const auto level_work = [&](int level) {
    return PartOfWork(work, static_cast<double>((1 << level) - 1) / shares,
                      static_cast<double>((2 << level) - 1) / shares);
  };
  int levels = 0;
  GridMesh made =
      MeshOnGrid(source, grid, options, settings, threads, depth_limit > 0, level_work(0));
  EvaluationCounts counts = made.tally.counts;
  std::uint64_t visited = made.tally.visited;
  while (made.finest_missed && levels < depth_limit) {
    CheckFinerMemory(made, threads);
    ++levels;
    made = {};  // not kept beside the finer mesh
    made = MeshOnGrid(source, FinerGrid(grid, levels), options, settings, threads,
                      levels < depth_limit, level_work(levels));
    counts += made.tally.counts;
    visited += made.tally.visited;
  }
  WorkTracker(work, 1).Finish();
  made.tally.counts = counts;
  made.tally.counts.values += scan.points;
  made.tally.visited = visited;
  TriangleMesh mesh = std::move(made.mesh);
  // The mesh is the product: one that is not what the mesher promises must
  // fail loudly rather than reach a file as if it were.
  if (const std::string defect = MeshDefect(mesh, threads); !defect.empty()) {
    throw std::logic_error("the mesh made is not a closed manifold surface: " + defect);
  }
  if (stats != nullptr) {
    FillStats(mesh, grid, settings.tolerance, made.tally, made.measured, threads, start,
              *stats);
    stats->dense_grid_points = FinerGrid(grid, levels).PointCount();  // for the mesh made
    stats->refined_levels = static_cast<std::uint64_t>(levels);
    stats->depth_limit = static_cast<std::uint64_t>(depth_limit);
  }
  return mesh;
}

}  // namespace zembra::toolkit::mesh
