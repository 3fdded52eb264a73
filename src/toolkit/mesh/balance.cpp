#include "toolkit/mesh/balance.h"

namespace zembra::toolkit::mesh {

namespace {

// True when a leaf finer than `level` lies in the cube of that level at
// global cell `at` and touches the region that `touches` accepts (given a
// leaf's lowest cell and size).
template <class Touches>
bool FinerLeafIn(const LeafIndex& index, int level, const std::int64_t at[3],
                 const Touches& touches) {
  for (int a = 0; a < 3; ++a) {
    if (at[a] < 0) return false;
  }
  const BrickResult* brick = index.Brick(at[0] / kBrick, at[1] / kBrick, at[2] / kBrick);
  if (brick == nullptr) return false;
  const int local[3] = {static_cast<int>(at[0] % kBrick), static_cast<int>(at[1] % kBrick),
                        static_cast<int>(at[2] % kBrick)};
  const Leaf* covering = brick->LeafAt(local[0], local[1], local[2]);
  if (covering != nullptr && covering->level >= level) return false;
  const auto [first, last] = LeavesInCube(*brick, level, local[0], local[1], local[2]);
  for (std::size_t n = first; n < last; ++n) {
    const Leaf& leaf = brick->leaves[n];
    if (leaf.level < level && touches(KeyCell(leaf.key), std::int64_t{1} << leaf.level))
      return true;
  }
  return false;
}

bool MustSplit(const LeafIndex& index, const Leaf& leaf) {
  if (leaf.level < 2) return false;
  const std::array<std::int64_t, 3> c = KeyCell(leaf.key);
  const std::int64_t size = std::int64_t{1} << leaf.level, half = size / 2;
  const int child = leaf.level - 1;
  // Across each face: the four cubes of half the size along it.
  for (int n = 0; n < 3; ++n) {
    const int u = (n + 1) % 3, w = (n + 2) % 3;
    for (int side = 0; side < 2; ++side) {
      const std::int64_t plane = side ? c[n] + size : c[n];
      for (int q = 0; q < 4; ++q) {
        std::int64_t at[3];
        at[n] = side ? c[n] + size : c[n] - half;
        at[u] = c[u] + (q & 1) * half;
        at[w] = c[w] + (q >> 1) * half;
        const auto touches = [&](const std::array<std::int64_t, 3>& low, std::int64_t extent) {
          return low[n] == plane || low[n] + extent == plane;
        };
        if (FinerLeafIn(index, child, at, touches)) return true;
      }
    }
  }
  // Across each edge, diagonally: the two cubes of half the size along it.
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (int q = 0; q < 4; ++q) {
      const int ou = q & 1, ov = q >> 1;
      const std::int64_t line_u = ou ? c[u] + size : c[u], line_v = ov ? c[v] + size : c[v];
      for (int along = 0; along < 2; ++along) {
        std::int64_t at[3];
        at[a] = c[a] + along * half;
        at[u] = ou ? c[u] + size : c[u] - half;
        at[v] = ov ? c[v] + size : c[v] - half;
        const auto touches = [&](const std::array<std::int64_t, 3>& low, std::int64_t extent) {
          return (low[u] == line_u || low[u] + extent == line_u) &&
                 (low[v] == line_v || low[v] + extent == line_v);
        };
        if (FinerLeafIn(index, child, at, touches)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::vector<std::uint32_t> LeavesToSplit(const LeafIndex& index, const BrickResult& brick) {
  std::vector<std::uint32_t> split;
  for (std::size_t n = 0; n < brick.leaves.size(); ++n) {
    if (MustSplit(index, brick.leaves[n])) split.push_back(static_cast<std::uint32_t>(n));
  }
  return split;
}

}  // namespace zembra::toolkit::mesh
