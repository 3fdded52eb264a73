// The cells the distance search splits space into: one dyadic octree over
// the search region, fixed by the region alone, so that a cell is the same
// box for every point that meets it. Its enclosures can then be kept and
// shared between neighbouring points without changing any result.
#pragma once

#include <cstdint>

#include "toolkit/core/box.h"

namespace zembra::toolkit::distance {

/// A cell of the lattice: level 0 is the root cube, each level halves the side.
struct Cell {
  int level = 0;
  std::uint64_t i = 0, j = 0, k = 0;  ///< the index along x, y, z at its level

  friend bool operator==(const Cell&, const Cell&) = default;
};

/// The octree over a region: a cube from the region's low corner whose side
/// is a power of two at least the region's longest side. A cell's corner m
/// along an axis at level L is low + m·(side·2⁻ᴸ), one rounding in the sum, so
/// children share their parent's faces bit for bit. Cells are clipped to the
/// region: only zeros inside it count.
class CellLattice {
 public:
  /// The deepest level: cells 2⁻⁵⁰ of the root, below the coordinates' own
  /// precision (and indices stay exact as doubles).
  static constexpr int kDeepest = 50;

  explicit CellLattice(const Box3& region);

  const Box3& Region() const { return region_; }
  /// The root cube's side.
  double RootSide() const { return side_; }
  /// A cell's side at `level` (before clipping).
  double SideAt(int level) const;
  /// The cell's box clipped to the region; false when nothing of it is left.
  bool ClippedBox(const Cell& cell, Box3& box) const;
  /// Child `octant` (bits as OctantBits: x fastest).
  static Cell Child(const Cell& cell, int octant);
  /// The deepest level whose cells are at least `size` a side (0 when the
  /// root is smaller).
  int LevelForSize(double size) const;
  /// The cell at `level` holding coordinates at or above `point` (clamped to
  /// the lattice), per axis; used to find where a search starts.
  Cell CellAt(int level, const double point[3]) const;

 private:
  double Corner(int axis, int level, std::uint64_t m) const;

  Box3 region_;
  double side_ = 1.0;
  double sides_[kDeepest + 2] = {};  // side·2⁻ᴸ per level L, exact
};

}  // namespace zembra::toolkit::distance
