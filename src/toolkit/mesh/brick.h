// What the mesher's passes share: the bricks the grid is cut into (the unit
// of parallel work), how their octrees are built, and the octree leaves each
// brick holds (the cells that the surface crosses, of any size from one grid
// cell to the whole brick).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "toolkit/mesh/grid.h"
#include "toolkit/mesh/mesh_stats.h"

namespace zembra::toolkit::mesh {

constexpr int kBrickLevels = 5;            // a brick is one octree cell of this level
constexpr int kBrick = 1 << kBrickLevels;  // brick edge, in grid cells
constexpr int kMaxCoordinate = 1 << 21;    // cell indices per axis that a key can hold
constexpr std::uint8_t kNoSheet = 0xF;     // an edge the surface does not cross
static_assert(kBrickLevels < kLeafSizes, "the summary counts leaves of every size");

/// How a brick's octree is built.
struct BuildSettings {
  bool adaptive = true;    ///< test cells above the finest level for a vertex of their own
  double tolerance = 0.0;  ///< the largest plane distance a large cell's vertex may have
  int prune_block = 4;     ///< uniform: enclosures stop at blocks of this many cells
  double scale = 1.0;      ///< the box's extent, for the crossing search
  /// A vertex error up to this is reported to first order; past it, as searched.
  double searched_error = 0.0;
};

/// What every phase of building a brick reads: the field, its grid and the settings.
struct BuildInputs {
  const ClippedField& field;
  const Grid& grid;
  const BuildSettings& settings;
};

/// A cell by its lowest grid indices, 21 bits each.
using Key = std::uint64_t;

inline Key CellKey(std::int64_t i, std::int64_t j, std::int64_t k) {
  return static_cast<Key>(i) | (static_cast<Key>(j) << 21) | (static_cast<Key>(k) << 42);
}
inline std::array<std::int64_t, 3> KeyCell(Key key) {
  return {static_cast<std::int64_t>(key & 0x1FFFFF),
          static_cast<std::int64_t>((key >> 21) & 0x1FFFFF), static_cast<std::int64_t>(key >> 42)};
}

/// A cell's Morton code inside its brick (kBrickLevels bits an axis).
using Morton = std::uint32_t;
static_assert(3 * kBrickLevels <= 31, "a brick's Morton codes fit their type");

/// The Morton code of a cell's indices inside its brick.
inline Morton LocalMorton(int i, int j, int k) {
  Morton code = 0;
  for (int b = 0; b < kBrickLevels; ++b) {
    code |= static_cast<Morton>((((i >> b) & 1) << (3 * b)) | (((j >> b) & 1) << (3 * b + 1)) |
                                (((k >> b) & 1) << (3 * b + 2)));
  }
  return code;
}

/// A leaf of the octree that the surface crosses: a cube of 2^level grid
/// cells with one vertex per surface sheet. Leaves above the finest level
/// have exactly one sheet and keep the signs of their 3 × 3 × 3 lattice.
struct Leaf {
  Key key = 0;        ///< its lowest grid indices
  Morton morton = 0;  ///< LocalMorton of its lowest indices in its brick
  std::uint8_t level = 0;
  std::uint8_t corner_mask = 0;
  std::uint8_t sheets = 0;
  std::uint8_t chord_faces = 0;     ///< several sheets, parted by chord midpoints alone
  std::uint8_t join_faces = 0;      ///< finest: the ambiguous faces whose inside corners join
  std::uint16_t stored_edges = 0;   ///< own edges whose crossing is kept, 12 bits
  std::uint16_t emitted_edges = 0;  ///< own edges whose mesh vertex this leaf makes
  std::uint32_t lattice = 0;        ///< level ≥ 1: inside bits of the lattice
  std::uint64_t sheet_of_edge =
      ~std::uint64_t{0};                ///< four bits per edge, kNoSheet where not crossed
  std::uint32_t first_vertex = 0;       ///< its sheet vertices, in the brick's list
  std::uint32_t first_edge_point = 0;   ///< its kept crossings, in edge order
  std::uint32_t first_edge_vertex = 0;  ///< the edge vertices it makes, in edge order

  int Size() const { return 1 << level; }
  int Sheet(int edge) const { return static_cast<int>((sheet_of_edge >> (4 * edge)) & 0xF); }
};

/// One brick's leaves (ascending Morton code), their vertices, and then the
/// contouring's output for the brick.
struct BrickResult {
  std::array<std::int64_t, 3> brick = {0, 0, 0};
  std::vector<Leaf> leaves;
  std::vector<Vec3> vertices;       ///< sheet vertices of the leaves
  std::vector<Vec3> edge_points;    ///< the leaves' kept crossings
  std::vector<Vec3> edge_vertices;  ///< vertices on minimal crossed edges
  std::vector<Vec3> face_vertices;  ///< vertices on faces between cells
  std::vector<std::array<std::uint32_t, 3>> triangles;
  EvaluationCounts counts;
  std::uint64_t cells_visited = 0;
  double max_error = 0.0;           ///< the largest vertex error measured (see MeshStats)
  std::uint32_t vertex_offset = 0;  ///< of `vertices`, then `edge_vertices`, in the mesh
  std::uint32_t face_vertex_offset = 0;
  /// For each block of kLeafBlock³ cells in Morton order, the first leaf at
  /// or past the block's first code, and leaves.size() after the last block
  /// (IndexLeaves): a block's own leaves are a short run to search.
  std::vector<std::uint32_t> block_first;

  static constexpr int kLeafBlockLevels = 2;
  static constexpr int kLeafBlocks = 1 << (3 * (kBrickLevels - kLeafBlockLevels));

  /// Sets block_first from `leaves` (ascending Morton codes).
  void IndexLeaves();
  /// The leaf holding the brick-local cell (i, j, k), or nullptr.
  const Leaf* LeafAt(int i, int j, int k) const;
  /// LeafAt where that leaf spans whole blocks (level ≥ kLeafBlockLevels),
  /// else nullptr: without a search.
  const Leaf* BlockLeafAt(int i, int j, int k) const;
};

}  // namespace zembra::toolkit::mesh
