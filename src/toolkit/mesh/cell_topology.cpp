#include "toolkit/mesh/cell_topology.h"

#include <initializer_list>

namespace zembra::toolkit::mesh {

namespace {

// The face's four corners in cyclic order: offsets (0,0), (1,0), (1,1), (0,1)
// on its two other axes.
std::array<int, 4> FaceCycle(int face) {
  const int axis = face / 2;
  const int side = face % 2;
  const std::array<int, 2> other = OtherAxes(axis);
  const int base = side << axis;
  const int bu = 1 << other[0];
  const int bv = 1 << other[1];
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
  if (a < b) parent[b] = a;
  if (b < a) parent[a] = b;
}

// The edges along the four sides of a face (side i joins cycle[i] and
// cycle[i + 1]) into `side_edges`, the crossed ones in order into `crossed`;
// returns how many are crossed.
int FaceSides(unsigned corner_mask, const std::array<int, 4>& cycle, std::array<int, 4>& side_edges,
              int crossed[4]) {
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    side_edges[i] = EdgeBetween(cycle[i], cycle[(i + 1) % 4]);
    if (EdgeCrossed(corner_mask, side_edges[i])) crossed[count++] = side_edges[i];
  }
  return count;
}

}  // namespace

bool FaceAmbiguous(unsigned corner_mask, int face) {
  const std::array<int, 4> cycle = FaceCycle(face);
  const bool a = Inside(corner_mask, cycle[0]);
  return a == Inside(corner_mask, cycle[2]) && a != Inside(corner_mask, cycle[1]) &&
         a != Inside(corner_mask, cycle[3]);
}

namespace {

CellComponents GroupEdges(unsigned corner_mask, unsigned join_inside_faces) {
  std::array<int, 12> parent;
  for (int e = 0; e < 12; ++e) parent[e] = e;
  for (int face = 0; face < 6; ++face) {
    const std::array<int, 4> cycle = FaceCycle(face);
    std::array<int, 4> side_edges;
    int crossed[4];
    const int count = FaceSides(corner_mask, cycle, side_edges, crossed);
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
  for (int e = 0; e < 12; ++e) {
    components.of_edge[e] = -1;
    if (!EdgeCrossed(corner_mask, e)) continue;
    const int root = Find(parent, e);
    if (root_sheet[root] < 0) root_sheet[root] = components.count++;
    components.of_edge[e] = static_cast<std::int8_t>(root_sheet[root]);
  }
  return components;
}

}  // namespace

CellComponents ComputeComponents(unsigned corner_mask, unsigned join_inside_faces) {
  // Without a face joined inside, the sheets follow from the corners alone:
  // a table, made once.
  static const std::array<CellComponents, 256> kByMask = [] {
    std::array<CellComponents, 256> table;
    for (unsigned mask = 0; mask < 256; ++mask) table[mask] = GroupEdges(mask, 0);
    return table;
  }();
  return join_inside_faces == 0 ? kByMask[corner_mask & 0xFF]
                                : GroupEdges(corner_mask, join_inside_faces);
}

int FacePieces(unsigned corner_mask, int face, bool join_inside, FacePiece pieces[2]) {
  const std::array<int, 4> cycle = FaceCycle(face);
  std::array<int, 4> side_edges;
  int crossed[4];
  const int count = FaceSides(corner_mask, cycle, side_edges, crossed);
  if (count == 2) {
    pieces[0] = {{crossed[0], crossed[1]}, -1};
    return 1;
  }
  if (count != 4) return 0;
  int n = 0;
  for (int i = 0; i < 4; ++i) {
    if (Inside(corner_mask, cycle[i]) != join_inside) {
      pieces[n++] = {{side_edges[(i + 3) % 4], side_edges[i]}, cycle[i]};
    }
  }
  return n;
}

unsigned ChildMask(std::uint32_t lattice, int cx, int cy, int cz) {
  unsigned mask = 0;
  for (int c = 0; c < 8; ++c) {
    const int bit = LatticeBit(cx + (c & 1), cy + ((c >> 1) & 1), cz + ((c >> 2) & 1));
    mask |= ((lattice >> bit) & 1u) << c;
  }
  return mask;
}

unsigned CoarseMask(std::uint32_t lattice) {
  unsigned mask = 0;
  for (int c = 0; c < 8; ++c) {
    const int bit = LatticeBit(2 * (c & 1), 2 * ((c >> 1) & 1), 2 * ((c >> 2) & 1));
    mask |= ((lattice >> bit) & 1u) << c;
  }
  return mask;
}

namespace {

// At most one sheet and no ambiguous face.
bool IsSimpleCell(unsigned mask) {
  if (mask == 0 || mask == 0xFF) return true;
  for (int face = 0; face < 6; ++face) {
    if (FaceAmbiguous(mask, face)) return false;
  }
  return ComputeComponents(mask, 0).count == 1;
}

bool SimpleCell(unsigned mask) {
  static const std::array<bool, 256> kSimple = [] {
    std::array<bool, 256> table;
    for (unsigned m = 0; m < 256; ++m) table[m] = IsSimpleCell(m);
    return table;
  }();
  return kSimple[mask & 0xFF];
}

bool Mixed(std::uint32_t lattice, std::initializer_list<int> bits) {
  bool any_inside = false, any_outside = false;
  for (int bit : bits) {
    const bool inside = ((lattice >> bit) & 1u) != 0;
    any_inside = any_inside || inside;
    any_outside = any_outside || !inside;
  }
  return any_inside && any_outside;
}

bool At(std::uint32_t lattice, const int p[3]) {
  return ((lattice >> LatticeBit(p[0], p[1], p[2])) & 1u) != 0;
}

// Each edge of the cell: its midpoint agrees with one of its ends, so no
// edge is crossed twice.
bool EdgesCrossedOnce(std::uint32_t lattice) {
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int ou = 0; ou <= 2; ou += 2) {
      for (int ov = 0; ov <= 2; ov += 2) {
        int p[3];
        p[u] = ou, p[v] = ov;
        p[axis] = 0;
        const bool first = At(lattice, p);
        p[axis] = 2;
        const bool last = At(lattice, p);
        p[axis] = 1;
        const bool middle = At(lattice, p);
        if (first == last && middle != first) return false;
      }
    }
  }
  return true;
}

