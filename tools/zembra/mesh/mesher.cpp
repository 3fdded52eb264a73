/*
 * Turns the zero set of a field into one triangle mesh, brick by brick. An octree search lists the
 * bricks that may hold surface, a first parallel pass places the vertices of each, and a second
 * makes the triangles once every brick's vertex offset is known. The pieces are then copied into
 * one mesh in brick order. Tasks write to results chosen by task index and to scratch memory
 * chosen by worker, so they need no locks, and the order of the output does not depend on which
 * thread finishes first. CheckMeshMemory is a separate check to make before meshing.
 */
#include "mesh/mesher.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

#include "common/parallel_for.h"
#include "common/usage_error.h"
#include "mesh/brick.h"
#include "mesh/brick_mesher.h"
#include "mesh/quads.h"

namespace zembra::tool::mesh {

namespace {

// The bricks that may hold surface, in octree (Morton) order.
void FindBricks(const ClippedField& field, const Grid& grid, std::array<std::int64_t, 3> at,
                std::int64_t span, std::vector<std::array<std::int64_t, 3>>& bricks,
                EvaluationCounts& counts, std::uint64_t& visited) {
  Vec3 low, high;
  for (int a = 0; a < 3; ++a) {
    const std::int64_t first = at[a] * kBrick;
    // The root span is rounded up to a power of two, so some nodes start beyond the grid and are
    // dropped here.
    if (first >= grid.cells[a]) return;
    // The last brick may be partial: with 100 cells on an axis, brick 3 runs from cell 96 to 100.
    const std::int64_t last = std::min((at[a] + span) * kBrick, grid.cells[a]);
    low[a] = grid.Coordinate(a, first);
    high[a] = grid.Coordinate(a, last);
  }
  if (field.HasEnclosures()) {
    ++visited;
    const Interval range = field.Enclose(low, high, counts);
    // An enclosure that excludes zero rules out the whole subtree. Without enclosures nothing is
    // pruned, and every brick inside the grid is listed.
    if (range.AllPositive() || range.AllNegative()) return;
  }
  if (span == 1) {
    bricks.push_back(at);
    return;
  }
  const std::int64_t half = span / 2;
  for (int child = 0; child < 8; ++child) {
    FindBricks(field, grid,
               {at[0] + (child & 1) * half, at[1] + ((child >> 1) & 1) * half,
                at[2] + ((child >> 2) & 1) * half},
               half, bricks, counts, visited);
  }
}

std::uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // When the system cannot tell, the largest value makes the memory check pass instead of refusing
  // every mesh.
  if (pages <= 0 || page_size <= 0) return ~std::uint64_t{0};
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

}  // namespace

void CheckMeshMemory(const Box3& box, int resolution) {
  if (resolution < 2) {
    throw UsageError("resolution " + std::to_string(resolution) + " is too coarse: give at least 2");
  }
  // CellKey gives each axis 21 bits; a larger index would spill into the next axis and make keys
  // collide.
  if (resolution >= kMaxCoordinate) {
    throw UsageError("resolution " + std::to_string(resolution) + " is too fine: at most " +
                     std::to_string(kMaxCoordinate - 1));
  }
  const Grid grid = MakeGrid(box, resolution);
  // Surface cells grow with the area; allow for twice the box's own surface,
  // each cell with its record, vertices and triangles (about 160 bytes).
  const double nx = static_cast<double>(grid.cells[0]), ny = static_cast<double>(grid.cells[1]),
               nz = static_cast<double>(grid.cells[2]);
  // The cell count caps the estimate for small grids. A 100-cell cube gives min(120000, 1000000)
  // cells, about 19 MB, while a 10-cell cube gives min(1200, 1000), so the cap applies.
  const double surface_cells = std::min(4.0 * (nx * ny + ny * nz + nz * nx), nx * ny * nz);
  const double bytes = 160.0 * surface_cells;
  const double available = static_cast<double>(PhysicalMemory());
  if (bytes > available) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "resolution %d could need about %.0f GB of memory, more than this machine's %.0f GB",
                  resolution, bytes / 1e9, available / 1e9);
    throw UsageError(text);
  }
}

