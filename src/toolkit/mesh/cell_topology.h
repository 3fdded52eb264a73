// The topology of one grid cell for dual contouring: which of its twelve
// edges the surface crosses, and how those crossings group into separate
// surface sheets, so that each sheet gets a vertex of its own.
//
// Corners are numbered by their offsets: bit 0 for x, bit 1 for y, bit 2 for z.
// Edge e runs along axis e / 4; its offsets (u, v) along the two other axes,
// taken in increasing axis order, are e % 2 and (e / 2) % 2. Face f lies on
// axis f / 2 at offset f % 2. A corner mask has bit c set when corner c is
// inside the solid.
#pragma once

#include <array>
#include <cstdint>

namespace zembra::toolkit::mesh {

/// The two axes other than `axis`, in increasing order.
constexpr std::array<int, 2> OtherAxes(int axis) {
  if (axis == 0) return {1, 2};
  if (axis == 1) return {0, 2};
  return {0, 1};
}

/// The two corners of edge `edge` (the lower one first along its axis).
constexpr std::array<int, 2> EdgeCorners(int edge) {
  const int axis = edge / 4;
  const std::array<int, 2> other = OtherAxes(axis);
  const int low = ((edge & 1) << other[0]) | (((edge >> 1) & 1) << other[1]);
  return {low, low | (1 << axis)};
}

/// The edge along `axis` at offsets `u`, `v` (0 or 1) on the other two axes in increasing order.
constexpr int EdgeIndex(int axis, int u, int v) { return axis * 4 + u + 2 * v; }

/// True when the surface crosses `edge`: one end inside, the other outside.
inline bool EdgeCrossed(unsigned corner_mask, int edge) {
  const std::array<int, 2> corners = EdgeCorners(edge);
  return ((corner_mask >> corners[0]) & 1u) != ((corner_mask >> corners[1]) & 1u);
}

/// True when the face's corners alternate inside, outside around it (the
/// face is crossed four times and its contour could pair either way).
bool FaceAmbiguous(unsigned corner_mask, int face);

/// The most sheets a cell's sign pattern has.
constexpr int kMaxSheets = 4;

/// How the crossed edges of a cell group into sheets.
struct CellComponents {
  int count = 0;
  std::array<std::int8_t, 12> of_edge{};  ///< sheet of each edge, −1 if not crossed
};

/// Groups the crossed edges into sheets: two crossings are on one sheet when
/// the contour on a face joins them. On an ambiguous face the contour cuts
/// off each inside corner, unless bit f of `join_inside_faces` is set, when
/// it cuts off each outside corner instead. Sheets are numbered in the order
/// of their lowest edge.
CellComponents ComputeComponents(unsigned corner_mask, unsigned join_inside_faces);

/// The contour pieces on face `face` of a cell, as ComputeComponents joins
/// the crossed edges there: pairs of edges, each with the face corner it
/// cuts off (or −1 on a face crossed twice, where no corner is singled out).
/// Returns their number: 0, 1 or 2 (an ambiguous face).
struct FacePiece {
  int edges[2];
  int corner;
};
int FacePieces(unsigned corner_mask, int face, bool join_inside, FacePiece pieces[2]);

/// The lattice of a cell and its eight children: 3 × 3 × 3 points, point
/// (x, y, z) at bit x + 3·y + 9·z, set where inside.
constexpr int LatticeBit(int x, int y, int z) { return x + 3 * y + 9 * z; }

/// The corner mask of child (cx, cy, cz) (each 0 or 1) of a lattice.
unsigned ChildMask(std::uint32_t lattice, int cx, int cy, int cz);

/// The corner mask of the cell itself: the lattice's eight corners.
unsigned CoarseMask(std::uint32_t lattice);

/// True when the surface that the children's sign patterns describe is one
/// disk whose boundary is the cell's own contour, so that one vertex for the
/// whole cell keeps the surface's topology: the cell and every child have at
/// most one sheet and no ambiguous face, no edge of the cell is crossed
/// twice, no face holds a closed contour, and the children's patch has Euler
/// characteristic 1 (no second sheet, hole or handle inside).
bool LatticeIsOneDisk(std::uint32_t lattice);

}  // namespace zembra::toolkit::mesh
