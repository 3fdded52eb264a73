// The balance rule as the mesher's leaves see it: a leaf marks a neighbour
// across a face or an edge that is two or more levels coarser, in its own
// brick or the next, and nothing that only meets it at a corner or is one
// level coarser.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "toolkit/mesh/balance.h"

namespace zembra::toolkit::mesh {
namespace {

struct Cube {
  int level;
  std::int64_t i, j, k;  // lowest grid cell
};

std::array<std::int64_t, 3> BrickOf(const Cube& c) {
  return {c.i / kBrick, c.j / kBrick, c.k / kBrick};
}

// The bricks holding the two leaves, each brick's leaves in Morton order.
std::vector<BrickResult> BricksWith(const Cube& coarse, const Cube& fine) {
  std::vector<BrickResult> bricks;
  for (const Cube& c : {coarse, fine}) {
    const auto at = BrickOf(c);
    auto brick = std::find_if(bricks.begin(), bricks.end(),
                              [&](const BrickResult& b) { return b.brick == at; });
    if (brick == bricks.end()) {
      bricks.emplace_back().brick = at;
      brick = bricks.end() - 1;
    }
    Leaf leaf;
    leaf.key = CellKey(c.i, c.j, c.k);
    leaf.morton = LocalMorton(static_cast<int>(c.i % kBrick), static_cast<int>(c.j % kBrick),
                              static_cast<int>(c.k % kBrick));
    leaf.level = static_cast<std::uint8_t>(c.level);
    brick->leaves.push_back(leaf);
  }
  for (BrickResult& brick : bricks) {
    std::sort(brick.leaves.begin(), brick.leaves.end(),
              [](const Leaf& a, const Leaf& b) { return a.morton < b.morton; });
    brick.IndexLeaves();
  }
  return bricks;
}

TEST(Balance, AFinerLeafMarksTheCoarseLeavesItTouchesAlongAFaceOrAnEdge) {
  const struct {
    const char* what;
    Cube coarse, fine;
    bool marked;
  } cases[] = {
      {"across a face", {3, 8, 8, 8}, {1, 6, 8, 8}, true},
      {"across the far face", {3, 8, 8, 8}, {0, 16, 12, 9}, true},
      {"one level coarser", {3, 8, 8, 8}, {2, 4, 8, 8}, false},
      {"across an edge", {3, 8, 8, 8}, {0, 7, 7, 8}, true},
      {"across an edge, further along it", {3, 8, 8, 8}, {1, 16, 6, 12}, true},
      {"at a corner only", {3, 8, 8, 8}, {0, 7, 7, 7}, false},
      {"apart", {3, 8, 8, 8}, {0, 5, 8, 8}, false},
      {"in the next brick, across a face", {5, 32, 0, 0}, {2, 28, 0, 0}, true},
      {"in the next brick, across an edge", {5, 32, 32, 0}, {3, 24, 24, 8}, true},
      {"in the brick above, apart", {4, 0, 0, 16}, {1, 2, 4, 36}, false},
      {"in the brick above, across a face", {4, 0, 0, 16}, {1, 2, 4, 32}, true},
  };
  for (const auto& c : cases) {
    const std::vector<BrickResult> bricks = BricksWith(c.coarse, c.fine);
    const LeafIndex index(bricks);
    const auto fine_brick = BrickOf(c.fine);
    const BrickResult& brick = *std::find_if(
        bricks.begin(), bricks.end(), [&](const BrickResult& b) { return b.brick == fine_brick; });
    const Leaf& fine = *std::find_if(brick.leaves.begin(), brick.leaves.end(), [&](const Leaf& l) {
      return l.key == CellKey(c.fine.i, c.fine.j, c.fine.k);
    });
    std::vector<LeafSlot> coarse;
    EXPECT_EQ(CoarseNeighbours(index, bricks, brick, fine, coarse), c.marked) << c.what;
    for (const LeafSlot& slot : coarse) {  // once for each face or edge it is found across
      const Leaf& found = bricks[slot.brick].leaves[slot.leaf];
      EXPECT_EQ(found.key, CellKey(c.coarse.i, c.coarse.j, c.coarse.k)) << c.what;
    }
  }
}

}  // namespace
}  // namespace zembra::toolkit::mesh