// Each face: a ring of one sign around the face's centre has that sign at
// the centre too (else the face holds a closed contour).
bool NoClosedFaceContour(std::uint32_t lattice) {
  for (int face = 0; face < 6; ++face) {
    const int axis = face / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
    int p[3];
    p[axis] = 2 * (face % 2);
    bool ring_inside = false, ring_outside = false;
    for (int a = 0; a <= 2; ++a) {
      for (int b = 0; b <= 2; ++b) {
        if (a == 1 && b == 1) continue;
        p[u] = a, p[v] = b;
        (At(lattice, p) ? ring_inside : ring_outside) = true;
      }
    }
    p[u] = 1, p[v] = 1;
    if (ring_inside != ring_outside && At(lattice, p) != ring_inside) return false;
  }
  return true;
}

// The faces between two children that the surface crosses.
int CrossedInnerFaces(std::uint32_t lattice) {
  int crossed = 0;
  for (int axis = 0; axis < 3; ++axis) {
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    for (int a = 0; a < 2; ++a) {
      for (int b = 0; b < 2; ++b) {
        int bits[4];
        for (int q = 0; q < 4; ++q) {
          int p[3];
          p[axis] = 1, p[u] = a + (q & 1), p[v] = b + (q >> 1);
          bits[q] = LatticeBit(p[0], p[1], p[2]);
        }
        crossed += Mixed(lattice, {bits[0], bits[1], bits[2], bits[3]});
      }
    }
  }
  return crossed;
}

// The half-lines from the cell's centre to its faces' centres that the surface crosses.
int CrossedHalfLines(std::uint32_t lattice) {
  int crossed = 0;
  const int centre = LatticeBit(1, 1, 1);
  for (int axis = 0; axis < 3; ++axis) {
    for (int end = 0; end <= 2; end += 2) {
      int p[3] = {1, 1, 1};
      p[axis] = end;
      crossed += Mixed(lattice, {centre, LatticeBit(p[0], p[1], p[2])});
    }
  }
  return crossed;
}

}  // namespace

bool LatticeIsOneDisk(std::uint32_t lattice) {
  const unsigned coarse = CoarseMask(lattice);
  if (coarse == 0 || coarse == 0xFF || !SimpleCell(coarse)) return false;
  int surface_children = 0;
  for (int c = 0; c < 8; ++c) {
    const unsigned mask = ChildMask(lattice, c & 1, (c >> 1) & 1, (c >> 2) & 1);
    if (!SimpleCell(mask)) return false;
    surface_children += mask != 0 && mask != 0xFF;
  }
  if (!EdgesCrossedOnce(lattice) || !NoClosedFaceContour(lattice)) return false;
  // The Euler characteristic of the children's dual patch: the children
  // with surface, less the crossed faces between them, plus the crossed
  // half-lines from the centre.
  return surface_children - CrossedInnerFaces(lattice) + CrossedHalfLines(lattice) == 1;
}

}  // namespace zembra::toolkit::mesh
