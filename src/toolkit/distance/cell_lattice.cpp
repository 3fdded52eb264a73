#include "toolkit/distance/cell_lattice.h"

#include <algorithm>
#include <cmath>

#include "numeric/interval.h"

namespace zembra::toolkit::distance {

CellLattice::CellLattice(const Box3& region) : region_(region) {
  // Rounded up first, so that the root cube holds the exact region even when
  // the computed side fell half an ulp short.
  const double longest = interval_detail::Up(LongestSide(region));
  side_ = std::exp2(std::ceil(std::log2(longest)));
  while (side_ < longest) side_ *= 2.0;
  for (int level = 0; level <= kDeepest + 1; ++level) sides_[level] = std::ldexp(side_, -level);
}

double CellLattice::SideAt(int level) const { return sides_[level]; }

double CellLattice::Corner(int axis, int level, std::uint64_t m) const {
  // m times a power of two is exact (m < 2⁵³), so children share their
  // parent's faces bit for bit.
  return region_.min[axis] + static_cast<double>(m) * sides_[level];
}

bool CellLattice::ClippedBox(const Cell& cell, Box3& box) const {
  const std::uint64_t index[3] = {cell.i, cell.j, cell.k};
  for (int a = 0; a < 3; ++a) {
    box.min[a] = std::max(region_.min[a], Corner(a, cell.level, index[a]));
    box.max[a] = std::min(region_.max[a], Corner(a, cell.level, index[a] + 1));
    if (!(box.min[a] <= box.max[a])) return false;
  }
  return true;
}

Cell CellLattice::Child(const Cell& cell, int octant) {
  const auto bits = OctantBits(octant);
  return {cell.level + 1, 2 * cell.i + static_cast<std::uint64_t>(bits[0]),
          2 * cell.j + static_cast<std::uint64_t>(bits[1]),
          2 * cell.k + static_cast<std::uint64_t>(bits[2])};
}

int CellLattice::LevelForSize(double size) const {
  if (!(size < side_)) return 0;
  int level = static_cast<int>(std::floor(std::log2(side_ / size)));
  level = std::clamp(level, 0, kDeepest);
  while (level > 0 && SideAt(level) < size) --level;
  while (level < kDeepest && SideAt(level + 1) >= size) ++level;
  return level;
}

Cell CellLattice::CellAt(int level, const double point[3]) const {
  const double count = std::ldexp(1.0, level);
  std::uint64_t index[3];
  for (int a = 0; a < 3; ++a) {
    const double q = std::floor((point[a] - region_.min[a]) / SideAt(level));
    index[a] = static_cast<std::uint64_t>(std::clamp(q, 0.0, count - 1.0));
  }
  return {level, index[0], index[1], index[2]};
}

}  // namespace zembra::toolkit::distance