TriangleMesh MeshZeroSet(const FieldSource& source, const Box3& box, const MeshOptions& options,
                         MeshStats* stats) {
  const auto start = std::chrono::steady_clock::now();
  const Grid grid = MakeGrid(box, options.resolution);
  const ClippedField field(source, grid);
  const int threads = std::max(1, options.threads);
  const int asked_block =
      options.prune_block > 0 ? options.prune_block : DefaultPruneBlock(options.resolution);
  // Rounds down to a power of two within the brick edge, the sizes that halving a brick produces:
  // 6 becomes 4, and 100 becomes 32.
  int prune_block = 1;
  while (prune_block * 2 <= std::clamp(asked_block, 1, kBrick)) prune_block *= 2;

  EvaluationCounts discovery_counts;
  std::uint64_t visited = 0;
  std::vector<std::array<std::int64_t, 3>> brick_cells;
  // The smallest power of two, in bricks, that covers the longest axis, so that halving ends
  // exactly at single bricks. For 100 cells it is 4, as 2 * 32 falls short.
  std::int64_t span = 1;
  for (int a = 0; a < 3; ++a) {
    while (span * kBrick < grid.cells[a]) span *= 2;
  }
  // The octree's top levels are split into a fixed frontier of subtrees (the
  // same for any thread count), searched in parallel and joined in order.
  std::vector<std::array<std::int64_t, 3>> frontier = {{0, 0, 0}};
  std::int64_t frontier_span = span;
  // Three levels give at most 512 subtrees. A span of 4 stops after two, with 64 nodes of one
  // brick each; a span of 1 keeps the single root. These upper nodes are split without an
  // enclosure test, which starts in FindBricks at frontier_span.
  for (int level = 0; level < 3 && frontier_span > 1; ++level) {
    std::vector<std::array<std::int64_t, 3>> children;
    frontier_span /= 2;
    for (const auto& at : frontier) {
      for (int child = 0; child < 8; ++child) {
        children.push_back({at[0] + (child & 1) * frontier_span, at[1] + ((child >> 1) & 1) * frontier_span,
                            at[2] + ((child >> 2) & 1) * frontier_span});
      }
    }
    frontier = std::move(children);
  }
  struct Subtree {
    std::vector<std::array<std::int64_t, 3>> bricks;
    EvaluationCounts counts;
    std::uint64_t visited = 0;
  };
  std::vector<Subtree> subtrees(frontier.size());
  ParallelFor(static_cast<std::int64_t>(frontier.size()), threads, [&](std::int64_t n, int) {
    Subtree& subtree = subtrees[static_cast<std::size_t>(n)];
    FindBricks(field, grid, frontier[static_cast<std::size_t>(n)], frontier_span, subtree.bricks,
               subtree.counts, subtree.visited);
  });
  // The frontier was expanded in the same child order that FindBricks uses, so joining the lists
  // in sequence keeps the whole in Morton order.
  for (const Subtree& subtree : subtrees) {
    brick_cells.insert(brick_cells.end(), subtree.bricks.begin(), subtree.bricks.end());
    discovery_counts += subtree.counts;
    visited += subtree.visited;
  }

  std::vector<BrickResult> bricks(brick_cells.size());
  std::unordered_map<Key, std::uint32_t> brick_index;
  brick_index.reserve(bricks.size() * 2);
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    bricks[b].brick = brick_cells[b];
    // The key packs brick indices, not cell indices, and maps them to a position in `bricks`; a
    // brick that was pruned has no entry.
    brick_index.emplace(CellKey(brick_cells[b][0], brick_cells[b][1], brick_cells[b][2]),
                        static_cast<std::uint32_t>(b));
  }

  std::unique_ptr<ProgressReporter> progress;
  // Each brick advances the progress twice, once in each pass.
  if (options.show_progress) progress = std::make_unique<ProgressReporter>("meshing", 2 * bricks.size());
  std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
  const std::int64_t brick_count = static_cast<std::int64_t>(bricks.size());
  ParallelFor(brick_count, threads, [&](std::int64_t b, int worker) {
    MeshBrick(field, grid, prune_block, scratch[static_cast<std::size_t>(worker)], bricks[b]);
    if (progress) progress->Advance();
  });

  // Running sum of vertex counts: bricks with 5, 3 and 4 vertices get offsets 0, 5 and 8. It must
  // be complete before the next pass, which is handed all the bricks and whose triangles are later
  // copied unchanged, so their indices must already count from the start of the mesh.
  std::uint32_t vertex_count = 0;
  for (BrickResult& brick : bricks) {
    brick.vertex_offset = vertex_count;
    vertex_count += static_cast<std::uint32_t>(brick.vertices.size());
  }
  ParallelFor(brick_count, threads, [&](std::int64_t b, int worker) {
    TriangulateBrick(field, grid, bricks, brick_index, scratch[static_cast<std::size_t>(worker)], bricks[b]);
    if (progress) progress->Advance();
  });
  if (progress) progress->Finish();

  TriangleMesh mesh;
  // Triangle counts are known only after the second pass. The extra last entry holds the total,
  // which sizes the array.
  std::vector<std::size_t> triangle_offsets(bricks.size() + 1, 0);
  for (std::size_t b = 0; b < bricks.size(); ++b) {
    triangle_offsets[b + 1] = triangle_offsets[b] + bricks[b].triangles.size();
  }
  mesh.vertices.resize(vertex_count);
  mesh.triangles.resize(triangle_offsets.back());
  // The offsets give each brick its own range of both arrays, so the copies never overlap.
  ParallelFor(brick_count, threads, [&](std::int64_t b, int) {
    BrickResult& brick = bricks[static_cast<std::size_t>(b)];
    std::copy(brick.vertices.begin(), brick.vertices.end(), mesh.vertices.begin() + brick.vertex_offset);
    std::copy(brick.triangles.begin(), brick.triangles.end(),
              mesh.triangles.begin() + static_cast<std::ptrdiff_t>(triangle_offsets[static_cast<std::size_t>(b)]));
    brick.vertices = {};
    brick.triangles = {};
  });
  // Added up only now, because MeshBrick counts into its own brick's result while the passes run.
  EvaluationCounts counts = discovery_counts;
  for (const BrickResult& brick : bricks) {
    counts += brick.counts;
    visited += brick.cells_visited;
  }

  if (stats != nullptr) {
    // With enclosures this counts octree nodes and blocks tested; without them it counts the cells
    // of every brick.
    stats->cells_visited = visited;
    stats->evaluations = counts;
    stats->dense_grid_points = grid.PointCount();
    stats->vertices = mesh.vertices.size();
    stats->triangles = mesh.triangles.size();
    stats->cells = grid.cells;
    stats->cell_size = grid.cell_size;
    stats->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return mesh;
}

}  // namespace zembra::tool::mesh
