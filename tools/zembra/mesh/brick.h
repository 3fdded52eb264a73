// What the mesher's passes share: the bricks the grid is cut into (the
// unit of parallel work), the record each surface cell leaves for the quad
// pass, and the per-thread scratch memory.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "mesh/cell_topology.h"
#include "mesh/grid.h"
#include "mesh/qef.h"

namespace zembra::tool::mesh {

constexpr int kBrick = 32;               // brick edge, in cells
constexpr int kMaxCoordinate = 1 << 21;  // cell indices per axis that a key can hold
constexpr std::uint8_t kNoSheet = 0xF;   // an edge the surface does not cross
constexpr std::uint8_t kQueued = 2;      // a corner value wanted in the next batch

/// A cell (or brick) by its indices, 21 bits each.
using Key = std::uint64_t;

inline Key CellKey(std::int64_t i, std::int64_t j, std::int64_t k) {
  return static_cast<Key>(i) | (static_cast<Key>(j) << 21) | (static_cast<Key>(k) << 42);
}

/// The sign rule: inside where the value is below zero (a zero of either sign is outside).
inline bool Inside(double value) { return value < 0.0; }

// A cell that the surface crosses, as the quad pass needs it.
struct CellRecord {
  Key key;
  std::uint64_t sheet_of_edge;  // four bits per edge, kNoSheet where not crossed
  std::uint32_t first_vertex;   // in its brick's vertex list
  std::uint8_t corner_mask;

  int Sheet(int edge) const { return static_cast<int>((sheet_of_edge >> (4 * edge)) & 0xF); }
};

struct BrickResult {
  std::array<std::int64_t, 3> brick = {0, 0, 0};
  std::vector<CellRecord> cells;  // ascending keys
  std::vector<Vec3> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  EvaluationCounts counts;
  std::uint64_t cells_visited = 0;
  std::uint32_t vertex_offset = 0;
};

// One crossed edge: the bracket of its root search, then its Hermite sample.
struct EdgeCrossing {
  Vec3 start;         // the edge's lower end
  int axis;
  double a, b;        // the bracket, in edge lengths from the start
  double fa, fb;      // the values there
  double t;           // the current estimate
  double value_change;
  int kept_side;
  bool searching;
  bool settled;       // point and normal found from the first gradient
  Vec3 point;         // the crossing
  Vec3 normal;        // the unit outward normal there
  bool has_normal;
};

// A cell the surface crosses, waiting for its edges' crossings.
struct PendingCell {
  int i, j, k;
  unsigned mask;
  CellComponents components;
};

// Per-thread working memory for one brick, reused from brick to brick.
struct Scratch {
  static constexpr int kSpan = kBrick + 3;  // points from −1 to kBrick + 1
  std::vector<double> values = std::vector<double>(kSpan * kSpan * kSpan);
  std::vector<std::uint8_t> known = std::vector<std::uint8_t>(kSpan * kSpan * kSpan);
  std::vector<std::uint8_t> candidate = std::vector<std::uint8_t>(kBrick * kBrick * kBrick);
  static constexpr int kEdgeSpan = kBrick + 1;
  std::vector<std::int32_t> edge_slot = std::vector<std::int32_t>(kEdgeSpan * kEdgeSpan * kEdgeSpan * 3);
  std::vector<EdgeCrossing> edges;
  std::vector<PendingCell> cells;
  std::vector<double> xs, ys, zs, out;
  std::vector<int> pending;
  std::vector<std::int32_t> cell_index = std::vector<std::int32_t>(kBrick * kBrick * kBrick);
};

}  // namespace zembra::tool::mesh
