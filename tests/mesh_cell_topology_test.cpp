// How a cell's crossed edges group into sheets, and the face rule that keeps
// the dual mesh manifold: two neighbouring cells never join their sheets
// along two separate contour pieces of the face they share.
#include <gtest/gtest.h>

#include <vector>

#include "toolkit/mesh/cell_topology.h"

namespace zembra::toolkit::mesh {
namespace {

struct SheetCase {
  const char* what;
  unsigned mask;
  int sheets;
  int crossed_edges;
};

TEST(CellTopology, SheetsOfTypicalSignPatterns) {
  const SheetCase cases[] = {
      {"one corner", 0b00000001, 1, 3},
      {"one face (four corners)", 0b00001111, 1, 4},
      {"two corners along an edge", 0b00000011, 1, 4},
      {"two corners on a face diagonal", 0b00001001, 2, 6},
      {"two corners on the body diagonal", 0b10000001, 2, 6},
      {"all but one corner", 0b11111110, 1, 3},
  };
  for (const SheetCase& c : cases) {
    const CellComponents components = ComputeComponents(c.mask, 0);
    int crossed = 0;
    for (int e = 0; e < 12; ++e) crossed += components.of_edge[e] >= 0;
    EXPECT_EQ(components.count, c.sheets) << c.what;
    EXPECT_EQ(crossed, c.crossed_edges) << c.what;
  }
}

TEST(CellTopology, JoiningTheInsideCornersOfAFaceMergesTheirSheets) {
  const unsigned diagonal = 0b00001001;  // corners 0 and 3: the z = 0 face's diagonal
  ASSERT_TRUE(FaceAmbiguous(diagonal, 4));
  EXPECT_EQ(ComputeComponents(diagonal, 0).count, 2);
  EXPECT_EQ(ComputeComponents(diagonal, 1u << 4).count, 1);
}

}  // namespace
}  // namespace zembra::toolkit::mesh
