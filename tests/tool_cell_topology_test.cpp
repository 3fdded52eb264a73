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

// The join rules a cell may see on its other faces: an ambiguous face joins
// only where the cell links its inside corners itself.
std::vector<unsigned> LegalJoins(unsigned mask, int shared_face) {
  std::vector<unsigned> joins = {0};
  for (int face = 0; face < 6; ++face) {
    if (face == shared_face || !FaceAmbiguous(mask, face) || !InsideDiagonalConnected(mask, face))
      continue;
    const std::size_t n = joins.size();
    for (std::size_t i = 0; i < n; ++i) joins.push_back(joins[i] | (1u << face));
  }
  return joins;
}

TEST(CellTopology, NeighboursNeverShareTwoContourPiecesOfAFace) {
  // Cell A below, cell B above along z; A's top corners are B's bottom corners.
  int ambiguous_faces = 0;
  for (unsigned corners = 0; corners < (1u << 12); ++corners) {
    const unsigned lower = corners & 0xFF;
    const unsigned upper = ((corners >> 4) & 0x0F) | ((corners >> 8) << 4);
    if (!FaceAmbiguous(lower, 5)) continue;
    ++ambiguous_faces;
    const bool join = JoinInsideAcrossFace(lower, upper, 2);
    const unsigned lower_join = join ? 1u << 5 : 0;
    const unsigned upper_join = join ? 1u << 4 : 0;
    for (unsigned lower_others : LegalJoins(lower, 5)) {
      for (unsigned upper_others : LegalJoins(upper, 4)) {
        const CellComponents a = ComputeComponents(lower, lower_join | lower_others);
        const CellComponents b = ComputeComponents(upper, upper_join | upper_others);
        // The shared face's four crossed edges, seen from A (z offset 1) and B (z offset 0).
        const int a_edges[4] = {EdgeIndex(0, 0, 1), EdgeIndex(0, 1, 1), EdgeIndex(1, 0, 1),
                                EdgeIndex(1, 1, 1)};
        const int b_edges[4] = {EdgeIndex(0, 0, 0), EdgeIndex(0, 1, 0), EdgeIndex(1, 0, 0),
                                EdgeIndex(1, 1, 0)};
        bool one_sheet_in_a = true, one_sheet_in_b = true;
        for (int q = 1; q < 4; ++q) {
          one_sheet_in_a = one_sheet_in_a && a.of_edge[a_edges[q]] == a.of_edge[a_edges[0]];
          one_sheet_in_b = one_sheet_in_b && b.of_edge[b_edges[q]] == b.of_edge[b_edges[0]];
        }
        ASSERT_FALSE(one_sheet_in_a && one_sheet_in_b)
            << "corners " << corners << ": both cells join the face's two contour pieces";
      }
    }
  }
  EXPECT_EQ(ambiguous_faces, 2 * 256);
}

}  // namespace
}  // namespace zembra::toolkit::mesh
