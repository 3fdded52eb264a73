/*
 * Works out, from the inside/outside bits of a cell's eight corners, which crossed edges belong to
 * the same sheet of surface. Bit a of a corner's number is its offset along axis a, an edge is 4 *
 * axis plus two offset bits, and a face is 2 * axis plus its side. Ambiguous faces are settled
 * first, from the masks of both cells that share them; ComputeComponents then takes those
 * decisions and joins edges face by face in a union-find.
 */
#include "mesh/cell_topology.h"

namespace zembra::tool::mesh {

namespace {

// The two axes other than `axis`, in increasing order.
std::array<int, 2> OtherAxes(int axis) {
  if (axis == 0) return {1, 2};
  if (axis == 1) return {0, 2};
  return {0, 1};
}

// The face's four corners in cyclic order: offsets (0,0), (1,0), (1,1), (0,1)
// on its two other axes.
std::array<int, 4> FaceCycle(int face) {
  const int axis = face / 2;
  const int side = face % 2;
  const std::array<int, 2> other = OtherAxes(axis);
  const int base = side << axis;
  const int bu = 1 << other[0];
  const int bv = 1 << other[1];
  // Face 3, the upper y face, gives base 2, bu 1 and bv 4, so the cycle is 2, 3, 7, 6.
  return {base, base | bu, base | bu | bv, base | bv};
}

// The edge joining two corners that differ in one bit.
int EdgeBetween(int a, int b) {
  const int differ = a ^ b;
  const int axis = differ == 1 ? 0 : differ == 2 ? 1 : 2;
  const std::array<int, 2> other = OtherAxes(axis);
  return EdgeIndex(axis, (a >> other[0]) & 1, (a >> other[1]) & 1);
}

bool Inside(unsigned mask, int corner) { return ((mask >> corner) & 1u) != 0; }

int Find(std::array<int, 12>& parent, int e) {
  while (parent[e] != e) e = parent[e] = parent[parent[e]];
  return e;
}

void Unite(std::array<int, 12>& parent, int a, int b) {
  a = Find(parent, a);
  b = Find(parent, b);
  // The lower index becomes the root, so each set is led by its lowest edge.
  if (a < b) parent[b] = a;
  if (b < a) parent[a] = b;
}

}  // namespace

std::array<int, 2> EdgeCorners(int edge) {
  const int axis = edge / 4;
  const std::array<int, 2> other = OtherAxes(axis);
  const int low = ((edge & 1) << other[0]) | (((edge >> 1) & 1) << other[1]);
  return {low, low | (1 << axis)};
}

bool FaceAmbiguous(unsigned corner_mask, int face) {
  const std::array<int, 4> cycle = FaceCycle(face);
  const bool a = Inside(corner_mask, cycle[0]);
  return a == Inside(corner_mask, cycle[2]) && a != Inside(corner_mask, cycle[1]) &&
         a != Inside(corner_mask, cycle[3]);
}

// Floods from one inside corner of an ambiguous face along cell edges, through inside corners
// only, and tells whether the diagonally opposite one is reached. With corners 0, 1, 5, 6 and 7
// inside, face 0 is connected by the path 0, 1, 5, 7, 6.
bool InsideDiagonalConnected(unsigned corner_mask, int face) {
  const std::array<int, 4> cycle = FaceCycle(face);
  const int start = Inside(corner_mask, cycle[0]) ? cycle[0] : cycle[1];
  const int goal = start == cycle[0] ? cycle[2] : cycle[3];
  unsigned reached = 1u << start;
  for (bool grew = true; grew;) {
    grew = false;
    for (int c = 0; c < 8; ++c) {
      if (!((reached >> c) & 1u)) continue;
      for (int axis = 0; axis < 3; ++axis) {
        const int n = c ^ (1 << axis);
        if (Inside(corner_mask, n) && !((reached >> n) & 1u)) {
          reached |= 1u << n;
          grew = true;
        }
      }
    }
  }
  return ((reached >> goal) & 1u) != 0;
}

CellComponents ComputeComponents(unsigned corner_mask, unsigned join_inside_faces) {
  std::array<int, 12> parent;
  for (int e = 0; e < 12; ++e) parent[e] = e;
  for (int face = 0; face < 6; ++face) {
    const std::array<int, 4> cycle = FaceCycle(face);
    std::array<int, 4> side_edges;  // side i joins cycle[i] and cycle[i + 1]
    int crossed[4];
    int count = 0;
    for (int i = 0; i < 4; ++i) {
      side_edges[i] = EdgeBetween(cycle[i], cycle[(i + 1) % 4]);
      if (EdgeCrossed(corner_mask, side_edges[i])) crossed[count++] = side_edges[i];
    }
    // Signs change an even number of times around a face, so the count is 0, 2 or 4.
    if (count == 2) {
      Unite(parent, crossed[0], crossed[1]);
    } else if (count == 4) {
      // Cut off each corner of the kind chosen: join the two sides meeting there.
      const bool cut_inside = !((join_inside_faces >> face) & 1u);
      for (int i = 0; i < 4; ++i) {
        if (Inside(corner_mask, cycle[i]) == cut_inside) {
          Unite(parent, side_edges[(i + 3) % 4], side_edges[i]);
        }
      }
    }
  }
  CellComponents components;
  std::array<int, 12> root_sheet;
  root_sheet.fill(-1);
  // Ascending edges meet each set at its root first, so sheets are numbered by their lowest edge.
  for (int e = 0; e < 12; ++e) {
    components.of_edge[e] = -1;
    if (!EdgeCrossed(corner_mask, e)) continue;
    const int root = Find(parent, e);
    if (root_sheet[root] < 0) root_sheet[root] = components.count++;
    components.of_edge[e] = static_cast<std::int8_t>(root_sheet[root]);
  }
  return components;
}

bool JoinInsideAcrossFace(unsigned lower_mask, unsigned upper_mask, int axis) {
  const int lower_face = 2 * axis + 1;
  const int upper_face = 2 * axis;
  if (!FaceAmbiguous(lower_mask, lower_face)) return false;
  // Both cells must pass the masks in the same lower, upper order to reach the same decision;
  // differing ones would leave their sheets unmatched on the shared face.
  return InsideDiagonalConnected(lower_mask, lower_face) &&
         InsideDiagonalConnected(upper_mask, upper_face);
}

}  // namespace zembra::tool::mesh
